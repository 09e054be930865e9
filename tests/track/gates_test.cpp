// Timing gates: reading the file, the gate sequence, the pass test and
// writing the file back.
#include <cmath>

#include "assets/model.h"
#include "assets/shape.h"
#include "terrain_fixture.h"
#include "track/gates.h"
#include "track/scenery.h"

namespace {

// Used to check angle normalisation: an angle of 7 read from the file is expected back as 7 - 2π,
// about 0.717.
constexpr double kTwoPi = 6.283185307179586;

// Each test starts from a freshly loaded terrain, with the shape and model caches emptied before
// and after, so statues built for starting gates never reuse a model from an earlier test.
class GatesTest : public terrain_fixture::TerrainFixture {
protected:
  Scenery scenery;
  TimingGates gates;

  void SetUp() override {
    TerrainFixture::SetUp();
    shape_cache_reset();
    model_cache_reset();
    write_track();
    ASSERT_TRUE(load());
  }
  void TearDown() override {
    shape_cache_reset();
    model_cache_reset();
    TerrainFixture::TearDown();
  }

  // Scenery is freed before every load so statues from a previous read do not pile up across the
  // looped cases below. The result is gates_load's, which the tests show is true only when usable
  // timing was read, even if starting gates loaded.
  bool read(const std::string &text) {
    put("timing_gates", text);
    scenery_free(&scenery);
    return gates_load(&gates, &scenery, terrain.get(), "tracks/t", 0);
  }
};

// Checkpoint i at (100 i, 0, 0), radius 5, facing +x.
std::string checkpoints(int count) {
  // Each line gives radius 5, a centre at height 7 and direction +x; the centre's height is never
  // used by the pass test.
  std::string s = "checkpoints:\n";
  for (int i = 0; i < count; i++)
    s += "5 [ " + std::to_string(100 * i) + " 7 0 ] [ 1 0 0 ]\n";
  return s;
}

TEST_F(GatesTest, CheckpointsFirstGivesTimingWithoutStartingGates) {
  // With no startinggate section, no gates and no statues are made, yet timing still holds.
  ASSERT_TRUE(read(checkpoints(2) + "firstlap: 0 1\nnormallap: 1 0\n"));
  EXPECT_TRUE(gates.starting_gates.empty());
  EXPECT_TRUE(scenery.statues.empty());
  ASSERT_EQ(gates.checkpoints.size(), 2u);
  EXPECT_FLOAT_EQ(gates.checkpoints[1].centre[0], 100);
  EXPECT_FLOAT_EQ(gates.checkpoints[1].radius, 5);
  EXPECT_EQ(gates.first_lap, (std::vector<int>{0, 1}));
  EXPECT_EQ(gates.normal_lap, (std::vector<int>{1, 0}));
  EXPECT_TRUE(gates_have_timing(&gates));
}

TEST_F(GatesTest, StartingGateTakesTheStockGateAndANormalisedAngle) {
  ASSERT_TRUE(read("startinggate:\n[ 0 0 0 ] 7\n[ 20 1 30 ] -1 @my.jm null\n" + checkpoints(1) +
                   "firstlap: 0\nnormallap: 0\n"));
  ASSERT_EQ(gates.starting_gates.size(), 2u);
  const StartingGate &g = gates.starting_gates[0];
  // 7 radians is above 2π, so one full turn is taken off.
  EXPECT_FLOAT_EQ(g.angle, float(7 - kTwoPi));
  EXPECT_EQ(g.model_name, "@startgate.jm");
  EXPECT_EQ(g.texture_name, "@startgate.ppm");
  EXPECT_EQ(g.shape_name, "@startgate.shp");
  ASSERT_EQ(g.statue, 0);
  const Statue &s = scenery.statues[0];
  EXPECT_TRUE(s.starting_gate);
  EXPECT_FLOAT_EQ(s.angle, g.angle);
  // The gate is at the origin, so the statue's offset is its whole position: 3 feet back along
  // minus (sin, cos) of the angle.
  EXPECT_NEAR(s.x, -3 * std::sin(g.angle), 1e-5);
  EXPECT_NEAR(s.z, -3 * std::cos(g.angle), 1e-5);
  // Missing names take the defaults, "null" means none.
  const StartingGate &h = gates.starting_gates[1];
  EXPECT_EQ(h.model_name, "@my.jm");
  EXPECT_EQ(h.texture_name, "");
  EXPECT_EQ(h.shape_name, "@startgate.shp");
  // The statue's y_offset takes the gate's y of 1.
  EXPECT_FLOAT_EQ(scenery.statues[1].y_offset, 1);
}

TEST_F(GatesTest, OnlyTheFirst160StartingGatesAreUsed) {
  std::string text = "startinggate:\n";
  for (int i = 0; i < 161; i++)
    text += "[ " + std::to_string(i) + " 0 5 ] 0\n";
  // This non-finite gate is the 162nd; it raises no finiteness error because gates past 160 are
  // skipped before being checked.
  text += "[ nan 0 0 ] 0\n"; // past the limit anyway
  ASSERT_TRUE(read(text + checkpoints(1) + "firstlap: 0\nnormallap: 0\n"));
  ASSERT_EQ(gates.starting_gates.size(), 160u);
  EXPECT_FLOAT_EQ(gates.starting_gates[159].position[0], 159);
  EXPECT_EQ(scenery.statues.size(), 160u);
  EXPECT_TRUE(console_has("more than 160 starting gates"));
  EXPECT_EQ(gates.checkpoints.size(), 1u); // the timing after them still counts
}

TEST_F(GatesTest, StartingGatesEndAtABlankLineAndStayWithoutTiming) {
  // The non-finite second gate keeps only the first gate, the gate after the blank line is not
  // added, no checkpoints load, and the read fails.
  EXPECT_FALSE(read("startinggate:\n[ 1 0 5 ] 0\n[ nan 0 5 ] 0\n\n[ 2 0 5 ] 0\n" + checkpoints(1) +
                    "firstlap: 0\nnormallap: 0\n"));
  ASSERT_EQ(gates.starting_gates.size(), 1u);
  EXPECT_TRUE(console_has("starting gate 2 has a number that is not finite"));
  EXPECT_TRUE(gates.checkpoints.empty());
}

TEST_F(GatesTest, LapEntriesAreNormalised) {
  // With two checkpoints: 100002 and 250001 become 100001, -5 becomes 0 and 7 becomes the last
  // index 1. Entries of 100000 and up are flagged, so only 0, 0 and 1 are counted, giving 3.
  ASSERT_TRUE(read(checkpoints(2) + "firstlap: 0 100002 -5 7 250001\nnormallap: 1\n"));
  EXPECT_EQ(gates.first_lap, (std::vector<int>{0, 100001, 0, 1, 100001}));
  EXPECT_EQ(gates.first_lap_counted, 3);
  EXPECT_EQ(gates.normal_lap_counted, 1);
}

// Every case must fail and leave no partial timing: the checkpoints and both lists are empty, and
// sequence lookups return -1.
TEST_F(GatesTest, TimingNeedsCheckpointsAndACountedEntryInBothLists) {
  struct Case {
    std::string text;
    const char *why;
  } cases[] = {
      {checkpoints(2) + "firstlap: 0 1\nnormallap:\n", "empty normal lap"},
      {checkpoints(2) + "firstlap: 0 1\n", "no normal lap"},
      {checkpoints(2) + "firstlap: 100000 100001\nnormallap: 0\n", "first lap only flagged"},
      {checkpoints(2) + "normallap: 0 1\n", "no first lap"},
      {"checkpoints:\nfirstlap: 0\nnormallap: 0\n", "no checkpoints"},
      {checkpoints(1) + "5 [ 1 2 nan ] [ 1 0 0 ]\nfirstlap: 0\nnormallap: 0\n", "checkpoint not finite"},
      {"firstlap: 0\nnormallap: 0\n", "no checkpoints section"},
      {"", "empty file"},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(read(c.text)) << c.why;
    EXPECT_FALSE(gates_have_timing(&gates)) << c.why;
    EXPECT_TRUE(gates.checkpoints.empty()) << c.why;
    EXPECT_TRUE(gates.first_lap.empty() && gates.normal_lap.empty()) << c.why;
    EXPECT_EQ(gate_sequence_entry(&gates, 0), -1) << c.why;
  }
}

TEST_F(GatesTest, OverlongListsKeepTheirFirst256AndTheRestStillReads) {
  std::string text = checkpoints(300);
  text += "firstlap:";
  for (int i = 0; i < 300; i++)
    text += " " + std::to_string(i);
  ASSERT_TRUE(read(text + "\nnormallap: 3\n"));
  // Only the first 256 checkpoints and 256 first-lap entries are kept, and the normallap line
  // after the long list is still read.
  EXPECT_EQ(gates.checkpoints.size(), 256u);
  ASSERT_EQ(gates.first_lap.size(), 256u);
  EXPECT_EQ(gates.first_lap[255], 255);
  EXPECT_EQ(gates.normal_lap, (std::vector<int>{3}));
  EXPECT_TRUE(console_has("more than 256 checkpoints"));
  EXPECT_TRUE(console_has("firstlap has more than 256 entries"));
}

TEST_F(GatesTest, SequencePositionsLapEndsAndCounts) {
  ASSERT_TRUE(read(checkpoints(4) + "firstlap: 0 1 2\nnormallap: 3 100001 2\n"));
  // Positions 0 to 2 are the first lap; from 3 the normal lap 3, 100001, 2 repeats, and the
  // flagged 100001 maps to checkpoint 1.
  const int checkpoint_at[] = {0, 1, 2, 3, 1, 2, 3, 1, 2};
  for (int p = 0; p < 9; p++)
    EXPECT_EQ(gate_sequence_checkpoint(&gates, p), checkpoint_at[p]) << p;
  EXPECT_EQ(gate_sequence_entry(&gates, 4), 100001);
  EXPECT_EQ(gate_sequence_entry(&gates, -1), -1);
  std::vector<int> ends;
  for (int p = 0; p < 12; p++)
    if (gate_ends_lap(&gates, p)) ends.push_back(p);
  // Each lap ends at its list's last position: 2 for the first lap, then every 3 positions.
  EXPECT_EQ(ends, (std::vector<int>{2, 5, 8, 11}));
  const int laps[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3};
  for (int g = 0; g < 10; g++)
    EXPECT_EQ(gate_laps_completed(&gates, g), laps[g]) << g;
  // Counted positions below p: the flagged entry at positions 4, 7, 10 ...
  // is not counted.
  const int counted[] = {0, 1, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8};
  for (int p = 0; p < 12; p++)
    EXPECT_EQ(gate_counted_before(&gates, p), counted[p]) << p;
  // Positions below 3004 hold the first lap's 3 counted entries, 1000 normal laps of 2 counted
  // each (positions 3 to 3002), and position 3003, the counted entry 3.
  EXPECT_EQ(gate_counted_before(&gates, 3 + 3 * 1000 + 1), 3 + 2 * 1000 + 1);
}

class GatePassTest : public GatesTest {
protected:
  GateProgress rider;
  // Pre-incremented by every helper call, so the first pass is recorded at step 101.
  int32_t step = 100;

  void SetUp() override {
    GatesTest::SetUp();
    // Three checkpoints at x = 0, 100, 200 facing +x; one lap of 0 1 2.
    ASSERT_TRUE(read(checkpoints(3) + "firstlap: 0 1 2\nnormallap: 0 1 2\n"));
  }
  // Just past checkpoint n's plane.
  GatePass at(int n) { return gates_check_pass(&gates, &rider, 100.0f * n + 1, 2, ++step, false); }
  // z = 2 keeps the rider inside the 5-foot radius; x is 1 foot before or after the plane at 100
  // n.
  GatePass behind(int n) { return gates_check_pass(&gates, &rider, 100.0f * n - 1, 2, ++step, false); }
};

TEST_F(GatePassTest, NextGateCountsAndBehindThePlaneDoesNot) {
  EXPECT_FALSE(behind(0).passed);
  EXPECT_EQ(rider.gates_passed, 0);
  GatePass p = at(0);
  EXPECT_TRUE(p.passed);
  EXPECT_EQ(p.position, 0);
  EXPECT_TRUE(p.counted);
  EXPECT_FALSE(p.lap_end);
  EXPECT_EQ(rider.gates_passed, 1);
  EXPECT_EQ(rider.pass_steps, (std::vector<int32_t>{step}));
  // Standing on in the gate just passed changes nothing.
  EXPECT_FALSE(at(0).passed);
  EXPECT_EQ(rider.gates_passed, 1);
  // Height is ignored; the radius is horizontal.
  EXPECT_TRUE(gates_check_pass(&gates, &rider, 100 + 4, 3, ++step, false).passed);
  EXPECT_FALSE(gates_check_pass(&gates, &rider, 200 + 4, 4, ++step, false).passed); // 5.66 ft away
}

TEST_F(GatePassTest, TwoAheadSkipsOneAndTheNextCountsNormally) {
  ASSERT_TRUE(at(0).passed);
  GatePass p = at(2);
  ASSERT_TRUE(p.passed);
  EXPECT_EQ(p.position, 2);
  EXPECT_TRUE(p.lap_end);
  // The skipped position 1 is stored as -1 between the two real steps.
  EXPECT_EQ(rider.pass_steps, (std::vector<int32_t>{101, -1, 102}));
  EXPECT_EQ(gate_laps_completed(&gates, rider.gates_passed), 1);
  p = at(0);
  ASSERT_TRUE(p.passed);
  EXPECT_EQ(p.position, 3);
  EXPECT_EQ(rider.gates_passed, 4);
}

TEST_F(GatePassTest, ATakenGateBehindDoesNotPullBackAndAnUnpassedLapEndHoldsTheRest) {
  ASSERT_TRUE(at(0).passed);
  ASSERT_TRUE(at(1).passed);
  // Standing in checkpoint 0 again: position 0 behind was taken, so it does
  // not count again; position 3 (checkpoint 0 of lap two) is within reach of
  // k = 1, but the lap-ending position 2 before it has not been passed.
  EXPECT_FALSE(at(0).passed);
  // The count stays at the two positions already passed.
  EXPECT_EQ(rider.gates_passed, 2);
}

TEST_F(GatePassTest, AMissedGateBehindCanStillBeTaken) {
  ASSERT_TRUE(at(0).passed); // position 0
  ASSERT_TRUE(at(2).passed); // position 2, position 1 missed
  ASSERT_TRUE(at(0).passed); // position 3
  ASSERT_EQ(rider.gates_passed, 4);
  // Position 1 (three behind) was missed: riding back through it takes it.
  GatePass p = at(1);
  ASSERT_TRUE(p.passed);
  EXPECT_EQ(p.position, 1);
  // Taking the missed gate sets progress back to position 2, while pass_steps keeps all four
  // entries with the new step at index 1.
  EXPECT_EQ(rider.gates_passed, 2);
  EXPECT_EQ(rider.pass_steps[1], step);
  EXPECT_EQ(rider.pass_steps.size(), 4u); // later passes are kept
}

TEST_F(GatePassTest, FinishedRidersAndTracksWithoutTimingPassNothing) {
  // A rider marked finished passes nothing, even just past checkpoint 0.
  EXPECT_FALSE(gates_check_pass(&gates, &rider, 1, 0, 5, true).passed);
  EXPECT_EQ(rider.gates_passed, 0);
  TimingGates none;
  EXPECT_FALSE(gates_check_pass(&none, &rider, 1, 0, 5, false).passed);
}

TEST_F(GatePassTest, ProgressFromOutsideIsBounded) {
  // Both kMaxGatePositions and -1 are outside the valid range, so nothing is recorded.
  EXPECT_FALSE(gate_progress_record(&rider, kMaxGatePositions, 1));
  EXPECT_FALSE(gate_progress_record(&rider, -1, 1));
  EXPECT_TRUE(rider.pass_steps.empty());
  ASSERT_TRUE(gate_progress_record(&rider, 4, 77));
  // Recording at position 4 fills the four earlier slots with -1 and sets gates_passed to one past
  // it.
  EXPECT_EQ(rider.pass_steps, (std::vector<int32_t>{-1, -1, -1, -1, 77}));
  EXPECT_EQ(rider.gates_passed, 5);
  gate_progress_set(&rider, 2);
  EXPECT_EQ(rider.gates_passed, 2);
  EXPECT_EQ(rider.pass_steps.size(), 2u);
  // INT32_MAX is clamped to kMaxGatePositions.
  gate_progress_set(&rider, INT32_MAX);
  EXPECT_EQ(rider.gates_passed, kMaxGatePositions);
}

TEST_F(GatesTest, SaveWritesWhatLoadsBack) {
  // The second checkpoint's direction sits on the next line, so the fields are read across line
  // breaks.
  ASSERT_TRUE(read("startinggate:\n[ 1 0 2 ] 0.5\n[ 3 0 4 ] 0 @a.jm null @b.shp\n"
                   "checkpoints:\n5 [ 0 7 0 ] [ 1 0 0 ] 6 [ 100 0 0 ]\n[ 0 0 1 ]\n"
                   "firstlap: 0 1\nnormallap: 100001 0\n"));
  ASSERT_TRUE(gates_save(&gates));
  // Numbers are written with six decimals. Gates on the default names write only position and
  // angle, and the null texture is written back as "null". Lap entries each carry a trailing
  // space, and flagged entries are kept as written.
  EXPECT_EQ(gates_format(&gates), "startinggate:\n"
                                  "[1.000000 0.000000 2.000000] 0.500000\n"
                                  "[3.000000 0.000000 4.000000] 0.000000 @a.jm null @b.shp\n"
                                  "checkpoints:\n"
                                  "5.000000 [0.000000 7.000000 0.000000] [1.000000 0.000000 0.000000]\n"
                                  "6.000000 [100.000000 0.000000 0.000000] [0.000000 0.000000 1.000000]\n"
                                  "firstlap:\n0 1 \n"
                                  "normallap:\n100001 0 \n");
  // The home copy is found first.
  TimingGates again;
  Scenery again_scenery;
  ASSERT_TRUE(gates_load(&again, &again_scenery, terrain.get(), "tracks/t", 0));
  EXPECT_EQ(gates_format(&again), gates_format(&gates));
  EXPECT_EQ(again.starting_gates[1].texture_name, "");

  // Without timing only the starting gates are written.
  scenery_free(&scenery);
  // A file with starting gates but no timing parses to false, and formatting then writes only the
  // startinggate section.
  ASSERT_FALSE(gates_parse(&gates, &scenery, terrain.get(), "startinggate:\n[ 1 0 2 ] 0.5\n", 0));
  EXPECT_EQ(gates_format(&gates), "startinggate:\n[1.000000 0.000000 2.000000] 0.500000\n");
}

} // namespace
