// The steering model: the rider's steering input and the bike's lean turned
// into a torque about the steering axis, and arcade steering.
#include <cmath>

#include "bike/bike_assist.h"
#include "bike/bike_assist_internal.h"
#include "track/terrain.h"

using namespace bike_detail;
using namespace assist_detail;

namespace {

// Front wheel ground speed, ft/s: rolling radius times the axle rate
// (positive rolling forward).
double front_ground_speed(const Bike *bike) {
  const WheelMass &m = bike->info.front_wheel_mass;
  return (m.ring_radius + m.ring_ball_radius) * dJointGetHingeAngleRate(bike->joint[kBikeFrontAxleJoint]);
}

// Friction of the ground under the front wheel (first point of its tile's
// curve), at least 0.125; 1 without a terrain.
double front_ground_friction(const Bike *bike) {
  const Terrain *t = bike->world->terrain;
  if (!t || !t->heights || t->tile_count <= 0) return 1;
  const V3 p = body_pos(bike->body[kBikeFrontWheel]);
  const int tile = terrain_tile_at(t, float(p.x), float(p.z));
  const double mu = (tile >= 0 && tile < t->tile_count) ? t->tiles[tile].friction[0].coefficient : 1.0;
  return std::isfinite(mu) ? std::fmax(mu, 0.125) : 1.0;
}

} // namespace

double steering_lock_angle(const Bike *bike, double V) {
  const BikeRiding &r = bike->riding;
  const double full = std::fmax(r.full_lock_speed, 1);
  const double Vr = std::fmax(full + 1, r.restricted_lock_speed);
  const double blend = clampd((1 / std::fmax(V, 1.0) - 1 / Vr) / (1 / full - 1 / Vr), 0, 1);
  // Slippery ground allows more lock at speed: the tyre slides before the
  // bars can flip it.
  const double restricted = std::fmin(r.restricted_lock / front_ground_friction(bike), M_PI / 4);
  return restricted + (M_PI / 4 - restricted) * blend;
}

namespace {

// Lean-following corrects the lean at most this fast, radians per second:
// faster toward upright than away from it.
constexpr double kLeanRateTowardUpright = 9.817477;
constexpr double kLeanRateAway = 3.926991;
// After a knock by another bike the guard counts down from 256 ticks: above
// 192 the stability torque works against the rider (fully at 256), below it
// comes back limited, to 200 at the most once the guard is out.
constexpr double kGuardReversedAbove = 192;
constexpr double kGuardReverseSpan = 64;
constexpr double kGuardTorqueLimit = 200;

// Near the ground and rolling, the limit on the side the wheel has run past
// the lock turns into a torque steering back toward its path.
void limit_toward_path(const Bike *bike, double V, double alpha, double lock, double *lo, double *hi) {
  const WheelMass &fm = bike->info.front_wheel_mass;
  const double Tmax = bike->riding.max_steering_force;
  const V3 fp = body_pos(bike->body[kBikeFrontWheel]);
  const double h = fp.y - ground_height(bike->world, fp.x, fp.z) - fm.ring_radius - fm.ring_ball_radius;
  if (V > 1 && h < 0.5) {
    const double L = lock + (M_PI / 4 - lock) * clampd(2 * h, 0, 1);
    const double a = 1.125 * L + 0.015;
    if (alpha > L) *lo = -Tmax * (1.25 * clampd((alpha - a) / (L - a), 0, 1) - 0.25);
    if (alpha < -L) *hi = Tmax * (1.25 * clampd((alpha + a) / (a - L), 0, 1) - 0.25);
  }
}

// The stability torque of a rolling bike: roll damping (stronger just after
// a landing, the extra fading out) and leveling toward upright, both weaker
// when slow, the damping growing with the excess past the roll limit.
double stability_torque(Bike *bike, V3 w, double lambda, double v) {
  BikeRiding &r = bike->riding;
  double Tr = w.z * r.roll_damping * r.landing_factor;
  if (r.landing_factor > 1) {
    r.landing_factor =
        r.land_damping_falloff > 0
            ? std::fmax(r.landing_factor - (r.land_damping_factor - 1) * sim_step / r.land_damping_falloff,
                        1.0)
            : 1.0;
  }
  double Tl = lambda * r.leveling;
  if (v < r.slow_damping_speed) {
    const double m =
        r.slow_damping_factor + (1 - r.slow_damping_factor) * clampd(v / r.slow_damping_speed, 0, 1);
    Tr *= m;
    Tl *= m;
  }
  const bool falling = (w.z < 0 && lambda < 0) || (w.z >= 0 && lambda >= 0);
  if (falling && std::fabs(lambda) > r.roll_limit_angle)
    Tr *= (std::fabs(lambda) - r.roll_limit_angle) * r.roll_limit_factor + 1;
  return Tr + Tl;
}

// Lean-following: the steering torque that makes the roll rate take the
// bike to the lean the rider asks for.
double lean_following_torque(const Bike *bike, double steer, double lambda, double roll_rate, double v) {
  const double Lambda = allowed_lean(bike, v, 4);
  double e = (-steer * Lambda - lambda) * 2.5;
  const bool toward_upright = (lambda >= 0 && e < 0) || (lambda < 0 && e >= 0);
  const double emax = toward_upright ? kLeanRateTowardUpright : kLeanRateAway;
  e = clampd(e, -emax, emax);
  const double d = clampd(e - roll_rate, -0.125, 0.125);
  const double s = clampd(4 * (roll_rate - e + d), -1, 1);
  return bike->riding.steering_strength * s;
}

// Knocked by another bike: first the stability torque works against the
// rider, then it comes back limited.
double guarded_stability(double guard, double Ts) {
  if (guard > kGuardReversedAbove)
    return -clampd((guard - kGuardReversedAbove) / kGuardReverseSpan, 0, 1) * Ts;
  if (guard > 0) {
    const double limit =
        kGuardTorqueLimit * clampd((kGuardReversedAbove - guard) / kGuardReversedAbove, 0, 1);
    return clampd(Ts, -limit, limit);
  }
  return Ts;
}

// How far the bars are turned toward the low side (or the wheel runs that
// way), 0..1: the dab support scales its torque by this.
double low_side_lock(double V, double lock, double lambda, double alpha, double theta) {
  const double p = clampd((V - 5) / (15 - 5), 0, 1);
  const double s1 = 0.25 * p * lock, s2 = (0.625 * p + 0.125) * lock;
  const double x = lambda >= 0 ? -alpha : alpha;
  const double A = s2 > s1 ? clampd((x - s1) / (s2 - s1), 0, 1) : (x > s1 ? 1.0 : 0.0);
  const double B = lambda >= 0 ? clampd((theta - M_PI / 12) * 12 / M_PI, 0, 1)
                               : clampd(-(theta + M_PI / 12) * 12 / M_PI, 0, 1);
  return std::fmax(A, B);
}

} // namespace

void steering_torque(Bike *bike) {
  BikeRiding &r = bike->riding;
  r.lock_factor = 0;
  if (crashed(bike)) return;

  const double V = front_ground_speed(bike);
  const double theta = dJointGetHingeAngle(bike->joint[kBikeSteeringHead]);
  const double alpha = front_travel_angle(bike);
  const double lambda = bike_lean_angle(bike->body[kBikeFrame]);
  const double steer = bike->controls.steer;
  const double Td = r.steering_strength * steer * r.direct_steering;
  const double lock = steering_lock_angle(bike, V);
  double lo = -r.max_steering_force, hi = r.max_steering_force;
  limit_toward_path(bike, V, alpha, lock, &lo, &hi);

  double Ts, steering;
  const bool airborne = !wheel_on_ground(bike, kFront);
  if (airborne || dJointGetHingeAngleRate(bike->joint[kBikeFrontAxleJoint]) <= M_PI / 4) {
    // In the air or barely rolling: centre the bars, direct steering only.
    r.landing_factor = r.land_damping_factor;
    Ts = -50 * theta;
    steering = Td;
  } else {
    const V3 w = frame_rates(bike);
    const double v = frame_speed(bike);
    Ts = guarded_stability(bike->crash_guard, stability_torque(bike, w, lambda, v));
    if (r.direct_steering >= 1) {
      steering = Td;
    } else {
      const double Tlean = lean_following_torque(bike, steer, lambda, w.z, v);
      steering = Tlean + (Td - Tlean) * r.direct_steering;
    }
  }

  const double T = clampd(1.5 * (Ts + steering), lo, hi);
  r.lock_factor = low_side_lock(V, lock, lambda, alpha, theta);
  apply_steering_torque(bike, T);
}

void arcade_steering(Bike *bike) {
  if (crashed(bike)) return;
  const BikeRiding &r = bike->riding;
  dBodyID frame = bike->body[kBikeFrame];
  const double lambda = bike_lean_angle(frame);
  const double steer = bike->controls.steer;

  // A motor rolls the frame toward the lean the steering asks for.
  const double k = clampd((r.roll_damping - 40) * 0.025, 0, 1);
  const double target = -steer * M_PI / 4;
  double rate = (1.5 - 0.5 * k) * 16 * std::fmin(std::fabs(lambda - target), 1.0 / 16);
  if (lambda >= target) rate = -rate;
  frame_motor(bike, body_axis(frame, 2), rate, 1000);

  // The bars follow the wheel's path, offset by the steering.
  const double q = steering_servo(bike, front_travel_angle(bike) - 0.5 * steer);
  apply_steering_torque(bike, q * r.steering_strength);

  // A damper 20 ft behind the bike keeps the tail from swinging round.
  const V3 tail = body_point(frame, v3(0, 0, 20));
  const V3 u = body_point_vel(frame, tail);
  add_force_at(frame, u * -0.25, tail);
}
