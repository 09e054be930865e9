// The per-tick bike model: crash test and the crashed rider, the rider's
// feet, the rider mount springs, fork and shock, engine, clutch and
// drivetrain, brakes and the joint force cancellation. Everything here sets
// forces, motors and one-step contact joints for the next world step.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_internal.h"
#include "track/terrain.h"

using namespace bike_detail;

namespace {

// The crash timer, in ticks. A crash starts it at kCrashTicks plus the
// knockout table's extra; it counts down only while the rider has stopped
// tumbling.
constexpr int kCrashTicks = 512;      // 4 s off the bike
constexpr int kSeatedTicks = 128;     // the last second is spent held on the seat
constexpr int kStepOverTicks = 319;   // from here the high-side foot steps over the bike
constexpr double kPullInRadius = 5.0; // feet: the seat tethers' reach when the pull-in starts
// The feet blend between the pegs and their free flight over the first
// second of a crash, and back over the last one.
constexpr int kFeetBlendTicks = 128;
// Torn off the bike: the rider moves away from his seat faster than 31 ft/s.
constexpr double kTornOffSpeed2 = 31.0 * 31.0;
// Hit too hard: over four ticks the rider felt more than 1376 ft/s^2 (43 g).
constexpr double kHardHitAccel2 = 1376.0 * 1376.0;
// Still tumbling: rider speed above 2 ft/s holds the crash timer.
constexpr double kTumbleSpeed2 = 2.0 * 2.0;
// A bike slower than 5 ft/s counts as a mishap once 2 s have passed since
// the start (before that every bike stands on the gate).
constexpr int kMishapGraceSteps = 2 * kStepsPerSecond;
constexpr double kMishapSpeed2 = 5.0 * 5.0;

bool is_crashed(const Bike *bike) {
  return bike->crash_timer > 0;
}

int ring_index(int race_frame) {
  return ((race_frame % kRiderVelocityRing) + kRiderVelocityRing) % kRiderVelocityRing;
}

} // namespace

namespace bike_detail {

double ground_height(const BikeWorld *world, double x, double z) {
  if (!world->terrain || !world->terrain->heights) return 0;
  return terrain_height(world->terrain, float(x), float(z));
}

dJointID make_contact(BikeWorld *world, dBodyID b1, dBodyID b2, V3 pos, V3 normal, double depth, double mu,
                      double k, double c, const V3 *fdir, dJointFeedback *feedback) {
  if (!finite(pos) || !finite(normal) || !std::isfinite(depth) || !std::isfinite(mu) || !std::isfinite(k) ||
      !std::isfinite(c))
    return nullptr;
  const double denom = k * sim_step + c;
  if (!(denom > 0)) return nullptr;
  dContact contact{};
  contact.surface.mode = kContactModeBase;
  contact.surface.mu = mu > 0 ? mu : 0;
  contact.surface.soft_erp = k * sim_step / denom;
  contact.surface.soft_cfm = 1.0 / denom;
  contact.geom.pos[0] = pos.x;
  contact.geom.pos[1] = pos.y;
  contact.geom.pos[2] = pos.z;
  contact.geom.normal[0] = normal.x;
  contact.geom.normal[1] = normal.y;
  contact.geom.normal[2] = normal.z;
  contact.geom.depth = depth;
  if (fdir && finite(*fdir)) {
    contact.surface.mode |= kContactModeFdir;
    contact.fdir1[0] = fdir->x;
    contact.fdir1[1] = fdir->y;
    contact.fdir1[2] = fdir->z;
  }
  dJointID j = dJointCreateContact(world->world, world->contact_group, &contact);
  dJointAttach(j, b1, b2);
  if (feedback) dJointSetFeedback(j, feedback);
  return j;
}

void tether(Bike *bike, dBodyID a, V3 p1, dBodyID b, V3 p2, double length) {
  const V3 w1 = body_point(a, p1), w2 = body_point(b, p2);
  const V3 d = w2 - w1;
  const double dist = len(d);
  if (!(dist > length)) return;
  make_contact(bike->world, a, b, w1, d * (1.0 / dist), dist - length, 0, 5000, 500);
}

} // namespace bike_detail

// ---------------------------------------------------------------------------
// Crash
// ---------------------------------------------------------------------------

void bike_crash(Bike *bike) {
  if (is_crashed(bike)) return;
  const RiderFeet feet = rider_feet(bike);
  dBodyID rider = bike->body[kBikeRider];
  dJointAttach(bike->joint[kBikeRiderMount], nullptr, nullptr);
  store(v3(feet.left), bike->left_foot.position);
  store(v3(feet.right), bike->right_foot.position);
  store(body_point_vel(rider, v3(feet.left)), bike->left_foot.velocity);
  store(body_point_vel(rider, v3(feet.right)), bike->right_foot.velocity);
  const int index = bike->crash_count < kKnockoutEntries - 1 ? bike->crash_count : kKnockoutEntries - 1;
  const int extra = bike->world->knockout[index];
  bike->crash_timer = kCrashTicks + (extra < 0 ? 0 : (extra > kKnockoutMax ? kKnockoutMax : extra));
  bike->crash_count++;
}

void bike_check_crash(Bike *bike) {
  if (bike->crash_timer != 0) return;
  dBodyID rider = bike->body[kBikeRider];
  const V3 v = body_vel(rider);
  const V3 frame_v = body_point_vel(bike->body[kBikeFrame], body_pos(rider));
  if (len2(v - frame_v) > kTornOffSpeed2) {
    bike_crash(bike);
    return;
  }
  const V3 old = v3(bike->rider_accel_ring[ring_index(bike->world->race_frame)]);
  const V3 a = (v - old) * (0.25 / sim_step) + v3(0, 32, 0);
  if (len2(a) > kHardHitAccel2) bike_crash(bike);
}

// ---------------------------------------------------------------------------
// Feet
// ---------------------------------------------------------------------------

RiderFeet rider_feet(const Bike *bike) {
  const BikeInfo &info = bike->info;
  dBodyID frame = bike->body[kBikeFrame], rider = bike->body[kBikeRider];
  const int t = bike->crash_timer;
  V3 left = v3(info.peg_left), right = v3(info.peg_right);
  if (t >= 1) {
    // Legs fly up and back as the rider leaves the pegs.
    const double u = (t < kFeetBlendTicks ? t : kFeetBlendTicks) / double(kFeetBlendTicks);
    const double a = 0.5 * clampd(2 * u - 1, 0, 1), b = clampd(2 * u, 0, 1), c = clampd(4 * u / 3, 0, 1);
    left = left + v3(-a, 1.75 * b, c);
    right = right + v3(a, 1.75 * b, c);
  }
  RiderFeet out{};
  V3 wl = body_point(frame, left), wr = body_point(frame, right);

  if (bike->dab > 0 && t < kFeetBlendTicks) {
    const V3 hl = body_point(rider, v3(info.hip_left)), hr = body_point(rider, v3(info.hip_right));
    const double lean = bike_lean_angle(frame);
    const double G = clampd(bike_forward_speed(bike) / 15, 0, 1);
    const double e = clampd(std::fabs(lean) * 4 / M_PI, 0, 1);
    const V3 fwd = -body_axis(frame, 2);
    const double fs = (1.25 * G - 0.25) * e * 2.5;
    const double fx = fwd.x * fs, fz = fwd.z * fs;
    const double dab = bike->dab;
    const V3 across = hr - hl;
    if (lean > -0.1) {
      V3 target = hl + across * (0.5 * e - 0.5);
      target.x += fx;
      target.z += fz;
      target.y = ground_height(bike->world, target.x, target.z) + 0.125;
      wl = wl + (target - wl) * dab;
      out.left_weight = dab;
    }
    if (lean < 0.1) {
      V3 target = hr + across * (0.5 - 0.5 * e);
      target.x += fx;
      target.z += fz;
      target.y = ground_height(bike->world, target.x, target.z) + 0.125;
      wr = wr + (target - wr) * dab;
      out.right_weight = dab;
    }
  }

  if (t >= 1) {
    const double g = clampd(2.0 * t - kFeetBlendTicks, 1, kFeetBlendTicks) / kFeetBlendTicks;
    wl = wl + (v3(bike->left_foot.position) - wl) * g;
    wr = wr + (v3(bike->right_foot.position) - wr) * g;
    out.left_weight = out.right_weight = 1;
  }
  store(wl, out.left);
  store(wr, out.right);
  return out;
}

namespace {

// A free foot falls, lands, drags, and stays within reach of its hip.
void move_free_foot(Bike *bike, FreeFoot *foot, const BikeVec3 &hip_point) {
  dBodyID rider = bike->body[kBikeRider];
  V3 p = v3(foot->position), v = v3(foot->velocity);
  p = p + v * sim_step;
  v.y -= 32 * sim_step;
  const double g = ground_height(bike->world, p.x, p.z);
  if (p.y < g + 0.25) {
    p.y = g + 0.25;
    v = V3{};
  }
  v = v * 0.9375;

  const V3 hip = body_point(rider, v3(hip_point));
  const double leg = bike->info.thigh + bike->info.shin;
  const V3 to_foot = p - hip;
  const double d = len(to_foot);
  if (d > leg) {
    const V3 dir = to_foot * (1.0 / d);
    p = hip + dir * leg;
    const V3 hip_v = body_point_vel(rider, hip);
    v = v + dir * (dot(hip_v, dir) - dot(v, dir));
  }
  // Not through the rider: at least 1 ft below the hip along his down axis.
  const V3 n = -body_axis(rider, 1);
  const double below = dot(p - (hip + n), n);
  if (below < 0) {
    p = p - n * below;
    const V3 pv = body_point_vel(rider, p);
    v = v + n * (dot(pv, n) - dot(v, n));
  }
  if (finite(p) && finite(v)) {
    store(p, foot->position);
    store(v, foot->velocity);
  }
}

// ---------------------------------------------------------------------------
// Crashed rider
// ---------------------------------------------------------------------------

void crashed_rider(Bike *bike) {
  const BikeInfo &info = bike->info;
  dBodyID rider = bike->body[kBikeRider], frame = bike->body[kBikeFrame], fork = bike->body[kBikeForkUpper];
  if (len2(body_vel(rider)) >= kTumbleSpeed2) {
    // Tumbling: the arms hold on to the bars; the timer waits.
    const double arm = 0.875 * (info.upper_arm + info.forearm);
    tether(bike, rider, v3(info.shoulder_left), fork, v3(info.grip_left), arm);
    tether(bike, rider, v3(info.shoulder_right), fork, v3(info.grip_right), arm);
    if (bike->crash_timer >= kCrashTicks) {
      tether(bike, rider, v3(0, info.hip_right.y, info.hip_right.z), fork,
             v3(0, info.grip_right.y, info.grip_right.z + 10), 8);
    }
    if (bike->assets.has_shape[kBikeShapeRider]) rider_self_contacts(bike);
  } else {
    bike->crash_timer--;
  }

  if (bike->crash_timer < kCrashTicks) {
    // Drawn back onto the seat over three seconds, held for the last one.
    const double r =
        kPullInRadius * clampd((bike->crash_timer - kSeatedTicks) / double(kCrashTicks - kSeatedTicks), 0, 1);
    const V3 seat = seat_point(bike);
    tether(bike, frame, seat, rider, v3(0, 0, 0), r);
    tether(bike, frame, seat + v3(-5, 10, 0), rider, v3(-5, 10, 0), r);
    tether(bike, frame, seat + v3(5, 10, 0), rider, v3(5, 10, 0), r);

    if (bike->crash_timer <= kStepOverTicks) {
      // The foot on the high side steps over the bike.
      const double lean = bike_lean_angle(frame);
      const bool left = lean < 0;
      const V3 target = body_point(frame, v3(left ? info.peg_left : info.peg_right) + v3(0, 3, 1));
      FreeFoot *foot = left ? &bike->left_foot : &bike->right_foot;
      V3 d = (target - v3(foot->position)) * 32;
      const double dl = len(d);
      if (dl > 0) {
        if (dl > 1) d = d * (1.0 / dl);
        store(d * 4, foot->velocity);
      }
    }
  }

  if (bike->crash_timer <= 0) {
    bike->crash_timer = 0;
    // Back on the seat with the frame's orientation, and remounted.
    const V3 seat = body_point(frame, seat_point(bike));
    dBodySetPosition(rider, seat.x, seat.y, seat.z);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(bike->joint[kBikeRiderMount], rider, frame);
    set_rider_mount_geometry(bike);
  }
}

// ---------------------------------------------------------------------------
// Rider mount springs
// ---------------------------------------------------------------------------

void rider_mount_springs(Bike *bike) {
  const BikeInfo &info = bike->info;
  const BikeSetup &setup = bike->setup;
  dBodyID rider = bike->body[kBikeRider], frame = bike->body[kBikeFrame];
  const V3 W = body_point(frame, seat_point(bike)), P = body_pos(rider);
  const V3 y = body_axis(frame, 1), z = body_axis(frame, 2);
  const V3 d = W - P;
  const double dy = dot(d, y), dz = dot(d, z);
  const double s = bike->controls.sit_dab, m = info.rider_mass / 4.6875;

  // Fore and aft: toward the seat, shifted by leaning (1 = 1 ft forward).
  {
    const double J = clampd(dy * (0.5 * s + 0.5) - bike->controls.lean, -0.75, 0.75);
    const double e = dz - J;
    double k, c;
    if (dz >= -0.75 && dz <= 0.75) {
      k = (600 * setup.rider_forward_spring + 100 * std::fabs(e)) * m;
      c = 0;
    } else {
      k = c = 2500 * m;
    }
    if (k > 0) make_contact(bike->world, rider, frame, P, z * (e >= 0 ? 1.0 : -1.0), std::fabs(e), 0, k, c);
  }
  // Up and down: 0.125 ft above the seat standing, 0.375 ft below sitting.
  {
    const double e = dy + 0.125 - 0.5 * s;
    double k, c;
    if (dy >= -0.75 && dy <= 0.5) {
      k = 400 * setup.rider_vertical_spring * m;
      c = 100 * setup.rider_vertical_damping * m;
    } else {
      k = c = 2500 * m;
    }
    if (k + c > 0)
      make_contact(bike->world, rider, frame, P, y * (e >= 0 ? 1.0 : -1.0), std::fabs(e), 0, k, c);
  }
  const double b = (30 * setup.rider_forward_damping + 5) * m;
  dJointSetHinge2Param(bike->joint[kBikeRiderMount], dParamSuspensionERP, 0);
  dJointSetHinge2Param(bike->joint[kBikeRiderMount], dParamSuspensionCFM, b > 0 ? 1 / b : 1e10);
}

// ---------------------------------------------------------------------------
// Suspension
// ---------------------------------------------------------------------------

void fork_force(Bike *bike) {
  dJointID j = bike->joint[kBikeForkSlider];
  const BikeSetup &s = bike->setup;
  const double x = dJointGetSliderPosition(j), v = dJointGetSliderPositionRate(j);
  const double travel = bike->info.fork_travel, gap = s.fork_air_gap;
  const double c = v >= 0 ? s.fork_reb_coef : s.fork_comp_coef;
  const double f1 = (s.fork_preload - x) * s.fork_spring - c * v;
  // Air trapped above the oil: adiabatic compression of the gap.
  const double volume = travel + gap;
  const double left = volume - clampd(-x, 0, travel);
  const double f2 = 82.46169 * (std::pow(volume / (left > 1e-3 ? left : 1e-3), 1.4) - 1);
  // Fades to 0 over the last 1/32 of extension so the top-out rests at 0.
  const double F = (f1 + f2) * clampd(-32 * x / travel, 0, 1);
  if (!std::isfinite(F)) return;
  dJointSetSliderParam(j, dParamVel, F >= 0 ? 100 : 0);
  dJointSetSliderParam(j, dParamFMax, std::fabs(F));
}

void shock_torque(Bike *bike) {
  dJointID j = bike->joint[kBikeSwingarmJoint];
  const BikeSetup &s = bike->setup;
  const double theta = dJointGetHingeAngle(j), w = dJointGetHingeAngleRate(j);
  const double T = bike->info.swingarm_travel, a = bike->info.shock_ratio_top,
               b = bike->info.shock_ratio_bottom;
  const double u = -theta / T;
  const double L = a + (b - a) * u / T;
  const double q = a * u + 0.5 * u * (b - a) * u / T;
  const double c = w >= 0 ? s.shock_reb_coef : s.shock_comp_coef;
  double M = L * s.shock_spring * (q + s.shock_preload) - L * L * c * w;
  M *= clampd(-32 * theta / T, 0, 1);
  if (!std::isfinite(M)) return;
  dJointSetHingeParam(j, dParamVel, M >= 0 ? 100 : 0);
  dJointSetHingeParam(j, dParamFMax, std::fabs(M));
}

// ---------------------------------------------------------------------------
// Engine, clutch and drivetrain
// ---------------------------------------------------------------------------

double engine_torque(Bike *bike) {
  const double rpm = bike->engine_speed * 60 / (2 * M_PI);
  const double closed = bike_torque_lookup(bike->info.closed_torque, float(rpm));
  const double open = bike_torque_lookup(bike->info.open_torque, float(rpm));
  double te = closed + (open - closed) * bike->controls.throttle;
  if (bike->world->assists.anti_wheelie) te = bike->world->assists.anti_wheelie(bike, te);
  return te;
}

void drivetrain(Bike *bike) {
  const BikeInfo &info = bike->info;
  BikeControls &ctl = bike->controls;
  const int gear = existing_gear(bike, ctl.gear);
  double R = info.gear_ratios[gear] * info.primary_ratio * bike->final_drive;
  if (!(R > 0)) R = 1; // a broken record must not divide by zero

  dJointID axle = bike->joint[kBikeRearAxleJoint];
  const double phi = dJointGetHingeAngle(axle), ww = dJointGetHingeAngleRate(axle);
  double U = bike->drive_angle - phi;
  if (U > M_PI)
    U -= 2 * M_PI;
  else if (U < -M_PI)
    U += 2 * M_PI;

  const double rpm = bike->engine_speed * 60 / (2 * M_PI);
  const double clutch = ctl.clutch, auto_rpm = bike->riding.auto_clutch_rpms;
  const double ce = rpm > auto_rpm + 2000 ? clutch : std::fmin(clampd((rpm - auto_rpm) / 2000, 0, 1), clutch);
  double V = clampd((bike->engine_speed - ww * R) * info.clutch_grip, -500, 500) + U * info.drive_stiffness;
  const double c = V >= 0 ? ce : clutch; // engine braking ignores the automatic clutch
  V = clampd(V, -1e6, 1e6);
  if (U > c * M_PI / 4)
    bike->drive_angle = phi + c * M_PI / 4;
  else if (U < -c * M_PI / 4)
    bike->drive_angle = phi - c * M_PI / 4;

  const double Q = c * c * V;
  add_rel_torque(bike->body[kBikeRearWheel], v3(-Q, 0, 0));
  add_rel_torque(bike->body[kBikeFrame], v3(Q, 0, 0));

  const double te = engine_torque(bike);
  bike->last_engine_torque = te;
  const double inertia = bike->engine_inertia > 0 ? bike->engine_inertia : 1e-3;
  const double speed = bike->engine_speed + sim_step * (te - Q / R) / inertia;
  if (std::isfinite(speed)) bike->engine_speed = speed;
  bike->drive_angle = wrap_pi(bike->drive_angle + sim_step * bike->engine_speed / R);
}

void brakes(Bike *bike) {
  double front = bike->riding.brake_torque * bike->controls.front_brake;
  double rear = bike->riding.rear_brake_torque * bike->controls.rear_brake;
  if (bike->world->assists.front_brake_rules) bike->world->assists.front_brake_rules(bike, &front, &rear);
  dJointSetHingeParam(bike->joint[kBikeFrontAxleJoint], dParamVel, 0);
  dJointSetHingeParam(bike->joint[kBikeFrontAxleJoint], dParamFMax,
                      std::isfinite(front) ? std::fabs(front) : 0);
  dJointSetHingeParam(bike->joint[kBikeRearAxleJoint], dParamVel, 0);
  dJointSetHingeParam(bike->joint[kBikeRearAxleJoint], dParamFMax, std::isfinite(rear) ? std::fabs(rear) : 0);
}

// ---------------------------------------------------------------------------
// Joint force cancellation
// ---------------------------------------------------------------------------

// The solver leaves small unbalanced joint forces on the bike; whatever they
// add up to is taken off the frame so that they do not push the bike along.
void cancel_joint_forces(Bike *bike) {
  if (bike->world->race_frame < 2 || is_crashed(bike)) return;
  dBodyID frame = bike->body[kBikeFrame];
  const V3 O = body_pos(frame);
  V3 F, T;
  for (int i = 0; i < kBikeJointCount; i++) {
    dJointID j = bike->joint[i];
    dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
    if (!b1 || !b2) return;
    const dJointFeedback &fb = bike->joint_feedback[i];
    const V3 f1 = v3(fb.f1), f2 = v3(fb.f2);
    F = F + f1 + f2;
    T = T + v3(fb.t1) + v3(fb.t2) + cross(body_pos(b1) - O, f1) + cross(body_pos(b2) - O, f2);
  }
  add_force(frame, -F);
  add_torque(frame, -T);
}

} // namespace

void bike_detail::feet_step(Bike *bike) {
  bike->dab = bike->dab - float(4 * sim_step) > 0 ? bike->dab - float(4 * sim_step) : 0.0f;
  if (is_crashed(bike)) {
    move_free_foot(bike, &bike->left_foot, bike->info.hip_left);
    move_free_foot(bike, &bike->right_foot, bike->info.hip_right);
  }
}

// ---------------------------------------------------------------------------
// The tick
// ---------------------------------------------------------------------------

void bike_step(Bike *bike) {
  BikeWorld *w = bike->world;
  const BikeAssistHooks &assists = w->assists;
  // Finite when not repaired: then only the remount below moves a body, and
  // of the rest of the state only the engine's two numbers change here.
  const bool repaired = bike_repair_state(bike);
  dBodyID frame = bike->body[kBikeFrame], rider = bike->body[kBikeRider];

  // 1. Stopped (or fallen) since the last gate.
  if (bike->mishap == 0 && w->race_frame > w->start_frame + kMishapGraceSteps &&
      len2(body_vel(frame)) < kMishapSpeed2)
    bike->mishap = 1;
  // 2. The knock-down guard runs out.
  bike->crash_guard = bike->crash_guard <= 1 ? 0.0f : bike->crash_guard - 1;
  // 3, 4. Crash test and the crashed rider.
  bike_check_crash(bike);
  bool moved = false; // the rider was put back on the seat
  if (is_crashed(bike)) {
    crashed_rider(bike);
    moved = !is_crashed(bike);
  }

  // 5. The assists may override these for this tick only.
  const float saved_sit_dab = bike->controls.sit_dab, saved_front = bike->controls.front_brake,
              saved_rear = bike->controls.rear_brake;
  // 6. Backing up and "Dab When Stopped".
  if (assists.stop_and_back_up) assists.stop_and_back_up(bike);
  // 7, 8. Rider, fork, shock.
  rider_mount_springs(bike);
  fork_force(bike);
  shock_torque(bike);
  // 9. Steering.
  if (bike->riding.arcade) {
    if (!is_crashed(bike) && assists.arcade_steering) assists.arcade_steering(bike);
  } else if (assists.steering_torque) {
    assists.steering_torque(bike);
  }
  // 10. Gears and engine.
  if (assists.auto_shift) assists.auto_shift(bike);
  drivetrain(bike);
  // 11, 12. Brakes and steering damping.
  brakes(bike);
  if (assists.steering_damping) assists.steering_damping(bike);
  // 13. Joint force cancellation.
  cancel_joint_forces(bike);
  // 14. Dabbing, realigning, arcade assists.
  if (assists.dab_assist) assists.dab_assist(bike);
  // 15. The rider's own inputs again.
  bike->controls.sit_dab = saved_sit_dab;
  bike->controls.front_brake = saved_front;
  bike->controls.rear_brake = saved_rear;
  // 16. The foot comes up; free feet move.
  feet_step(bike);
  // 17. Rider velocity for the acceleration test four ticks on.
  store(body_vel(rider), bike->rider_accel_ring[ring_index(w->race_frame)]);

  const bool known_finite =
      !repaired && !moved && std::isfinite(bike->engine_speed * 0 + bike->drive_angle * 0);
  if (known_finite || bike_state_finite(bike)) {
    store(body_pos(frame), bike->last_good_frame_position);
    bike->has_last_good = true;
  }
}
