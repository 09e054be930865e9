// What a player hears, recorded: the game started with --headless --race
// --record-audio, one rider on a 450 holding the throttle open from the gate
// drop while the automatic gearbox takes it up through the gears. The
// recording's strongest frequency is the engine's firing frequency (engine
// speed over 120 for a four-stroke) at several points of the run, and each
// upshift shows as a drop of that frequency.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "core/data_digests.h"
#include "core/runtime.h"
#include "game/game.h"
#include "game/subsystems.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRecordRate = 88320; // frames per second of the audio record
constexpr int kFramesPerStep = 690;   // record frames per race step
constexpr double kWriteLead = 0.117;  // seconds from an engine speed to hearing it: the voices write 0.1 s
                                      // ahead, from the speed at the frame before
constexpr int kStepsPerFrame = 4;     // the test's frame loop: 32 frames a second
constexpr int kRideSteps = 8 * 128;   // eight seconds from the gate drop
constexpr double kFourStrokeFiring = 0.5; // firing cycles per turn

// The fake clock: every frame lasts exactly four steps.
int64_t g_now_us = 1000000000;
ClockTime fake_now() {
  return ClockTime{uint32_t(g_now_us / 1000000), uint32_t(g_now_us % 1000000)};
}
void fake_sleep(int64_t seconds, int64_t microseconds) {
  g_now_us += seconds * 1000000 + microseconds;
}

// Per race step: the focused bike's engine speed and gear.
struct StepLog {
  std::vector<double> rpm;
  std::vector<int> gear;
  int drop_step = -1; // the step index at which the gate dropped
  bool throttle_pushed = false;
};

void watch_step(Game *game, void *context) {
  StepLog *log = static_cast<StepLog *>(context);
  const RaceSession &s = *game->race;
  const Bike *bike = s.slots[s.focus].bike;
  log->rpm.push_back(bike ? bike_engine_rpm(bike) : 0);
  log->gear.push_back(bike ? bike_gear(bike) : -1);
  if (!log->throttle_pushed && s.race_frame >= s.start_frame) {
    // The rider opens the throttle as the gate drops, and keeps it open.
    const int code = game->config.bindings[kBindThrottle].key_code;
    window_push_event(game->window, uint32_t(code), true, fake_now());
    log->throttle_pushed = true;
    log->drop_step = int(log->rpm.size());
  }
}

class EngineSoundRecord : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/rutline_engine_record_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "Rutline");
    std::ofstream config(root_ / "Rutline" / "config");
    config << "bike=crf450(2013)\nslot00=Human\n";
    for (int i = 1; i < 40; i++)
      config << "slot" << (i < 10 ? "0" : "") << i << "=Empty\n";
    config.close();
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    setenv("RL_HOME", RL_GAME_DIR, 1);
    setenv("KOBL_OPTIONS", "", 1);
    runtime_reset_for_tests();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

// The record's mono samples from `from` seconds for `seconds`, -1..1.
std::vector<double> heard(const std::vector<uint8_t> &record, double from, double seconds) {
  std::vector<double> out;
  const size_t first = size_t(std::max(0.0, from) * kRecordRate), n = size_t(seconds * kRecordRate);
  for (size_t i = first; i < first + n && 2 * i + 1 < record.size(); i++)
    out.push_back((record[2 * i] + record[2 * i + 1] - 256) / 256.0);
  return out;
}

// The firing frequency the engine had over the steps [from, to).
double firing_over(const StepLog &log, int from, int to) {
  double sum = 0;
  for (int k = from; k < to; k++)
    sum += log.rpm[size_t(k)];
  return sum / (to - from) * kFourStrokeFiring / 60;
}

TEST_F(EngineSoundRecord, RecordingFollowsTheEngineThroughTheGears) {
  const std::string file = (root_ / "ride.raw").string();
  auto game = std::make_unique<Game>();
  game->digests = {kBaseArchiveDigestHex, kStockShapesDigestHex};
  game->loop.services.now = fake_now;
  game->loop.services.sleep = fake_sleep;
  StepLog log;
  game->loop.services.on_step = watch_step;
  game->loop.services.on_step_context = &log;
  const char *args[] = {"rutline", "--headless", "--race", "--record-audio", file.c_str()};
  ASSERT_EQ(game_startup(game.get(), int(std::size(args)), const_cast<char **>(args)), kStartupGoOn);
  ASSERT_TRUE(game->race->track_loaded);
  ASSERT_TRUE(loop_audio_open(game.get()));
  // A short wait on the gate is enough for the test.
  game->race->start_frame = game->race->race_frame + 64;
  for (int frame = 0; log.drop_step < 0 || int(log.rpm.size()) < log.drop_step + kRideSteps; frame++) {
    g_now_us += kStepsPerFrame * 1000000 / 128;
    ASSERT_TRUE(main_loop_frame(game.get()));
    ASSERT_LT(frame, 1000) << "the race does not run";
  }
  EXPECT_EQ(game_shutdown(game.get()), 0);

  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(record.size(), log.rpm.size() * kFramesPerStep * 2);

  // Step k's block is heard from k / 128 s; what is heard then was made
  // kWriteLead earlier, from the engine speed of that time.
  const double window = 0.125;
  const int window_steps = int(window * 128), lead_steps = int(kWriteLead * 128);
  auto heard_hz = [&](int step) {
    const double f0 = firing_over(log, step, step + window_steps);
    return dominant_frequency(heard(record, double(step + lead_steps) / 128, window), kRecordRate, 0.5 * f0,
                              std::min(2000.0, 4 * f0));
  };
  // Upshifts, and the stretches where the engine holds its speed (within 3%
  // either way: on the ground, off the rev limiter, away from a shift).
  std::vector<int> shifts;
  for (size_t k = size_t(log.drop_step) + 1; k < log.gear.size(); k++)
    if (log.gear[k] > log.gear[k - 1]) shifts.push_back(int(k));
  ASSERT_GE(shifts.size(), 2u) << "the ride should go up at least two gears";
  auto steady = [&](int step) {
    const auto [lo, hi] = std::minmax_element(log.rpm.begin() + step, log.rpm.begin() + step + window_steps);
    return *hi < 1.06 * *lo;
  };
  const int last = int(log.rpm.size()) - window_steps - lead_steps;
  int checked = 0;
  for (int step = log.drop_step + 32; step < last; step += 24) {
    if (!steady(step)) continue;
    const double f0 = firing_over(log, step, step + window_steps);
    SCOPED_TRACE(testing::Message() << "at " << (step - log.drop_step) / 128.0 << " s, gear "
                                    << log.gear[size_t(step)] + 1 << ", " << f0 * 120 << " rpm");
    EXPECT_NEAR(heard_hz(step) / f0, 1.0, 0.04) << f0 << " Hz expected";
    checked++;
  }
  EXPECT_GE(checked, 5) << "too few steady stretches to judge";
  // Each upshift: from the stretch just before it to the lowest engine speed
  // soon after, what is heard falls as the engine does.
  for (int s : shifts) {
    if (s - window_steps < log.drop_step || s + 64 >= last) continue;
    int low = s;
    for (int m = s; m <= s + 64; m++)
      if (firing_over(log, m, m + window_steps) < firing_over(log, low, low + window_steps)) low = m;
    const double engine_drop =
        firing_over(log, low, low + window_steps) / firing_over(log, s - window_steps, s);
    const double heard_drop = heard_hz(low) / heard_hz(s - window_steps);
    SCOPED_TRACE(testing::Message() << "upshift at " << (s - log.drop_step) / 128.0 << " s, the engine to "
                                    << engine_drop << " of its speed");
    EXPECT_LT(engine_drop, 0.95);
    EXPECT_LT(heard_drop, 0.95);
    EXPECT_NEAR(heard_drop, engine_drop, 0.04);
  }
}

} // namespace
