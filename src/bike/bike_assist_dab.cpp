// Slow riding: backing up, "Dab When Stopped", putting a foot down with the
// support torque toward upright, and "Realign After Fall".
#include <cmath>

#include "bike/bike_assist.h"
#include "bike/bike_assist_internal.h"
#include "track/gates.h"
#include "track/terrain.h"

using namespace bike_detail;
using namespace assist_detail;

namespace {

// A one-second pulse for backing up: the rider pushes, rests, pushes. Before
// the start it pauses for most of every four seconds, so the gate cannot be
// crept up on.
double back_up_pulse(const BikeWorld *w) {
  const int f = w->race_frame;
  const int start_up = (w->start_frame + 127) / 128 * 128;
  if (f < start_up && (f & 384) != 0) return 0;
  const int m = ((f % 128) + 128) % 128;
  return (1 - std::cos(m * 0.0494739)) / 2;
}

// The rider body is within reach of the ground: a sphere of radius
// rider_pos.y + 1 round it touches the terrain.
bool rider_near_ground(const Bike *bike) {
  const V3 c = body_pos(bike->body[kBikeRider]);
  const double radius = bike->info.rider_pos.y + 1.0;
  const Terrain *t = bike->world->terrain;
  if (!t || !t->heights) return c.y < radius;
  return sphere_touches_terrain(t, c, radius);
}

// Realigning: turns the fallen bike toward its line. Returns true when the
// support torque should follow in this tick.
bool realign(Bike *bike, double lambda, double v) {
  const BikeWorld *w = bike->world;
  const BikeRiding &r = bike->riding;
  if (!r.auto_align || bike->controls.back_up > 0.125 || !(v < 5)) return true;
  const double al = std::fabs(lambda);
  if (!(al > 0.3927 && al < 1.0996)) return true;
  if (!w->gates || !gates_have_timing(w->gates) || bike->gates_passed < 1 || bike->finished) return true;
  double target[3];
  if (!realign_target(bike, target)) return true;

  dBodyID frame = bike->body[kBikeFrame];
  const V3 pos = body_pos(frame), z = body_axis(frame, 2);
  const double n2 = z.x * z.x + z.z * z.z;
  if (!(n2 > 1.0 / 1024)) return true;
  const double n = std::sqrt(n2), zx = z.x / n, zz = z.z / n;
  const double dx = target[0] - pos.x, dz = target[2] - pos.z;
  const double ahead = dx * zx + dz * zz; // negative: in front (the bike faces -z)
  const double side = dx * zz - dz * zx;  // positive: to the rider's right
  const double rate = side >= 0 ? -M_PI / 2 : M_PI / 2;
  const double M = bike->total_mass;
  if (-ahead > 4 * std::fabs(side)) {
    // Nearly pointing at it: the turn fades out as the aim closes.
    frame_motor(bike, v3(0, 1, 0), rate, 320 * M * std::fabs(side) / (0.25 * std::fabs(ahead)));
    return true;
  }
  frame_motor(bike, v3(0, 1, 0), rate, 320 * M);
  // The whole bike's weight lifted off the tyres that touch, so they hardly
  // hold against the turn.
  for (int i = kFront; i <= kRear; i++) {
    if (!wheel_on_ground(bike, i)) continue;
    dBodyID wheel = bike->body[i == kFront ? kBikeFrontWheel : kBikeRearWheel];
    add_force_at(wheel, v3(0, 32 * M, 0), body_pos(wheel));
  }
  return false;
}

} // namespace

void assist_stop_and_back_up(Bike *bike) {
  BikeControls &c = bike->controls;
  const BikeRiding &r = bike->riding;
  dBodyID frame = bike->body[kBikeFrame];
  const double v = frame_speed(bike);

  if (c.back_up > 0 && v < 5) {
    const double p = back_up_pulse(bike->world);
    if (!crashed(bike)) c.sit_dab = 1;
    push_toward_velocity(bike, body_axis(frame, 2) * (4 * p), 2000);
    frame_motor(bike, v3(0, 1, 0), -c.steer * p * M_PI / 2, 2000);
    return;
  }
  if (!r.auto_dab || !(v <= r.max_dab_speed)) return;

  const double lambda = std::fabs(bike_lean_angle(frame));
  if (v > 15 && lambda < clampd((v - 15) / 15, 0, 1) * M_PI / 4) return;
  if (c.throttle != 0 && c.clutch != 0 && v >= 5 && !(lambda > M_PI / 16)) return;

  const float sit = float(clampd(1 - v / r.max_dab_speed, 0, 1));
  c.sit_dab = crashed(bike) ? 0.0f : std::fmax(c.sit_dab, sit);
  if (v < 5 && (c.throttle == 0 || c.clutch == 0) && wheel_on_ground(bike, kFront) &&
      wheel_on_ground(bike, kRear)) {
    c.front_brake = c.rear_brake = 1;
    push_toward_velocity(bike, v3(0, 0, 0), 1000);
  }
}

void dab_assist(Bike *bike) {
  constexpr float kDabRate = float(8 * sim_step);
  if (crashed(bike)) {
    bike->dab = std::fmin(bike->dab + kDabRate, 1.0f);
    return;
  }
  const BikeRiding &r = bike->riding;
  if (bike->controls.sit_dab == 0) return;
  if (!wheel_on_ground(bike, kFront) && !rider_near_ground(bike)) return;

  dBodyID frame = bike->body[kBikeFrame];
  const double v = frame_speed(bike);
  const double lambda = bike_lean_angle(frame);
  if (v > r.max_dab_speed) return;
  if (v > 15 &&
      !(wheel_on_ground(bike, kFront) && wheel_on_ground(bike, kRear) && std::fabs(lambda) >= 0.5890486))
    return;

  bike->dab = std::fmin(bike->dab + kDabRate, 1.0f);
  if (r.arcade || bike->crash_guard > 0) return;

  if (!realign(bike, lambda, v)) return;

  // Support torque toward upright, gentler near upright.
  const double al = std::fabs(lambda);
  double rate = lambda >= 0 ? -0.3927 : 0.3927;
  if (al < 0.19635) rate *= al / 0.19635;
  const double wz = frame_rates(bike).z;
  double Q = 0;
  if (rate > 0 && rate > wz)
    Q = -400;
  else if (rate < 0 && rate < wz)
    Q = 400;
  if (al < 0.09817) Q *= al / 0.09817;

  if (bike->controls.back_up < 0.125) {
    // Within the lean the speed allows, the foot only holds the bike up when
    // the rider steers toward upright.
    const double Lambda = allowed_lean(bike, v, 32) * 1.25;
    const double sigma = rate >= 0 ? -1 : 1;
    const double q = clampd(2 * (sigma * bike->controls.steer - 0.5), 0, 1);
    const double f = clampd((al - Lambda) / 0.25, 0, 1);
    Q *= f + (1 - f) * q;
    if (v > 5) Q *= r.lock_factor;
  }
  if (Q == 0 || !std::isfinite(Q)) return;

  const V3 at = body_point(frame, v3(0, 4, 0));
  if (body_axis(frame, 1).y >= 0.707) {
    // Together a roll torque of -4 Q about the frame's z axis.
    add_force_at(frame, v3(0, std::fabs(Q) / 8, 0), at);
    dBodyAddRelForceAtRelPos(frame, Q, 0, 0, 0, 4, 0);
  } else {
    // Lying far over: lift the high side.
    add_force_at(frame, v3(0, std::fabs(Q), 0), at);
  }
}

bool realign_target(const Bike *bike, double out[3]) {
  const BikeWorld *w = bike->world;
  if (w->realign_line_target && w->realign_line_target(w->realign_context, bike, out)) return true;
  if (!w->gates) return false;
  const int cp = gate_sequence_checkpoint(w->gates, bike->gates_passed);
  if (cp < 0 || cp >= int(w->gates->checkpoints.size())) return false;
  const Checkpoint &c = w->gates->checkpoints[size_t(cp)];
  out[0] = c.centre[0];
  out[1] = c.centre[1];
  out[2] = c.centre[2];
  return true;
}
