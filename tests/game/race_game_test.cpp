// The race inside the game: the configured race's line-up, and a whole race
// started from the command line with no display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/game_binary_support.h"
#include "game/race_glue.h"

namespace fs = std::filesystem;

extern char **environ;

namespace {

TEST(RaceGlue, ConfiguredLineUpAndLength) {
  Config config;
  config_defaults(&config, nullptr);
  config_apply(&config, "slot00", "Human");
  config_apply(&config, "slot01", "Robot (2 stroke)");
  config_apply(&config, "slot39", "Robot (4 stroke)");
  config_apply(&config, "slot20", "Empty");
  config_apply(&config, "minutes", "10");
  int lineup[kRaceSlots];
  race_lineup_from_config(config, lineup);
  EXPECT_EQ(lineup[0], kLineupLocal);
  EXPECT_EQ(lineup[1], kLineupRobot125);
  EXPECT_EQ(lineup[39], kLineupRobot250);
  EXPECT_EQ(lineup[20], kLineupDemo);
  EXPECT_EQ(lineup[18], kLineupRobot); // a default robot gate
  for (int i = kGateSlots; i < kRaceSlots; i++)
    EXPECT_EQ(lineup[i], 0) << i;
  EXPECT_EQ(race_time_limit_steps(config), 10 * 60 * 128);
}

// Runs the built game with its home in a temporary folder.
class HeadlessRace : public GameBinaryTest {};

// Forty robots on the gates of the default track, stepped through the
// configured race with no display: every bike is created, stepped and freed,
// and none ever needs its state repaired.
TEST_F(HeadlessRace, FortyRobotsStepWithoutFault) {
  std::string config;
  for (int i = 0; i < 40; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "slot%02d=Robot\n", i);
    config += line;
  }
  std::ofstream(home_dir() / "config") << config;
  ASSERT_EQ(run({"--headless", "--race", "--warp", "--frames", "6", "--debug"}), 0)
      << read_text(root / "out.txt");
  const std::string log = read_text(home_dir() / "lastlog.txt");
  EXPECT_NE(log.find("Loading bikes...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("40 bikes on the gate\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Race ends after 600 steps with 40 bikes\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("non-finite"), std::string::npos) << log;
  const size_t ends = log.find("Race ends"), track = log.find("Finished deallocating track\n");
  EXPECT_NE(track, std::string::npos);
  EXPECT_LT(ends, track);
}

// Without --race the first race is the robot behind the main menu.
TEST_F(HeadlessRace, MenuRaceHasOneRobot) {
  ASSERT_EQ(run({"--headless", "--warp", "--frames", "2", "--debug"}), 0) << read_text(root / "out.txt");
  const std::string log = read_text(home_dir() / "lastlog.txt");
  EXPECT_NE(log.find("1 bikes on the gate\n"), std::string::npos) << log;
}

// The configured race in a small window, every frame written as video: the
// last frame of the ride view at the gate shows the sky above and the
// ground below, with detail (not one flat colour).
TEST_F(HeadlessRace, RideViewShowsSkyAndGround) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
  ASSERT_EQ(
      run({"--race", "--nosound", "--hidden-hud", "--record-video", "--lock-fps", "30", "--frames", "40"}),
      0);
  const std::string out = read_text(root / "out.txt");
  // The window may not take the asked size: read the last frame's header.
  const size_t at = out.rfind("P6\n");
  ASSERT_NE(at, std::string::npos) << "no video frame";
  int w = 0, h = 0, used = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "P6\n%d %d\n255\n%n", &w, &h, &used), 2);
  ASSERT_GT(used, 0);
  ASSERT_GE(w, 40);
  ASSERT_GE(h, 40);
  const size_t bytes = size_t(w) * h * 3;
  ASSERT_GE(out.size(), at + used + bytes);
  const auto *px = reinterpret_cast<const uint8_t *>(out.data() + at + used); // rows top to bottom
  auto mean = [&](int row0, int row1, int c) {
    double sum = 0;
    for (int y = row0; y < row1; y++)
      for (int x = 0; x < w; x++)
        sum += px[(size_t(y) * w + x) * 3 + c];
    return sum / ((row1 - row0) * w);
  };
  const int band = h / 6;
  EXPECT_GT(mean(0, band, 2), mean(0, band, 0) + 40) << "sky at the top";
  EXPECT_GT(mean(h - band, h, 0), mean(h - band, h, 2)) << "ground at the bottom";
  double sum = 0, sum2 = 0;
  for (size_t k = 0; k < bytes; k += 3) {
    const double luma = 0.3 * px[k] + 0.59 * px[k + 1] + 0.11 * px[k + 2];
    sum += luma, sum2 += luma * luma;
  }
  const double n = double(bytes / 3), deviation = std::sqrt(sum2 / n - (sum / n) * (sum / n));
  EXPECT_GT(deviation, 15.0) << "the frame is not uniform";
}

} // namespace
