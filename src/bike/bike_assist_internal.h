// Pieces the assist files share: wheel and frame readings and the one-step
// joints and torques the assists add.
#pragma once

#include "bike/bike_assist.h"
#include "bike/bike_internal.h"

namespace assist_detail {

using bike_detail::V3;

constexpr int kFront = 0, kRear = 1; // Bike::wheel indices

inline bool crashed(const Bike *bike) {
  return bike->crash_timer > 0;
}
inline bool wheel_on_ground(const Bike *bike, int w) {
  return bike->wheel[w].depth > 0;
}
// Speed of the wheel's contact point over the ground, ft/s (the ground
// stands still, so this is the tyre's slip).
inline double contact_slip(const Bike *bike, int w) {
  return bike_detail::len(bike_detail::v3(bike->wheel[w].velocity));
}
inline double frame_speed(const Bike *bike) {
  return bike_detail::len(bike_detail::body_vel(bike->body[kBikeFrame]));
}
// The frame's angular velocity in frame coordinates (z is the roll rate).
inline V3 frame_rates(const Bike *bike) {
  dBodyID f = bike->body[kBikeFrame];
  return bike_detail::body_vector_from_world(f, bike_detail::body_angvel(f));
}
// Unit steering axis in the bike's rest frame (fork_upper_pos - fork_lower_pos).
V3 steering_axis_rest(const Bike *bike);
// The same axis in world coordinates, turned with the frame.
V3 steering_axis_world(const Bike *bike);
// Torque T about the steering axis: T s on the front wheel, -T s on the frame.
void apply_steering_torque(Bike *bike, double T);
// An angular motor between the frame and the world about a world-fixed
// axis, living for the next world step only (contact group).
void frame_motor(Bike *bike, V3 axis, double velocity, double max_torque);
// A horizontal force on the frame toward the horizontal velocity target:
// -d^ * strength * clamp((|d| - 0.25) * 0.8, 0, 1), nothing below |d| 0.25.
void push_toward_velocity(Bike *bike, V3 target, double strength);

} // namespace assist_detail
