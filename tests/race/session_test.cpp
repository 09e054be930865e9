// Race sessions on a small test track: who each line-up code puts where, the
// standings, race length, finishing, off course, the false start and the
// time trial.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "race/race.h"
#include "race/race_fixture.h"

using race_fixture::kLap;
using race_fixture::RaceTest;

namespace {

const double *frame_xyz(const Bike *b) {
  return dBodyGetPosition(b->body[kBikeFrame]);
}

TEST_F(RaceTest, OnlyTheFirstSlotCodedOneGetsTheLocalRider) {
  ASSERT_TRUE(reset({0, 0, 0, 1, 0, 1}));
  EXPECT_TRUE(s.track_loaded);
  ASSERT_NE(s.slots[3].bike, nullptr);
  EXPECT_EQ(s.slots[3].mode, kSlotLocal);
  EXPECT_EQ(s.slots[3].rider.name, "Tester");
  EXPECT_EQ(s.slots[5].bike, nullptr);
  EXPECT_EQ(s.slots[5].mode, kSlotReplayed);
  EXPECT_EQ(s.focus, 3);
  int bikes = 0;
  for (const RaceSlot &slot : s.slots)
    bikes += slot.bike != nullptr;
  EXPECT_EQ(bikes, 1);
  EXPECT_EQ(s.standings_count, 1);
}

TEST_F(RaceTest, EmptyLineUpWithoutDemoPutsARobotInSlotZero) {
  ASSERT_TRUE(reset({}));
  ASSERT_NE(s.slots[0].bike, nullptr);
  EXPECT_EQ(s.slots[0].mode, kSlotRobot);
  EXPECT_EQ(s.slots[0].rider.name, "Vozidedav");
  EXPECT_NE(s.slots[0].personality, kPersonalityNone);
  EXPECT_EQ(s.focus, 0);
  EXPECT_FALSE(s.time_trial);
  // The clock starts at 0 and the gate drops 13 to 15 s later.
  EXPECT_EQ(s.race_frame, 0);
  EXPECT_GE(s.start_frame, 13 * 128);
  EXPECT_LT(s.start_frame, 15 * 128);
}

TEST_F(RaceTest, RobotCodesPickFromTheRoster) {
  // 1025 asks for number 25, 1005 for a number no robot has; 3 and 4 for a
  // 125 and a 250; 9 for a plain rm125 nobody rides.
  ASSERT_TRUE(reset({1025, 1005, 3, 4, 9, 1025}));
  EXPECT_EQ(s.slots[0].rider.number, "25");
  ASSERT_NE(s.slots[1].bike, nullptr); // no match: the next robot rides
  EXPECT_EQ(s.slots[1].mode, kSlotRobot);
  EXPECT_NE(s.slots[2].rider.bike.find("125"), std::string::npos);
  EXPECT_NE(s.slots[3].rider.bike.find("250"), std::string::npos);
  EXPECT_EQ(s.slots[4].rider.bike, "rm125");
  EXPECT_TRUE(s.slots[4].rider.name.empty());
  // Number 25 was used up: the second ask gets somebody else.
  ASSERT_NE(s.slots[5].bike, nullptr);
  EXPECT_NE(s.slots[5].rider.number, "25");
  // No robot is chosen twice in one race.
  for (int i = 0; i < 6; i++)
    for (int j = i + 1; j < 6; j++)
      if (!s.slots[i].rider.number.empty()) {
        EXPECT_NE(s.slots[i].rider.number, s.slots[j].rider.number);
      }
}

TEST_F(RaceTest, BikesStandBehindTheirPickets) {
  ASSERT_TRUE(reset({2, 2, 2, 2, 2, 2, 2, 2}));
  // Slot 7 with 3 pickets: picket 1, third row, 20.625 ft behind it; slot 1
  // stands at picket 1 in the first row.
  const double *p1 = frame_xyz(s.slots[1].bike), *p7 = frame_xyz(s.slots[7].bike);
  EXPECT_NEAR(p7[0] - p1[0], 0.0, 1e-9);
  EXPECT_NEAR(p7[2] - p1[2], 20.0, 1e-9);
  const double *p0 = frame_xyz(s.slots[0].bike);
  EXPECT_NEAR(p1[0] - p0[0], 3.0, 1e-9);
  // Standing clear of the ground and each other, on a flat field.
  for (int i = 0; i < 8; i++)
    EXPECT_FALSE(race_bike_intersects(&s, s.slots[i].bike)) << i;
  EXPECT_EQ(s.picket_angle.size(), 3u);
  for (float a : s.picket_angle)
    EXPECT_EQ(a, 1.0f);
}

TEST_F(RaceTest, StandingsOrderByGatesThenFrameThenSlot) {
  ASSERT_TRUE(reset({2, 2, 2, 2, 2}));
  passes(0, {10, 20, 500});
  passes(1, {10, 20, 400});
  passes(2, {10, 20, 30, 40});
  passes(3, {10, 20, 400});
  standings_update(&s);
  ASSERT_EQ(s.standings_count, 5);
  const int expected[] = {2, 1, 3, 0, 4};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(s.standings[i].slot, expected[i]) << i;
  EXPECT_EQ(s.standings[1].last_frame, 400);
  EXPECT_EQ(s.standings[4].last_frame, 0);
  EXPECT_EQ(race_leader(&s), 2);
}

TEST_F(RaceTest, LapRaceHalfwayLap) {
  ASSERT_TRUE(reset({2}, 0, 5));
  EXPECT_EQ(s.total_laps, 5);
  EXPECT_EQ(s.halfway_lap, 3);
  ASSERT_TRUE(reset({2}, 0, 2));
  EXPECT_EQ(s.halfway_lap, 1);
}

// A 10-minute race with 2 extra laps: the leader finishes lap 5 before the
// time runs out and lap 6 after it, so the race is 8 laps.
TEST_F(RaceTest, TimedRaceLengthFollowsTheLapInProgress) {
  const int limit = 10 * 60 * 128;
  ASSERT_TRUE(reset({2, 2}, limit, 2));
  EXPECT_EQ(s.total_laps, kLapsUnknown);
  EXPECT_EQ(s.halfway_lap, kLapsUnknown);
  const int end = s.start_frame + limit;
  // Lap ends every 10000 steps from the start: lap 5 ends before the limit.
  std::vector<int> leader;
  for (int p = 0; p <= lap_end(5); p++)
    leader.push_back(s.start_frame + 100 + p * 10000 / kLap);
  ASSERT_LT(leader[size_t(lap_end(5))], end);
  passes(0, leader);
  passes(1, {s.start_frame + 200});

  s.race_frame = s.start_frame + limit / 2;
  standings_update(&s);
  EXPECT_EQ(s.halfway_lap, race_laps_completed(&s, s.slots[0].bike->gates_passed) + 1);
  EXPECT_EQ(s.total_laps, kLapsUnknown);
  const int halfway = s.halfway_lap;

  // Time is up with lap 6 under way: at least 8 laps.
  s.race_frame = end + 10;
  standings_update(&s);
  EXPECT_EQ(s.total_laps, 8);
  // Lap 6 is completed after the limit: exactly 6 + 2.
  for (int p = lap_end(5) + 1; p <= lap_end(6); p++)
    leader.push_back(end + 100 + p);
  passes(0, leader);
  s.race_frame = end + 2000;
  standings_update(&s);
  EXPECT_EQ(s.total_laps, 8);
  EXPECT_EQ(s.halfway_lap, halfway); // known once, then kept
}

TEST_F(RaceTest, LeaderFinishesThenLappedRiderAtItsNextLapEnd) {
  int results = 0;
  s.hooks.context = &results;
  s.hooks.results_write = [](void *context, RaceSession *) { ++*static_cast<int *>(context); };
  ASSERT_TRUE(reset({2, 2}, 0, 2));
  Bike *leader = s.slots[0].bike, *lapped = s.slots[1].bike;
  // The lapped rider is a lap down, still on its first lap, when the leader
  // takes the final gate.
  passes(1, {2000});
  passes(0, steady(lap_end(2), 2000, 100)); // one gate short of the end
  standings_update(&s);

  passes(0, steady(lap_end(2) + 1, 2000, 100));
  const int final_frame = leader->pass_steps.back();
  race_finish_at_lap_end(&s, leader);
  standings_update(&s);
  EXPECT_TRUE(leader->finished);
  EXPECT_EQ(race_final_gate(&s), lap_end(2));
  EXPECT_FALSE(race_finished(&s, lapped)); // no lap ended after the leader's
  EXPECT_EQ(results, 0);

  // Its next lap end finishes it with one lap fewer, and the race is over.
  passes(1, {2000, final_frame + 50});
  race_finish_at_lap_end(&s, lapped);
  EXPECT_TRUE(lapped->finished);
  EXPECT_EQ(race_laps_completed(&s, lapped->gates_passed), 1);
  standings_update(&s);
  EXPECT_EQ(results, 1);
  EXPECT_TRUE(s.results_written);
  // Written results freeze the standings until the next reset.
  passes(1, steady(lap_end(3) + 1, 10, 1));
  standings_update(&s);
  EXPECT_EQ(results, 1);
  EXPECT_EQ(s.standings[0].slot, 0);
}

TEST_F(RaceTest, RaceFinishedComparesWithTheLeadersFinalFrame) {
  ASSERT_TRUE(reset({2, 2, 2}, 0, 1));
  passes(0, {100, 200}); // finished the one lap at 200
  s.slots[0].bike->finished = true;
  passes(1, {150, 210}); // its lap ended after the leader's
  passes(2, {120});      // no lap completed: position 0 at 120
  standings_update(&s);
  EXPECT_EQ(race_leader(&s), 0);
  EXPECT_TRUE(race_finished(&s, s.slots[1].bike));
  EXPECT_TRUE(s.slots[1].bike->finished);
  EXPECT_FALSE(race_finished(&s, s.slots[2].bike));
}

TEST_F(RaceTest, OffCourseWhenASectionTakesTooLong) {
  ASSERT_TRUE(reset({2, 2}, 0, 5));
  s.start_frame = 0;
  passes(0, {1000, 1500, 2000, 2500}); // the reference: section 2 took 500 steps
  passes(1, {1000, 1600});             // riding section 2 since 1600
  standings_update(&s);
  // Allowed: 500 steps x 1.5 + 10 s = 2030 steps.
  s.race_frame = 1600 + 2029;
  EXPECT_FALSE(race_off_course(&s, s.slots[1].bike));
  s.race_frame = 1600 + 2030;
  EXPECT_TRUE(race_off_course(&s, s.slots[1].bike));
  // The leader has no reference ahead of it for the section it rides.
  EXPECT_FALSE(race_off_course(&s, s.slots[0].bike));
}

TEST_F(RaceTest, TrackWithoutTimingHasNoLaps) {
  put("timing_gates", "startinggate:\n[ 40 0 40 ] 0\n");
  ASSERT_TRUE(reset({2, 2}, 0, 3));
  EXPECT_FALSE(gates_have_timing(&s.gates));
  EXPECT_EQ(race_laps_completed(&s, 50), 0);
  Bike *b = s.slots[0].bike;
  race_finish_at_lap_end(&s, b);
  EXPECT_FALSE(b->finished);
  EXPECT_FALSE(race_finished(&s, b));
  EXPECT_FALSE(race_leader_finished(&s));
  EXPECT_EQ(time_trial_lap_time(&s, b), 0);
  // A few steps pass no gate and finish nobody.
  for (int i = 0; i < 8; i++)
    race_step(&s);
  EXPECT_EQ(b->gates_passed, 0);
  EXPECT_FALSE(s.results_written);
}

TEST_F(RaceTest, FalseStartAtThreeFeetNotBefore) {
  ASSERT_TRUE(reset({1}));
  Bike *b = s.slots[0].bike;
  ASSERT_EQ(double(s.start_position[0]), frame_xyz(b)[0]);
  s.race_frame = s.start_frame - 100;
  bike_translate(b, 2.9, 0, 0);
  race_false_start(&s, b);
  EXPECT_EQ(s.false_start_hold, 0);
  // A fresh start, then a move of exactly 3 ft.
  ASSERT_TRUE(reset({1}));
  b = s.slots[0].bike;
  s.race_frame = s.start_frame - 100;
  bike_translate(b, 3.0, 0, 0);
  ASSERT_EQ(frame_xyz(b)[0] - double(s.start_position[0]), 3.0);
  race_false_start(&s, b);
  // Held until 15 s after the start, counted down once already.
  EXPECT_EQ(s.false_start_hold, 100 + 15 * 128 - 1);
  EXPECT_TRUE(console_has("15 second false start penalty"));
  EXPECT_EQ(b->controls.front_brake, 1.0f);
  EXPECT_EQ(b->controls.rear_brake, 1.0f);
  EXPECT_EQ(b->controls.throttle, 0.0f);
  EXPECT_EQ(b->controls.clutch, 0.0f);
  // The hold forces the controls whatever the rider asks for.
  bike_set_throttle(b, 1);
  race_false_start(&s, b);
  EXPECT_EQ(b->controls.throttle, 0.0f);
  EXPECT_EQ(s.false_start_hold, 100 + 15 * 128 - 2);
}

TEST_F(RaceTest, StartGateFallsWithinAnEighthOfASecond) {
  ASSERT_TRUE(reset({2}));
  while (s.race_frame < s.start_frame)
    race_step(&s);
  for (float a : s.picket_angle)
    EXPECT_EQ(a, 1.0f);
  // Eight steps: the eighth turns the pickets 7/128 s after the drop.
  for (int i = 0; i < 8; i++)
    race_step(&s);
  EXPECT_NEAR(s.picket_angle[0], 1.0f - 8.0f * 7.0f / 128.0f, 1e-6);
  for (int i = 0; i < 9; i++)
    race_step(&s);
  for (float a : s.picket_angle)
    EXPECT_EQ(a, 0.0f);
}

TEST_F(RaceTest, TimeTrialPutsTheRiderBeforeTheFirstGate) {
  ASSERT_TRUE(race_reset(&s, nullptr, false, 0, 0, 0, 0));
  EXPECT_TRUE(s.time_trial);
  EXPECT_GE(s.race_frame, kTimeTrialFrame);
  ASSERT_NE(s.slots[0].bike, nullptr);
  EXPECT_EQ(s.slots[0].mode, kSlotLocal);
  // First lap 2 gates long: two before its end wraps round to the last
  // entry of the lap loop, checkpoint 1 at (90, 20) facing +x; the frame
  // sits its rest offset behind the bike's origin.
  const double *p = frame_xyz(s.slots[0].bike);
  EXPECT_NEAR(p[0], 90.0 - s.slots[0].bike->info.frame_pos.z, 1e-3);
  EXPECT_NEAR(p[2], 20.0, 1e-3);
  EXPECT_EQ(s.slots[0].bike->gates_passed, 0);
  // The timed lap runs from sequence gate 1 to gate 4.
  passes(0, {100, 200, 300, 400, 650});
  EXPECT_EQ(time_trial_lap_time(&s, s.slots[0].bike), 450);
  passes(0, {100, 200, -1, 400, 650});
  EXPECT_EQ(time_trial_lap_time(&s, s.slots[0].bike), 0);
}

TEST_F(RaceTest, TrackThatCannotLoadFailsTheReset) {
  s.selected_track = "tracks/none";
  EXPECT_FALSE(reset({2}));
  EXPECT_FALSE(s.track_loaded);
}

TEST_F(RaceTest, CopyReplacesTheTargetThroughARename) {
  terrain_fixture::write_file(home / "a.rldemo", "new lap");
  terrain_fixture::write_file(home / "b.rldemo", "old lap, longer");
  EXPECT_TRUE(race_copy_file("@a.rldemo", "@b.rldemo"));
  std::ifstream in(home / "b.rldemo", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "new lap");
  EXPECT_FALSE(std::filesystem::exists(home / "b.rldemo.tmp"));
  // A missing source leaves the target alone.
  EXPECT_FALSE(race_copy_file("@missing.rldemo", "@b.rldemo"));
  EXPECT_TRUE(std::filesystem::exists(home / "b.rldemo"));
}

} // namespace
