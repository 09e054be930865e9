// Training a track's lines: the demonstration laps leave lines in every
// section of the normal lap for all three skills, the files read back, and
// the same seed gives byte-identical files while another seed does not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "autopilot/lines.h"
#include "train/line_training.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One short training (one demonstration lap after the first, then one
// one-lap race of two robots for the novice lines) in a fresh world and home
// directory; the three files' contents.
std::vector<std::string> train_once(int seed) {
  char pattern[] = "/tmp/rl_train_XXXXXX";
  EXPECT_NE(mkdtemp(pattern), nullptr);
  const fs::path home = pattern;
  TrainWorld w;
  EXPECT_TRUE(train_world_open(&w, RL_GAME_DIR, home.string()));
  TrainOptions o;
  o.seed = seed;
  o.demo_laps = 1;
  o.robot_races = 1;
  o.settle_races = 1;
  o.race_laps = 1;
  o.robots = 2;
  o.robot_skills = 1;
  const TrackTraining t = train_track(&w, "rabbithill", o);
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.demo.laps_done, 3);
  EXPECT_GT(t.lines, 0);
  EXPECT_EQ(t.races[0], 1);
  EXPECT_EQ(t.races[1], 0);
  std::vector<std::string> files;
  for (int k = 0; k < kLineSkills; k++)
    files.push_back(read_all(home / "rabbithill" / line_file_name(k)));
  // The files as the game reads them: every normal-lap section has lines.
  LineTable table;
  line_table_build(&table, &w.session->gates);
  EXPECT_GT(lines_parse(&table, files[0].data(), files[0].size(), 0), 0);
  for (int r = table.first_lap_sections; r < int(table.rows.size()); r++)
    EXPECT_GT(line_row_used(&table, r), 0) << "row " << r;
  train_world_close(&w);
  std::error_code ec;
  fs::remove_all(home, ec);
  return files;
}

TEST(LineTraining, SameSeedSameFilesAnotherSeedOthers) {
  const std::vector<std::string> a = train_once(7), b = train_once(7), c = train_once(8);
  ASSERT_EQ(a.size(), 3u);
  for (int k = 0; k < kLineSkills; k++) {
    EXPECT_FALSE(a[size_t(k)].empty());
    EXPECT_EQ(a[size_t(k)], b[size_t(k)]) << line_file_name(k);
    EXPECT_NE(a[size_t(k)], c[size_t(k)]) << line_file_name(k);
  }
}

} // namespace
