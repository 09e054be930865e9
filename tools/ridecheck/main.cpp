// rl_ridecheck: how a catalogue bike feels on flat dirt, in numbers.
//
//   rl_ridecheck [--game DIR] [--grip F] [--find-lift] [--trace] [bike ...]
//
// For each bike (every catalogue bike when none is named) and for two rider
// profiles (the default one: arcade physics, Stability 100, automatic
// shifting; and the bare mechanics: arcade off, Stability 0) it rides
// scripted runs on a flat field of the generated tracks' dirt (friction 1.15
// below 2 ft/s of sliding, 1.0 at 20, 0.85 at 60; --grip multiplies the
// curve) and prints:
//   - first-gear launches at full throttle, automatic shifting off: from
//     rest with "Stop Wheelies" No and Yes, rolling at 12 mph, and a clutch
//     drop after revving with the lever in: when the front wheel first
//     leaves the ground, how long it stays up in total, and the peak nose-up
//     pitch;
//   - rear wheelspin at launch: mean rear tyre surface speed over mean
//     ground speed in the first second, the engine's peak rpm, and the time
//     spent near the rev limit below 40 mph;
//   - full-throttle acceleration with the profile's shifting: 0-30 and 0-60
//     mph, the speed of the first upshift and the peak acceleration of the
//     bike's centre of mass;
//   - a stop from 40 mph with both brakes (throttle shut, clutch lever left
//     out, as a rider on keys does), front anti-lock on and off: distance,
//     peak and mean deceleration of the centre of mass down to walking pace,
//     the rear wheel's largest lift, and the peak of the last few feet, where
//     "Dab When Stopped" holds the bike with a force of its own.
// It also prints where the settled bike's centre of mass sits over the rear
// tyre (so the drive, in g, at which the front wheel begins to lift), and
// with --find-lift the smallest multiple of the dirt's grip on which a
// first-gear launch lifts it. --trace prints one line per tick of every run. With --game the bikes use
// the generated collision shapes (a wheelie that goes over then lands on the
// rider and frame shapes).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_assist.h"
#include "bike/bike_info.h"
#include "bike/bike_setup.h"
#include "core/config.h"
#include "core/data_file.h"
#include "core/rng.h"
#include "track/terrain.h"

namespace {

constexpr double kDt = 1.0 / 128;
constexpr double kMph = 22.0 / 15.0; // ft/s per mph
bool g_trace = false;                // --trace: one line per tick of each run

// A 1024 ft flat field of one dirt tile.
struct Field {
  std::unique_ptr<Terrain> terrain = std::make_unique<Terrain>();
  std::vector<float> heights;
  std::vector<uint8_t> tilemap;
  explicit Field(float grip) {
    Terrain *t = terrain.get();
    t->n = 9;
    t->R = 1 << t->n;
    t->S = 2 * t->R + 1;
    t->spacing = 1;
    t->extent = 2.0f * t->R * t->spacing;
    t->tile_cell = 2 * t->spacing;
    heights.assign(size_t(t->S) * size_t(t->S), 0.0f);
    tilemap.assign(size_t(t->R) * size_t(t->R), 0);
    t->heights = heights.data();
    t->tilemap = tilemap.data();
    t->tile_count = 1;
    t->tiles[0].friction[0] = {1.15f * grip, 2.0f};
    t->tiles[0].friction[1] = {1.0f * grip, 20.0f};
    t->tiles[0].friction[2] = {0.85f * grip, 60.0f};
    t->tiles[0].roll_resist[0] = {4.0f, 12.0f, 1.0f};
    t->min_height = t->max_height = 0;
  }
  ~Field() {
    terrain->heights = nullptr; // ours, not the loader's
    terrain->tilemap = nullptr;
  }
};

struct RiderProfile {
  const char *name;
  BikeSettings settings;
};

// One bike on the field, ridden straight along -z from near one edge.
struct Run {
  BikeWorld world;
  Rng rng;
  Bike *bike = nullptr;
  Run(const Field &field, const char *name, const BikeSettings &settings) {
    bike_world_create(&world);
    world.terrain = field.terrain.get();
    rng_seed(&rng, 1);
    world.rng = &rng;
    bike_assists_install(&world.assists);
    bike = bike_create(&world, name, 0);
    bike_translate(bike, 512, 0, 960);
    BikeSetupState mechanic;
    bike_apply_settings(bike, settings, &mechanic, 0);
    // Past the start, so nothing treats the bike as waiting on the gate.
    world.start_frame = 0;
  }
  ~Run() {
    bike_destroy(bike);
    bike_world_destroy(&world);
  }
  void tick() {
    bike_ground_contacts(bike);
    bike_world_step(&world);
    bike_step(bike);
    world.race_frame++;
    if (g_trace) {
      const WheelContact &f = bike->wheel[0], &r = bike->wheel[1];
      std::printf("      t %6.3f mph %5.1f rpm %5.0f gear %d thr %.1f brk %.1f pitch %5.1f front %6.1f lbf "
                  "rear %6.1f lbf rear-fx %6.1f front-fx %6.1f slip %5.1f tyre %5.1f mvz %8.3f fvz %8.3f\n",
                  world.race_frame * kDt, speed_mph(), bike_engine_rpm(bike), bike_gear(bike),
                  bike->controls.throttle, bike->controls.front_brake, pitch_deg(),
                  f.depth > 0 ? f.feedback.f1[1] : 0.0, r.depth > 0 ? r.feedback.f1[1] : 0.0,
                  r.depth > 0 ? r.feedback.f1[2] : 0.0, f.depth > 0 ? f.feedback.f1[2] : 0.0,
                  std::sqrt(r.velocity[0] * r.velocity[0] + r.velocity[2] * r.velocity[2]),
                  rear_surface_speed(), mass_z_velocity(), dBodyGetLinearVel(bike->body[kBikeFrame])[2]);
    }
  }
  // Rider input for one tick: straight ahead.
  void controls(float throttle, float clutch, float brake, int gear) {
    bike_set_throttle(bike, throttle);
    bike_set_clutch(bike, clutch);
    bike_set_front_brake(bike, brake);
    bike_set_rear_brake(bike, brake);
    bike_set_steer(bike, 0);
    if (gear >= 0) bike_set_gear(bike, gear);
  }
  double mass_z_velocity() const {
    double m = 0, p = 0;
    for (dBodyID b : bike->body) {
      dMass mass;
      dBodyGetMass(b, &mass);
      m += mass.mass;
      p += mass.mass * dBodyGetLinearVel(b)[2];
    }
    return p / m;
  }
  double speed_mph() const { return bike_speed_mph(bike); }
  double pitch_deg() const {
    // Nose up positive: the frame's forward axis above the horizon.
    const dReal *R = dBodyGetRotation(bike->body[kBikeFrame]);
    const double fy = -R[6]; // y of the frame's -z axis
    return std::asin(fy < -1 ? -1 : (fy > 1 ? 1 : fy)) * 180 / M_PI;
  }
  bool front_down() const { return bike->wheel[0].depth > 0; }
  bool rear_down() const { return bike->wheel[1].depth > 0; }
  double wheel_height(int w) const {
    const WheelMass &m = w == 0 ? bike->info.front_wheel_mass : bike->info.rear_wheel_mass;
    return dBodyGetPosition(bike->body[w == 0 ? kBikeFrontWheel : kBikeRearWheel])[1] - m.ring_radius -
           m.ring_ball_radius;
  }
  double rear_surface_speed() const {
    const WheelMass &m = bike->info.rear_wheel_mass;
    return std::fabs(dJointGetHingeAngleRate(bike->joint[kBikeRearAxleJoint])) *
           (m.ring_radius + m.ring_ball_radius);
  }
  // Lets the bike come to rest on its tyres and suspension.
  void settle() {
    for (int t = 0; t < 128; t++) {
      controls(0, 1, 0, 0);
      tick();
    }
  }
  // Rolls up to the speed in first gear with light throttle.
  void roll_to(double mph) {
    for (int t = 0; t < 128 * 20 && speed_mph() < mph; t++) {
      controls(0.6f, 1, 0, 0);
      tick();
    }
  }
};

struct Launch {
  double lift_at = -1; // s, first tick with the front wheel off the ground
  double air = 0;      // s with the front wheel off the ground
  double peak_pitch = 0;
  bool over = false; // looped past 70 degrees or the rider came off
};

Launch launch(const Field &field, const char *name, BikeSettings s, int stop_wheelies, double rolling_mph,
              bool clutch_drop = false) {
  s.stop_wheelies = stop_wheelies;
  s.auto_shift = false;
  Run r(field, name, s);
  r.settle();
  if (rolling_mph > 0) r.roll_to(rolling_mph);
  if (clutch_drop) {
    // Lever in, engine revved for half a second, then the lever let go.
    for (int t = 0; t < 64; t++) {
      r.controls(1, 0, 0, 0);
      r.tick();
    }
  }
  const double pitch0 = r.pitch_deg();
  Launch out;
  for (int t = 0; t < 128 * 3; t++) {
    r.controls(1, 1, 0, 0);
    r.tick();
    if (!r.front_down()) {
      if (out.lift_at < 0) out.lift_at = t * kDt;
      out.air += kDt;
    }
    out.peak_pitch = std::fmax(out.peak_pitch, r.pitch_deg() - pitch0);
    if (r.pitch_deg() > 70 || r.bike->crash_timer > 0) {
      out.over = true;
      break;
    }
  }
  return out;
}

struct Spin {
  double ratio = 0; // mean rear surface speed / mean ground speed, first second
  double peak_rpm = 0;
  double limiter_time = 0; // s above 95 % of the rpm where the open curve reaches 0
};

double limiter_rpm(const BikeInfo &info) {
  for (int k = 1; k < kBikeTorqueEntries; k++)
    if (info.open_torque[k] <= 0 && info.open_torque[k - 1] > 0) return k * 500.0;
  return kBikeTorqueEntries * 500.0;
}

struct Accel {
  double t30 = -1, t60 = -1;
  double shift_mph = -1; // speed at the first upshift
  double peak_g = 0;
  bool over = false; // looped or crashed before 60 mph
  Spin spin;
};

Accel accelerate(const Field &field, const char *name, const BikeSettings &s) {
  Run r(field, name, s);
  r.settle();
  Accel out;
  const double limit = 0.95 * limiter_rpm(r.bike->info);
  double surface = 0, ground = 0, last_v = r.mass_z_velocity();
  for (int t = 0; t < 128 * 12; t++) {
    r.controls(1, 1, 0, s.auto_shift ? -1 : 0);
    r.tick();
    const double mph = r.speed_mph(), rpm = bike_engine_rpm(r.bike);
    if (t < 128) {
      surface += r.rear_surface_speed();
      ground += std::fabs(r.speed_mph() * kMph);
      out.spin.peak_rpm = std::fmax(out.spin.peak_rpm, rpm);
    }
    if (rpm > limit && mph < 40) out.spin.limiter_time += kDt;
    if (out.shift_mph < 0 && bike_gear(r.bike) > 0) out.shift_mph = mph;
    const double v = r.mass_z_velocity();
    // Forward is -z: a forward acceleration makes the z velocity more negative.
    out.peak_g = std::fmax(out.peak_g, (last_v - v) / kDt / 32);
    last_v = v;
    if (r.pitch_deg() > 70 || r.bike->crash_timer > 0) {
      out.over = true;
      break;
    }
    if (out.t30 < 0 && mph >= 30) out.t30 = (t + 1) * kDt;
    if (out.t60 < 0 && mph >= 60) {
      out.t60 = (t + 1) * kDt;
      break;
    }
  }
  out.spin.ratio = ground > 0 ? surface / ground : 0;
  return out;
}

struct Stop {
  double from_mph = 0;
  double distance = -1;          // ft until the bike is slower than 0.5 mph
  double peak_g = 0, mean_g = 0; // above walking pace (6 ft/s)
  double hold_g = 0;             // below it, where "Dab When Stopped" holds the bike
  double rear_lift = 0;          // ft, the rear tyre's largest height above the ground
};

Stop stop(const Field &field, const char *name, BikeSettings s, bool antilock) {
  s.antilock_front = antilock;
  Run r(field, name, s);
  r.settle();
  for (int t = 0; t < 128 * 15 && r.speed_mph() < 40; t++) {
    r.controls(1, 1, 0, s.auto_shift ? -1 : std::min(4, t / 128));
    r.tick();
  }
  Stop out;
  out.from_mph = r.speed_mph();
  const double z0 = dBodyGetPosition(r.bike->body[kBikeFrame])[2];
  const double v0 = r.mass_z_velocity();
  double last_v = v0;
  int t = 0, walking_at = -1;
  for (; t < 128 * 10 && r.speed_mph() > 0.5; t++) {
    r.controls(0, 1, 1, -1);
    r.tick();
    const double v = r.mass_z_velocity(), g = (v - last_v) / kDt / 32;
    if (-last_v > 6) {
      out.peak_g = std::fmax(out.peak_g, g);
    } else {
      if (walking_at < 0) walking_at = t;
      out.hold_g = std::fmax(out.hold_g, g);
    }
    last_v = v;
    out.rear_lift = std::fmax(out.rear_lift, r.wheel_height(1));
  }
  out.distance = z0 - dBodyGetPosition(r.bike->body[kBikeFrame])[2];
  if (walking_at > 0) out.mean_g = -(v0 + 6) / (walking_at * kDt) / 32;
  return out;
}

// Where the settled bike's centre of mass sits over the rear tyre's contact:
// a forward drive at the rear contact above (ahead / up) g lifts the front.
// Likewise a deceleration above (behind / up) g lifts the rear.
struct Balance {
  double up = 0, ahead = 0,
         behind = 0; // ft: above the ground, ahead of the rear contact, behind the front one
};

Balance balance(const Field &field, const char *name, const BikeSettings &s) {
  Run r(field, name, s);
  r.settle();
  double m = 0, y = 0, z = 0;
  for (dBodyID b : r.bike->body) {
    dMass mass;
    dBodyGetMass(b, &mass);
    m += mass.mass;
    y += mass.mass * dBodyGetPosition(b)[1];
    z += mass.mass * dBodyGetPosition(b)[2];
  }
  Balance out;
  out.up = y / m;
  out.ahead = r.bike->wheel[1].point[2] - z / m;
  out.behind = z / m - r.bike->wheel[0].point[2];
  return out;
}

// The smallest multiple of the dirt's friction curve on which a full-throttle
// first-gear launch from rest lifts the front wheel, to 0.01; 0 when even
// three times the dirt's grip does not.
double lift_grip(const char *name, const BikeSettings &s) {
  double lo = 0.5, hi = 3;
  if (launch(Field(float(hi)), name, s, 0, 0).lift_at < 0) return 0;
  while (hi - lo > 0.01) {
    const double mid = 0.5 * (lo + hi);
    (launch(Field(float(mid)), name, s, 0, 0).lift_at < 0 ? lo : hi) = mid;
  }
  return hi;
}

// A time, or "never" for a speed not reached within the run (-1).
std::string when(double t) {
  if (t < 0) return "  never";
  char text[32];
  std::snprintf(text, sizeof text, "%5.2f s", t);
  return text;
}

void print_launch(const char *what, const Launch &l) {
  if (l.lift_at < 0)
    std::printf("    %-34s front wheel stays down, peak pitch %5.1f deg\n", what, l.peak_pitch);
  else
    std::printf("    %-34s front wheel up at %4.2f s, %4.2f s in the air, peak pitch %5.1f deg%s\n", what,
                l.lift_at, l.air, l.peak_pitch, l.over ? " (went over)" : "");
}

void check(const Field &field, const char *name, const RiderProfile &p, bool find_lift) {
  std::printf("  %s\n", p.name);
  const Balance bal = balance(field, name, p.settings);
  std::printf("    centre of mass %4.2f ft up, %4.2f ft ahead of the rear contact and %4.2f ft behind the "
              "front one: the "
              "front lifts under %4.2f g of drive, the rear under %4.2f g of braking\n",
              bal.up, bal.ahead, bal.behind, bal.ahead / bal.up, bal.behind / bal.up);
  if (find_lift) {
    const double g = lift_grip(name, p.settings);
    if (g > 0)
      std::printf("    a launch lifts the front wheel from %4.2f times the dirt's grip (%4.2f below 2 ft/s "
                  "of sliding)\n",
                  g, 1.15 * g);
    else
      std::printf("    a launch does not lift the front wheel even on three times the dirt's grip\n");
  }
  print_launch("launch, Stop Wheelies No:", launch(field, name, p.settings, 0, 0));
  print_launch("launch, Stop Wheelies Yes:", launch(field, name, p.settings, 3, 0));
  print_launch("rolling 12 mph, Stop Wheelies No:", launch(field, name, p.settings, 0, 12));
  print_launch("clutch drop, Stop Wheelies No:", launch(field, name, p.settings, 0, 0, true));
  const Accel a = accelerate(field, name, p.settings);
  std::printf(
      "    wheelspin in the first second: tyre/ground %4.2f, peak %5.0f rpm, %4.2f s near the limiter\n",
      a.spin.ratio, a.spin.peak_rpm, a.spin.limiter_time);
  std::printf("    0-30 mph %s, 0-60 mph %s, first upshift at %4.1f mph, peak %4.2f g%s\n",
              when(a.t30).c_str(), when(a.t60).c_str(), a.shift_mph, a.peak_g, a.over ? " (went over)" : "");
  for (bool abs : {true, false}) {
    const Stop s = stop(field, name, p.settings, abs);
    std::printf(
        "    stop from %4.1f mph, front anti-lock %-3s: %5.1f ft, peak %4.2f g, mean %4.2f g, rear lift "
        "%4.2f ft, stop-hold peak %4.2f g\n",
        s.from_mph, abs ? "on" : "off", s.distance, s.peak_g, s.mean_g, s.rear_lift, s.hold_g);
  }
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> names;
  std::string game;
  float grip = 1;
  bool find_lift = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--trace")) {
      g_trace = true;
    } else if (!std::strcmp(argv[i], "--find-lift")) {
      find_lift = true;
    } else if (!std::strcmp(argv[i], "--grip") && i + 1 < argc) {
      grip = float(std::atof(argv[++i]));
    } else if (!std::strcmp(argv[i], "--game") && i + 1 < argc) {
      game = std::string(argv[++i]) + "/";
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr,
                   "usage: rl_ridecheck [--game DIR] [--grip F] [--find-lift] [--trace] [bike ...]\n");
      return 1;
    } else {
      names.push_back(argv[i]);
    }
  }
  if (!game.empty()) {
    const char *dirs[] = {game.c_str()};
    data_set_search_dirs(dirs, 1);
  }
  if (names.empty())
    for (int i = 0; i < bike_info_count(); i++)
      names.push_back(bike_info_at(i)->name);
  for (const std::string &n : names) {
    if (!bike_info_find(n.c_str())) {
      std::fprintf(stderr, "rl_ridecheck: no bike named '%s' in the catalogue\n", n.c_str());
      return 1;
    }
  }

  auto config = std::make_unique<Config>();
  config_init(config.get(), nullptr);
  RiderProfile profiles[2] = {{"default profile (arcade, Stability 100)", bike_settings_from_config(*config)},
                              {}};
  stability_preset(config.get(), 0);
  profiles[1] = {"arcade off, Stability 0", bike_settings_from_config(*config)};
  profiles[1].settings.arcade = false;

  Field field(grip);
  for (const std::string &n : names) {
    const BikeInfo *info = bike_info_find(n.c_str());
    std::printf("%s (class %s, rider %.1f kg)\n", info->name, info->engine_class, info->rider_mass * 14.5939);
    for (const RiderProfile &p : profiles)
      check(field, n.c_str(), p, find_lift);
  }
  return 0;
}
