// Scoring a finished race: lap times and best laps, the field's time for a
// stretch, penalties for cutting the course with laps taken off, the final
// order, the results file and its safe replacement.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "race/race_fixture.h"
#include "race/results.h"

namespace {

using race_fixture::kFirstLap;
using race_fixture::kLap;

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ResultsTest : public race_fixture::RaceTest {};

// Two clean riders take 10 s for every gate; the third misses gate 2 and
// reaches gate 3 after `gap` steps. The field's stretch 1 -> 3 takes 2560.
TEST_F(ResultsTest, CuttingPenaltyIsTheTimeGainedOverTheFieldPlusASecond) {
  struct Case {
    const char *what;
    bool field_clean; // the field rides the stretch cleanly
    int gap;          // the cutter's steps from gate 1 to gate 3
    int penalty;      // expected steps
  } cases[] = {
      {"2 s sooner than the field: 3 s", true, 2560 - 256, 384},
      {"as fast as the field: the second of grace", true, 2560, 128},
      {"slower than field + 1 s: none", true, 2560 + 200, 0},
      {"nobody clean: 60 s is the stretch", false, 4000, 7680 + 128 - 4000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(reset({2, 2, 2}, 0, 2));
    const std::vector<int> clean = steady(5, 2000, 1280);
    std::vector<int> field = clean;
    if (!c.field_clean) field[2] = -1;
    passes(0, field);
    passes(1, field);
    passes(2, {2000, 3280, -1, 3280 + c.gap, 3280 + c.gap + 1280});
    standings_update(&s);
    EXPECT_EQ(results_section_time(&s, 1, 3), c.field_clean ? 2560 : kCleanSectionFallback);
    const CuttingPenalty p = results_penalty(&s, s.slots[2].bike);
    EXPECT_EQ(p.steps, c.penalty);
    EXPECT_EQ(p.laps_removed, 0);
    EXPECT_EQ(p.gates_passed, 5);
    // The field cuts too when nobody is clean: 5248 steps gained, more than
    // its best lap (3840), so a lap comes off and 1408 remain.
    const CuttingPenalty field_penalty = results_penalty(&s, s.slots[0].bike);
    EXPECT_EQ(field_penalty.steps, c.field_clean ? 0 : 7680 + 128 - 2560 - 3840);
    EXPECT_EQ(field_penalty.laps_removed, c.field_clean ? 0 : 1);
  }
}

// A 100 s penalty against a best lap of 45 s costs two laps and leaves 10 s;
// the cutter then ranks behind a slower clean rider, and two riders with the
// same record are ordered by slot.
TEST_F(ResultsTest, LongPenaltyCostsWholeLapsAndSetsTheFinalOrder) {
  ASSERT_TRUE(reset({2, 2, 2, 2}, 0, 4));
  // The field rides the stretch 1 -> 3 in 13672 steps: the cutter's 1000
  // steps earn 13672 + 128 - 1000 = 12800 (100 s).
  std::vector<int> field = {2000, 3000, 9000, 3000 + 13672};
  for (int p = 4; p <= lap_end(4); p++)
    field.push_back(field.back() + 2000);
  passes(0, field);
  passes(1, field);
  passes(3, field);
  // Laps 2, 3, 4 of the cutter: 7000, 5760 (45 s, the best), 6000 steps.
  passes(2, {2000, 3000, -1, 4000, 10000, 11000, 13000, 15760, 17000, 19000, 21760});
  standings_update(&s);
  const BestLap best = results_best_lap(&s, s.slots[2].bike);
  EXPECT_EQ(best.lap, 3);
  EXPECT_EQ(best.steps, 5760);
  const CuttingPenalty p = results_penalty(&s, s.slots[2].bike);
  EXPECT_EQ(p.laps_removed, 2);
  EXPECT_EQ(p.steps, 1280);
  EXPECT_EQ(p.gates_passed, lap_end(4) + 1 - 2 * kLap);
  EXPECT_EQ(p.last_frame, 21760);

  results_build_final(&s);
  ASSERT_EQ(s.results.final_count, 4);
  const int order[] = {0, 1, 3, 2};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(s.results.final_list[i].slot, order[i]) << i;
  EXPECT_EQ(s.results.final_list[3].time, 21760 + 1280);
  EXPECT_EQ(s.results.final_list[3].gates_passed, p.gates_passed);
}

TEST_F(ResultsTest, LapTimesAndBestLap) {
  ASSERT_TRUE(reset({2}, 0, 5));
  struct Case {
    const char *what;
    std::vector<int> passes;
    std::vector<int> laps; // lap 1, 2, ... in steps
    int best_lap, best_steps;
  } cases[] = {
      {"one lap: no best lap", {s.start_frame + 100, s.start_frame + 1000}, {1000}, 0, 0},
      {"lap 1 never counts, ties keep the earlier lap",
       {s.start_frame + 100, s.start_frame + 500, 1, 2, s.start_frame + 1500, 3, 4, s.start_frame + 2500},
       {500, 1000, 1000},
       2,
       1000},
      {"a missed lap-end gate gives 0 to both laps it bounds",
       {s.start_frame + 100, s.start_frame + 500, 1, 2, -1, 3, 4, s.start_frame + 2000},
       {500, 0, 0},
       0,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    passes(0, c.passes);
    for (size_t k = 0; k < c.laps.size(); k++)
      EXPECT_EQ(results_lap_time(&s, s.slots[0].bike, int(k) + 1), c.laps[k]) << "lap " << k + 1;
    EXPECT_EQ(results_lap_time(&s, s.slots[0].bike, int(c.laps.size()) + 1), 0);
    const BestLap best = results_best_lap(&s, s.slots[0].bike);
    EXPECT_EQ(best.lap, c.best_lap);
    EXPECT_EQ(best.steps, c.best_steps);
  }
}

TEST(ResultsTime, StepsBecomeWholeMilliseconds) {
  struct Case {
    int steps;
    const char *padded, *plain;
  } cases[] = {
      {0, "  0:00.000", "0:00.000"},
      {1, "  0:00.007", "0:00.007"},     // 7.8125 ms, floored
      {12345, "  1:36.445", "1:36.445"}, // 96.4453125 s
      {128 * 3600, " 60:00.000", "60:00.000"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(results_format_time(c.steps, true), c.padded) << c.steps;
    EXPECT_EQ(results_format_time(c.steps, false), c.plain) << c.steps;
  }
}

// A two-lap race run to its end: the results file holds the header, one line
// per finisher and each finisher's gate times a lap a line.
TEST_F(ResultsTest, FinishedRaceWritesTheResultsFile) {
  ASSERT_TRUE(reset({2, 1}, 0, 2));
  const int t0 = s.start_frame;
  Bike *robot = s.slots[0].bike, *me = s.slots[1].bike;
  passes(0, {t0 + 128, t0 + 1280, t0 + 2560, t0 + 3840, t0 + 5120});
  passes(1, {t0 + 256, t0 + 1408, -1, t0 + 4100, t0 + 5376});
  robot->finished = me->finished = true;
  standings_update(&s);
  ASSERT_TRUE(s.results_written);
  const std::string number = s.slots[0].rider.number, bike = s.slots[0].rider.bike;
  char line[256];
  std::string expected = "Time=0.00|Laps=2|Track=tracks/t|Date=1234567\r\n"
                         " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n";
  std::snprintf(line, sizeof line, "%4s | %12s |    2 |   0:40.000 |    2 |   0:30.000\r\n", number.c_str(),
                bike.c_str());
  expected += line;
  // The local rider missed gate 2 but took longer than the robot (2560
  // steps) plus a second: no penalty, second place.
  std::snprintf(line, sizeof line, "%4s | %12s |    2 |   0:42.000 |    2 |   0:31.000\r\n", "7",
                "crf450(2013)");
  expected += line;
  expected += "\r\n5\r\n   1.000   10.000\r\n  20.000   30.000   40.000\r\n";
  expected += "\r\n5\r\n   2.000   11.000\r\n      -1   32.031   42.000\r\n";
  EXPECT_EQ(results_file_text(&s, 1234567), expected);
  std::string on_disk = read_file(home / "results.txt");
  const size_t date = on_disk.find("|Date=");
  ASSERT_NE(date, std::string::npos);
  on_disk.replace(date, on_disk.find("\r\n") - date, "|Date=1234567");
  EXPECT_EQ(on_disk, expected);
  EXPECT_FALSE(std::filesystem::exists(home / "results.txt.tmp"));

  const ResultsBoard board = results_board(&s);
  EXPECT_TRUE(board.shown);
  EXPECT_TRUE(board.final);
  ASSERT_EQ(board.rows.size(), 2u);
  EXPECT_EQ(board.rows[1].slot, 1);
  EXPECT_NEAR(board.rows[1].gap, 2.0, 1e-9);
  EXPECT_EQ(board.total_race_time, 5120);
  EXPECT_TRUE(board.penalties.empty());
}

// A write that fails, whether the temporary file cannot be made or the disk
// fills up half way, leaves the file that was there untouched.
TEST_F(ResultsTest, FailedWriteKeepsTheOldFile) {
  std::ofstream(home / "results.txt", std::ios::binary) << "old results\r\n";
  std::filesystem::create_directory(home / "results.txt.tmp");
  EXPECT_FALSE(results_save_text(kResultsFile, "new results\r\n"));
  EXPECT_EQ(read_file(home / "results.txt"), "old results\r\n");
  std::filesystem::remove(home / "results.txt.tmp");

  // A file-size limit stands in for a full disk.
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool written = results_save_text(kResultsFile, std::string(100000, 'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(read_file(home / "results.txt"), "old results\r\n");
  EXPECT_FALSE(std::filesystem::exists(home / "results.txt.tmp"));

  EXPECT_TRUE(results_save_text(kResultsFile, "new results\r\n"));
  EXPECT_EQ(read_file(home / "results.txt"), "new results\r\n");
}

} // namespace
