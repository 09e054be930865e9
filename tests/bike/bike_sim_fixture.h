// A flat test track with its own physics world, collision shapes written to
// the scratch data directory, and a tick that runs the race's per-tick order:
// contacts, world step, erosion, bike_step, race frame + 1.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "assets/model.h"
#include "assets/shape.h"
#include "bike/bike.h"
#include "track/terrain_fixture.h"

namespace bike_fixture {

// Stand-in part shapes: a few balls per part (centre, radius, friction,
// stiffness, damping) so that shape contacts have something to touch.
inline const char *kFrameShape = "2\n0 0 0 0.7 0.6 25000 2500\n0 0.3 -0.9 0.5 0.6 25000 2500\n";
inline const char *kForkShape = "1\n0 0 0 0.3 0.5 25000 2500\n";
inline const char *kSwingarmShape = "1\n0 0 0 0.3 0.5 25000 2500\n";
inline const char *kRiderShape = "2\n0 0 0 0.8 0.5 20000 2000\n0 0.81 -0.94 0.45 0.5 20000 2000\n";
inline const char *kWheelShape = "1\n0 0 0 1 1 25000 2500\n";

class BikeSim : public terrain_fixture::TerrainFixture {
protected:
  BikeWorld world;
  std::vector<Bike *> bikes;

  void SetUp() override {
    TerrainFixture::SetUp();
    put_data("generic_frame.shp", kFrameShape);
    put_data("generic_fork_upper.shp", kForkShape);
    put_data("generic_fork_lower.shp", kForkShape);
    put_data("generic_swingarm.shp", kSwingarmShape);
    put_data("generic_rider.shp", kRiderShape);
    put_data("front_wheel.shp", kWheelShape);
    put_data("rear_wheel.shp", kWheelShape);
    shape_cache_reset();
    model_cache_reset();
    make_track();
    ASSERT_TRUE(load());
    ASSERT_TRUE(bike_world_create(&world));
    world.terrain = terrain.get();
  }

  void TearDown() override {
    for (Bike *b : bikes)
      bike_destroy(b);
    bikes.clear();
    bike_world_destroy(&world);
    shape_cache_reset();
    model_cache_reset();
    TerrainFixture::TearDown();
  }

  // A flat field 128 ft a side at height 0; tests may override.
  virtual void make_track() { write_track(); }

  void put_data(const std::string &name, const std::string &text) const {
    terrain_fixture::write_file(data / name, text);
  }

  // A bike standing at rest with its frame above (x, z) of the field.
  Bike *add_bike(double x = 64, double z = 64, const char *name = "crf450(2013)", double heading = 0) {
    Bike *b = bike_create(&world, name, int(bikes.size()));
    if (heading != 0) bike_rotate(b, 0, 1, 0, heading);
    bike_translate(b, x, 0, z);
    bikes.push_back(b);
    return b;
  }

  // One tick in the race's order.
  void tick() {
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
    if (world.erode_strength > 0)
      for (Bike *b : bikes)
        bike_erode(b);
    for (Bike *b : bikes)
      bike_step(b);
    world.race_frame++;
  }
  void run(int ticks) {
    for (int i = 0; i < ticks; i++)
      tick();
  }

  static double frame_x(const Bike *b) { return dBodyGetPosition(b->body[kBikeFrame])[0]; }
  static double frame_z(const Bike *b) { return dBodyGetPosition(b->body[kBikeFrame])[2]; }
  static double frame_speed(const Bike *b) {
    const dReal *v = dBodyGetLinearVel(b->body[kBikeFrame]);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
};

// One static ball (radius 0.5 unless told), found through the grid: every
// cell lists it.
struct OneStatue {
  Shape shape;
  SceneryObject object;
  std::vector<int> cells[kSceneryGridSide * kSceneryGridSide];
  static bool get(void *context, int i, SceneryObject *out) {
    if (i != 0) return false;
    *out = static_cast<OneStatue *>(context)->object;
    return true;
  }
  void attach(BikeWorld *w, double x, double y, double z, float radius = 0.5f) {
    ShapeSphere s;
    s.radius = radius;
    s.friction = 0.5f;
    s.extra[0] = 30000;
    s.extra[1] = 3000;
    shape.spheres = {s};
    shape.bound_radius = radius;
    object.shape = &shape;
    object.position[0] = x;
    object.position[1] = y;
    object.position[2] = z;
    for (auto &cell : cells)
      cell = {0};
    w->scenery.cells = cells;
    w->scenery.object = get;
    w->scenery.context = this;
  }
};

} // namespace bike_fixture
