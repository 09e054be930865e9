// Lines files: the text round trip, damaged files read as far as they are
// sound, counters brought into range, and saving through a rename.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "autopilot/lines.h"
#include "autopilot/lines_fixture.h"
#include "track/terrain_fixture.h"

using namespace lines_fixture;

namespace {

// Returns the number of slots loaded, or -1 when the header is refused, as the damaged-file cases
// below expect.
int parse(LineTable *t, const std::string &text) {
  return lines_parse(t, text.data(), text.size(), 0);
}

// Header for a two-row table, then the rows' text.
std::string file(const std::string &rows) {
  // The section count in the header must match the table's rows: the same slots under "ct03 3" are
  // refused by a two-row table.
  return "ct03 2\n" + rows;
}

// One slot as the file holds it: the point count, the eight counters in the order time1 time2 runs
// best1 best2 sum1 sum2 failures, then each point as a bracketed position, its speed and one more
// value; the second point's negative speed marks it airborne.
const char *kSlot = "2 100 210 3 90 200 300 630 1\n[1.5 2 3] 30 0.1\n[9.5 2 3] -31.25 -0.2\n";

} // namespace

TEST(LinesFile, RoundTripKeepsEverythingButIdsAndMarks) {
  LineTable t = table(3);
  LineSlot &a = put(t, 0, 0, lane(3, 1.25f, -7.5f, 40.0f), 120, 250, 7, 2, 7 * 240, 7 * 118);
  a.best1 = 110;
  a.best2 = 230;
  a.last_picked = 5000;
  // Negative zero still carries the sign bit, so the point reads back as airborne even though its
  // speed is zero.
  a.points[1].speed = -0.0f; // airborne at a standstill keeps its sign
  a.points[2].speed = -12.5f;
  put(t, 0, 4, lane(2, 0, 3), 80, 170);
  put(t, 2, 1, lane(5, 10, 3, 22.0f), 90, 180, 1, 0, 180, 90);
  const std::string text = lines_format(&t);
  // The header names three sections, row 0 holds two slots, and its first slot has three points.
  EXPECT_EQ(text.substr(0, 10), "ct03 3\n2\n3");

  LineTable back = table(3);
  // Loaded slots take fresh ids that continue from next_id, so the first one read gets 101 and the
  // next 102.
  back.next_id = 100;
  EXPECT_EQ(parse(&back, text), 3);
  EXPECT_EQ(lines_format(&back), text);
  const LineSlot &b = back.rows[0].slot[0];
  EXPECT_EQ(b.points.size(), 3u);
  EXPECT_EQ(b.time1, 120);
  EXPECT_EQ(b.best2, 230);
  EXPECT_EQ(b.sum2, 7 * 240);
  EXPECT_EQ(b.failures, 2);
  EXPECT_EQ(b.last_picked, 0);
  EXPECT_EQ(b.id, 101);
  EXPECT_TRUE(line_point_airborne(b.points[1]));
  EXPECT_TRUE(line_point_airborne(b.points[2]));
  EXPECT_FALSE(line_point_airborne(b.points[0]));
  EXPECT_EQ(back.rows[0].slot[1].id, 102) << "slots load in order, without gaps";
  EXPECT_EQ(back.rows[2].slot[0].time2, 180);
}

TEST(LinesFile, DamagedFilesLoadAsFarAsTheyAreSound) {
  struct Case {
    const char *what;
    std::string text;
    int loaded;     // slots loaded (-1: the header was refused)
    int row0, row1; // slots in each row
  } cases[] = {
      {"whole", file(std::string("1\n") + kSlot + "1\n" + kSlot), 2, 1, 1},
      {"wrong section count", "ct03 3\n1\n" + std::string(kSlot), -1, 0, 0},
      {"wrong header", "ct02 2\n1\n" + std::string(kSlot), -1, 0, 0},
      {"empty", "", -1, 0, 0},
      {"truncated in a point", file(std::string("2\n") + kSlot + "2 1 2 3 4 5 6 7 8\n[1 2"), 1, 1, 0},
      {"truncated in the counters", file(std::string("1\n") + kSlot + "1\n2 100 210"), 1, 1, 0},
      {"point that does not parse",
       file("1\n2 1 2 0 4 5 0 0 0\n[1 2 3] 4 5\n[1 x 3] 4 5\n1\n" + std::string(kSlot)), 0, 0, 0},
      {"not-a-number point", file("1\n1 1 2 0 4 5 0 0 0\n[nan 2 3] 4 5\n"), 0, 0, 0},
      {"huge point count", file(std::string("2\n") + kSlot + "2000000000 1 2 3 4 5 6 7 8\n[1 2 3] 4 5\n"), 1,
       1, 0},
      {"point count past the int range", file("1\n99999999999999999999 1 2 3 4 5 6 7 8\n"), 0, 0, 0},
      {"negative point count", file(std::string("2\n-4 1 2 3 4 5 6 7 8\n") + kSlot + "1\n" + kSlot), 2, 1, 1},
      {"no points", file(std::string("2\n0 1 2 3 4 5 6 7 8\n") + kSlot + "0\n"), 1, 1, 0},
      {"huge slot count", file(std::string("2000000000\n") + kSlot), 1, 1, 0},
  };
  // Each case gets a fresh two-row table, so nothing loaded by one case is counted in the next.
  for (const Case &c : cases) {
    LineTable t = table(2);
    EXPECT_EQ(parse(&t, c.text), c.loaded) << c.what;
    EXPECT_EQ(line_row_used(&t, 0), c.row0) << c.what;
    EXPECT_EQ(line_row_used(&t, 1), c.row1) << c.what;
  }
}

// Row 0 claims 46 slots, one more than the row holds; the extra slot must still be read past so
// that row 1 starts at the right place.
TEST(LinesFile, SlotsBeyondTheRowAreReadAndDropped) {
  std::string text = "ct03 2\n46\n";
  for (int i = 0; i < 46; i++)
    text += std::to_string(1) + " " + std::to_string(100 + i) + " 200 0 0 0 0 0 0\n[1 2 3] 4 5\n";
  text += "1\n";
  text += kSlot;
  LineTable t = table(2);
  EXPECT_EQ(parse(&t, text), kLineSlots + 1);
  // Slot i has time1 100 + i, so the last kept slot having 144 shows the row kept its first
  // kLineSlots slots in file order.
  EXPECT_EQ(t.rows[0].slot[kLineSlots - 1].time1, 144);
  EXPECT_EQ(line_row_used(&t, 1), 1) << "the next row still reads";
}

TEST(LinesFile, CountersAreBroughtIntoRange) {
  struct Case {
    const char *counters; // time1 time2 runs best1 best2 sum1 sum2 failures, as in the file
    int runs, failures;
    long long sum1, sum2;
    int time1, best1;
  } cases[] = {
      // Negative counters and times cannot be trusted: they become 0.
      {"-100 210 -5 -1 200 -300 -600 -3", 0, 0, 0, 0, 0, 0},
      // Halving keeps the averages (10000 and 5000 a run).
      {"100 210 200000 90 200 1000000000 2000000000 0", 6250, 0, 6250LL * 5000, 62500000, 100, 90},
      // Failures are halved until they fit, and the runs with them.
      {"100 210 10 90 200 1000 2000 1000000", 1, 62500, 100, 200, 100, 90},
      // Sums too big for the runs behind them are capped.
      {"100 210 1 90 200 500000000 900000000 0", 1, 0, kLineSumCap, kLineSumCap, 100, 90},
  };
  for (const Case &c : cases) {
    // The counters go through long long so that values past the int range, like the two billion
    // sum, reach the parser as written.
    std::istringstream in(c.counters);
    long long time1, time2, runs, best1, best2, sum1, sum2, failures;
    in >> time1 >> time2 >> runs >> best1 >> best2 >> sum1 >> sum2 >> failures;
    std::ostringstream slot;
    slot << "1 " << time1 << " " << time2 << " " << runs << " " << best1 << " " << best2 << " " << sum1 << " "
         << sum2 << " " << failures << "\n[1 2 3] 4 5\n";
    LineTable t = table(1);
    // Case 2 traced: 200000 runs halved five times give 6250, and the sums 2000000000 and
    // 1000000000 divided by 32 give 62500000 and 31250000, still 10000 and 5000 a run.
    ASSERT_EQ(parse(&t, "ct03 1\n1\n" + slot.str()), 1) << c.counters;
    const LineSlot &s = t.rows[0].slot[0];
    EXPECT_EQ(s.runs, c.runs) << c.counters;
    EXPECT_EQ(s.failures, c.failures) << c.counters;
    EXPECT_EQ(s.sum1, c.sum1) << c.counters;
    EXPECT_EQ(s.sum2, c.sum2) << c.counters;
    EXPECT_EQ(s.time1, c.time1) << c.counters;
    EXPECT_EQ(s.best1, c.best1) << c.counters;
    EXPECT_LE(s.runs, kLineCounterCap);
    EXPECT_LE(s.failures, kLineCounterCap);
    // The score and every mode's cost must stay nonnegative whatever the clamping left behind,
    // including zero runs.
    EXPECT_GE(line_score(s), 0) << "no negative score, no division by zero";
    for (int mode = 0; mode < kLineModes; mode++)
      EXPECT_GE(line_cost(s, mode), 0);
  }
}

// The terrain fixture supplies the home folder that the save writes into.
class LinesFileOnDisk : public terrain_fixture::TerrainFixture {};

TEST_F(LinesFileOnDisk, SavedThroughARenameIntoTheHomeTrackFolderAndLoadedBack) {
  LineTable t = table(2);
  lines_fixture::put(t, 1, 0, lane(4, 0, 0), 100, 200, 3, 1, 600, 300);
  // With the skill still unset there is no file name to save under, so the save fails and writes
  // nothing.
  EXPECT_FALSE(lines_save(&t, "tracks/t")) << "no skill loaded: nothing to save under";
  t.skill = 1;
  ASSERT_TRUE(lines_save(&t, "tracks/t"));
  // Skill 1 saves as lines_amateur, in the home copy of the track folder.
  const std::filesystem::path saved = home / "tracks" / "t" / "lines_amateur";
  ASSERT_TRUE(std::filesystem::exists(saved));
  // The temporary file must be gone once the rename has put it in place.
  EXPECT_FALSE(std::filesystem::exists(home / "tracks" / "t" / "lines_amateur.tmp"));
  std::ifstream in(saved);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), lines_format(&t));

  LineTable back = table(2);
  EXPECT_TRUE(lines_load(&back, line_file_path("tracks/t", 1).c_str(), 1, 0));
  EXPECT_EQ(back.skill, 1);
  EXPECT_EQ(lines_format(&back), lines_format(&t));
  // A missing file fails the load, yet the table is emptied and takes the new skill, so a later
  // save goes under that skill's name.
  EXPECT_FALSE(lines_load(&back, line_file_path("tracks/t", 2).c_str(), 2, 0)) << "no expert file";
  EXPECT_EQ(line_row_used(&back, 1), 0);
  EXPECT_EQ(back.skill, 2) << "the skill is remembered for saving";
  EXPECT_EQ(line_file_path("tracks/t", 0), "@tracks/t/lines_novice");
  // Skill numbers past the known ones have no file name.
  EXPECT_EQ(line_file_name(3), nullptr);
}
