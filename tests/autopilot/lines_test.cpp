// The line table: sections, scores, offering with its rejections and
// evictions, robot statistics, the chain search and plans, pruning.
#include <gtest/gtest.h>

#include <cmath>

#include "autopilot/lines.h"
#include "autopilot/lines_fixture.h"

using namespace lines_fixture;

namespace {

// A line from a shared start (so no start counts as unique) to its own end.
std::vector<LinePoint> fan(int i) {
  return {LinePoint{0, 0, 0, 30, 0}, LinePoint{10, 0, float(i), 30, 0}};
}

LineTable full_row(int time2) {
  LineTable t = table(1);
  for (int i = 0; i < kLineSlots; i++)
    put(t, 0, i, fan(i), time2, time2);
  return t;
}

} // namespace

TEST(LineSections, BoundariesCountAndLaterLapsWrap) {
  // First lap: boundary, timing-only gate, boundary (O = 2). Normal lap:
  // boundary, boundary, timing-only, boundary (L = 3).
  const TimingGates g = gates({0, kLapEntryFlag + 1, 2}, {3, 4, kLapEntryFlag + 5, 0});
  LineTable t;
  line_table_build(&t, &g);
  ASSERT_EQ(t.first_lap_sections, 2);
  ASSERT_EQ(t.lap_sections, 3);
  ASSERT_EQ(t.rows.size(), 5u);
  const int section_of[] = {0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8};
  for (int p = 0; p < 12; p++)
    EXPECT_EQ(line_section_of_gate(&g, p), section_of[p]) << "position " << p;
  const int row_of[] = {0, 1, 2, 3, 4, 2, 3, 4, 2};
  for (int s = 0; s < 9; s++)
    EXPECT_EQ(line_row_of_section(&t, s), row_of[s]) << "section " << s;
  EXPECT_EQ(line_row_of_section(&t, -1), -1);

  // No table without timing, or with a normal lap of timing-only gates.
  for (const TimingGates &bad : {TimingGates{}, gates({0}, {kLapEntryFlag + 1})}) {
    line_table_build(&t, &bad);
    EXPECT_FALSE(line_table_present(&t));
    EXPECT_EQ(line_row_of_section(&t, 0), -1);
  }
}

TEST(LineScore, AveragesWithCrashesOrTheRecordedTime) {
  struct Case {
    int runs, failures;
    long long sum2;
    int time2, score;
  } cases[] = {
      {0, 0, 0, 100, 125},                       // recorded time and a quarter
      {0, 2, 0, 100, 125 + kLineFailurePenalty}, // crashed before any run
      {4, 0, 400, 100, 100},                     // robot average
      {3, 1, 300, 100, 100 + kLineFailurePenalty / 4},
      {0, 0, 0, kLineNoTime, 1250000}, // an empty slot
  };
  for (const Case &c : cases) {
    LineSlot s;
    s.runs = c.runs;
    s.failures = c.failures;
    s.sum2 = c.sum2;
    s.time2 = c.time2;
    EXPECT_EQ(line_score(s), c.score) << c.runs << " runs, " << c.failures << " failures";
  }
}

TEST(LineOffer, EmptySlotsAcceptThenDuplicatesAndSlowerLinesAreRejected) {
  LineTable t = table(1);
  int slot = -2;
  EXPECT_EQ(line_offer(&t, 0, lane(5, 0, 0), 100, 210, &slot), LineOfferResult::kAccepted);
  EXPECT_EQ(slot, 0);
  const LineSlot &s = t.rows[0].slot[0];
  EXPECT_EQ(s.points.size(), 5u);
  EXPECT_EQ(s.time1, 100);
  EXPECT_EQ(s.time2, 210);
  EXPECT_EQ(s.runs, 0);
  EXPECT_EQ(s.best1, kLineNoTime);
  EXPECT_GT(s.id, 0);

  // The same path within 1/16 ft/s and 1/16 ft is a duplicate; further off it is new.
  std::vector<LinePoint> near = lane(5, 0, 0);
  near[2].speed += 0.06f;
  near[3].x += 0.06f;
  EXPECT_EQ(line_offer(&t, 0, near, 50, 60), LineOfferResult::kDuplicate);
  near[3].x += 0.1f;
  EXPECT_EQ(line_offer(&t, 0, near, 100, 210, &slot), LineOfferResult::kAccepted);
  EXPECT_EQ(slot, 1);
  EXPECT_NE(t.rows[0].slot[1].id, s.id);
  EXPECT_EQ(line_offer(&t, 5, near, 100, 210, &slot), LineOfferResult::kTooSlow) << "row outside the table";
  EXPECT_EQ(slot, -1);
}

TEST(LineOffer, AFullRowGivesUpItsWorstLineOnlyForABetterOne) {
  // A line of two-section time 100 wants a score of 125: it replaces a line
  // scoring 125 but not one scoring 124.
  for (int used_time2 : {100, 99}) {
    LineTable t = full_row(used_time2);
    const LineOfferResult r = line_offer(&t, 0, lane(3, 0, 50), 80, 100);
    EXPECT_EQ(r, used_time2 == 100 ? LineOfferResult::kReplaced : LineOfferResult::kTooSlow) << used_time2;
  }
  // The slowest line goes, its slot gets the new line with fresh statistics.
  LineTable t = full_row(100);
  LineSlot &slow = t.rows[0].slot[7];
  slow.time2 = 200;
  slow.failures = 3;
  const int old_id = slow.id;
  int slot = -1;
  EXPECT_EQ(line_offer(&t, 0, lane(3, 0, 50), 80, 100, &slot), LineOfferResult::kReplaced);
  EXPECT_EQ(slot, 7);
  EXPECT_EQ(slow.time2, 100);
  EXPECT_EQ(slow.failures, 0);
  EXPECT_NE(slow.id, old_id);
}

TEST(LineEviction, ProvenLinesAndUniqueStartsAreKeptLonger) {
  // Fewer than 23 proven lines (failures < runs): only unproven ones may go,
  // even when a proven one scores worse.
  LineTable t = full_row(100);                   // scores 125, shared starts
  put(t, 0, 3, fan(3), 100, 100, 5, 0, 5 * 400); // proven, score 400
  put(t, 0, 9, fan(9), 100, 120);                // unproven, score 150
  EXPECT_EQ(line_eviction_choice(t.rows[0]), 9);
  // With 23 proven lines every line is a candidate.
  for (int i = 10; i < 33; i++)
    put(t, 0, i, fan(i), 100, 100, 5, 0, 5 * 100);
  EXPECT_EQ(line_eviction_choice(t.rows[0]), 3);
  // A start 2 ft or more from every other start scores three quarters:
  // 400 becomes 300, below 360 of another proven line.
  put(t, 0, 3, {LinePoint{0, 0, 5, 30, 0}, LinePoint{10, 0, 5, 30, 0}}, 100, 100, 5, 0, 5 * 400);
  put(t, 0, 20, fan(20), 100, 100, 5, 0, 5 * 360);
  EXPECT_EQ(line_eviction_choice(t.rows[0]), 20);
  // Equal scores: the lowest slot.
  LineTable even = full_row(100);
  EXPECT_EQ(line_eviction_choice(even.rows[0]), 0);
}

TEST(LineStatistics, RunsKeepBestsAndSums) {
  LineSlot s;
  line_add_run(&s, 100, 210);
  line_add_run(&s, 90, 220);
  EXPECT_EQ(s.runs, 2);
  EXPECT_EQ(s.best1, 90);
  EXPECT_EQ(s.best2, 210);
  EXPECT_EQ(s.sum1, 190);
  EXPECT_EQ(s.sum2, 430);
  EXPECT_EQ(line_score(s), 215);
}

TEST(LineCost, ModesTable) {
  struct Case {
    int runs, failures;
    long long sum1;
    int mode, cost;
  } cases[] = {
      {4, 0, 400, 0, kLineUnusableCost}, // novice and amateur want 5 runs
      {4, 0, 400, 1, kLineUnusableCost},
      {4, 0, 400, 2, 100}, // expert rides a line after one run
      {0, 3, 0, 2, kLineUnusableCost},
      {5, 0, 500, 0, 100},
      {5, 5, 500, 0, 100 + 320}, // half the tries crashed
      {5, 5, 500, 1, 100 + 365}, // 8/7 of that share
      {5, 5, 500, 2, 100 + 640}, // four times, at most the whole penalty
      {0, 0, 0, 3, 0},           // exploration: untried is free
      {5, 0, 500, 3, 7000},      // bit length of 5 is 3
      {1, 5, 100, 3, 100000},    // mostly crashes
  };
  for (const Case &c : cases) {
    LineSlot s;
    s.runs = c.runs;
    s.failures = c.failures;
    s.sum1 = c.sum1;
    EXPECT_EQ(line_cost(s, c.mode), c.cost) << c.runs << "/" << c.failures << " mode " << c.mode;
  }
}

TEST(LineChain, TransitionsFollowTheTurningCircleAndSpeed) {
  // The end of a quarter circle of radius 50 round (0, 0).
  LineSlot arc;
  for (int i = 0; i <= 6; i++) {
    const double a = i * 0.25;
    arc.points.push_back(LinePoint{float(50 * std::cos(a)), 0, float(50 * std::sin(a)), 30, 0});
  }
  double cx, cz;
  const size_t n = arc.points.size();
  line_circle_centre(arc.points[n - 3], arc.points[n - 2], arc.points[n - 1], &cx, &cz);
  EXPECT_NEAR(cx, 0.0, 1e-3);
  EXPECT_NEAR(cz, 0.0, 1e-3);
  auto next = [](float r0, float r1, float speed) {
    LineSlot s;
    s.points = {LinePoint{0, 0, -r0, speed, 0}, LinePoint{0, 0, -r1, speed, 0}};
    return s;
  };
  struct Case {
    float r0, r1, speed;
    bool allowed;
  } cases[] = {
      {50, 50, 30, true},     {52.4f, 52, 30, true}, {53, 53, 30, false}, // within 2.5 ft of the circle
      {50, 52.5f, 30, false},                                             // heads off it
      {50, 50, 15, true},     {50, 50, 14, false},                        // at most 15 ft/s slower
  };
  for (const Case &c : cases)
    EXPECT_EQ(line_transition_allowed(arc, next(c.r0, c.r1, c.speed)), c.allowed)
        << c.r0 << " " << c.r1 << " " << c.speed;
  LineSlot two;
  two.points = {arc.points[0], arc.points[1]};
  EXPECT_FALSE(line_transition_allowed(two, next(50, 50, 30))) << "three points needed to leave";
}

TEST(LineChain, CheapestChainsAndPlansStayInTheirLanes) {
  // Three normal-lap rows, two lanes 20 ft apart: lanes cannot be swapped.
  // Lane B (slot 1) is faster; lane C (slot 2) has too few runs for a plan.
  LineTable t = table(3);
  for (int row = 0; row < 3; row++) {
    put(t, row, 0, lane(4, 100.0f * row, 0), 100, 200, 5, 0, 5 * 200, 5 * 100);
    put(t, row, 1, lane(4, 100.0f * row, 20), 60, 120, 5, 0, 5 * 120, 5 * 60);
  }
  int64_t costs[kLineSlots];
  line_chain_costs(&t, 0, 3, 0, costs);
  EXPECT_EQ(costs[0], 300);
  EXPECT_EQ(costs[1], 180);
  EXPECT_EQ(costs[2], kChainNoPath);
  line_chain_costs(&t, 2, 1, 0, costs); // one section: the line's own cost
  EXPECT_EQ(costs[1], 60);

  LinePlans plans;
  lines_analyze(&t, &plans, 0);
  for (int s = 0; s < 3; s++)
    EXPECT_EQ(line_plan(&plans, &t, 0, s), t.rows[size_t(s)].slot[1].id) << "section " << s;
  EXPECT_EQ(line_plan(&plans, &t, 0, 4), t.rows[1].slot[1].id) << "later laps wrap";

  // Expert rides lines after one run, but a plan names only lines with 5.
  LineTable few = table(2);
  for (int row = 0; row < 2; row++)
    put(few, row, 0, lane(4, 0, 0), 100, 200, 2, 0, 400, 200);
  lines_analyze(&few, &plans, 0);
  EXPECT_EQ(line_plan(&plans, &few, 2, 0), 0);
}

TEST(LinePrune, FullFirstLapRowsLoseTheirCrossingLines) {
  const TimingGates g = gates({0, 1}, {2});
  LineTable t;
  line_table_build(&t, &g);
  // 43 parallel lanes and one diagonal across all of them.
  for (int i = 0; i < 43; i++)
    put(t, 0, i, lane(4, 0, float(3 * i)), 100, 200);
  put(t, 0, 43, {LinePoint{-5, 0, -5, 30, 0}, LinePoint{30, 0, 200, 30, 0}}, 100, 200);
  for (int i = 0; i < 44; i++)
    put(t, 1, i, lane(4, 0, float(3 * i)), 100, 200); // lanes without a crossing stay
  put(t, 1, 44, lane(4, 0, 500), 100, 200);
  lines_prune_first_lap(&t);
  // Each round clears the most crossed line and the eviction choice (here the
  // slot just emptied) and counts two lines gone.
  EXPECT_TRUE(t.rows[0].slot[43].points.empty()) << "the crossing line goes";
  EXPECT_EQ(line_row_used(&t, 0), 43);
  EXPECT_EQ(line_row_used(&t, 1), 44) << "no crossing: only the eviction choice goes";
  EXPECT_TRUE(t.rows[1].slot[0].points.empty());
}
