// The headless back-end: a window with no native window, no GL context and no
// video device, for automated runs and tests. Frames have the requested size
// (640 x 480 when it is 0) and draw nothing; events and devices work as with a
// real window, except that no keyboard or mouse exists.
#include "core/log.h"
#include "platform/platform_internal.h"

namespace {

constexpr FrameSize kHeadlessDefaultSize{640, 480}; // the size taken when the desktop cannot be read

bool headless_open(GameWindow *window, const WindowParams *) {
  log_print("Creating headless window\n");
  bool sized = window->requested_width > 0 && window->requested_height > 0;
  window->client_width = sized ? window->requested_width : kHeadlessDefaultSize.width;
  window->client_height = sized ? window->requested_height : kHeadlessDefaultSize.height;
  return true;
}

void headless_close(GameWindow *) {
  log_print("Destroying headless window\n");
}

bool headless_drawable(GameWindow *window, FrameSize *size) {
  *size = FrameSize{window->client_width, window->client_height};
  return true;
}

void headless_present(GameWindow *) {}

void headless_apply_mode(GameWindow *window, const ModeRequest &request) {
  bool full = (request.flags & kWindowFullScreen) != 0;
  if (!window->switchable) {
    if (!full) window->full_screen = false;
    return;
  }
  bool sized = request.width > 0 && request.height > 0;
  FrameSize size = sized ? FrameSize{request.width, request.height} : kHeadlessDefaultSize;
  // No display to offer modes: a full-screen request gets the "desktop".
  if (full) size = display_mode_choose(nullptr, request.width, request.height, kHeadlessDefaultSize);
  window->client_width = size.width;
  window->client_height = size.height;
  window->full_screen = full;
}

} // namespace

const WindowBackend kHeadlessBackend = {"headless",        headless_open,    headless_close,
                                        headless_drawable, headless_present, headless_apply_mode};
