// The frame loop driven frame by frame on a headless window with a fake
// clock: frame timing, the step cap, input events taken by their time stamps,
// function keys, menus, key capture and audio recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/runtime.h"
#include "game/game.h"
#include "game/main_loop.h"
#include "game/subsystems.h"

namespace {

// The fake clock: microseconds since an arbitrary start. Sleeping advances it
// by exactly the time asked for, plus an optional overshoot.
struct FakeClock {
  int64_t now_us = 1000000000; // far from zero, so stepping back stays positive
  int64_t slept_us = 0;
  int sleeps = 0;
  int64_t overshoot_us = 0;
};
FakeClock g_clock;

ClockTime fake_now() {
  return ClockTime{uint32_t(g_clock.now_us / 1000000), uint32_t(g_clock.now_us % 1000000)};
}
void fake_sleep(int64_t seconds, int64_t microseconds) {
  int64_t us = seconds * 1000000 + microseconds;
  g_clock.sleeps++;
  g_clock.slept_us += us;
  g_clock.now_us += us + g_clock.overshoot_us;
}

// The race session as the tests set it up.
LoopSession g_session;
void fake_session(const Game *, LoopSession *out) {
  *out = g_session;
}

struct StepRecord {
  double wall; // seconds
  float controls[9];
  ViewMode view;
};

void record_step(Game *game, void *context) {
  auto *steps = static_cast<std::vector<StepRecord> *>(context);
  StepRecord r{};
  r.wall = game->loop.step_wall_time;
  for (int i = 0; i < 9; i++)
    r.controls[i] = game->loop.controls[i];
  r.view = game->loop.view_mode;
  steps->push_back(r);
}

class MainLoop : public ::testing::Test {
protected:
  void SetUp() override {
    runtime_reset_for_tests();
    g_clock = FakeClock{};
    g_session = LoopSession{};
    game_ = std::make_unique<Game>();
    game_->loop.services.now = fake_now;
    game_->loop.services.sleep = fake_sleep;
    game_->loop.services.session = fake_session;
    game_->loop.services.on_step = record_step;
    game_->loop.services.on_step_context = &steps_;
    main_loop_reset(game_.get());
    config_defaults(&game_->config, nullptr);
    WindowParams params;
    params.headless = true;
    params.width = 320;
    params.height = 200;
    game_->window = window_create(&params);
    ASSERT_NE(game_->window, nullptr);
    startup_resolve_input(game_.get());
    game_->menu_state = -1;
    game_->loop.last_clock = loop_clock_seconds(game_->loop.services);
  }
  void TearDown() override {
    shutdown_release_input(game_.get());
    window_destroy(game_->window);
  }

  Game *game() { return game_.get(); }
  uint32_t code(int binding) { return uint32_t(game_->config.bindings[binding].key_code); }
  ClockTime at_ms(double ms) {
    int64_t us = g_clock.now_us + int64_t(std::llround(ms * 1000));
    return ClockTime{uint32_t(us / 1000000), uint32_t(us % 1000000)};
  }
  void push(uint32_t key, bool pressed, double ms_from_now) {
    window_push_event(game_->window, key, pressed, at_ms(ms_from_now));
  }
  // A frame after the given wall time went by.
  void frame_after_ms(double ms) {
    g_clock.now_us += int64_t(std::llround(ms * 1000));
    steps_.clear();
    ASSERT_TRUE(main_loop_frame(game()));
  }
  void spectate_race() {
    g_session.track_loaded = true;
    g_session.focus_has_bike = true;
    g_session.focus_mode = 2;
  }

  std::unique_ptr<Game> game_;
  std::vector<StepRecord> steps_;
};

TEST_F(MainLoop, LockedFrameRateAdvancesExactlyOneSecondPerRate) {
  spectate_race();
  for (double fps : {30.0, 60.0, 128.0, 7.0}) {
    game()->loop.sim_time = game()->loop.target_time = 0.0;
    game()->loop.race_steps = 0;
    g_clock.sleeps = 0;
    g_clock.slept_us = 0;
    game()->run.lock_fps = fps;
    int frames = int(fps);
    for (int i = 0; i < frames; i++) {
      frame_after_ms(1.0); // a fast frame: the lock sleeps the rest
      // 1/30 s is 4 or 5 steps, never more or less.
      EXPECT_LE(steps_.size(), size_t(std::ceil(128.0 / fps))) << fps;
      EXPECT_GE(steps_.size(), size_t(std::floor(128.0 / fps))) << fps;
    }
    EXPECT_DOUBLE_EQ(game()->loop.sim_time, 1.0) << fps;
    EXPECT_EQ(game()->loop.race_steps, 128) << fps;
  }
  // The sleep made up each frame's rest: 1/7 s less the 1 ms of work.
  EXPECT_NEAR(double(g_clock.slept_us) / g_clock.sleeps, 1e6 / 7.0 - 1000.0, 1.0);
}

TEST_F(MainLoop, LockedFrameRateHasNoEffectWhenConnected) {
  spectate_race();
  g_session.connected = true;
  g_session.server_frame_received = true;
  g_session.latest_server_frame = 1; // no lead: factor 1
  game()->run.lock_fps = 30.0;
  frame_after_ms(50.0);
  EXPECT_EQ(g_clock.sleeps, 0);
  EXPECT_EQ(steps_.size(), 7u); // steps until the simulation reaches 50 ms
}

TEST_F(MainLoop, StallAdvancesAtMostSixteenSteps) {
  spectate_race();
  frame_after_ms(2000.0);
  EXPECT_EQ(steps_.size(), 16u);
  EXPECT_EQ(game()->loop.race_steps, 16);
  EXPECT_DOUBLE_EQ(game()->loop.sim_time, 0.125);
  EXPECT_DOUBLE_EQ(game()->loop.stats.max_time, 0.125);
  // Warp: a hundred steps a frame, whatever the clock says.
  game()->run.warp = true;
  frame_after_ms(1.0);
  EXPECT_EQ(steps_.size(), 100u);
  EXPECT_EQ(g_clock.sleeps, 0);
}

TEST_F(MainLoop, ShortFrameSleepsToOneStep) {
  spectate_race();
  frame_after_ms(2.0);
  EXPECT_EQ(g_clock.sleeps, 1);
  EXPECT_EQ(g_clock.slept_us, 7813 - 2000); // 1/128 s rounded to the microsecond
  EXPECT_GE(steps_.size(), 1u);
  // The simulation is never behind the time due, and never a step ahead.
  EXPECT_GE(game()->loop.sim_time, game()->loop.target_time);
  EXPECT_LT(game()->loop.sim_time - game()->loop.target_time, sim_step);
}

TEST_F(MainLoop, ClockGoingBackwardsDoesNotHang) {
  spectate_race();
  frame_after_ms(10.0);
  g_clock.now_us -= 3600LL * 1000000; // an hour back
  frame_after_ms(0.0);
  // One step's sleep at most, not an hour.
  EXPECT_LE(g_clock.slept_us, 7813);
  frame_after_ms(10.0);
  EXPECT_EQ(steps_.size(), 1u); // paced from the new reading on
}

TEST_F(MainLoop, EventsAreTakenByTheStepTheyHappenedIn) {
  spectate_race();
  // Throttle down 20 ms into the frame and up at 40 ms; the frame then ends
  // 125 ms on. Step k (1..16) has the wall time start + k/128 s.
  uint32_t throttle = code(kBindThrottle);
  push(throttle, true, 20.0);
  push(throttle, false, 40.0);
  frame_after_ms(125.0);
  ASSERT_EQ(steps_.size(), 16u);
  for (size_t k = 0; k < steps_.size(); k++) {
    double t = double(k + 1) / 128.0; // seconds into the frame
    bool held = t >= 0.020 && t < 0.040;
    EXPECT_EQ(steps_[k].controls[kControlThrottle], held ? 1.0f : 0.0f) << "step " << k + 1;
  }
}

TEST_F(MainLoop, TheFramesLastStepTakesTheRest) {
  spectate_race();
  // The frame covers 20 ms: the third step (23.4 ms) ends past the clock
  // reading and takes every pending event.
  push(code(kBindFrontBrake), true, 18.0);
  frame_after_ms(20.0);
  ASSERT_EQ(steps_.size(), 3u);
  EXPECT_EQ(steps_[1].controls[kControlFrontBrake], 0.0f);
  EXPECT_EQ(steps_[2].controls[kControlFrontBrake], 1.0f);
}

TEST_F(MainLoop, TabTappedWithinOneFrameMovesTheViewOnePlace) {
  spectate_race();
  frame_after_ms(10.0);
  ASSERT_EQ(game()->loop.view_mode, ViewMode::ride);
  push(9, true, 20.0);
  push(9, false, 30.0);
  frame_after_ms(125.0);
  EXPECT_EQ(game()->loop.view_mode, ViewMode::chase);
  // Steps before the press still saw the old view.
  EXPECT_EQ(steps_.front().view, ViewMode::ride);
  EXPECT_EQ(steps_.back().view, ViewMode::chase);
  // Riding the local bike: chase is kept; Tab moves on to trackside, which
  // the next frame turns back into the ride view.
  g_session.focus_mode = 0;
  frame_after_ms(10.0);
  EXPECT_EQ(game()->loop.view_mode, ViewMode::chase);
  push(9, true, 5.0);
  frame_after_ms(10.0);
  EXPECT_EQ(game()->loop.view_mode, ViewMode::trackside);
  frame_after_ms(10.0);
  EXPECT_EQ(game()->loop.view_mode, ViewMode::ride);
}

TEST_F(MainLoop, PauseAndSingleStep) {
  spectate_race();
  push(code(kBindPause), true, 1.0);
  frame_after_ms(20.0);
  EXPECT_TRUE(game()->loop.paused);
  long before = game()->loop.race_steps;
  frame_after_ms(100.0);
  EXPECT_EQ(game()->loop.race_steps, before);
  // Each press of the step key is one race step.
  push(code(kBindStep), true, 5.0);
  push(code(kBindStep), false, 6.0);
  push(code(kBindStep), true, 7.0);
  frame_after_ms(50.0);
  EXPECT_EQ(game()->loop.race_steps, before + 2);
  // With a server configured the pause key does nothing.
  g_session.server_configured = true;
  push(code(kBindPause), true, 1.0);
  frame_after_ms(10.0);
  EXPECT_FALSE(game()->loop.paused); // and a configured server clears the pause
}

TEST_F(MainLoop, OfflineMenuStopsTheWorldOnlyForTheRider) {
  spectate_race();
  g_session.focus_mode = 0; // riding
  game()->menu_state = 0;
  frame_after_ms(50.0);
  EXPECT_EQ(game()->loop.race_steps, 0);
  g_session.focus_mode = 2; // spectating: the race goes on behind the menu
  frame_after_ms(50.0);
  EXPECT_EQ(game()->loop.race_steps, 6);
}

TEST_F(MainLoop, EscapeOpensAndClosesMenusAndTheCloseBoxQuits) {
  uint32_t esc = game()->menu_keys[6];
  ASSERT_NE(esc, 0u);
  push(esc, true, 1.0);
  frame_after_ms(10.0);
  EXPECT_EQ(game()->menu_state, 0);
  push(esc, true, 1.0);
  frame_after_ms(10.0);
  EXPECT_EQ(game()->menu_state, -1);
  // The console key opens the console.
  push(code(kBindConsole), true, 1.0);
  frame_after_ms(10.0);
  EXPECT_EQ(game()->menu_state, 16);
  // The exit confirmation: esc keeps playing, another key ends the game.
  game()->menu_state = 18;
  push(esc, true, 1.0);
  frame_after_ms(10.0);
  EXPECT_EQ(game()->menu_state, -1);
  EXPECT_FALSE(game()->quit);
  game()->menu_state = 18;
  push(13, true, 1.0); // the character of the Enter that chose "Quit"
  frame_after_ms(10.0);
  EXPECT_FALSE(game()->quit);
  EXPECT_EQ(game()->menu_state, 18);
  auto y = key_code_for_name(game()->window, "y");
  ASSERT_TRUE(y.has_value());
  push(*y, true, 1.0);
  push('y', true, 1.0);
  frame_after_ms(10.0);
  EXPECT_TRUE(game()->quit);

  game()->quit = false;
  game()->menu_state = 0;
  push(kKeyClose, true, 1.0);
  frame_after_ms(10.0);
  EXPECT_TRUE(game()->quit);
}

TEST_F(MainLoop, KeyCaptureRebindsAndTheNewKeyDrives) {
  main_loop_start_capture(game(), kBindThrottle);
  ASSERT_EQ(game()->loop.capture.binding, kBindThrottle);
  auto q = key_code_for_name(game()->window, "q");
  ASSERT_TRUE(q.has_value());
  push('q', true, 1.0); // the typed character has no name and is skipped
  push(*q, true, 1.0);
  push(*q, false, 2.0);
  frame_after_ms(10.0);
  EXPECT_EQ(game()->loop.capture.binding, -1);
  EXPECT_EQ(code(kBindThrottle), *q);
  push(*q, true, 1.0);
  frame_after_ms(10.0);
  EXPECT_EQ(steps_.back().controls[kControlThrottle], 1.0f);
  // Esc cancels and leaves the binding alone.
  main_loop_start_capture(game(), kBindThrottle);
  push(game()->menu_keys[6], true, 1.0);
  frame_after_ms(10.0);
  EXPECT_EQ(game()->loop.capture.binding, -1);
  EXPECT_EQ(code(kBindThrottle), *q);
  EXPECT_EQ(game()->menu_state, -1); // the esc went to the capture, not the menus
  // The close box during a capture quits; it is never bound.
  main_loop_start_capture(game(), kBindThrottle);
  push(kKeyClose, true, 1.0);
  frame_after_ms(10.0);
  EXPECT_TRUE(game()->quit);
  EXPECT_EQ(code(kBindThrottle), *q);
}

TEST_F(MainLoop, ChaseOrbitControlsWhenSpectating) {
  spectate_race();
  game()->loop.view_mode = ViewMode::chase;
  push(code(kBindLeft), true, 0.0);
  push(code(kBindThrottle), true, 0.0);
  frame_after_ms(125.0); // 16 steps
  EXPECT_EQ(game()->loop.view_mode, ViewMode::chase);
  EXPECT_NEAR(game()->loop.chase_angle, 16 * M_PI / 512, 1e-5);
  EXPECT_NEAR(game()->loop.chase_distance, 10.0 - 16.0 / 64, 1e-5);
}

TEST_F(MainLoop, AudioRecordGetsOneBlockPerRaceStep) {
  spectate_race();
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  game()->run.audio_record_file = f;
  frame_after_ms(50.0); // 7 steps
  std::fflush(f);
  EXPECT_EQ(std::ftell(f), 7L * 690 * 2);
  // No race steps while paused, and none in the title view.
  game()->loop.paused = true;
  frame_after_ms(50.0);
  g_session = LoopSession{};
  game()->loop.paused = false;
  frame_after_ms(50.0);
  EXPECT_EQ(game()->loop.view_mode, ViewMode::title);
  std::fflush(f);
  EXPECT_EQ(std::ftell(f), 7L * 690 * 2);
  game()->run.audio_record_file = nullptr;
  std::fclose(f);
}

TEST_F(MainLoop, FrameLimitEndsTheLoop) {
  game()->run.frame_limit = 5;
  main_loop_run(game());
  EXPECT_EQ(game()->loop.frames, 5);
  EXPECT_EQ(game()->loop.view_mode, ViewMode::title); // no track: the title
  EXPECT_EQ(game()->loop.race_steps, 0);
  EXPECT_GT(game()->loop.sim_time, 0.0);
}

TEST_F(MainLoop, MessagesExpireOneLineAtATime) {
  console_set_message_lines(5);
  console_message("one");
  console_message("two");
  ASSERT_EQ(console_shown_lines(), 2);
  game()->run.lock_fps = 10.0;
  for (int i = 0; i < 21; i++) // 2.1 s of game clock
    frame_after_ms(1.0);
  EXPECT_EQ(console_shown_lines(), 1);
  for (int i = 0; i < 52; i++) // 5 s later the next one goes
    frame_after_ms(1.0);
  EXPECT_EQ(console_shown_lines(), 0);
}

} // namespace
