// Robots on the generated tracks: without lines they ride to the gates at a
// walking pace; with lines they ride the lap.
#include <gtest/gtest.h>

#include "autopilot/track_race_fixture.h"
#include "core/runtime.h"

using track_race::TrackRace;

TEST_F(TrackRace, WithoutLinesRobotsRideToTheGatesAtAWalkingPace) {
  ASSERT_TRUE(start("rabbithill", 8, 1, 0));
  ASSERT_EQ(line_row_used(&ap->table, 0), 0);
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
