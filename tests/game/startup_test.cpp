#include <gtest/gtest.h>

#include <memory>

#include "game/game.h"
#include "game/subsystems.h"

namespace {

struct WaitProbe {
  int polls = 0;
  // probe_ready pre-increments polls before comparing, so polls never equals -1 and the probe
  // never turns ready.
  int ready_on_poll = -1; // -1: never
  int sleeps = 0;
  double slept = 0.0;
};
// Each test must point this at its own probe before calling wait_until_drawable, or probe_sleep
// writes through a null pointer.
WaitProbe *g_probe = nullptr; // the sleep callback has no context

bool probe_ready(void *context) {
  WaitProbe *p = static_cast<WaitProbe *>(context);
  return ++p->polls == p->ready_on_poll;
}
void probe_sleep(double seconds) {
  g_probe->sleeps++;
  g_probe->slept += seconds;
}

TEST(WaitUntilDrawable, GivesUpAfter162Sleeps) {
  WaitProbe probe;
  g_probe = &probe;
  // Never ready, the wait makes one more poll than sleeps: 163 polls and 162 sleeps, adding up to
  // 162/16 seconds.
  EXPECT_FALSE(wait_until_drawable(probe_ready, &probe, probe_sleep, kDrawableWaits));
  EXPECT_EQ(probe.sleeps, 162);
  EXPECT_EQ(probe.polls, 163);
  EXPECT_DOUBLE_EQ(probe.slept, 162.0 / 16.0);
}

TEST(WaitUntilDrawable, StopsAtTheFirstDrawableFrame) {
  WaitProbe probe;
  g_probe = &probe;
  probe.ready_on_poll = 1;
  EXPECT_TRUE(wait_until_drawable(probe_ready, &probe, probe_sleep, kDrawableWaits));
  EXPECT_EQ(probe.sleeps, 0);

  probe = WaitProbe{};
  // Ready on poll 163, the call still returns true after all 162 sleeps.
  probe.ready_on_poll = 163; // ready on the very last poll
  EXPECT_TRUE(wait_until_drawable(probe_ready, &probe, probe_sleep, kDrawableWaits));
  EXPECT_EQ(probe.sleeps, 162);
}

std::unique_ptr<Game> game_with_modes() {
  auto game = std::make_unique<Game>();
  const DisplayMode modes[] = {{1280, 1024, 32}, {800, 600, 32}, {0, 0, 0}};
  game->video_modes = video_modes_build(modes, -1);
  // The labels are pointers into video_modes.labels, so they stay valid only while those strings
  // are left unchanged.
  for (const std::string &label : game->video_modes.labels)
    game->video_mode_labels.push_back(label.c_str());
  ConfigTables tables;
  tables.video_modes = game->video_mode_labels.data();
  tables.video_mode_count = int(game->video_mode_labels.size());
  config_defaults(&game->config, &tables);
  return game;
}

TEST(WindowParams, WindowedUsesSavedSizeFullScreenTheChosenMode) {
  auto game = game_with_modes();
  game->run.color_bits = 24;
  game->run.depth_bits = 32;
  game->config.xres.value = 1000;
  game->config.yres.value = 700;

  game->config.video_mode.selected = 1; // Windowed
  WindowParams w = startup_window_params(game.get());
  EXPECT_STREQ(w.title, "Rutline");
  EXPECT_EQ(w.width, 1000);
  EXPECT_EQ(w.height, 700);
  // The flags hold the colour bits (24 here), with kWindowFullScreen OR'd in for either
  // full-screen choice.
  EXPECT_EQ(w.flags, 24u);
  EXPECT_EQ(w.depth_bits, 32);
  EXPECT_EQ(w.alpha_bits + w.stencil_bits + w.accum_bits, 0);

  game->config.video_mode.selected = 0; // Default Fullscreen: the desktop
  w = startup_window_params(game.get());
  EXPECT_EQ(w.width, 0);
  EXPECT_EQ(w.height, 0);
  EXPECT_EQ(w.flags, 24u | kWindowFullScreen);

  game->config.video_mode.selected = 3; // "800x600"
  w = startup_window_params(game.get());
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_EQ(w.flags, 24u | kWindowFullScreen);

  game->run.headless = true;
  EXPECT_TRUE(startup_window_params(game.get()).headless);
}

} // namespace
