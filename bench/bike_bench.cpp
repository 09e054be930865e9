// The cost of one simulation tick per bike, on a generated track.
//
// Full model: the race's per-tick order (ground, scenery and bike-pair
// contacts, roost, world step, bike_step) with the default riding settings
// (arcade physics and the assists) and riders holding a speed round circles.
//
// Bare model: the same bodies and joints stepped by the same world, with the
// same ODE joints a riding bike adds every tick (two wheel contacts with a
// friction direction, the two rider mount springs, the leveling motor, the
// fork and shock motors and the rider mount's suspension) made by hand with
// fixed values and no bike logic: the physical limit of this design.
//
// BM_BikeTick/N steps both models in turn, N bikes each, timing every tick
// by the thread's CPU clock, and reports microseconds per bike-step for both
// (full_us, bare_us) and the share of the bare model's speed the full model
// keeps (speed_ratio = bare_us / full_us). links_* are the joint ends on a
// bike's bodies in one step, per bike: equal counts mean equal constraint
// sets for the solver.
//
// BM_BikePileUp/10 does the same for ten bikes dropped in a heap against the
// same ten dropped apart (pile_us, apart_us, cost_ratio = pile_us /
// apart_us, touching_bikes: bikes touching another in a tick, on average).
//
// BM_BikeRide10s/0 runs ten riding bikes for 10 s of simulated time once
// (/1: the bare model): run it under callgrind with
// --toggle-collect='*measured_ride*' and compare dWorldStep's inclusive cost
// with the total.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_assist.h"
#include "bike/bike_setup.h"
#include "core/config.h"
#include "core/data_file.h"
#include "core/rng.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"

namespace {

double thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// ---------------------------------------------------------------------------
// Track: a generated one from the game directory, else a rolling field
// ---------------------------------------------------------------------------

struct BenchTrack {
  std::unique_ptr<Terrain> terrain = std::make_unique<Terrain>();
  Scenery scenery;
  TimingGates gates;
  bool generated = false;
  std::string game_dir;
  // The rolling field's own arrays (the loader's are freed by terrain_free).
  std::vector<float> heights;
  std::vector<uint8_t> tilemap;

  BenchTrack() {
#ifdef RL_GAME_DIR
    game_dir = std::string(RL_GAME_DIR) + "/";
    use_game_dir();
    uint8_t digest[20];
    generated =
        track_scenery_load("rabbithill", TerrainLoadParams{}, terrain.get(), &scenery, &gates, digest);
#endif
    if (!generated) rolling_field();
  }
  ~BenchTrack() {
    if (generated) {
      gates_free(&gates);
      scenery_free(&scenery);
      terrain_free(terrain.get());
    } else {
      terrain->heights = nullptr;
      terrain->tilemap = nullptr;
    }
  }

  // Other benchmarks point the data search elsewhere: bikes made here load
  // their shapes from the game directory.
  void use_game_dir() const {
    if (game_dir.empty()) return;
    const char *dirs[] = {game_dir.c_str()};
    data_set_search_dirs(dirs, 1);
  }

  // A 1024 ft field (n = 9, 1 ft spacing) with swells, one plain tile.
  void rolling_field() {
    Terrain *t = terrain.get();
    t->n = 9;
    t->R = 1 << t->n;
    t->S = 2 * t->R + 1;
    t->spacing = 1;
    t->extent = 2.0f * t->R * t->spacing;
    t->tile_cell = 2 * t->spacing;
    heights.resize(size_t(t->S) * size_t(t->S));
    for (int j = 0; j < t->S; j++)
      for (int i = 0; i < t->S; i++)
        heights[size_t(j) * t->S + i] = 2.0f * std::sin(i * 0.05f) * std::cos(j * 0.07f);
    tilemap.assign(size_t(t->R) * size_t(t->R), 0);
    t->heights = heights.data();
    t->tilemap = tilemap.data();
    t->tile_count = 1;
    t->tiles[0].friction[0] = {1.0f, 1.0f};
    t->tiles[0].roll_resist[0] = {5.0f, 15.0f, 1.0f};
    t->min_height = -2;
    t->max_height = 2;
  }
};

BenchTrack &bench_track() {
  static BenchTrack track;
  return track;
}

// Stand-in part shapes for a field without game data.
void give_shapes(Bike *b) {
  auto ball = [](float x, float y, float z, float r) {
    ShapeSphere s;
    s.centre[0] = x;
    s.centre[1] = y;
    s.centre[2] = z;
    s.radius = r;
    s.friction = 0.6f;
    s.extra[0] = 25000;
    s.extra[1] = 2500;
    return s;
  };
  const std::vector<ShapeSphere> parts[kBikeShapeCount] = {
      {ball(0, 0, 0, 0.7f), ball(0, 0.3f, -0.9f, 0.5f)},    // frame
      {ball(0, 0, 0, 1)},                                   // front wheel
      {ball(0, 0, 0, 1)},                                   // rear wheel
      {ball(0, 0, 0, 0.3f)},                                // fork upper
      {ball(0, 0, 0, 0.3f)},                                // fork lower
      {ball(0, 0, 0, 0.3f)},                                // swing arm
      {ball(0, 0, 0, 0.8f), ball(0, 0.81f, -0.94f, 0.45f)}, // rider
  };
  for (int i = 0; i < kBikeShapeCount; i++) {
    b->assets.shapes[i].spheres = parts[i];
    b->assets.shapes[i].bound_radius = shape_bound_radius(parts[i]);
    b->assets.has_shape[i] = true;
  }
}

// ---------------------------------------------------------------------------
// Scenes
// ---------------------------------------------------------------------------

enum class Layout {
  kRiding, // spread over the field, each riding its own circle
  kPile,   // dropped in a heap on the start area
  kApart,  // the same drop, each bike on its own spot
};

constexpr double kTargetSpeed = 25; // ft/s, what the riders hold
constexpr int kGridSide = 13;       // riding spots: 13 x 13, 64 ft apart
constexpr double kGridSpacing = 64;

struct Scene {
  BenchTrack &track = bench_track();
  BikeWorld world;
  Rng rng;
  std::unique_ptr<Config> config = std::make_unique<Config>();
  std::vector<Bike *> bikes;
  std::vector<float> steer;         // each rider's steering, held
  std::vector<double> ground_plane; // bare model: the ground height under each bike at the start
  bool riding = true;

  Scene(int count, Layout layout) {
    track.use_game_dir();
    bike_world_create(&world);
    world.terrain = track.terrain.get();
    rng_seed(&rng, 1);
    world.rng = &rng;
    if (track.generated) {
      bike_scenery_attach(&world.scenery, &track.scenery);
      world.gates = &track.gates;
    }
    bike_assists_install(&world.assists);
    config_init(config.get(), nullptr);
    const BikeSettings settings = bike_settings_from_config(*config);
    BikeSetupState mechanic;
    riding = layout == Layout::kRiding;

    for (int i = 0; i < count; i++) {
      Bike *b = bike_create(&world, "crf450(2013)", i);
      if (!track.generated) give_shapes(b);
      bike_apply_settings(b, settings, &mechanic, 0);
      double x, z, heading, lift = 0.1;
      if (riding) {
        // Spots taken in a scattered order so that a few bikes spread too.
        const int spot = (i * 37) % (kGridSide * kGridSide);
        x = 128 + (spot % kGridSide) * kGridSpacing;
        z = 128 + (spot / kGridSide) * kGridSpacing;
        heading = i * 2.39996;
        steer.push_back(i % 2 ? 0.8f : -0.8f);
      } else {
        double cx = 512, cz = 512;
        if (track.generated && track.gates.starting_gates.size() > 20) {
          cx = track.gates.starting_gates[20].position[0];
          cz = track.gates.starting_gates[20].position[2];
        }
        heading = i * 0.9;
        if (layout == Layout::kPile) {
          // A stack dropped on one spot, each a little to the side.
          x = cx + 0.6 * std::cos(i * 2.1);
          z = cz + 0.6 * std::sin(i * 2.1);
          lift = 0.5 + 3.0 * i;
        } else {
          x = cx + ((i % 5) - 2) * 20.0;
          z = cz + ((i / 5) - 0.5) * 20.0;
          lift = 0.5 + 3.0 * i;
        }
        steer.push_back(0);
      }
      bike_rotate(b, 0, 1, 0, heading);
      const double h = std::fmax(terrain_height(world.terrain, float(x), float(z)),
                                 terrain_average_height(world.terrain, float(x), float(z), 4));
      bike_translate(b, x, h + lift, z);
      ground_plane.push_back(h);
      bikes.push_back(b);
    }
  }
  ~Scene() {
    for (Bike *b : bikes)
      bike_destroy(b);
    bike_world_destroy(&world);
  }

  // The riders: clutch in, throttle to hold the speed, steering held.
  void controls() {
    for (size_t i = 0; i < bikes.size(); i++) {
      Bike *b = bikes[i];
      bike_set_clutch(b, 1);
      bike_set_throttle(b, riding && bike_forward_speed(b) < kTargetSpeed ? 0.5f : 0.0f);
      bike_set_steer(b, steer[i]);
    }
  }

  // Everything the race does for the bikes before the world step.
  void full_contacts() {
    for (Bike *b : bikes) {
      bike_ground_contacts(b);
      bike_scenery_contacts(b);
    }
    bike_field_contacts(&world, bikes.data(), int(bikes.size()));
    for (Bike *b : bikes)
      bike_roost(b, true);
  }
  void full_after_step() {
    for (Bike *b : bikes)
      bike_step(b);
    world.race_frame++;
  }
  __attribute__((noinline)) void full_tick() {
    full_contacts();
    bike_world_step(&world);
    full_after_step();
  }

  // The joints a riding bike adds per tick, made by hand with fixed values.
  void bare_contacts() {
    for (size_t i = 0; i < bikes.size(); i++) {
      Bike *b = bikes[i];
      for (int w = 0; w < 2; w++) {
        WheelContact &wc = b->wheel[w];
        dBodyID body = b->body[wc.body];
        const dReal *p = dBodyGetPosition(body);
        const dReal *R = dBodyGetRotation(body);
        const double reach = wc.ring_radius + wc.ring_ball_radius;
        const double depth = ground_plane[i] + reach - p[1];
        dContact c{};
        c.surface.mode =
            dContactSoftERP | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2 | dContactFDir1;
        c.surface.mu = 1;
        c.surface.soft_erp = 1000 * sim_step / (1000 * sim_step + 200);
        c.surface.soft_cfm = 1.0 / (1000 * sim_step + 200);
        c.geom.pos[0] = p[0];
        c.geom.pos[1] = p[1] - reach;
        c.geom.pos[2] = p[2];
        c.geom.normal[1] = 1;
        c.geom.depth = depth > 0 ? depth : 0;
        // Across the wheel: up x axle, levelled.
        const double fx = -R[8], fz = R[0], fl = std::sqrt(fx * fx + fz * fz);
        c.fdir1[0] = fl > 0 ? fx / fl : 1;
        c.fdir1[2] = fl > 0 ? fz / fl : 0;
        dJointID j = dJointCreateContact(world.world, world.contact_group, &c);
        dJointAttach(j, body, nullptr);
        dJointSetFeedback(j, &wc.feedback);
      }
    }
  }
  void bare_after_step() {
    for (Bike *b : bikes) {
      dBodyID frame = b->body[kBikeFrame], rider = b->body[kBikeRider];
      const dReal *R = dBodyGetRotation(frame);
      const dReal *P = dBodyGetPosition(rider);
      // The two mount springs: rider pushed up and back toward the seat.
      for (int axis : {1, 2}) {
        dContact c{};
        c.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2;
        c.surface.mu = 0;
        c.surface.soft_erp = 0.5;
        c.surface.soft_cfm = 1e-3;
        for (int k = 0; k < 3; k++) {
          c.geom.pos[k] = P[k];
          c.geom.normal[k] = R[4 * k + axis];
        }
        dJointID j = dJointCreateContact(world.world, world.contact_group, &c);
        dJointAttach(j, rider, frame);
      }
      // The leveling motor about the frame's long axis.
      dJointID m = dJointCreateAMotor(world.world, world.contact_group);
      dJointAttach(m, frame, nullptr);
      dJointSetAMotorMode(m, dAMotorUser);
      dJointSetAMotorNumAxes(m, 1);
      dJointSetAMotorAxis(m, 0, 0, R[2], R[6], R[10]);
      dJointSetAMotorParam(m, dParamVel, 0);
      dJointSetAMotorParam(m, dParamFMax, 1000);
      // Fork and shock push out with a fixed force near what they carry on a
      // riding bike (about 200 lbf and 370 lb ft in the turns); brakes off.
      // (With forces far from that, both bottom out on their stops and the
      // solver works about a tenth harder.)
      dJointSetSliderParam(b->joint[kBikeForkSlider], dParamVel, 100);
      dJointSetSliderParam(b->joint[kBikeForkSlider], dParamFMax, 180);
      dJointSetHingeParam(b->joint[kBikeSwingarmJoint], dParamVel, 100);
      dJointSetHingeParam(b->joint[kBikeSwingarmJoint], dParamFMax, 300);
      dJointSetHingeParam(b->joint[kBikeFrontAxleJoint], dParamVel, 0);
      dJointSetHingeParam(b->joint[kBikeFrontAxleJoint], dParamFMax, 0);
      dJointSetHingeParam(b->joint[kBikeRearAxleJoint], dParamVel, 0);
      dJointSetHingeParam(b->joint[kBikeRearAxleJoint], dParamFMax, 0);
      dJointSetHinge2Param(b->joint[kBikeRiderMount], dParamSuspensionERP, 0);
      dJointSetHinge2Param(b->joint[kBikeRiderMount], dParamSuspensionCFM, 1.0 / 50);
    }
    world.race_frame++;
  }
  __attribute__((noinline)) void bare_tick() {
    bare_contacts();
    bike_world_step(&world);
    bare_after_step();
  }

  // Joint ends on the bikes' bodies, per bike, with this step's joints made.
  static double links(const Scene &s) {
    double n = 0;
    for (const Bike *b : s.bikes)
      for (dBodyID body : b->body)
        n += dBodyGetNumJoints(body);
    return s.bikes.empty() ? 0 : n / double(s.bikes.size());
  }
  double full_links() {
    controls();
    full_contacts();
    const double n = links(*this);
    bike_world_step(&world);
    full_after_step();
    return n;
  }
  double bare_links() {
    bare_contacts();
    const double n = links(*this);
    bike_world_step(&world);
    bare_after_step();
    return n;
  }

  // Bikes that touched another bike in the last tick.
  int touching_bikes() const {
    int n = 0;
    for (const Bike *b : bikes)
      n += b->last_bike_contact_frame == world.race_frame - 1;
    return n;
  }
  int crashed() const {
    int n = 0;
    for (const Bike *b : bikes)
      n += b->crash_timer > 0;
    return n;
  }
};

// ---------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------

constexpr int kWarmupTicks = 384; // 3 s: riders up to speed, drops settled

void BM_BikeTick(benchmark::State &state) {
  const int count = int(state.range(0));
  Scene full(count, Layout::kRiding), bare(count, Layout::kRiding);
  bare.bare_after_step(); // the first step sees the motors and springs set
  for (int t = 0; t < kWarmupTicks; t++) {
    full.controls();
    full.full_tick();
    bare.bare_tick();
  }
  double full_s = 0, bare_s = 0;
  for (auto _ : state) {
    full.controls();
    double t0 = thread_seconds();
    full.full_tick();
    double t1 = thread_seconds();
    full_s += t1 - t0;
    t0 = thread_seconds();
    bare.bare_tick();
    t1 = thread_seconds();
    bare_s += t1 - t0;
  }
  const double steps = double(state.iterations()) * count;
  state.counters["full_us"] = 1e6 * full_s / steps;
  state.counters["bare_us"] = 1e6 * bare_s / steps;
  state.counters["speed_ratio"] = full_s > 0 ? bare_s / full_s : 0;
  state.counters["links_full"] = full.full_links();
  state.counters["links_bare"] = bare.bare_links();
  state.counters["crashed"] = full.crashed();
  state.SetLabel(full.track.generated ? "rabbithill" : "rolling field");
}
// Fixed tick counts (at most 128 s of riding): the bare bikes, held by
// nothing but their hand-made contacts, creep and after some 100000 ticks
// blow up, and equal counts make runs comparable.
BENCHMARK(BM_BikeTick)->Arg(1)->Iterations(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BikeTick)->Arg(10)->Iterations(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BikeTick)->Arg(40)->Iterations(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BikeTick)->Arg(160)->Iterations(512)->Unit(benchmark::kMillisecond);

// The heap's tick and the spread drop's, as symbols of their own so that a
// profile (perf record --call-graph dwarf) tells their costs apart.
// (The empty asm keeps the call from becoming a jump that leaves no frame.)
__attribute__((noipa)) void pile_tick(Scene &scene) {
  scene.full_tick();
  asm volatile("" ::: "memory");
}
__attribute__((noipa)) void apart_tick(Scene &scene) {
  scene.full_tick();
  asm volatile("" ::: "memory");
}

void BM_BikePileUp(benchmark::State &state) {
  const int count = int(state.range(0));
  Scene pile(count, Layout::kPile), apart(count, Layout::kApart);
  for (int t = 0; t < kWarmupTicks; t++) {
    pile.controls();
    pile.full_tick();
    apart.controls();
    apart.full_tick();
  }
  double pile_s = 0, apart_s = 0, touching = 0;
  for (auto _ : state) {
    pile.controls();
    double t0 = thread_seconds();
    pile_tick(pile);
    double t1 = thread_seconds();
    pile_s += t1 - t0;
    touching += pile.touching_bikes();
    apart.controls();
    t0 = thread_seconds();
    apart_tick(apart);
    t1 = thread_seconds();
    apart_s += t1 - t0;
  }
  const double steps = double(state.iterations()) * count;
  state.counters["pile_us"] = 1e6 * pile_s / steps;
  state.counters["apart_us"] = 1e6 * apart_s / steps;
  state.counters["cost_ratio"] = apart_s > 0 ? pile_s / apart_s : 0;
  state.counters["touching_bikes"] = touching / double(state.iterations());
  state.counters["apart_touching"] = apart.touching_bikes();
  state.counters["links_pile"] = pile.full_links();
  state.counters["links_apart"] = apart.full_links();
}
BENCHMARK(BM_BikePileUp)->Arg(10)->Iterations(2048)->Unit(benchmark::kMillisecond);

// Ten riders for 10 s of simulated time after the warm-up, for an
// instruction profile: the full model (argument 0) or the bare one (1).
// valgrind --tool=callgrind --toggle-collect='*measured_ride*' rl_bench
//   --benchmark_filter=BM_BikeRide10s/0 collects the 10 s alone.
__attribute__((noinline)) void measured_ride(Scene &scene, bool bare, int ticks) {
  for (int t = 0; t < ticks; t++) {
    if (bare) {
      scene.bare_tick();
    } else {
      scene.controls();
      scene.full_tick();
    }
  }
}

void BM_BikeRide10s(benchmark::State &state) {
  const bool bare = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scene scene(10, Layout::kRiding);
    if (bare) scene.bare_after_step();
    for (int t = 0; t < kWarmupTicks; t++) {
      if (bare) {
        scene.bare_tick();
      } else {
        scene.controls();
        scene.full_tick();
      }
    }
    state.ResumeTiming();
    measured_ride(scene, bare, 10 * 128);
  }
}
BENCHMARK(BM_BikeRide10s)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
