// The display mode list and the choice of a full-screen mode.
#include <cstdlib>

#include "core/log.h"
#include "platform/platform_internal.h"

namespace {

// Only these five depths enter the list; any other depth is logged as ignored.
bool depth_accepted(int bits) {
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The list is built once; the extra slot keeps room for the terminator when all kMaxDisplayModes
// entries are used.
struct DisplayModeState {
  bool built = false;
  DisplayMode modes[kMaxDisplayModes + 1] = {}; // ends with {0, 0, 0}
};
DisplayModeState g_modes;

// SDL reports 32-bit formats with padding as 24 bits per pixel and 24-bit
// packed ones as 24 too; both count as 24, as the desktop does.
int mode_bits(uint32_t format) {
  return int(SDL_BITSPERPIXEL(format));
}

// True when SDL can be asked about a display without starting one up.
bool display_available() {
  return getenv("DISPLAY") || getenv("WAYLAND_DISPLAY") || getenv("SDL_VIDEODRIVER");
}

} // namespace

// The desktop mode goes first, then reported modes in order. A mode is a duplicate when width,
// height and bits match an earlier entry; the refresh rate is ignored, so 1920x1080x32 at 60 Hz
// and at 144 Hz become one entry.
int display_modes_build(const ReportedMode *desktop, const ReportedMode *reported, int reported_count,
                        DisplayMode *out, int capacity) {
  int count = 0;
  int room = capacity - 1; // the terminator always fits
  // A capacity of 0 writes nothing, not even the terminator.
  if (room < 0) return 0;
  if (desktop) {
    if (depth_accepted(desktop->bits) && count < room) {
      out[count++] = DisplayMode{desktop->width, desktop->height, desktop->bits};
      log_print("Registry mode is %dx%dx%d@%dhz\n", desktop->width, desktop->height, desktop->bits,
                desktop->refresh);
    } else {
      log_print("Registry mode is %dx%dx%d@%dhz (ignored)\n", desktop->width, desktop->height, desktop->bits,
                desktop->refresh);
    }
  }
  for (int i = 0; i < reported_count; i++) {
    const ReportedMode &mode = reported[i];
    if (!depth_accepted(mode.bits)) {
      log_print("Found mode %dx%dx%d@%dhz (ignored)\n", mode.width, mode.height, mode.bits, mode.refresh);
      continue;
    }
    bool seen = false;
    for (int j = 0; j < count && !seen; j++)
      seen = out[j].width == mode.width && out[j].height == mode.height && out[j].bits == mode.bits;
    if (seen) continue; // another refresh rate of a listed mode
    // The check comes after the duplicate test, so a duplicate never triggers this log; once full,
    // every later mode is dropped.
    if (count >= room) {
      log_print("Too many display modes, %dx%dx%d@%dhz and later ignored\n", mode.width, mode.height,
                mode.bits, mode.refresh);
      break;
    }
    out[count++] = DisplayMode{mode.width, mode.height, mode.bits};
    log_print("Found mode %dx%dx%d@%dhz\n", mode.width, mode.height, mode.bits, mode.refresh);
  }
  out[count] = DisplayMode{0, 0, 0};
  return count;
}

// This picks the covering mode with the smallest width plus height, and the first listed one wins
// a tie. For 800x600 from 640x480, 1024x768 and 1280x720, it skips 640x480 and picks 1024x768
// (1792 beats 2000). A null list, no covering mode, or a non-positive size gives the desktop.
FrameSize display_mode_choose(const DisplayMode *list, int width, int height, FrameSize desktop) {
  if (width <= 0 || height <= 0) return desktop;
  const DisplayMode *best = nullptr;
  for (const DisplayMode *m = list; m && m->width; m++) {
    if (m->width < width || m->height < height) continue;
    if (!best || m->width + m->height < best->width + best->height) best = m;
  }
  return best ? FrameSize{best->width, best->height} : desktop;
}

// The desktop is only queried while the video subsystem is up; otherwise the size is 640x480.
FrameSize display_desktop_size() {
  SDL_DisplayMode mode{};
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0)
    return FrameSize{mode.w, mode.h};
  return FrameSize{640, 480};
}

// built is set and the terminator written before any early return, so a failed query gives an
// empty list and is not retried.
const DisplayMode *display_mode_list() {
  if (g_modes.built) return g_modes.modes;
  g_modes.built = true;
  g_modes.modes[0] = DisplayMode{0, 0, 0};
  if (!display_available()) {
    log_print("No display: no display modes\n");
    return g_modes.modes;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    log_print("Can't read display modes: %s\n", SDL_GetError());
    return g_modes.modes;
  }
  SDL_DisplayMode mode{};
  ReportedMode desktop{};
  bool have_desktop = SDL_GetDesktopDisplayMode(0, &mode) == 0;
  if (have_desktop) desktop = ReportedMode{mode.w, mode.h, mode_bits(mode.format), mode.refresh_rate};
  std::vector<ReportedMode> reported;
  // A negative count from SDL leaves the loop empty.
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; i++)
    if (SDL_GetDisplayMode(0, i, &mode) == 0)
      reported.push_back(ReportedMode{mode.w, mode.h, mode_bits(mode.format), mode.refresh_rate});
  display_modes_build(have_desktop ? &desktop : nullptr, reported.data(), int(reported.size()), g_modes.modes,
                      kMaxDisplayModes + 1);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return g_modes.modes;
}

// This clears the built flag, so the next display_mode_list call queries the display again.
void display_modes_reset_for_tests() {
  g_modes = DisplayModeState{};
}
