// Robot races on the generated tracks of the game directory: a temporary
// home, the physics world, a session served by an AutoPilot, and what a race
// did to each robot.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "assets/model.h"
#include "assets/shape.h"
#include "autopilot/autopilot.h"
#include "autopilot/gate_lines.h"
#include "bike/physics_world.h"
#include "core/data_file.h"
#include "core/runtime.h"
#include "generated_data_support.h"
#include "race/race.h"

namespace track_race {

// What one robot did in a race.
struct RiderRecord {
  double start[3] = {0, 0, 0};
  double travelled = 0;  // feet, x-z, summed step by step
  int longest_still = 0; // steps with the frame moving below 1 ft/s, longest run after the drop
  int still = 0;
  int recovering = 0; // steps the robot spent in stuck recovery before it finished
  bool finite = true;
  // Where the longest still run began, and where the current one began.
  struct Stop {
    double at[3] = {0, 0, 0};
    int gates = 0, cursor = 0, route = 0, stuck = 0;
    bool crashed = false;
  } longest_stop, stop;
};

class TrackRace : public ::testing::Test {
protected:
  std::filesystem::path home;
  PhysicsWorld physics;
  std::unique_ptr<RaceSession> session = std::make_unique<RaceSession>();
  RaceSession &s = *session;
  std::unique_ptr<AutoPilot> ap = std::make_unique<AutoPilot>();
  RiderRecord record[kRaceSlots];

  void SetUp() override {
    home = use_generated_data("/tmp/rl_robots_XXXXXX");
    ASSERT_FALSE(home.empty());
    ASSERT_TRUE(physics_world_create(&physics));
    race_init(&s, &physics);
    autopilot_hooks_install(ap.get(), &s);
  }

  void TearDown() override {
    race_shutdown(&s);
    physics_world_destroy(&physics);
    data_reset();
    model_cache_reset();
    shape_cache_reset();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  // A race of `robots` robots (roster order shuffled by the seed frame).
  bool start(const char *track, int robots, int laps, int skill, int seed_frame = 0) {
    s.selected_track = track;
    s.race_frame = seed_frame;
    int lineup[kRaceSlots] = {};
    for (int i = 0; i < robots; i++)
      lineup[i] = kLineupRobot;
    if (!race_reset(&s, lineup, false, 0, 0, laps, skill)) return false;
    for (int i = 0; i < kRaceSlots; i++)
      if (s.slots[i].bike) {
        const dReal *p = dBodyGetPosition(s.slots[i].bike->body[kBikeFrame]);
        record[i] = RiderRecord{{p[0], p[1], p[2]}, 0, 0, 0, 0, true, {}, {}};
      }
    return true;
  }

  // Runs the race for `seconds`, keeping each robot's record.
  void run(double seconds) {
    const int steps = int(seconds * 128);
    for (int k = 0; k < steps; k++) {
      double before[kRaceSlots][2];
      for (int i = 0; i < kRaceSlots; i++)
        if (s.slots[i].bike) {
          const dReal *p = dBodyGetPosition(s.slots[i].bike->body[kBikeFrame]);
          before[i][0] = p[0];
          before[i][1] = p[2];
        }
      race_step(&s);
      for (int i = 0; i < kRaceSlots; i++) {
        Bike *b = s.slots[i].bike;
        if (!b) continue;
        RiderRecord &r = record[i];
        const dReal *p = dBodyGetPosition(b->body[kBikeFrame]);
        const double d = std::hypot(p[0] - before[i][0], p[2] - before[i][1]);
        if (!std::isfinite(d) || !bike_state_finite(b)) r.finite = false;
        r.travelled += std::isfinite(d) ? d : 0;
        r.recovering += !b->finished && ap->robot[i].stuck > 0;
        if (s.race_frame > s.start_frame + 5 * 128 && !b->finished && d * 128 < 1.0) {
          if (r.still++ == 0) {
            const RobotState &robot = ap->robot[i];
            r.stop = {{p[0], p[1], p[2]},      b->gates_passed, robot.cursor,
                      int(robot.route.size()), robot.stuck,     b->crash_timer > 0};
          }
          if (r.still > r.longest_still) {
            r.longest_still = r.still;
            r.longest_stop = r.stop;
          }
        } else {
          r.still = 0;
        }
      }
    }
  }
};

} // namespace track_race
