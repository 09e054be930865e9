// Riding settings, the hook table, automatic shifting, the brake and wheelie
// rules, steering damping and the steering helpers the auto pilot shares.
#include "bike/bike_assist.h"

#include <cmath>

#include "bike/bike_assist_internal.h"

using namespace bike_detail;
using namespace assist_detail;

// ---------------------------------------------------------------------------
// Riding settings
// ---------------------------------------------------------------------------

namespace {

void set_clamped(double *field, double v, double lo, double hi) {
  if (std::isfinite(v)) *field = clampd(v, lo, hi);
}

} // namespace

// A NaN or infinite value is dropped and the field keeps its old value; a finite one is stored
// through clampd with the bounds each setter gives, e.g. bike_set_leveling(bike, 150) passes 150
// with bounds 0 and 100.
void bike_set_leveling(Bike *bike, double v) {
  set_clamped(&bike->riding.leveling, v, 0, 100);
}
void bike_set_roll_damping(Bike *bike, double v) {
  set_clamped(&bike->riding.roll_damping, v, 0, 100);
}
void bike_set_roll_limit_factor(Bike *bike, double v) {
  set_clamped(&bike->riding.roll_limit_factor, v, 0, 64);
}
void bike_set_roll_limit_angle(Bike *bike, double v) {
  set_clamped(&bike->riding.roll_limit_angle, v, 0, M_PI);
}
void bike_set_steering_damping(Bike *bike, double v) {
  set_clamped(&bike->riding.steering_damping, v, 0, 100);
}
void bike_set_steering_strength(Bike *bike, double v) {
  set_clamped(&bike->riding.steering_strength, v, 0, 100);
}
void bike_set_max_steering_force(Bike *bike, double v) {
  set_clamped(&bike->riding.max_steering_force, v, 0, 1000);
}
void bike_set_direct_steering(Bike *bike, double v) {
  set_clamped(&bike->riding.direct_steering, v, 0, 1);
}
void bike_set_slow_damping_speed(Bike *bike, double v) {
  set_clamped(&bike->riding.slow_damping_speed, v, 0, 100);
}
// slow_damping_factor and land_damping_factor (below) are bounded from 1 rather than 0, unlike the
// other damping values.
void bike_set_slow_damping_factor(Bike *bike, double v) {
  set_clamped(&bike->riding.slow_damping_factor, v, 1, 10);
}
void bike_set_land_damping_falloff(Bike *bike, double v) {
  set_clamped(&bike->riding.land_damping_falloff, v, 0, 0.5);
}
void bike_set_land_damping_factor(Bike *bike, double v) {
  set_clamped(&bike->riding.land_damping_factor, v, 1, 3);
}
void bike_set_full_lock_speed(Bike *bike, double v) {
  set_clamped(&bike->riding.full_lock_speed, v, 1, 100);
}
void bike_set_restricted_lock_speed(Bike *bike, double v) {
  set_clamped(&bike->riding.restricted_lock_speed, v, 1, 100);
}
void bike_set_restricted_lock(Bike *bike, double v) {
  set_clamped(&bike->riding.restricted_lock, v, 0, M_PI / 4);
}
void bike_set_auto_clutch_rpms(Bike *bike, double v) {
  set_clamped(&bike->riding.auto_clutch_rpms, v, 0, 5000);
}
void bike_set_brake_torque(Bike *bike, double v) {
  set_clamped(&bike->riding.brake_torque, v, 0, 500);
}
void bike_set_rear_brake_torque(Bike *bike, double v) {
  set_clamped(&bike->riding.rear_brake_torque, v, 0, 500);
}
// The lower bound of 7 keeps max_dab_speed squared nonzero for the division in the low-speed
// branch of allowed_lean.
void bike_set_max_dab_speed(Bike *bike, double v) {
  set_clamped(&bike->riding.max_dab_speed, v, 7, 100);
}

void bike_set_arcade(Bike *bike, bool on) {
  bike->riding.arcade = on;
}
void bike_set_antilock_front(Bike *bike, bool on) {
  bike->riding.antilock_front = on;
}
void bike_set_antilock_rear(Bike *bike, bool on) {
  bike->riding.antilock_rear = on;
}
// Only the low two bits are kept: bit 1 enables the drive cut in anti_wheelie and bit 2 the front
// brake cut in front_brake_rules; e.g. mode 6 is stored as 2.
void bike_set_stop_wheelies(Bike *bike, int mode) {
  bike->riding.stop_wheelies = mode & 3;
}
void bike_set_auto_shift(Bike *bike, bool on) {
  bike->riding.auto_shift = on;
}
void bike_set_auto_dab(Bike *bike, bool on) {
  bike->riding.auto_dab = on;
}
void bike_set_auto_align(Bike *bike, bool on) {
  bike->riding.auto_align = on;
}

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

namespace assist_detail {

// Unit vector from the lower to the upper fork position in the record's rest frame; if both
// positions coincide (length 0) it returns straight up (0,1,0) instead of dividing by zero.
V3 steering_axis_rest(const Bike *bike) {
  const V3 a = v3(bike->info.fork_upper_pos) - v3(bike->info.fork_lower_pos);
  const double l = len(a);
  return l > 0 ? a * (1.0 / l) : v3(0, 1, 0);
}

V3 steering_axis_world(const Bike *bike) {
  return body_vector_to_world(bike->body[kBikeFrame], steering_axis_rest(bike));
}

// Equal and opposite torques about the world steering axis on the front wheel and the frame turn
// the wheel against the frame without adding net torque to the pair; zero or non-finite T adds
// nothing.
void apply_steering_torque(Bike *bike, double T) {
  if (!std::isfinite(T) || T == 0) return;
  const V3 s = steering_axis_world(bike) * T;
  add_torque(bike->body[kBikeFrontWheel], s);
  add_torque(bike->body[kBikeFrame], -s);
}

// A one-axis user-mode angular motor between the frame and the static world drives the frame's
// rate about axis toward velocity; no handle is kept, the joint lives in w->contact_group.
void frame_motor(Bike *bike, V3 axis, double velocity, double max_torque) {
  if (!finite(axis) || !std::isfinite(velocity) || !std::isfinite(max_torque)) return;
  BikeWorld *w = bike->world;
  dJointID j = dJointCreateAMotor(w->world, w->contact_group);
  dJointAttach(j, bike->body[kBikeFrame], nullptr);
  dJointSetAMotorMode(j, dAMotorUser);
  dJointSetAMotorNumAxes(j, 1);
  dJointSetAMotorAxis(j, 0, 0, axis.x, axis.y, axis.z); // rel 0: fixed in the world
  dJointSetAMotorParam(j, dParamVel, velocity);
  // ODE expects a non-negative maximum force, so the sign of max_torque is dropped.
  dJointSetAMotorParam(j, dParamFMax, std::fabs(max_torque));
}

// Pushes the frame horizontally (y ignored) toward target: no force below a 0.25 difference or on
// NaN, then magnitude strength * clamp((d - 0.25) * 0.8, 0, 1), full from d = 1.5; e.g. d = 1
// gives 0.6 * strength, and dividing by d makes (-dx, -dz) * f have that length.
void push_toward_velocity(Bike *bike, V3 target, double strength) {
  const V3 v = body_vel(bike->body[kBikeFrame]);
  const double dx = v.x - target.x, dz = v.z - target.z;
  const double d = std::sqrt(dx * dx + dz * dz);
  if (!(d >= 0.25)) return;
  const double f = strength * clampd((d - 0.25) * 0.8, 0, 1) / d;
  add_force(bike->body[kBikeFrame], v3(-dx * f, 0, -dz * f));
}

} // namespace assist_detail

// ---------------------------------------------------------------------------
// Hook table
// ---------------------------------------------------------------------------

void bike_assists_install(BikeAssistHooks *hooks) {
  if (!hooks) return;
  hooks->auto_shift = auto_shift;
  hooks->stop_and_back_up = assist_stop_and_back_up;
  hooks->steering_torque = steering_torque;
  hooks->arcade_steering = arcade_steering;
  hooks->anti_wheelie = anti_wheelie;
  hooks->front_brake_rules = front_brake_rules;
  hooks->steering_damping = steering_damping;
  hooks->dab_assist = dab_assist;
}

// ---------------------------------------------------------------------------
// Automatic shifting
// ---------------------------------------------------------------------------

void auto_shift(Bike *bike) {
  if (!bike->riding.auto_shift) return;
  // Only four times a second (asked first: the swing arm's angle costs more),
  // with weight on the rear (swing arm compressed), and never while the rear
  // wheel spins: a shift on a slipping wheel would read the wheelspin as
  // road speed.
  if (bike->world->race_frame % 32 != 0) return;
  if (!(dJointGetHingeAngle(bike->joint[kBikeSwingarmJoint]) < -0.01)) return;
  if (wheel_on_ground(bike, kRear) && contact_slip(bike, kRear) > 2) return;
  const BikeInfo &info = bike->info;
  const int gear = existing_gear(bike, bike->controls.gear);
  const double rate = dJointGetHingeAngleRate(bike->joint[kBikeRearAxleJoint]);
  // Rear axle rate in rad/s times the gear, primary and final drive ratios gives engine rad/s, and
  // 60 / 2pi turns it into rpm; e.g. 10 rad/s with a total ratio of 10 gives about 955 rpm.
  const double rpm = rate * info.gear_ratios[gear] * info.primary_ratio * bike->final_drive * 60 / (2 * M_PI);
  int g = gear;
  // At most one gear per check; between shift_down_rpm and shift_up_rpm the gear stays.
  if (rpm < info.shift_down_rpm)
    g = gear - 1;
  else if (rpm > info.shift_up_rpm)
    g = gear + 1;
  bike->controls.gear = existing_gear(bike, g);
}

// ---------------------------------------------------------------------------
// Wheelies and brakes
// ---------------------------------------------------------------------------

double anti_wheelie(Bike *bike, double engine_torque) {
  // Acts only in a wheelie, with the front wheel off the ground and the rear on it.
  if (!(bike->riding.stop_wheelies & 1)) return engine_torque;
  if (wheel_on_ground(bike, kFront) || !wheel_on_ground(bike, kRear)) return engine_torque;
  // The nose is still rising or steady: no drive. Engine braking stays, it
  // brings the nose down.
  if (frame_rates(bike).x > -0.03125 && engine_torque > 0) return 0;
  // E.g. a pitch rate of -0.01 with torque 50 returns 0, while -0.05 returns 50; negative torque
  // always passes.
  return engine_torque;
}

// Either pointer may be null and its torque is then untouched; rules only set torques to zero,
// never raise them, and the rear gets only the antilock rule.
void front_brake_rules(Bike *bike, double *front_torque, double *rear_torque) {
  const BikeRiding &r = bike->riding;
  const bool front_down = wheel_on_ground(bike, kFront), rear_down = wheel_on_ground(bike, kRear);
  if (front_torque) {
    if (r.antilock_front && front_down && contact_slip(bike, kFront) > 2) *front_torque = 0;
    if ((r.stop_wheelies & 2) && front_down && !rear_down) *front_torque = 0;
  }
  if (rear_torque && r.antilock_rear && rear_down && contact_slip(bike, kRear) > 2) *rear_torque = 0;
}

// ---------------------------------------------------------------------------
// Steering damping
// ---------------------------------------------------------------------------

void steering_damping(Bike *bike) {
  dBodyID wheel = bike->body[kBikeFrontWheel];
  const V3 w = body_angvel(wheel), a = body_axis(wheel, 0);
  // a * dot(a, w) - w is minus the part of the wheel's angular velocity off its axis 0, so the
  // wheel's own spin is not damped; it is scaled by steering_damping and the frame takes the
  // opposite torque.
  const V3 tau = (a * dot(a, w) - w) * bike->riding.steering_damping;
  add_torque(wheel, tau);
  add_torque(bike->body[kBikeFrame], -tau);
}

// ---------------------------------------------------------------------------
// Steering helpers
// ---------------------------------------------------------------------------

double front_travel_angle(const Bike *bike) {
  // The front wheel's velocity is read in the upper fork's frame; F mixes its y and z parts with
  // the rest steering axis.
  const V3 v = body_vector_from_world(bike->body[kBikeForkUpper], body_vel(bike->body[kBikeFrontWheel]));
  const V3 s = steering_axis_rest(bike);
  const double F = v.z * s.y - v.y * s.z;
  // Below unit speed in the v.x and F plane (or on NaN) the angle is 0, so a near-stationary wheel
  // gives no heading; e.g. v.x = 0 and F = -2 gives -atan2(0, 2) = 0.
  if (!(F * F + v.x * v.x > 1)) return 0;
  return -std::atan2(v.x, -F);
}

// c is the head angle error and b its rate; errors below -0.25 ask for a fixed rate of -1.75,
// errors above 0.25 are capped there, and within plus or minus 1/32 only the rate is damped.
double steering_servo(const Bike *bike, double target) {
  dJointID head = bike->joint[kBikeSteeringHead];
  double c = target - dJointGetHingeAngle(head);
  const double b = dJointGetHingeAngleRate(head);
  double d;
  if (c < -0.25) {
    d = -1.75 - b;
  } else {
    c = std::fmin(c, 0.25);
    if (c >= 1.0 / 32)
      d = 8 * (c - 1.0 / 32) - b;
    else if (c <= -1.0 / 32)
      d = 8 * (c + 1.0 / 32) - b;
    else
      d = -b;
  }
  constexpr double kDead = 1.0 / 2400;
  // Demands within 1/2400 give 0; others are shrunk by that amount, halved and capped at plus or
  // minus 2/3, e.g. target 0.1 from rest: d = 8 * 0.06875 = 0.55, result about 0.275.
  if (!(std::fabs(d) > kDead)) return 0;
  const double q = (d > 0 ? d - kDead : d + kDead) * 0.5;
  return clampd(q, -2.0 / 3, 2.0 / 3);
}

// Zero, negative or NaN speed allows no lean, and at or above max_dab_speed the limit is 2pi.
double allowed_lean(const Bike *bike, double v, int power) {
  const double limit = bike->riding.roll_limit_angle, dab = bike->riding.max_dab_speed;
  const double v2 = v * v, dab2 = dab * dab;
  if (!(v > 0)) return 0;
  if (v2 >= dab2) return 2 * M_PI;
  if (v <= 15) {
    // E.g. max_dab_speed 20, v 10, power 2: x = 0.25 and the result is (1 - 0.5625) * limit =
    // 0.4375 * limit.
    const double x = clampd(v2 / dab2, 0, 1);
    return (1 - std::pow(1 - x, power)) * limit;
  }
  // Here 15 < v < max_dab_speed, so max_dab_speed^2 > 225.
  return limit + (2 * M_PI - limit) * clampd((v2 - 225) / (dab2 - 225), 0, 1);
}
