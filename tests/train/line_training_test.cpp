// Training a track's lines: the demonstration laps leave lines in every
// section for all three skills, each skill's at its own pace, the files read back, and
// the same seed gives byte-identical files while another seed does not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "autopilot/lines.h"
#include "train/line_training.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The mean of the time1 column over the slots of a lines file, in steps.
double mean_time1(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  double sum = 0;
  int n = 0;
  while (std::getline(in, line)) {
    long v[9];
    if (std::sscanf(line.c_str(), "%ld %ld %ld %ld %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &v[6], &v[7], &v[8]) == 9) {
      sum += double(v[1]);
      n++;
    }
  }
  return n ? sum / n : 0;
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
  // The files as the game reads them: every section has lines, whoops
  // included, and the first lap's after the gate's own more than one (they
  // were ridden from several gate slots).
  for (int k = 0; k < kLineSkills; k++) {
    LineTable table;
    line_table_build(&table, &w.session->gates);
    EXPECT_GT(lines_parse(&table, files[size_t(k)].data(), files[size_t(k)].size(), 0), 0);
    for (int r = 0; r < int(table.rows.size()); r++)
      EXPECT_GT(line_row_used(&table, r), r > 0 && r < table.first_lap_sections ? 1 : 0)
          << line_file_name(k) << " row " << r;
  }
  // Each skill's lines are ridden at its own pace: the novice's are slower.
  EXPECT_GT(mean_time1(files[0]), mean_time1(files[2]) * 1.05);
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
