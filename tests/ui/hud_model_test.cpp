// The HUD's numbers from a small race: three gates a lap (the first lap
// four), riders whose gate passes are set by hand.
#include "ui/hud_model.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int F = kRaceFramesPerSecond;

class HudModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    s_ = std::make_unique<RaceSession>();
    s_->gates.checkpoints.resize(3);
    s_->gates.first_lap = {0, 1, 2, 0}; // the start lap ends at the fourth gate
    s_->gates.normal_lap = {1, 2, 0};
    s_->start_frame = 10 * F;
    s_->total_laps = 3;
  }
  void TearDown() override {
    for (RaceSlot &slot : s_->slots)
      slot.bike = nullptr;
  }
  // A rider in a slot with its pass frames (seconds) and its place in the
  // standings (added in call order).
  Bike *rider(int slot, const char *number, std::vector<double> passes) {
    bikes_.push_back(std::make_unique<Bike>());
    Bike *b = bikes_.back().get();
    for (double t : passes)
      b->pass_steps.push_back(t < 0 ? -1 : int(t * F));
    b->gates_passed = int(passes.size());
    s_->slots[slot].bike = b;
    s_->slots[slot].rider.number = number;
    s_->standings[s_->standings_count++].slot = slot;
    return b;
  }

  std::unique_ptr<RaceSession> s_;
  std::vector<std::unique_ptr<Bike>> bikes_;
};

TEST(HudInstruments, NeedleGearAndLean) {
  const struct { double rpm, degrees; } needle[] = {{0, -135}, {8000, 0}, {16000, 135}, {4000, -67.5}};
  for (const auto &c : needle)
    EXPECT_NEAR(hud_needle_degrees(c.rpm), c.degrees, 1e-9) << c.rpm;

  const struct {
    int gear, column, row;
  } cells[] = {{0, 0, 0}, {2, 2, 0}, {3, 0, 1}, {5, 2, 1}, {8, 2, 2}, {9, 0, 0}};
  for (const auto &c : cells) {
    int column = -1, row = -1;
    hud_gear_cell(c.gear, &column, &row);
    EXPECT_EQ(column, c.column) << c.gear;
    EXPECT_EQ(row, c.row) << c.gear;
  }

  const struct {
    double angle;
    int steps;
    bool red;
  } lean[] = {{0, 2, false},
              {kLeanWarnAngle, 8, false},
              {std::nextafter(kLeanWarnAngle, 1.0), 8, true},
              {-1.0, 11, true},
              {-0.1, 2, false}};
  for (const auto &c : lean) {
    EXPECT_EQ(hud_lean_steps(c.angle), c.steps) << c.angle;
    EXPECT_EQ(hud_lean_red(c.angle), c.red) << c.angle;
  }
}

TEST(HudInstruments, TimesAndTickerOrder) {
  EXPECT_EQ(hud_time_tenths(0), "0:00.0");
  EXPECT_EQ(hud_time_tenths(61 * F + F / 2), "1:01.5");
  EXPECT_EQ(hud_time_thousandths(75 * F + 16), "1:15.125");
  const struct {
    double t;
    int count, first;
  } ticker[] = {{0, 5, 0}, {1.99, 5, 0}, {2, 5, 1}, {10, 5, 5}, {12, 5, 0}, {7, 0, 0}};
  for (const auto &c : ticker)
    EXPECT_EQ(hud_ticker_first(c.t, c.count), c.first) << c.t;
}

TEST_F(HudModelTest, PitBoardLinesAndGaps) {
  // Leader 7 has done two laps (start lap 40 s from the gate drop, then 30 s);
  // 12 is 1.5 s behind at the last gate both passed; 30 is on its own.
  rider(7, "7", {20, 30, 40, 50, 60, 70, 80});
  rider(12, "12", {21, 31.5, 41, 51.5, 62, 71.5});
  const PitBoardText lead = hud_pit_board_text(s_.get(), 7);
  EXPECT_EQ(lead.number, "7");
  EXPECT_EQ(lead.place, "L3 P1");
  EXPECT_EQ(lead.gap, "-1.5 "); // to second place, at gate 6 both passed
  EXPECT_EQ(lead.last, "Last - 0:30.0 ");
  EXPECT_EQ(lead.best, "Best - 0:30.0");
  const PitBoardText second = hud_pit_board_text(s_.get(), 12);
  EXPECT_EQ(second.place, "L2 P2");
  EXPECT_EQ(second.gap, "+1.5 ");
  EXPECT_EQ(second.last, "Last - 0:41.5 "); // the start lap, from the gate drop
  EXPECT_EQ(second.best, "");               // no lap from 2 on yet

  // A missing pass time gives a gap of 0; so does racing alone.
  rider(30, "30", {22, -1});
  EXPECT_EQ(hud_board_gap(s_.get(), 30), 0.0);
  s_->time_trial = true;
  s_->last_lap_time = 33 * F;
  EXPECT_EQ(hud_pit_board_text(s_.get(), 12).place, "P2");
  EXPECT_EQ(hud_pit_board_text(s_.get(), 12).last, "Last - 0:33.0 ");
}

TEST_F(HudModelTest, OneRiderShowsAPlusZeroGap) {
  rider(0, "999", {12, 20});
  EXPECT_EQ(hud_pit_board_text(s_.get(), 0).gap, "+0.0 ");
  EXPECT_EQ(hud_close_riders(s_.get(), 0), "");
}

TEST_F(HudModelTest, CloseRidersStripNamesRidersJustAhead) {
  rider(1, "1", {10, 20, 30, 40, 50});        // far ahead: 6 s at gate 4
  rider(2, "22", {15, 25, 35, 45, 55.5});     // 0.5 s ahead
  rider(3, "333456", {16, 26, 36, 46, 55.8}); // 0.2 s ahead; five characters shown
  rider(4, "4", {16, 26, 36, 46});            // the viewed rider's own gate: not yet passed lap 1 end
  Bike *viewed = rider(5, "5", {16, 26, 36, 46, 56});
  (void)viewed;
  EXPECT_EQ(hud_close_riders(s_.get(), 5), " 22 (0.5)  33345 (0.2) ");
  // Riders who have not completed the start lap are never listed.
  s_->gates.first_lap = {0, 1, 2, 0, 1, 2}; // the start lap now ends beyond everyone
  EXPECT_EQ(hud_close_riders(s_.get(), 5), "");
}

TEST_F(HudModelTest, ResultRowsListFinishersUntilFinal) {
  Bike *a = rider(3, "3", {20, 30, 40, 50, 60, 70, 80, 90, 100, 110});
  Bike *b = rider(8, "8", {21, 31, 41, 51, 61, 71, 81, 91, 101, 112.25});
  rider(9, "99", {22, 32});
  EXPECT_FALSE(hud_results_shown(s_.get()));
  a->finished = b->finished = true;
  EXPECT_TRUE(hud_results_shown(s_.get()));
  std::vector<ResultRow> rows = hud_result_rows(s_.get(), false);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].position, "1");
  EXPECT_EQ(rows[0].number, "  3");
  EXPECT_EQ(rows[0].lap, "L3");
  EXPECT_EQ(rows[0].gap, "  0.000");
  EXPECT_EQ(rows[0].best, "0:30.000");
  EXPECT_EQ(rows[0].best_lap, "(2)");
  EXPECT_EQ(rows[1].gap, "  2.250");
  EXPECT_EQ(rows[1].best, "0:30.000");
  EXPECT_EQ(hud_result_rows(s_.get(), true).size(), 3u);
  EXPECT_EQ(hud_total_race_time(s_.get()), "Total Race Time: 1:40.000");
}

// Once scored, the board is the results module's final list: its order, the
// laps left after a penalty, the winner's time, and a red line for every
// rider penalized for cutting the track.
TEST_F(HudModelTest, FinalBoardReadsTheScoredListWithPenalties) {
  Bike *a = rider(3, "3", {20, 30, 40, 50, 60, 70, 80, 90, 100, 110});
  Bike *b = rider(9, "99", {22, 32, 42, 52, 62, 72, 82, 92, 102, 111}); // second on the road, cut the track
  Bike *c = rider(8, "8", {21, 31, 41, 51, 61, 71, 81, 91, 101, 112.25});
  a->finished = b->finished = c->finished = true;
  // The scoring: 8 pays 1.5 s; 99 loses two laps and pays 2.5 s more.
  struct Entry {
    int slot, gates;
    double last_pass, penalty_s;
    int laps_removed;
  } entries[] = {{3, 10, 110, 0, 0}, {8, 10, 112.25, 1.5, 0}, {9, 4, 52, 2.5, 2}};
  for (const Entry &e : entries) {
    ResultEntry &r = s_->results.final_list[s_->results.final_count++];
    r.slot = e.slot;
    r.gates_passed = e.gates;
    r.time = int(e.last_pass * F) + int(e.penalty_s * F);
    CuttingPenalty &p = s_->results.penalty[e.slot];
    p.steps = int(e.penalty_s * F);
    p.laps_removed = e.laps_removed;
    p.gates_passed = e.gates;
    p.last_frame = int(e.last_pass * F);
  }
  // Live, the board follows the road order and shows no penalties.
  EXPECT_EQ(hud_result_rows(s_.get(), true)[1].number, " 99");
  EXPECT_TRUE(hud_penalty_lines(s_.get()).empty());

  s_->results_written = true;
  EXPECT_TRUE(hud_results_shown(s_.get()));
  const std::vector<ResultRow> rows = hud_result_rows(s_.get(), true);
  const struct {
    const char *position, *number, *lap, *gap, *best, *best_lap;
  } want[] = {
      {"1", "  3", "L3", "  0.000", "0:30.000", "(2)"}, // the leader is not behind the second
      {"2", "  8", "L3", "  3.750", "0:30.000", "(2)"}, // entry times: 113.75 - 110
      {"3", " 99", "L1", "  1.000", "0:29.000", "(3)"}, // at the fourth gate, the last both passed
  };
  ASSERT_EQ(rows.size(), std::size(want));
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].position, want[i].position) << i;
    EXPECT_EQ(rows[i].number, want[i].number) << i;
    EXPECT_EQ(rows[i].lap, want[i].lap) << i;
    EXPECT_EQ(rows[i].gap, want[i].gap) << i;
    EXPECT_EQ(rows[i].best, want[i].best) << i;
    EXPECT_EQ(rows[i].best_lap, want[i].best_lap) << i;
  }
  EXPECT_EQ(hud_total_race_time(s_.get()), "Total Race Time: 1:40.000");
  EXPECT_EQ(hud_penalty_lines(s_.get()),
            (std::vector<std::string>{"  8 penalized 1.50 seconds for cutting track",
                                      " 99 penalized 2 laps 2.50 seconds for cutting track"}));
  s_->results.penalty[9].laps_removed = 1;
  EXPECT_EQ(hud_penalty_lines(s_.get())[1], " 99 penalized 1 lap 2.50 seconds for cutting track");
}

} // namespace
