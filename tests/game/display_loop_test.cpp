// The frame loop on a real window with its GL context: the screenshot key
// saves the drawn frame as a PNG in the home directory, --record-video writes
// every drawn frame to standard output (and stops cleanly when the reader
// goes away), and the close box ends the game. Needs a display (an X server
// such as Xvfb); skipped without.
#include <gtest/gtest.h>

#include "gl_test_support.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "assets/image.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"
#include "game/game.h"
#include "game/subsystems.h"
#include "render/gl_frame.h"

// The GL driver's and libdbus's lifetime allocations are not ours to free
// (see gl_test_support.h).
extern "C" const char *__lsan_default_suppressions() {
  return RL_GL_TEST_LEAK_SUPPRESSIONS;
}

namespace fs = std::filesystem;

namespace {

void riding_session(const Game *, LoopSession *out) {
  *out = LoopSession{};
  out->track_loaded = true;
  out->focus_has_bike = true;
  out->focus_mode = 0;
}

void push_sdl_key(GameWindow *window, SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.key.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(native_window(window)));
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.timestamp = SDL_GetTicks();
  SDL_PushEvent(&e);
}

class DisplayLoop : public ::testing::Test {
protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    runtime_reset_for_tests();
    setenv("KOBL_OPTIONS", "", 1);
    options_reset_for_tests();
    char pattern[] = "/tmp/rutline_loop_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    // An earlier screenshot in the home directory: the next one is 5.
    std::ofstream(home_ / "screenshot004.png") << "old";
    std::string dir = home_.string() + "/";
    const char *dirs[] = {dir.c_str()};
    data_set_search_dirs(dirs, 1);

    game_ = std::make_unique<Game>();
    main_loop_reset(game_.get());
    config_defaults(&game_->config, nullptr);
    game_->loop.services.session = riding_session;
    WindowParams params;
    params.width = 320;
    params.height = 240;
    params.flags = 24;
    gl_test_pin_driver();
    game_->window = window_create(&params);
    ASSERT_NE(game_->window, nullptr) << last_error();
    gl_frame_init(false);
    startup_resolve_input(game_.get());
    game_->menu_state = -1;
    game_->loop.last_clock = loop_clock_seconds(game_->loop.services);
  }
  void TearDown() override {
    if (game_) {
      shutdown_release_input(game_.get());
      window_destroy(game_->window);
    }
    data_reset();
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

  // Runs frames until done() or 200 frames.
  template <typename Done> bool run_until(Done done) {
    for (int i = 0; i < 200; i++) {
      if (!main_loop_frame(game_.get())) return false;
      if (done()) return true;
    }
    return false;
  }

  fs::path home_;
  std::unique_ptr<Game> game_;
};

TEST_F(DisplayLoop, ScreenshotKeySavesTheFrameAsPng) {
  ASSERT_TRUE(run_until([&] { return game_->loop.window_width > 0; }));
  EXPECT_EQ(game_->loop.view_mode, ViewMode::ride);
  push_sdl_key(game_->window, SDL_SCANCODE_S, true);
  push_sdl_key(game_->window, SDL_SCANCODE_S, false);
  ASSERT_TRUE(run_until([&] { return fs::exists(home_ / "screenshot005.png"); }));
  const char *line = console_recent_line(0);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "Saved \"screenshot005.png\"");

  Image image;
  ASSERT_TRUE(image_read_png((home_ / "screenshot005.png").c_str(), &image, nullptr));
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 240);
  ASSERT_GE(image.channels, 3);
  // Nothing is drawn over the cleared frame yet: every pixel is the clear
  // colour (0.196078, 0.6, 0.8).
  const uint8_t *p = image.pixels.data();
  for (int corner : {0, 319, 320 * 239, 320 * 240 - 1}) {
    const uint8_t *px = p + size_t(corner) * image.channels;
    EXPECT_NEAR(px[0], 50, 1) << corner;
    EXPECT_NEAR(px[1], 153, 1) << corner;
    EXPECT_NEAR(px[2], 204, 1) << corner;
  }

  // The next one counts on.
  push_sdl_key(game_->window, SDL_SCANCODE_S, true);
  ASSERT_TRUE(run_until([&] { return fs::exists(home_ / "screenshot006.png"); }));
}

// Standard output sent to a file descriptor for a scope, then put back.
class StdoutTo {
public:
  explicit StdoutTo(int fd) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  ~StdoutTo() {
    std::fflush(stdout);
    std::clearerr(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

private:
  int saved_;
};

TEST_F(DisplayLoop, RecordVideoWritesEveryDrawnFrame) {
  ASSERT_TRUE(run_until([&] { return game_->loop.window_width > 0; }));
  game_->run.record_video = true;
  startup_prepare_video_output(game_.get());
  const fs::path out = home_ / "video.ppm";
  const int fd = open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const int frames = 3;
  {
    StdoutTo redirect(fd);
    for (int i = 0; i < frames; i++)
      ASSERT_TRUE(main_loop_frame(game_.get()));
    // Paused: no frames.
    game_->loop.paused = true;
    ASSERT_TRUE(main_loop_frame(game_.get()));
    game_->loop.paused = false;
  }
  close(fd);

  // Raw PPM frames back to back, each "P6\n320 240\n255\n" and its rows.
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n320 240\n255\n";
  const size_t frame_size = header.size() + size_t(320) * 240 * 3;
  ASSERT_EQ(bytes.size(), frame_size * frames);
  for (int i = 0; i < frames; i++) {
    const size_t at = frame_size * size_t(i);
    EXPECT_EQ(bytes.compare(at, header.size(), header), 0) << i;
    // The frame as drawn: the clear colour (0.196078, 0.6, 0.8) top to bottom.
    for (size_t px : {size_t(0), size_t(320 * 240 - 1)}) {
      const auto *p = reinterpret_cast<const uint8_t *>(bytes.data() + at + header.size() + px * 3);
      EXPECT_NEAR(p[0], 50, 1);
      EXPECT_NEAR(p[1], 153, 1);
      EXPECT_NEAR(p[2], 204, 1);
    }
  }
  EXPECT_TRUE(game_->run.record_video);
}

// A reader that closes the pipe (an encoder that quits) stops the recording
// with a notice; the game goes on.
TEST_F(DisplayLoop, RecordVideoStopsWhenTheReaderGoesAway) {
  ASSERT_TRUE(run_until([&] { return game_->loop.window_width > 0; }));
  game_->run.record_video = true;
  startup_prepare_video_output(game_.get());
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  {
    StdoutTo redirect(pipe_fds[1]);
    ASSERT_TRUE(main_loop_frame(game_.get()));
    ASSERT_TRUE(main_loop_frame(game_.get()));
  }
  close(pipe_fds[1]);
  EXPECT_FALSE(game_->run.record_video);
  bool noticed = false;
  for (int back = 0; back < 20; back++) {
    const char *line = console_recent_line(back);
    if (!line) break;
    noticed |= std::strstr(line, "Video recording stopped") != nullptr;
  }
  EXPECT_TRUE(noticed);
}

TEST_F(DisplayLoop, CloseBoxEndsTheGame) {
  ASSERT_TRUE(run_until([&] { return game_->loop.window_width > 0; }));
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(native_window(game_->window)));
  SDL_PushEvent(&close);
  EXPECT_TRUE(run_until([&] { return game_->quit; }));
}

} // namespace
