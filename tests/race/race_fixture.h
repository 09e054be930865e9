// A small test track for race sessions: a flat field 128 ft a side with
// three starting gates and timed laps (first lap 2 gates, then 3 a lap), the
// stand-in bike shapes, a physics world and a session attached to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/model.h"
#include "assets/shape.h"
#include "bike/bike_sim_fixture.h"
#include "bike/physics_world.h"
#include "race/race.h"
#include "track/terrain_fixture.h"

namespace race_fixture {

// Gates at x = 40, 43, 46 (z = 40) facing 0; checkpoints along the field.
inline const char *kTimingGates = "startinggate:\n"
                                  "[ 40 0 40 ] 0\n[ 43 0 40 ] 0\n[ 46 0 40 ] 0\n"
                                  "checkpoints:\n"
                                  "5 [ 40 0 20 ] [ 0 0 -1 ]\n"
                                  "5 [ 90 0 20 ] [ 1 0 0 ]\n"
                                  "5 [ 90 0 90 ] [ 0 0 1 ]\n"
                                  "firstlap: 0 1\n"
                                  "normallap: 2 0 1\n";
constexpr int kFirstLap = 2, kLap = 3;

class RaceTest : public terrain_fixture::TerrainFixture {
protected:
  PhysicsWorld physics;
  std::unique_ptr<RaceSession> session = std::make_unique<RaceSession>();
  RaceSession &s = *session;

  void SetUp() override {
    TerrainFixture::SetUp();
    using namespace bike_fixture;
    auto put_data = [this](const std::string &name, const char *text) {
      terrain_fixture::write_file(data / name, text);
    };
    put_data("generic_frame.shp", kFrameShape);
    put_data("generic_fork_upper.shp", kForkShape);
    put_data("generic_fork_lower.shp", kForkShape);
    put_data("generic_swingarm.shp", kSwingarmShape);
    put_data("generic_rider.shp", kRiderShape);
    put_data("front_wheel.shp", kWheelShape);
    put_data("rear_wheel.shp", kWheelShape);
    shape_cache_reset();
    model_cache_reset();
    write_track();
    put("timing_gates", kTimingGates);
    ASSERT_TRUE(physics_world_create(&physics));
    race_init(&s, &physics);
    s.selected_track = "tracks/t";
    s.local.info.bike = "crf450(2013)";
    s.local.info.number = "7";
    s.local.info.name = "Tester";
  }

  void TearDown() override {
    race_shutdown(&s);
    physics_world_destroy(&physics);
    shape_cache_reset();
    model_cache_reset();
    TerrainFixture::TearDown();
  }

  // Resets with the given codes in the first slots, the rest empty.
  bool reset(std::vector<int> codes, int time_limit = 0, int laps = 5) {
    int lineup[kRaceSlots] = {};
    for (size_t i = 0; i < codes.size(); i++)
      lineup[i] = codes[i];
    return race_reset(&s, lineup, false, 0, time_limit, laps, 0);
  }

  // Sets a slot's gate record: one pass frame per position (-1 = missed).
  void passes(int slot, std::vector<int> frames) {
    Bike *b = s.slots[slot].bike;
    ASSERT_NE(b, nullptr);
    b->pass_steps = frames;
    b->gates_passed = int(frames.size());
  }

  // Frames of passes every `gap` steps from `first`, for `count` positions.
  static std::vector<int> steady(int count, int first, int gap) {
    std::vector<int> v;
    for (int i = 0; i < count; i++)
      v.push_back(first + i * gap);
    return v;
  }

  // Position ending lap k on the test track.
  static int lap_end(int k) { return kFirstLap + kLap * (k - 1) - 1; }
};

} // namespace race_fixture
