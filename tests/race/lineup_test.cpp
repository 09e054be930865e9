// The line-up rules that need no track: the robot order from the race's
// generator, robot choice by code, start places and the roster.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "core/rng.h"
#include "race/race.h"

namespace {

TEST(RaceRng, StandardMersenneTwisterOutputs) {
  // The reference outputs of MT19937 for its default seed 5489.
  Rng rng;
  rng_seed(&rng, 5489);
  EXPECT_EQ(rng_next(&rng), 3499211612u);
  EXPECT_EQ(rng_next(&rng), 581869302u);
  EXPECT_EQ(rng_next(&rng), 3890346734u);
}

TEST(RobotOrder, ShuffleFollowsTheGeneratorAndKeepsEveryRobot) {
  Rng a, b;
  rng_seed(&a, 0);
  rng_seed(&b, 0);
  int order[kRobotRosterSize];
  robot_order_shuffle(&a, order);
  // The same swaps by hand.
  int expected[kRobotRosterSize];
  for (int i = 0; i < kRobotRosterSize; i++)
    expected[i] = i;
  for (int i = kRobotRosterSize - 1; i >= 1; i--)
    std::swap(expected[i], expected[(rng_next(&b) >> 16) % unsigned(i)]);
  EXPECT_EQ(0, std::memcmp(order, expected, sizeof order));
  std::set<int> seen(order, order + kRobotRosterSize);
  EXPECT_EQ(seen.size(), size_t(kRobotRosterSize));
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), kRobotRosterSize - 1);
}

TEST(RobotOrder, CodesTakeMatchingRobotsAndFallBackToTheNext) {
  int order[kRobotRosterSize];
  for (int i = 0; i < kRobotRosterSize; i++)
    order[i] = kRobotRosterSize - 1 - i; // numbers 99, 98, ... 20
  int next = 0;
  // A 125 is the first two-stroke in the order (number 39), swapped forward.
  int r = robot_take(order, &next, kLineupRobot125);
  EXPECT_EQ(robot_roster_entry(r)->number, 39);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(robot_roster_entry(order[0])->number, 39);
  // Number 99, displaced to where 39 stood, is no longer next: 98 is.
  EXPECT_EQ(robot_roster_entry(robot_take(order, &next, kLineupRobot))->number, 98);
  EXPECT_EQ(robot_roster_entry(robot_take(order, &next, kLineupRobotNumber + 50))->number, 50);
  const RobotEntry *e250 = robot_roster_entry(robot_take(order, &next, kLineupRobot250));
  EXPECT_EQ(e250->number, 96);
  EXPECT_NE(std::strstr(e250->bike, "250"), nullptr);
  // A number outside the roster, or one already taken, gives the next robot;
  // a free number is found wherever it stands in the rest of the order.
  for (int code : {kLineupRobotNumber + 5, kLineupRobotNumber + 50}) {
    const int before = next, expected = order[before];
    EXPECT_EQ(robot_take(order, &next, code), expected) << code;
    EXPECT_EQ(next, before + 1);
  }
  EXPECT_EQ(robot_roster_entry(robot_take(order, &next, kLineupRobotNumber + 99))->number, 99);
  EXPECT_EQ(next, 7);
}

TEST(RobotOrder, MoreRobotsThanTheRosterStartOver) {
  int order[kRobotRosterSize];
  for (int i = 0; i < kRobotRosterSize; i++)
    order[i] = i;
  int next = 0;
  for (int i = 0; i < kRobotRosterSize; i++)
    EXPECT_EQ(robot_take(order, &next, kLineupRobot), i);
  EXPECT_EQ(robot_take(order, &next, kLineupRobot), 0);
  EXPECT_EQ(next, 1);
}

TEST(RobotRoster, NumbersBikesAndPersonalities) {
  EXPECT_EQ(robot_roster_entry(-1), nullptr);
  EXPECT_EQ(robot_roster_entry(kRobotRosterSize), nullptr);
  int two_strokes = 0, se = 0;
  for (int i = 0; i < kRobotRosterSize; i++) {
    const RobotEntry *e = robot_roster_entry(i);
    EXPECT_EQ(e->number, 20 + i);
    const bool is125 = std::strstr(e->bike, "125") != nullptr;
    two_strokes += is125;
    EXPECT_EQ(is125, i < 20) << e->bike;
    se += std::strcmp(e->bike, "yz250f_se(2006)") == 0;
    const int personality = race_personality_index(e->personality);
    EXPECT_EQ(personality, i < 20 || (i >= 40 && i < 60) ? 2 : i < 40 ? 1 : 3) << e->number;
    EXPECT_EQ(std::string(e->body_texture), "@rider_body-alt" + std::to_string(i % 3 + 1) + ".png");
    if (i >= 60) {
      EXPECT_NE(std::string(e->wheels_texture).find(i % 2 ? "-alt2" : "-alt1"), std::string::npos);
      EXPECT_NE(std::string(e->bike_texture).find(i % 2 ? "-alt2" : "-alt1"), std::string::npos);
    }
  }
  EXPECT_EQ(two_strokes, 20);
  EXPECT_EQ(se, 2);
  EXPECT_EQ(race_personality_index("tester"), kPersonalityTester);
  EXPECT_EQ(race_personality_index("nobody"), 1);
  EXPECT_EQ(race_personality_index("empty"), 1); // entry 0 is not looked up
}

TEST(StartPlaces, PicketsRowsAndTheOpenField) {
  TimingGates gates;
  for (int i = 0; i < 3; i++) {
    StartingGate g{};
    g.position[0] = 100.0f + 3 * i;
    g.position[2] = 50.0f;
    g.angle = 0.5f;
    gates.starting_gates.push_back(g);
  }
  // Slot 7: picket 1, third row, 2.0625 x 10 ft behind along (sin a, cos a).
  GatePlace p = race_gate_place(&gates, 1024, 7);
  EXPECT_NEAR(p.x, 103.0 + std::sin(0.5) * 20.625, 1e-4);
  EXPECT_NEAR(p.z, 50.0 + std::cos(0.5) * 20.625, 1e-4);
  EXPECT_FLOAT_EQ(float(p.angle), 0.5f);
  p = race_gate_place(&gates, 1024, 2);
  EXPECT_NEAR(p.x, 106.0 + std::sin(0.5) * 0.625, 1e-4);
  // No pickets: along the middle of the field, 5 ft apart, facing 0.
  TimingGates none;
  p = race_gate_place(&none, 1024, 3);
  EXPECT_EQ(p.x, 512.0 + 15.0);
  EXPECT_EQ(p.z, 512.0);
  EXPECT_EQ(p.angle, 0.0);
}

TEST(StartFrame, ThirteenToFifteenSeconds) {
  Rng rng;
  rng_seed(&rng, 1);
  for (int i = 0; i < 1000; i++) {
    const int f = race_start_frame(&rng);
    EXPECT_GE(f, 13 * 128);
    EXPECT_LT(f, 15 * 128);
  }
  // The low 31 bits of the draw: u = r / 2^31.
  Rng a, b;
  rng_seed(&a, 7);
  rng_seed(&b, 7);
  const uint32_t r = rng_next(&b) & 0x7fffffffu;
  EXPECT_EQ(race_start_frame(&a), int(128.0 * (13.0 + 2.0 * (double(r) / 2147483648.0))));
}

} // namespace
