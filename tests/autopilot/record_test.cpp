// Recording in a race session: a human rider's samples become lines one
// section late, a crash cancels its section, robots' runs and crashes count
// on the lines they rode, and the race reset loads and saves the lines file.
#include <gtest/gtest.h>

#include <filesystem>

#include "autopilot/autopilot.h"
#include "autopilot/lines_fixture.h"
#include "race/race_fixture.h"

namespace {

class Recording : public race_fixture::RaceTest {
protected:
  std::unique_ptr<AutoPilot> ap = std::make_unique<AutoPilot>();

  void SetUp() override {
    RaceTest::SetUp();
    autopilot_hooks_install(ap.get(), &s);
    s.hooks.robot_ride = nullptr; // bikes are moved by hand here
  }

  // Runs the recording for a slot from the current race frame up to `frame`
  // (exclusive), with the frame body at x = frame / 8 and both wheels down.
  void ride_to(int slot, int frame) {
    Bike *b = s.slots[slot].bike;
    for (; s.race_frame < frame; s.race_frame++) {
      dBodySetPosition(b->body[kBikeFrame], s.race_frame / 8.0, 1.0, 20.0);
      dBodySetLinearVel(b->body[kBikeFrame], 0, 0, airborne ? -10.0 : 10.0);
      b->wheel[0].depth = b->wheel[1].depth = airborne ? 0.0 : 0.1;
      autopilot_record(ap.get(), &s, slot, GatePass{});
    }
  }

  // The slot passes sequence position p at the current frame.
  void pass(int slot, int p) {
    Bike *b = s.slots[slot].bike;
    b->pass_steps.resize(size_t(p + 1), -1);
    b->pass_steps[size_t(p)] = s.race_frame;
    b->gates_passed = p + 1;
    GatePass gp;
    gp.passed = true;
    gp.position = p;
    gp.checkpoint = gate_sequence_checkpoint(&s.gates, p);
    gp.counted = true;
    autopilot_record(ap.get(), &s, slot, gp);
  }

  bool airborne = false;
};

} // namespace

TEST_F(Recording, HumanLinesAreJudgedOneSectionLateAndCrashesCancel) {
  ASSERT_TRUE(reset({1}));
  ASSERT_EQ(ap->table.rows.size(), 5u); // first lap 2 sections, normal lap 3
  s.race_frame = 0;
  s.start_frame = 20;
  ride_to(0, 100);
  pass(0, 0); // section 0 ends; nothing to judge yet
  ride_to(0, 300);
  pass(0, 1); // section 1 ends: section 0 is judged from the gate drop
  ASSERT_EQ(line_row_used(&ap->table, 0), 1);
  EXPECT_EQ(ap->table.rows[0].slot[0].time1, 80);
  EXPECT_EQ(ap->table.rows[0].slot[0].time2, 280);
  EXPECT_EQ(ap->table.rows[0].slot[0].points.size(), 4u) << "frames 0 .. 96, on the gate included";
  EXPECT_EQ(line_row_used(&ap->table, 1), 0);
  airborne = true;
  ride_to(0, 500);
  airborne = false;
  pass(0, 2); // section 2 ends: section 1 is judged over 100..300 and 100..500
  ASSERT_EQ(line_row_used(&ap->table, 1), 1);
  const LineSlot &one = ap->table.rows[1].slot[0];
  EXPECT_EQ(one.time1, 200);
  EXPECT_EQ(one.time2, 400);
  // Samples every 32 steps from the first gate on: frames 128 .. 288.
  ASSERT_EQ(one.points.size(), 6u);
  EXPECT_FLOAT_EQ(one.points[0].x, 128 / 8.0f);
  EXPECT_FLOAT_EQ(one.points[5].x, 288 / 8.0f);
  EXPECT_FALSE(line_point_airborne(one.points[0]));

  ride_to(0, 650);
  s.slots[0].bike->mishap = 1; // a fall in section 3
  ride_to(0, 700);
  pass(0, 3); // section 3 ends: section 2 (airborne samples) is judged
  EXPECT_EQ(s.slots[0].bike->mishap, 0) << "a pass clears the mishap";
  ASSERT_EQ(line_row_used(&ap->table, 2), 1);
  EXPECT_TRUE(line_point_airborne(ap->table.rows[2].slot[0].points[0]));
  EXPECT_EQ(ap->table.rows[2].slot[0].time1, 200);
  ride_to(0, 900);
  pass(0, 4); // section 3 had the fall: canceled
  EXPECT_EQ(line_row_used(&ap->table, 3), 0);
  ride_to(0, 1100);
  pass(0, 5); // section 4 is clean again
  EXPECT_EQ(line_row_used(&ap->table, 4), 1);
}

TEST_F(Recording, RobotsCountRunsAndCrashesOnTheirLines) {
  ASSERT_TRUE(reset({2}));
  ASSERT_NE(s.slots[0].personality, kPersonalityNone);
  LineRow &row0 = ap->table.rows[0], &row1 = ap->table.rows[1], &row2 = ap->table.rows[2],
          &row3 = ap->table.rows[3];
  row1.slot[3].points = {LinePoint{0, 0, 0, 10, 0}};
  row1.slot[3].id = 41;
  row2.slot[0].points = {LinePoint{0, 0, 0, 10, 0}};
  row2.slot[0].id = 42;
  row3.slot[0].points = {LinePoint{0, 0, 0, 10, 0}};
  row3.slot[0].id = 43;
  Bike *b = s.slots[0].bike;
  b->autopilot_picked_lines[1] = 41;
  b->autopilot_picked_lines[2] = 42;
  b->autopilot_picked_lines[3] = 43;
  s.race_frame = 0;
  s.start_frame = 20;
  b->autopilot_picked_lines[0] = 40;
  row0.slot[1].points = {LinePoint{0, 0, 0, 10, 0}};
  row0.slot[1].id = 40;
  ride_to(0, 100);
  pass(0, 0);
  ride_to(0, 300);
  pass(0, 1); // section 0 on line 40: 80 steps from the drop, 280 with section 1
  EXPECT_EQ(row0.slot[1].runs, 1);
  EXPECT_EQ(row0.slot[1].sum1, 80);
  EXPECT_EQ(row0.slot[1].sum2, 280);
  ride_to(0, 520);
  pass(0, 2); // section 1 on line 41: 200 steps, 420 with section 2
  EXPECT_EQ(row1.slot[3].runs, 1);
  EXPECT_EQ(row1.slot[3].best1, 200);
  EXPECT_EQ(row1.slot[3].sum2, 420);
  EXPECT_EQ(line_row_used(&ap->table, 1), 1) << "robots offer no lines";

  // A fall in section 3 within a second of its gate blames the lines of
  // sections 3 and 2, once, and forgets the ring.
  ride_to(0, 600);
  b->mishap = 1;
  ride_to(0, 601);
  EXPECT_EQ(row3.slot[0].failures, 1);
  EXPECT_EQ(row2.slot[0].failures, 1);
  EXPECT_EQ(row1.slot[3].failures, 0);
  EXPECT_EQ(b->mishap, 2);
  for (int id : b->autopilot_picked_lines)
    EXPECT_EQ(id, 0);
  ride_to(0, 700);
  EXPECT_EQ(row3.slot[0].failures, 1) << "noted once";
}

TEST_F(Recording, ResetLoadsTheSkillsFileAndSavesItWhenLearning) {
  // Five rows; row 3 holds one line.
  put("lines_expert", "ct03 5\n0\n0\n0\n1\n2 100 200 4 90 190 400 800 1\n[1 2 3] 4 5\n[2 2 3] 4 5\n0\n");
  s.learn = true;
  int lineup[kRaceSlots] = {1};
  ASSERT_TRUE(race_reset(&s, lineup, false, 0, 0, 3, 2));
  EXPECT_EQ(ap->table.skill, 2);
  ASSERT_EQ(line_row_used(&ap->table, 3), 1);
  EXPECT_EQ(ap->table.rows[3].slot[0].runs, 4);
  ap->table.rows[3].slot[0].runs = 9;
  // The next reset saves the learnt table under its own skill into the home
  // copy of the track folder, then loads the new skill (none here).
  ASSERT_TRUE(race_reset(&s, lineup, false, 0, 0, 3, 0));
  EXPECT_TRUE(std::filesystem::exists(home / "tracks" / "t" / "lines_expert"));
  EXPECT_EQ(ap->table.skill, 0);
  EXPECT_EQ(line_row_used(&ap->table, 3), 0);
  ASSERT_TRUE(race_reset(&s, lineup, false, 0, 0, 3, 2));
  EXPECT_EQ(ap->table.rows[3].slot[0].runs, 9) << "the home copy is read first";
}

TEST_F(Recording, RealignTargetsFollowTheRouteOrTheFastestLines) {
  ASSERT_TRUE(reset({1, 2}));
  const Bike *human = s.slots[0].bike, *robot = s.slots[1].bike;
  double out[3];
  EXPECT_FALSE(autopilot_realign_target(ap.get(), &s, human, out)) << "no lines: the next gate serves";
  // The human's next gate is position 0: section 0. Its fastest line runs
  // 8 points along x from the bike's place; the next row's continues on.
  const dReal *p = dBodyGetPosition(human->body[kBikeFrame]);
  std::vector<LinePoint> slow, fast, next;
  for (int i = 0; i < 8; i++) {
    slow.push_back(LinePoint{float(p[0]) + 2.0f * i, float(p[1]), float(p[2]) + 5, 10, 0});
    fast.push_back(LinePoint{float(p[0]) + 2.0f * i, float(p[1]), float(p[2]), 10, 0});
    next.push_back(LinePoint{float(p[0]) + 16.0f + 2.0f * i, float(p[1]), float(p[2]), 10, 0});
  }
  lines_fixture::put(ap->table, 0, 0, slow, 200, 400);
  lines_fixture::put(ap->table, 0, 1, fast, 100, 300);
  lines_fixture::put(ap->table, 1, 0, next, 100, 300);
  ASSERT_TRUE(autopilot_realign_target(ap.get(), &s, human, out));
  EXPECT_FLOAT_EQ(float(out[0]), fast[4].x) << "four points past the nearest";
  // Near the end of the line the four places run on into the next line.
  dBodySetPosition(human->body[kBikeFrame], fast[6].x, fast[6].y, fast[6].z);
  ASSERT_TRUE(autopilot_realign_target(ap.get(), &s, human, out));
  EXPECT_FLOAT_EQ(float(out[0]), next[2].x);
  // A robot with a route turns to the point at its cursor.
  ap->robot[1].route = {LinePoint{1, 2, 3, 4, 0}, LinePoint{5, 6, 7, 8, 0}};
  ap->robot[1].cursor = 1;
  ASSERT_TRUE(autopilot_realign_target(ap.get(), &s, robot, out));
  EXPECT_EQ(out[0], 5.0);
  EXPECT_EQ(out[2], 7.0);
}
