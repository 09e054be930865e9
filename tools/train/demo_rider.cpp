// The training rider's controller.
#include "train/demo_rider.h"

#include <algorithm>
#include <cmath>

#include "bike/bike.h"
#include "core/runtime.h"

namespace {

constexpr double kMaxLean = 0.75;                 // radians the rider asks for at most
constexpr double kArcadeLean = M_PI / 4;          // lean at full steering input (arcade physics)
constexpr double kStalledSpeed = 3;               // ft/s: slower than this is not making way
constexpr double kStallTime = 2.5;                // seconds without way before pushing off
constexpr double kBackUpTime = 1.5;               // seconds of walking the bike back
constexpr double kPushOffTime = 1.5;              // seconds of pushing off
constexpr int kSearchBack = 5, kSearchAhead = 80; // path points searched round the cursor

double clampd(double v, double lo, double hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

void demo_rider_start(DemoRider *rider, const CoursePath *path, double pace) {
  *rider = DemoRider{};
  rider->path = path;
  rider->pace = pace;
}

void demo_rider_step(DemoRider *r, Bike *b, bool go) {
  const CoursePath &path = *r->path;
  const int n = int(path.points.size());
  if (!go || n == 0) {
    bike_set_throttle(b, 0);
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_steer(b, 0);
    bike_set_sit_dab(b, 1);
    bike_set_back_up(b, 0);
    bike_set_lean(b, 0);
    return;
  }
  r->riding_time += sim_step;
  dBodyID frame = b->body[kBikeFrame];
  const dReal *pos = dBodyGetPosition(frame), *R = dBodyGetRotation(frame), *vel = dBodyGetLinearVel(frame);
  double fx = -R[2], fz = -R[10]; // the frame's forward (-z) axis on the ground
  const double fl = std::hypot(fx, fz);
  if (fl > 1e-9) fx /= fl, fz /= fl;
  const double rx = -fz, rz = fx; // its right
  const double speed = std::hypot(vel[0], vel[2]);

  r->cursor = r->cursor < 0
                  ? course_nearest(path, pos[0], pos[2], 0, 0)
                  : course_nearest(path, pos[0], pos[2], r->cursor - kSearchBack, kSearchBack + kSearchAhead);

  // Pure pursuit: the arc from the bike to a point further along the path.
  const double look = clampd(6 + 0.5 * speed, 8, 30);
  const CoursePoint &aim = path.points[size_t((r->cursor + int(look)) % n)];
  const double dx = aim.x - pos[0], dz = aim.z - pos[2];
  const double ahead = dx * fx + dz * fz, side = dx * rx + dz * rz;
  double curvature = 2 * side / std::max(1e-6, ahead * ahead + side * side); // + right
  if (ahead < 0) curvature = side >= 0 ? 0.2 : -0.2;
  const double lean = clampd(std::atan(speed * speed * curvature / kGravity), -kMaxLean, kMaxLean);
  double steer = lean / kArcadeLean;
  if (speed < 10) steer = clampd(curvature * 8, -1, 1); // too slow to lean: turn the bars

  // Speed: the profile a little ahead, met with throttle and brakes.
  const double target = r->pace * path.points[size_t((r->cursor + 4) % n)].speed;
  const double e = target - speed;
  double throttle = clampd(0.2 + 0.25 * e, 0, 1), brake = 0;
  if (e < -1.5) {
    throttle = 0;
    brake = clampd((-e - 1.5) * 0.2, 0, 0.7);
  }
  // Less drive while leaned far over keeps the rear wheel from stepping out.
  throttle *= clampd(1.3 - std::fabs(lean) / kMaxLean, 0.3, 1);

  // A stalled or fallen bike: a foot down and a push off towards the path.
  if (speed > kStalledSpeed || b->crash_timer > 0) r->last_moving = r->riding_time;
  if (r->riding_time - r->last_moving > kStallTime && r->riding_time >= r->unstick_until) {
    r->unstick_until = r->riding_time + kBackUpTime + kPushOffTime;
    r->last_moving = r->riding_time;
  }
  // Pinned against something: first walk the bike back, then push off.
  const bool pushing = r->riding_time < r->unstick_until;
  const bool backing = pushing && r->riding_time < r->unstick_until - kPushOffTime;
  if (pushing) {
    throttle = backing ? 0 : 0.5;
    brake = 0;
    if (backing) steer = -steer;
  }

  bike_set_throttle(b, float(throttle));
  bike_set_clutch(b, 1);
  bike_set_front_brake(b, float(brake));
  bike_set_rear_brake(b, float(brake));
  bike_set_steer(b, float(clampd(steer, -1, 1)));
  bike_set_sit_dab(b, pushing ? 1.0f : 0.0f);
  bike_set_back_up(b, backing ? 1.0f : 0.0f);
  bike_set_lean(b, 0);
}
