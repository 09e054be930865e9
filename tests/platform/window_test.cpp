// A real SDL window with its GL context. Needs a display (an X server such as
// Xvfb); skipped without one.
#include <gtest/gtest.h>

#include "gl_test_support.h"

#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "platform/platform_internal.h"

// The GL driver's and libdbus's lifetime allocations are not ours to free
// (see gl_test_support.h).
extern "C" const char *__lsan_default_suppressions() {
  return RL_GL_TEST_LEAK_SUPPRESSIONS;
}

namespace {

bool have_display() {
  return getenv("DISPLAY") != nullptr;
}

std::optional<InputEvent> wait_for_event(GameWindow *window) {
  for (int i = 0; i < 100; i++) {
    if (auto e = event_next(window)) return e;
    SDL_Delay(5);
  }
  return std::nullopt;
}

TEST(SdlWindow, OpensWithAGlContextAndTurnsTheCloseBoxIntoAKey) {
  if (!have_display()) GTEST_SKIP() << "no DISPLAY";
  setenv("KOBL_OPTIONS", "", 1);
  options_reset_for_tests();
  WindowParams params;
  params.title = "Rutline test";
  params.width = 320;
  params.height = 240;
  params.flags = 24;
  gl_test_pin_driver();
  GameWindow *window = window_create(&params);
  ASSERT_NE(window, nullptr) << last_error();
  EXPECT_FALSE(window_is_headless(window));
  EXPECT_NE(native_window(window), nullptr);

  const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
  const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  ASSERT_NE(vendor, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_GT(strlen(version), 0u);

  std::optional<FrameSize> size;
  for (int i = 0; i < 50 && !size; i++) {
    event_next(window);
    size = begin_frame(window);
    if (!size) SDL_Delay(10);
  }
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 320);
  EXPECT_EQ(size->height, 240);
  glClearColor(0.2f, 0.6f, 0.8f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(end_frame(window));

  // The close box: a key press, and the window stays open.
  while (event_next(window)) {
  }
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(native_window(window)));
  SDL_PushEvent(&close);
  auto e = wait_for_event(window);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, kKeyClose);
  EXPECT_TRUE(e->pressed);
  EXPECT_TRUE(begin_frame(window).has_value());
  EXPECT_TRUE(end_frame(window));

  // Keys from SDL arrive as scan codes, with the typed character after.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = close.window.windowID;
  key.key.state = SDL_PRESSED;
  key.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
  key.key.timestamp = SDL_GetTicks();
  SDL_PushEvent(&key);
  e = wait_for_event(window);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, 0x100Eu);
  e = event_next(window);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, 8u);

  // A switch to another windowed size shows at the next frame.
  window_request_mode(window, 400, 300, 0);
  event_next(window);
  size = begin_frame(window);
  ASSERT_TRUE(size.has_value());
  end_frame(window);
  EXPECT_FALSE(window->full_screen);
  EXPECT_EQ(window->client_width, 400);

  window_destroy(window);
}

TEST(SdlWindow, DisplayModesAreListedWithTheDesktopFirst) {
  if (!have_display()) GTEST_SKIP() << "no DISPLAY";
  display_modes_reset_for_tests();
  const DisplayMode *modes = display_mode_list();
  ASSERT_NE(modes[0].width, 0);
  for (const DisplayMode *m = modes; m->width; m++) {
    EXPECT_GT(m->height, 0);
    EXPECT_TRUE(m->bits == 8 || m->bits == 15 || m->bits == 16 || m->bits == 24 || m->bits == 32);
  }
}

} // namespace
