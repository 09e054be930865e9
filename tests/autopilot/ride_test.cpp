// Robots on the generated tracks: without lines they ride to the gates at a
// walking pace; with lines they ride the lap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "autopilot/track_race_fixture.h"
#include "core/runtime.h"

using track_race::TrackRace;

TEST_F(TrackRace, WithoutLinesRobotsRideToTheGatesAtAWalkingPace) {
  ASSERT_TRUE(start("rabbithill", 8, 1, 0));
  // Whatever lines the game directory ships, this race has none.
  autopilot_lines_clear(ap.get());
  autopilot_lines_prune(ap.get());
  run(s.start_frame / 128.0 + 40.0);
  int passed = 0;
  for (int i = 0; i < 8; i++) {
    const Bike *b = s.slots[i].bike;
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(record[i].finite) << i;
    EXPECT_GT(record[i].travelled, 60.0) << "robot " << i << " stood still";
    EXPECT_TRUE(ap->robot[i].no_line_logged);
    passed += b->gates_passed >= 1;
  }
  EXPECT_GE(passed, 5) << "most robots reach the first gate 100 ft away";
}

TEST_F(TrackRace, ARobotRidesALapOnLines) {
  ASSERT_TRUE(start("rabbithill", 1, 1, 2));
  track_race::straight_lines(s, *ap, 30.0f);
  const Bike *b = s.slots[0].bike;
  for (int k = 0; k < 200 && !b->finished; k++)
    run(1.0);
  EXPECT_TRUE(b->finished);
  EXPECT_TRUE(record[0].finite);
  EXPECT_LT(record[0].longest_still, 10 * 128) << "stuck for 10 s";
  EXPECT_FALSE(ap->robot[0].no_line_logged);
  const int lap = race_pass_frame(b, int(s.gates.first_lap.size()) - 1) - s.start_frame;
  printf("lap on 30 ft/s lines: %.1f s\n", lap / 128.0);
  EXPECT_LT(lap, 200 * 128);
}

// The same seed gives the same race: robot statistics (the lines file
// learning would write) and bikes to the bit.
TEST_F(TrackRace, SameSeedSameLinesFile) {
  std::string text[2];
  double x[2];
  int most_runs = 0;
  for (int k = 0; k < 2; k++) {
    ASSERT_TRUE(start("sandpit", 3, 1, 2, 1234));
    track_race::straight_lines(s, *ap, 30.0f);
    run(s.start_frame / 128.0 + 30.0);
    text[k] = lines_format(&ap->table);
    x[k] = dBodyGetPosition(s.slots[2].bike->body[kBikeFrame])[0];
    for (const LineRow &row : ap->table.rows)
      most_runs = std::max(most_runs, row.slot[0].runs);
  }
  EXPECT_EQ(text[0], text[1]);
  EXPECT_EQ(x[0], x[1]);
  EXPECT_GT(most_runs, 5) << "robots' runs were counted on the lines";
}

// A measurement, run by name (--gtest_also_run_disabled_tests): 40 robots
// race one lap of each generated track at each skill on the stand-in lines,
// and the lap table is printed. Not part of the ordinary run (minutes).
// RL_LAP_TABLE_SKILL=n starts at skill n (the stand-in lines are the same for
// every skill; only the robots' cost modes differ). RL_LAP_TABLE_SHIPPED=1
// keeps the lines files of the game directory instead of the stand-ins;
// RL_LAP_TABLE_TRACK=name races that track only.
int first_skill() {
  const char *e = std::getenv("RL_LAP_TABLE_SKILL");
  return e ? std::clamp(std::atoi(e), 0, 2) : 0;
}

TEST_F(TrackRace, DISABLED_FortyRobotLapTable) {
  static const char *const kSkill[] = {"novice", "amateur", "expert"};
  const char *only = std::getenv("RL_LAP_TABLE_TRACK"); // one track only
  for (const char *track : {"rabbithill", "sandpit", "ridgeback"})
    for (int skill = first_skill(); skill < 3 && (!only || std::strcmp(only, track) == 0); skill++) {
      for (track_race::RiderRecord &r : record)
        r = track_race::RiderRecord{};
      ASSERT_TRUE(start(track, 40, 1, skill));
      // RL_LAP_TABLE_SHIPPED=1 races on the track's own lines files.
      if (!std::getenv("RL_LAP_TABLE_SHIPPED")) track_race::straight_lines(s, *ap, 30.0f);
      double winner = 0;
      for (int k = 0; k < 600; k++) {
        run(1.0);
        int done = 0;
        for (int i = 0; i < 40; i++)
          done += s.slots[i].bike->finished;
        if (done > 0 && winner == 0) winner = (s.race_frame - s.start_frame) / 128.0;
        if (done == 40 || (winner > 0 && (s.race_frame - s.start_frame) / 128.0 > 3 * winner)) break;
      }
      const int last = int(s.gates.first_lap.size()) - 1;
      int finished = 0, stuck10 = 0, nonfinite = 0;
      double sum = 0, worst_still = 0, slowest = 0, fastest = 0, recovering = 0;
      int crashes = 0;
      for (int i = 0; i < 40; i++) {
        const Bike *b = s.slots[i].bike;
        finished += b->finished;
        const double lap = (race_pass_frame(b, last) - s.start_frame) / 128.0;
        if (b->finished) sum += lap;
        if (b->finished) slowest = std::max(slowest, lap);
        if (b->finished) fastest = fastest > 0 ? std::min(fastest, lap) : lap;
        stuck10 += record[i].longest_still > 10 * 128;
        recovering += record[i].recovering / 128.0 / 40;
        crashes += b->crash_count;
        nonfinite += !record[i].finite;
        worst_still = std::max(worst_still, record[i].longest_still / 128.0);
      }
      // The race stops at three times the winner's time, so every finisher
      // finished within it.
      printf("%-10s %-8s winner %6.1f s  mean %6.1f s  slowest %6.1f s  within 3x %2d/40  stuck>10s %2d  "
             "longest still %5.1f s  non-finite %d  (recovering %.1f s a robot, %d crashes)\n",
             track, kSkill[skill], fastest, finished ? sum / finished : 0.0, slowest, finished, stuck10,
             worst_still, nonfinite, recovering, crashes);
      fflush(stdout);
      for (int i = 0; i < 40; i++) {
        const track_race::RiderRecord &r = record[i];
        const Bike *b = s.slots[i].bike;
        if (b->finished && r.longest_still <= 10 * 128) continue;
        const dReal *p = dBodyGetPosition(b->body[kBikeFrame]);
        const auto &w = r.longest_stop;
        printf("  robot %2d %-6s gates %d at (%.0f %.0f %.0f); still %.1f s from (%.0f %.0f %.0f) gates %d "
               "cursor %d/%d stuck %d%s\n",
               i, autopilot_personality(s.slots[i].personality).name, b->gates_passed, p[0], p[1], p[2],
               r.longest_still / 128.0, w.at[0], w.at[1], w.at[2], w.gates, w.cursor, w.route, w.stuck,
               w.crashed ? " crashed" : "");
      }
    }
}
