// The cost of one simulation tick per bike: the full model (ground, scenery
// and bike-pair contacts, roost, world step, bike_step) against a bare model
// of the same bodies and joints stepped by the same world with two trivial
// wheel contacts per bike and nothing else. Reported as bike-steps per second
// (items_per_second) and microseconds per bike-step (us_per_bike_step); the
// ratio bare / full is the share of the bare model's speed the full model
// keeps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bike/bike.h"
#include "core/rng.h"
#include "track/terrain.h"

namespace {

// A 512 ft field (n = 8, 1 ft spacing) with gentle swells, one plain tile.
struct BenchTerrain {
  std::unique_ptr<Terrain> t = std::make_unique<Terrain>();
  std::vector<float> heights;
  std::vector<uint8_t> tilemap;

  BenchTerrain() {
    t->n = 8;
    t->R = 1 << t->n;
    t->S = 2 * t->R + 1;
    t->spacing = 1;
    t->extent = 2.0f * t->R * t->spacing;
    t->tile_cell = 2 * t->spacing;
    heights.resize(size_t(t->S) * size_t(t->S));
    for (int j = 0; j < t->S; j++)
      for (int i = 0; i < t->S; i++)
        heights[size_t(j) * t->S + i] = 0.25f * std::sin(i * 0.05f) * std::cos(j * 0.07f);
    tilemap.assign(size_t(t->R) * size_t(t->R), 0);
    t->heights = heights.data();
    t->tilemap = tilemap.data();
    t->tile_count = 1;
    t->tiles[0].friction[0] = {1.0f, 1.0f};
    t->tiles[0].roll_resist[0] = {5.0f, 15.0f, 1.0f};
    t->min_height = -0.25f;
    t->max_height = 0.25f;
  }
  ~BenchTerrain() {
    // The arrays belong to this struct, not to the terrain loader.
    t->heights = nullptr;
    t->tilemap = nullptr;
  }
};

// Stand-in part shapes of a few balls each, as the stock ones are small.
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

struct Scene {
  BenchTerrain ground;
  BikeWorld world;
  Rng rng;
  std::vector<Bike *> bikes;

  explicit Scene(int count) {
    bike_world_create(&world);
    world.terrain = ground.t.get();
    rng_seed(&rng, 1);
    world.rng = &rng;
    for (int i = 0; i < count; i++) {
      Bike *b = bike_create(&world, "crf450(2013)", i);
      give_shapes(b);
      // Rows 12 ft apart side by side: neighbours are near enough for the
      // pair test to look at them closely.
      bike_translate(b, 40 + (i % 16) * 6.0, 0.1, 40 + (i / 16) * 12.0);
      bikes.push_back(b);
    }
  }
  ~Scene() {
    for (Bike *b : bikes)
      bike_destroy(b);
    bike_world_destroy(&world);
  }

  void full_tick() {
    for (Bike *b : bikes) {
      bike_ground_contacts(b);
      bike_scenery_contacts(b);
    }
    for (size_t i = 0; i < bikes.size(); i++)
      for (size_t j = i + 1; j < bikes.size(); j++)
        bike_bike_contacts(bikes[i], bikes[j], false);
    for (Bike *b : bikes)
      bike_roost(b, true);
    bike_world_step(&world);
    for (Bike *b : bikes)
      bike_step(b);
    world.race_frame++;
  }

  // The same bodies and joints with a wheel contact straight under each axle
  // against the plane y = 0, and no bike logic at all.
  void bare_tick() {
    for (Bike *b : bikes) {
      for (int w = 0; w < 2; w++) {
        const WheelContact &wc = b->wheel[w];
        dBodyID body = b->body[wc.body];
        const dReal *p = dBodyGetPosition(body);
        const double depth = wc.ring_radius + wc.ring_ball_radius - p[1];
        if (depth <= 0) continue;
        dContact c{};
        c.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2;
        c.surface.mu = 1;
        c.surface.soft_erp = 0.5;
        c.surface.soft_cfm = 1.0 / (25000 * kBikeDt + 2500);
        c.geom.pos[0] = p[0];
        c.geom.pos[1] = p[1] - (wc.ring_radius + wc.ring_ball_radius);
        c.geom.pos[2] = p[2];
        c.geom.normal[1] = 1;
        c.geom.depth = depth;
        dJointID j = dJointCreateContact(world.world, world.contact_group, &c);
        dJointAttach(j, body, nullptr);
      }
    }
    bike_world_step(&world);
    world.race_frame++;
  }
};

void BM_BikeFullTick(benchmark::State &state) {
  const int count = int(state.range(0));
  Scene scene(count);
  for (int t = 0; t < 256; t++)
    scene.full_tick();
  for (auto _ : state) {
    scene.full_tick();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["us_per_bike_step"] = benchmark::Counter(
      double(state.iterations()) * count / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BikeBareTick(benchmark::State &state) {
  const int count = int(state.range(0));
  Scene scene(count);
  for (int t = 0; t < 256; t++)
    scene.bare_tick();
  for (auto _ : state) {
    scene.bare_tick();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["us_per_bike_step"] = benchmark::Counter(
      double(state.iterations()) * count / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BikeFullTick)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BikeBareTick)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
