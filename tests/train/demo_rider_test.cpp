// The training rider on the shipped tracks: a lap of each on the middle of
// the course and one on mixed variants, with no fall that it cannot get up
// from, no long stall, and finite physics throughout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "train/train_session.h"

namespace fs = std::filesystem;

namespace {

class DemoRide : public ::testing::Test {
protected:
  TrainWorld w;
  fs::path home;
  void SetUp() override {
    char pattern[] = "/tmp/rl_train_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    ASSERT_TRUE(train_world_open(&w, RL_GAME_DIR, home.string()));
  }
  void TearDown() override {
    train_world_close(&w);
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

TEST_F(DemoRide, CompletesALapOfEveryShippedTrack) {
  const struct {
    const char *track;
    std::vector<LineVariant> plan;
  } cases[] = {
      {"rabbithill", {}},
      {"sandpit", {}},
      {"ridgeback", {}},
      {"rabbithill",
       {LineVariant::kInside, LineVariant::kOutside, LineVariant::kMiddle, LineVariant::kInside,
        LineVariant::kOutside, LineVariant::kInside, LineVariant::kOutside, LineVariant::kInside,
        LineVariant::kOutside, LineVariant::kInside, LineVariant::kOutside, LineVariant::kInside}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.track);
    const RideReport r = train_ride(&w, c.track, 1, {c.plan}, 1.0, 1, 240);
    ASSERT_TRUE(r.track_loaded);
    EXPECT_EQ(r.laps_done, 1);
    ASSERT_EQ(r.lap_times.size(), 1u);
    EXPECT_GT(r.lap_times[0], 20.0);
    EXPECT_LT(r.lap_times[0], 200.0);
    EXPECT_LT(r.longest_stall, 10.0);
    EXPECT_TRUE(r.finite);
  }
}

} // namespace
