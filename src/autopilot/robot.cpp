// One robot's ride step: its start at the gate, the riding controller that
// turns the route into throttle, clutch, brakes, steering and sit/dab through
// the bike's control setters, stuck recovery, and the walk to the next gate
// when no line is known.
//
// Order each step: assist flags; cursor advance; planning; then the first of
// empty route (walk or stand), start, recovery, riding controller.
#include <algorithm>
#include <cmath>

#include "autopilot/robot_internal.h"
#include "bike/bike_assist.h"
#include "core/log.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 32.0;                   // ft/s^2
constexpr double kStartPhase = 5.0;           // seconds after the drop the start rules may run
constexpr double kLaunch = 2.0;               // seconds of launch after the release
constexpr double kStuckAfter = 3.0;           // seconds without a cursor advance
constexpr double kRecoverRide = 19.0;         // seconds riding back to the route, then pushed
constexpr double kRecoverJump = 40.0;         // seconds, then the cursor jumps
constexpr double kTangleAfter = 6.0;          // seconds stuck before two bikes locked together part
constexpr double kTangleDistance = 7.0;       // feet (x-z) between frames of bikes locked together
constexpr double kCrawl = 2.0;                // ft/s: a bike slower than this is not moving
constexpr double kStallPush = 3.0;            // seconds a recovering robot may stand before it is pushed
constexpr double kPushHold = 2.0;             // seconds a push for a stalled robot lasts at least
constexpr double kPartAway = 10.0;            // feet: how far away from the other bike a parting robot aims
constexpr double kWalkingPace = 6.0;          // ft/s: riding to the next gate without a line
constexpr double kWalkMoving = 2.0;           // ft/s: a walking robot slower than this is stuck
constexpr double kWalkPastGate = 80.0;        // feet beyond the gate the walk aims once near it
constexpr double kWalkNearGate = 25.0;        // feet
constexpr double kStraight = 1.0e6;           // feet: turn radius of an upright bike
constexpr double kNoJump = 1000000.0;         // seconds: time to a take-off when none is near
constexpr int kJumpLook = 20;                 // route points searched for a take-off
constexpr double kPointSeconds = 0.25;        // seconds between recorded points
constexpr double kFootprintBack = 4.0;        // feet behind a bike its footprint starts
constexpr double kFootprintHalfWidth = 2.0;   // feet
constexpr double kTrafficCrawl = 5.0;         // ft/s: traffic slows a robot no further
constexpr int kLeanLimitRamp = 16;            // steps (0.125 s) the throttle rises slowly after a grip limit
constexpr float kThrottleRate = 1.0f / 32.0f; // per step

double clamp(double x, double lo, double hi) {
  return std::min(std::max(x, lo), hi);
}

double dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A uniform number in [0, 1) from the race's generator (31 bits).
double uniform(RaceSession *s) {
  return double(rng_next(&s->rng) >> 1) / 2147483648.0;
}

RideFrame ride_frame(const Bike *bike) {
  RideFrame f;
  dBodyID frame = bike->body[kBikeFrame];
  const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame), *R = dBodyGetRotation(frame);
  for (int k = 0; k < 3; k++) {
    f.pos[k] = p[k];
    f.vel[k] = v[k];
    f.forward[k] = -R[k * 4 + 2];
  }
  f.v = std::sqrt(dot3(f.vel, f.vel));
  const double h = std::hypot(v[0], v[2]);
  double u[2] = {0, -1}; // standing still: back (0, 0, 1), side (1, 0, 0)
  if (h > 1e-6) {
    u[0] = v[0] / h;
    u[1] = v[2] / h;
  }
  f.back[0] = -u[0];
  f.back[1] = 0;
  f.back[2] = -u[1];
  f.side[0] = -u[1];
  f.side[1] = 0;
  f.side[2] = u[0];
  f.lean = bike_lean_angle(frame);
  dVector3 w;
  const dReal *aw = dBodyGetAngularVel(frame);
  dBodyVectorFromWorld(frame, aw[0], aw[1], aw[2], w);
  f.roll_rate = w[2];
  f.pitch_rate = w[0];
  return f;
}

bool crashed(const Bike *bike) {
  return bike->crash_timer > 0;
}

// Standing on the spot: throttle and clutch off, brakes on, foot down.
void stand(Bike *bike) {
  bike_set_throttle(bike, 0);
  bike_set_clutch(bike, 0);
  bike_set_front_brake(bike, 1);
  bike_set_rear_brake(bike, 1);
  bike_set_steer(bike, 0);
  bike_set_sit_dab(bike, 1);
}

// ---------------------------------------------------------------------------
// Start

// The start rules; false once the robot rides normally.
bool ride_start(RobotState *r, RaceSession *s, Bike *bike, int personality) {
  const double now = s->race_frame * sim_step, drop = s->start_frame * sim_step;
  if (now >= drop + kStartPhase && r->release > 0 && now >= r->release + kLaunch) return false;
  const bool down = crashed(bike);
  auto hold = [&](float throttle) {
    bike_set_sit_dab(bike, down ? 0.0f : 1.0f);
    bike_set_clutch(bike, 0);
    bike_set_front_brake(bike, 1);
    bike_set_rear_brake(bike, 1);
    bike_set_steer(bike, 0);
    bike_set_gear(bike, bike->info.gear_ratios[1] > 0 ? 1 : 0);
    bike_set_auto_shift(bike, false);
    bike_set_throttle(bike, down ? 0.0f : throttle);
  };
  if (now < drop) {
    // Blipping the throttle: closed until a positive release time, then open
    // until minus a negative one.
    if (r->release == 0) r->release = uniform(s) * 2.0;
    if (r->release > 0) {
      if (now > r->release) r->release = -(now + 0.25 + 0.5 * uniform(s));
      hold(0);
    } else {
      if (now > -r->release) r->release = std::min(now + 2.0 + 0.5 * uniform(s), drop);
      hold(1);
    }
    return true;
  }
  if (r->release <= drop) {
    const AutoPilotPersonality &who = autopilot_personality(personality);
    r->release = drop + 0.125 + 0.375 * uniform(s);
    r->release = drop + who.reaction_min + uniform(s) * (who.reaction_max - who.reaction_min);
  }
  if (now < r->release) {
    hold(1);
    return true;
  }
  if (now >= r->release + kLaunch) return false;
  // Launch: the clutch comes in over a quarter second.
  const double a = 4.0 * (now - r->release);
  const float in = float(clamp(a, 0, 1));
  bike_set_clutch(bike, in);
  bike_set_throttle(bike, down ? 0.0f : 1.0f);
  bike_set_sit_dab(bike, down ? 0.0f : 1.0f - in);
  bike_set_front_brake(bike, 0);
  bike_set_rear_brake(bike, 0);
  bike_set_steer(bike, 0);
  if (a >= 0.75) {
    bike_set_auto_shift(bike, true);
  } else {
    bike_set_auto_shift(bike, false);
    bike_set_gear(bike, bike->info.gear_ratios[1] > 0 ? 1 : 0);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Route geometry

struct Progress {
  double p = 0; // route position of the bike
  int i = 0;    // floor(p), clamped to the route
  double frac = 0;
};

const LinePoint &at(const RobotState &r, int i) {
  return r.route[size_t(std::clamp(i, 0, int(r.route.size()) - 1))];
}

// Where the bike is along the route: from the point before the cursor back
// to the last point behind the plane across the bike's forward direction.
Progress progress(const RobotState &r, const RideFrame &f) {
  Progress out;
  auto ahead = [&](const LinePoint &q) {
    return (q.x - f.pos[0]) * f.forward[0] + (q.y - f.pos[1]) * f.forward[1] +
           (q.z - f.pos[2]) * f.forward[2];
  };
  for (int i = std::min(r.cursor, int(r.route.size())) - 1; i >= 0; i--) {
    const double d0 = ahead(r.route[size_t(i)]);
    if (d0 >= 0) continue;
    double frac = 0;
    if (i + 1 < int(r.route.size())) {
      const double d1 = ahead(r.route[size_t(i + 1)]);
      if (d1 - d0 > 1e-9) frac = clamp(-d0 / (d1 - d0), 0, 1);
    }
    out.p = i + 1 + frac;
    break;
  }
  out.i = std::clamp(int(std::floor(out.p)), 0, std::max(0, int(r.route.size()) - 1));
  out.frac = out.p - std::floor(out.p);
  return out;
}

void route_position(const RobotState &r, double p, double out[3]) {
  const int i = int(std::floor(p));
  const double t = p - std::floor(p);
  const LinePoint &a = at(r, i), &b = at(r, i + 1);
  out[0] = a.x + t * (b.x - a.x);
  out[1] = a.y + t * (b.y - a.y);
  out[2] = a.z + t * (b.z - a.z);
}

// The first take-off (two airborne points in a row) within 20 points, and
// the time to reach it.
int take_off(const RobotState &r, const Progress &pr, const RideFrame &f, double *tau) {
  *tau = kNoJump;
  const int n = int(r.route.size());
  for (int i = pr.i; i < pr.i + kJumpLook && i + 1 < n; i++) {
    if (!line_point_airborne(r.route[size_t(i)]) || !line_point_airborne(r.route[size_t(i + 1)])) continue;
    // A standing bike is never about to jump.
    if (f.v > 1e-6) {
      const LinePoint &q = at(r, pr.i);
      const double d = std::sqrt((q.x - f.pos[0]) * (q.x - f.pos[0]) + (q.y - f.pos[1]) * (q.y - f.pos[1]) +
                                 (q.z - f.pos[2]) * (q.z - f.pos[2]));
      *tau = (i - pr.i) * kPointSeconds + d / f.v;
    }
    return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Speed control shared by the riding controller and recovery

void speed_control(Bike *bike, const RideFrame &f, double target, float *throttle) {
  const bool rear_down = bike->wheel[1].depth > 0;
  if (rear_down) {
    const double v = f.v;
    *throttle = float(clamp(target - v, 0, 1));
    const float brake = float(clamp(v - target, 0, 1));
    bike_set_front_brake(bike, brake);
    bike_set_rear_brake(bike, brake);
    if (bike_gear(bike) == 0)
      bike_set_clutch(
          bike, float(clamp((bike_engine_rpm(bike) - (bike->info.shift_down_rpm - 1000.0)) / 1000.0, 0, 1)));
    else
      bike_set_clutch(bike, 1);
    return;
  }
  // In the air: the attitude for the landing.
  bike_set_front_brake(bike, 0);
  bike_set_rear_brake(bike, 0);
  const double yf = dBodyGetPosition(bike->body[kBikeFrontWheel])[1];
  const double yr = dBodyGetPosition(bike->body[kBikeRearWheel])[1];
  const double w = f.pitch_rate;
  if ((yr <= yf || w >= 0) && w >= -kPi / 4) {
    *throttle = 0;
    if (yf - yr > 1.0 && w >= -kPi / 8) {
      bike_set_clutch(bike, 0); // braking the rear wheel brings the nose down
      bike_set_rear_brake(bike, 1);
    } else {
      bike_set_clutch(bike, 0.125f);
    }
  } else {
    *throttle = crashed(bike) ? 0.0f : 1.0f; // the spinning rear wheel lifts the nose
    bike_set_clutch(bike, 0.125f);
  }
}

// The throttle written, rate-limited against the last step's.
void write_throttle(RobotState *r, Bike *bike, float wanted, int now) {
  float t = wanted;
  if (now - r->lean_limit_time < kLeanLimitRamp)
    t = std::min(t, r->throttle + kThrottleRate);
  else
    t = std::max(t, r->throttle - kThrottleRate);
  if (crashed(bike)) t = 0;
  t = std::clamp(t, 0.0f, 1.0f);
  r->throttle = t;
  bike_set_throttle(bike, t);
}

// Riding slowly towards a point: the lean wanted to turn to it, the steering
// that gets that lean, and the speed control.
void ride_towards(RobotState *r, Bike *bike, const RideFrame &f, const double point[3], double cruise,
                  int now, double *x_out, double *z_out) {
  dVector3 rel;
  dBodyGetPosRelPoint(bike->body[kBikeFrame], point[0], point[1], point[2], rel);
  const double x = rel[0], z = rel[2]; // x to the right, -z ahead
  double limit = 0.5, target = cruise;
  float dab = 0;
  const double v = f.v;
  if (v < 10) {
    limit = 1.0 / 6.0;
    dab = 1;
    if (std::fabs(f.lean) > 1.0 / 6.0) target = std::min(target, 5.0);
  } else if (v < 20) {
    limit = 0.5 * (1.0 / 3.0 + (2.0 / 3.0) * (v - 10) / 10);
  }
  double wanted;
  if (std::fabs(x) <= -z)
    wanted = z != 0 ? clamp(0.5 * x / z, -limit, limit) : 0.0; // a point on the bike itself: upright
  else
    wanted = x >= 0 ? -limit : limit;
  const double e = clamp((wanted - f.lean) * 4, -4, 4);
  bike_set_steer(bike, float(clamp(2 * (f.roll_rate - e), -1, 1)));
  bike_set_sit_dab(bike, dab);
  float throttle = 0;
  speed_control(bike, f, target, &throttle);
  write_throttle(r, bike, throttle, now);
  if (x_out) *x_out = x;
  if (z_out) *z_out = z;
}

// ---------------------------------------------------------------------------
// Stuck recovery

// Long stuck: straighten the bars, lift the bike by half its weight and push
// the front wheel towards a point at 5 ft/s.
void push_towards(RobotState *r, Bike *bike, const double point[3]) {
  bike_set_throttle(bike, 0);
  bike_set_clutch(bike, 0);
  bike_set_front_brake(bike, 0);
  bike_set_rear_brake(bike, 0);
  bike_set_sit_dab(bike, crashed(bike) ? 0.0f : 1.0f);
  r->throttle = 0;
  dJointID head = bike->joint[kBikeSteeringHead];
  bike_set_steer(bike, float(clamp(-(dJointGetHingeAngle(head) + dJointGetHingeAngleRate(head)) / 4, -1, 1)));
  dBodyAddForce(bike->body[kBikeFrame], 0, 16.0 * bike->total_mass, 0);
  dBodyID wheel = bike->body[kBikeFrontWheel];
  const dReal *wp = dBodyGetPosition(wheel), *wv = dBodyGetLinearVel(wheel);
  double dir[3] = {point[0] - wp[0], point[1] - wp[1], point[2] - wp[2]};
  const double dl = std::sqrt(dot3(dir, dir));
  if (dl > 1e-9)
    for (double &d : dir)
      d /= dl;
  const double delta[3] = {wv[0] - 5 * dir[0], wv[1] - 5 * dir[1], wv[2] - 5 * dir[2]};
  const double m = std::sqrt(dot3(delta, delta));
  if (m < 0.25) return;
  const double force = 2000.0 * clamp((m - 0.25) * 0.8, 0, 1);
  dBodyAddForce(wheel, -delta[0] / m * force, 0, -delta[2] / m * force);
}

// The nearest other bike whose frame lies within kTangleDistance (x-z) of
// this one's, -1 when none.
int tangled_with(const RaceSession *s, int slot, const RideFrame &f) {
  int nearest = -1;
  double best = kTangleDistance;
  for (int i = 0; i < kRaceSlots; i++) {
    const Bike *other = s->slots[i].bike;
    if (i == slot || !other || other->presence <= 0) continue;
    const dReal *p = dBodyGetPosition(other->body[kBikeFrame]);
    const double d = std::hypot(p[0] - f.pos[0], p[2] - f.pos[2]);
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  return nearest;
}

// Walking the bike straight back, away from a bike it is locked against.
void back_away(RobotState *r, Bike *bike) {
  bike_set_throttle(bike, 0);
  bike_set_clutch(bike, 0);
  bike_set_front_brake(bike, 0);
  bike_set_rear_brake(bike, 0);
  bike_set_steer(bike, 0);
  bike_set_sit_dab(bike, 1);
  bike_set_back_up(bike, 1);
  r->throttle = 0;
}

void recover(RobotState *r, RaceSession *s, int slot, Bike *bike, const RideFrame &f) {
  const int now = s->race_frame;
  const double since = (now - r->last_advance) * sim_step;
  bike_set_back_up(bike, 0);
  // Two bikes locked together get nowhere by both riding at their points:
  // one of them (the robot in the higher slot, or any robot against a human
  // rider) walks its bike back, and is pushed clear of the other bike once it
  // stands (a fallen rider cannot walk), while the other is pushed on its way.
  if (since > kTangleAfter && since <= kRecoverJump) {
    const int other = tangled_with(s, slot, f);
    if (other >= 0) {
      const bool yields = s->slots[other].personality == 0 || other < slot;
      if (yields) {
        back_away(r, bike);
        if ((now - r->last_moving) * sim_step > kStallPush || crashed(bike)) {
          const dReal *o = dBodyGetPosition(s->slots[other].bike->body[kBikeFrame]);
          double away[2] = {f.pos[0] - o[0], f.pos[2] - o[2]};
          const double n = std::hypot(away[0], away[1]);
          if (n > 1e-6) {
            away[0] /= n;
            away[1] /= n;
          } else {
            away[0] = f.back[0]; // on top of each other: straight back
            away[1] = f.back[2];
          }
          const double point[3] = {f.pos[0] + away[0] * kPartAway, f.pos[1], f.pos[2] + away[1] * kPartAway};
          push_towards(r, bike, point);
        }
      } else {
        const LinePoint &c = at(*r, r->cursor);
        const double point[3] = {c.x, c.y, c.z};
        push_towards(r, bike, point);
      }
      return;
    }
  }
  if (since > kRecoverJump && !r->route.empty()) {
    r->cursor = int(unsigned(now) % unsigned(r->route.size()));
    r->last_advance = now;
    r->stuck = kStuckCountdown;
  }
  const LinePoint &c = at(*r, r->cursor);
  const double point[3] = {c.x, c.y, c.z};
  // A robot that stands while it should be riding back to its route (pinned
  // against a bank, a fence or a fallen bike) is pushed towards it at once,
  // for a little while, rather than after the full ride-back time.
  if ((now - r->last_moving) * sim_step > kStallPush) r->push_until = now + int(kPushHold * kStepsPerSecond);
  if ((now - r->last_advance) * sim_step <= kRecoverRide && now >= r->push_until) {
    double x = 0, z = 0;
    ride_towards(r, bike, f, point, 15.0, now, &x, &z);
    // Keep recovering while the point lies off the bike's axis or a jump is near.
    const Progress pr = progress(*r, f);
    double tau;
    const int J = take_off(*r, pr, f, &tau);
    if (4 * std::fabs(x) > -z || (J >= 0 && J <= pr.i + 8)) r->stuck = kStuckCountdown;
    return;
  }
  push_towards(r, bike, point);
}

// ---------------------------------------------------------------------------
// Traffic

// The footprint of a bike on the ground: from 4 ft behind to 4 + speed ft
// ahead, 2 ft to either side, along its direction of travel.
struct Footprint {
  double x[4], z[4];
};

Footprint footprint(const RideFrame &f) {
  Footprint out;
  const double ahead = kFootprintBack + std::hypot(f.vel[0], f.vel[2]);
  const double fx = -f.back[0], fz = -f.back[2], sx = f.side[0], sz = f.side[2];
  const double along[4] = {-kFootprintBack, ahead, ahead, -kFootprintBack};
  const double across[4] = {-kFootprintHalfWidth, -kFootprintHalfWidth, kFootprintHalfWidth,
                            kFootprintHalfWidth};
  for (int k = 0; k < 4; k++) {
    out.x[k] = f.pos[0] + fx * along[k] + sx * across[k];
    out.z[k] = f.pos[2] + fz * along[k] + sz * across[k];
  }
  return out;
}

bool edges_cross(const Footprint &a, const Footprint &b) {
  auto side = [](double ax, double az, double bx, double bz, double cx, double cz) {
    return (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
  };
  for (int i = 0; i < 4; i++) {
    const int i2 = (i + 1) % 4;
    for (int j = 0; j < 4; j++) {
      const int j2 = (j + 1) % 4;
      const double s1 = side(a.x[i], a.z[i], a.x[i2], a.z[i2], b.x[j], b.z[j]);
      const double s2 = side(a.x[i], a.z[i], a.x[i2], a.z[i2], b.x[j2], b.z[j2]);
      const double s3 = side(b.x[j], b.z[j], b.x[j2], b.z[j2], a.x[i], a.z[i]);
      const double s4 = side(b.x[j], b.z[j], b.x[j2], b.z[j2], a.x[i2], a.z[i2]);
      if (s1 * s2 < 0 && s3 * s4 < 0) return true;
    }
  }
  return false;
}

// Slows for the nearest bike ahead whose footprint crosses this one's.
double traffic(RaceSession *s, int slot, const RideFrame &f, double Q, double target) {
  const Footprint mine = footprint(f);
  const double own_reach = kFootprintBack * 2 + f.v;
  int nearest = -1;
  double nearest_d = 0;
  RideFrame nearest_f{};
  for (int i = 0; i < kRaceSlots; i++) {
    const Bike *other = s->slots[i].bike;
    if (i == slot || !other || other->presence <= 0) continue;
    const dReal *p = dBodyGetPosition(other->body[kBikeFrame]),
                *v = dBodyGetLinearVel(other->body[kBikeFrame]);
    const double dx = p[0] - f.pos[0], dy = p[1] - f.pos[1], dz = p[2] - f.pos[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d > own_reach + kFootprintBack * 2 + std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])) continue;
    if (nearest >= 0 && d >= nearest_d) continue;
    const RideFrame of = ride_frame(other);
    if (!edges_cross(mine, footprint(of))) continue;
    const double rel[3] = {dx, dy, dz}, neg[3] = {-dx, -dy, -dz};
    if (!(dot3(rel, f.back) < dot3(neg, of.back))) continue;
    nearest = i;
    nearest_d = d;
    nearest_f = of;
  }
  if (nearest < 0) return target;
  const double t = std::min((s->race_frame - s->start_frame) * sim_step, 100.0);
  const double W = clamp((t - 3) / 2, 0, 1) * clamp((120 - t) / 100, 0, 1);
  const double g = 12 + 8 * W;
  const double D = nearest_d;
  // The other bike's speed round this robot's turning centre.
  const double Z[3] = {f.pos[0] + f.side[0] * Q, f.pos[1], f.pos[2] + f.side[2] * Q};
  double radial[3] = {nearest_f.pos[0] - Z[0], nearest_f.pos[1] - Z[1], nearest_f.pos[2] - Z[2]};
  const double rl = std::sqrt(dot3(radial, radial));
  double Vt[3] = {nearest_f.vel[0], nearest_f.vel[1], nearest_f.vel[2]};
  if (rl > 1e-9) {
    for (double &c : radial)
      c /= rl;
    const double along = dot3(Vt, radial);
    for (int k = 0; k < 3; k++)
      Vt[k] -= along * radial[k];
  }
  const double vt = dot3(Vt, f.back) < 0 ? std::sqrt(dot3(Vt, Vt)) : 0.0;
  if (D < g) return std::min(target, (1 - W / 4) * vt);
  if (vt < target) {
    const double k = (f.v - vt) / 5;
    const double over = (f.v * k - 2.5 * k * k) - (k * vt + D);
    if (over > -g) {
      target += (vt - target) * clamp((over + g) / 3, 0, 1);
      std::fill(std::begin(s->slots[slot].bike->autopilot_picked_lines),
                std::end(s->slots[slot].bike->autopilot_picked_lines), 0);
    }
  }
  return target;
}

// ---------------------------------------------------------------------------
// Riding controller

// Bank of the ground at (x, z) as the bike sees it, and the grip angle there.
void ground_lean_window(const RaceSession *s, dBodyID frame, double x, double z, double *beta,
                        double *sigma) {
  const Terrain *t = s->terrain.get();
  const TerrainVector n = terrain_face_normal(t, float(x), float(z));
  dVector3 b;
  dBodyVectorFromWorld(frame, n.x, n.y, n.z, b);
  *beta = std::atan2(b[0], b[1]);
  const int tile = terrain_tile_at(t, float(x), float(z));
  const double c = t->tiles[std::clamp(tile, 0, kMaxGroundTiles - 1)].friction[0].coefficient;
  *sigma = std::min(std::atan(c), 3 * kPi / 8);
}

void ride(RobotState *r, RaceSession *s, int slot, Bike *bike, const RideFrame &f) {
  const int now = s->race_frame;
  const double v = f.v, v2 = v * v, lambda = f.lean;
  bike_set_sit_dab(bike, 0);
  bike_set_back_up(bike, 0);

  // 2-4. Progress, target speed, the next take-off.
  const Progress pr = progress(*r, f);
  double Ts = std::fabs(at(*r, pr.i).speed) +
              pr.frac * (std::fabs(at(*r, pr.i + 1).speed) - std::fabs(at(*r, pr.i).speed));
  double tau;
  const int J = take_off(*r, pr, f, &tau);

  // 5. Load, lean-rate limit, gain and the current turn.
  const double m = bike->total_mass;
  const double X =
      std::max(1.0, (bike->wheel[0].feedback.f1[1] + bike->wheel[1].feedback.f1[1]) / (kG * m) - 1);
  double Lambda = kPi / X, G = 4;
  const double tl = std::tan(lambda);
  // Upright: no turn at all, a circle too large to matter.
  const double Q = std::fabs(tl) > 1e-12 ? clamp(-v2 / (kG * X * tl), -kStraight, kStraight) : kStraight;

  // 6. Traffic. Bikes that each see another ahead can close a ring (three
  // abreast off the gate), and followers capped at a share of their leader's
  // speed would then all come to a stand: slowing for traffic stops short of
  // a crawl, and contact at that pace is only a nudge.
  Ts = std::max(traffic(s, slot, f, Q, Ts), std::min(Ts, kTrafficCrawl));

  // 7. Aim point.
  double A[3];
  if (bike->gates_passed == 0) {
    route_position(*r, pr.p + 4, A);
  } else {
    int k = 0;
    for (int i = pr.i + 1; i <= pr.i + 6 && i < int(r->route.size()); i++) {
      const LinePoint &q = r->route[size_t(i)];
      const double d[3] = {q.x - f.pos[0], q.y - f.pos[1], q.z - f.pos[2]};
      const double ahead = -dot3(d, f.back), sideways = dot3(d, f.side);
      if (!(ahead > 0 && std::fabs(sideways) <= ahead / 8)) break;
      k++;
    }
    const double gc = clamp((20.0 - k) / 17.0, 0, 1);
    G = 4 * gc;
    Lambda *= gc;
    if (tau >= 2) {
      route_position(*r, pr.p + ((k > 4 && std::fabs(lambda) < kPi / 8) ? 3 : 2), A);
    } else {
      const double w = clamp((2 - tau) * 2, 0, 1);
      const LinePoint &p3 = at(*r, pr.i + 3), &j0 = at(*r, J), &j3 = at(*r, J + 3);
      const double a3[3] = {p3.x, p3.y, p3.z};
      const double jump[3] = {f.pos[0] + j3.x - j0.x, f.pos[1] + j3.y - j0.y, f.pos[2] + j3.z - j0.z};
      for (int c = 0; c < 3; c++)
        A[c] = a3[c] + w * (jump[c] - a3[c]);
    }
  }

  // 8. Turn radius to reach the aim point, from the current turning circle.
  const double d[3] = {A[0] - f.pos[0], A[1] - f.pos[1], A[2] - f.pos[2]};
  const double E = dot3(d, f.side), H = -dot3(d, f.back);
  double R;
  if (H <= 0) {
    R = E >= 0 ? 10 : -10;
  } else {
    const double n = 1 / std::sqrt((Q - E) * (Q - E) + H * H);
    const double X1 = Q - std::fabs(Q) * (Q - E) * n, Y1 = std::fabs(Q) * H * n;
    double L = E - 2 * (X1 - E);
    const double M = H - 2 * (Y1 - H);
    if (std::fabs(L) < 1e-6) L = L < 0 ? -1e-6 : 1e-6;
    R = (L * L + M * M) / (2 * L);
  }

  // 9, 10. The lean that turn needs, within the grip of the ground ahead.
  const double lc = std::atan2(-v2 / R, kG * X);
  double lw = lc;
  auto limit_at = [&](double x, double z) {
    double beta, sigma;
    ground_lean_window(s, bike->body[kBikeFrame], x, z, &beta, &sigma);
    lw = clamp(lw, lambda - beta - sigma, lambda - beta + sigma);
  };
  if (s->terrain && s->terrain->heights) {
    for (int i = pr.i + 4; i >= pr.i; i--)
      limit_at(at(*r, i).x, at(*r, i).z);
    const dReal *fw = dBodyGetPosition(bike->body[kBikeFrontWheel]),
                *fv = dBodyGetLinearVel(bike->body[kBikeFrontWheel]);
    limit_at(fw[0] + 0.25 * fv[0], fw[2] + 0.25 * fv[2]);
  }
  if (lw != lc) {
    Ts = std::min(Ts, std::sqrt(std::tan(std::fabs(lw)) * X * std::fabs(R) * kG));
    r->lean_limit_time = now;
  }

  // 11. Throttle scale from front wheel slip; slow bikes stay upright.
  const WheelContact &front = bike->wheel[0];
  const double sf = front.depth > 0 ? std::sqrt(front.velocity[0] * front.velocity[0] +
                                                front.velocity[1] * front.velocity[1] +
                                                front.velocity[2] * front.velocity[2])
                                    : 0.0;
  double fscale = clamp(1 - sf / 16, 0, 1);
  if (v < 7.5) {
    lw = 0;
    fscale = 1;
  } else if (v < 10) {
    const double w = clamp((v - 7.5) * 0.4, 0, 1);
    lw *= w;
    fscale = 1 - (1 - fscale) * w;
  }

  // 12. Approaching a jump: throttle, speed and lean for the take-off.
  if (tau < 3) {
    const double w = clamp((3 - tau) / 2, 0, 1);
    fscale += (1 - fscale) * w;
    Ts += (std::max(v, std::fabs(double(at(*r, pr.i).speed)) + 2) - Ts) * w;
    const double cap = kPi / 2 - 1.3744469 * w;
    lw = clamp(lw, -cap, cap);
    Lambda += (kPi / 8 - Lambda) * clamp((3 - tau) / 3, 0, 1);
  }

  // 13. Lean command and the steering lock for it.
  double e = (lw - lambda) * G;
  if ((e < 0) != (lambda < 0)) Lambda *= 2; // righting the bike may go faster
  e = clamp(e, -Lambda, Lambda);
  bike_set_full_lock_speed(bike, 1);
  bike_set_restricted_lock_speed(bike, 50);
  bike_set_restricted_lock(bike, std::min((1 + 4 * std::min(std::fabs(e) / kPi, 1.0)) * kPi / 180, kPi / 4));

  // 14. Steering: lean correction on the ground, following the wheel in the air.
  const double q = steering_servo(bike, front_travel_angle(bike));
  double steer = q;
  if (front.depth > 0) {
    const double err = e - f.roll_rate;
    const double lean_term = -4 * (err - clamp(err, -0.125, 0.125));
    steer = q + (lean_term - q) * clamp((4 - sf) / 4, 0, 1);
  }
  bike_set_steer(bike, float(clamp(steer, -1, 1)));

  // 15, 16. Speed.
  float throttle = 0;
  speed_control(bike, f, Ts, &throttle);
  write_throttle(r, bike, float(fscale) * throttle, now);
}

// ---------------------------------------------------------------------------
// Walking to the next gate

// With no line for its section, a robot rides at a walking pace towards the
// centre of its next gate, then on through it.
void walk(AutoPilot *ap, RobotState *r, RaceSession *s, int slot, Bike *bike, const RideFrame &f) {
  const int now = s->race_frame;
  if (!r->no_line_logged) {
    log_print("auto pilot: no line for section %d: rider %d rides to the next gate\n", r->next_section, slot);
    r->no_line_logged = true;
    r->last_advance = now;
  }
  // While walking, the last advance is the last step at a walking speed.
  if (f.v > kWalkMoving) r->last_advance = now;
  (void)ap;
  const int cp = gate_sequence_checkpoint(&s->gates, bike->gates_passed);
  if (cp < 0) {
    stand(bike);
    r->throttle = 0;
    return;
  }
  const Checkpoint &c = s->gates.checkpoints[size_t(cp)];
  double point[3] = {c.centre[0], f.pos[1], c.centre[2]};
  if (std::hypot(point[0] - f.pos[0], point[2] - f.pos[2]) < kWalkNearGate) {
    const double h = std::hypot(c.direction[0], c.direction[2]);
    if (h > 1e-9) {
      point[0] += c.direction[0] / h * kWalkPastGate;
      point[2] += c.direction[2] / h * kWalkPastGate;
    }
  }
  bike_set_auto_shift(bike, true);
  if ((now - r->last_advance) * sim_step > kStuckAfter)
    push_towards(r, bike, point);
  else
    ride_towards(r, bike, f, point, kWalkingPace, now, nullptr, nullptr);
}

} // namespace

void autopilot_ride(AutoPilot *ap, RaceSession *s, int slot) {
  if (slot < 0 || slot >= kRaceSlots || !s->slots[slot].bike) return;
  Bike *bike = s->slots[slot].bike;
  RobotState &r = ap->robot[slot];
  const int now = s->race_frame;

  // Assists every robot rides with: no wheelies or stoppies, antilock both
  // ends, automatic gears.
  bike_set_stop_wheelies(bike, 3);
  bike_set_antilock_front(bike, true);
  bike_set_antilock_rear(bike, true);
  bike_set_auto_shift(bike, true);

  const RideFrame f = ride_frame(bike);
  if (f.v > kCrawl) r.last_moving = now;
  if (bike->finished && !r.finished) {
    r.finished = true;
    if (!r.route.empty()) robot_coast_down(&r, progress(r, f).p);
  }
  robot_advance_cursor(&r, f, now);
  bool no_line = false;
  if (line_table_present(&ap->table) && !bike->finished && robot_needs_plan(r)) {
    // Sections already behind the bike are not worth planning.
    r.next_section = std::max(r.next_section, line_section_of_gate(&s->gates, bike->gates_passed));
    no_line = robot_plan(ap, s, slot, f) == RobotPlan::kNoLine;
  } else if (!line_table_present(&ap->table) && !bike->finished) {
    no_line = true;
  }

  if (r.cursor >= int(r.route.size())) {
    if (!no_line || bike->finished) {
      stand(bike);
      r.throttle = 0;
      return;
    }
    if (ride_start(&r, s, bike, s->slots[slot].personality)) return;
    walk(ap, &r, s, slot, bike, f);
    return;
  }
  if (ride_start(&r, s, bike, s->slots[slot].personality)) return;
  if (r.stuck > 0) {
    recover(&r, s, slot, bike, f);
    return;
  }
  if ((now - r.last_advance) * sim_step > kStuckAfter) {
    r.stuck = kStuckCountdown; // recovery takes over from the next step
    return;
  }
  ride(&r, s, slot, bike, f);
}
