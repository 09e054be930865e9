// The platform layer: the game window with its OpenGL context, display modes,
// the frame bracket, the clock, and the input devices (keyboard, mouse
// buttons, cursor, game controllers) with their key codes and axis names.
//
// Everything here runs on the main thread. A window is either a real SDL
// window with a GL context or a headless one (no window, no GL, no video
// device at all) chosen by WindowParams::headless; the rest of the interface
// behaves the same for both.
#pragma once

#include <cstdint>
#include <optional>

#include "core/event_queue.h"

struct GameWindow;
struct AxisHandle;

// ---------------------------------------------------------------------------
// Key codes. Releases carry kEventReleased (bit 31) inside the event queue
// only; the codes handed out here never have it.

constexpr uint32_t kKeyCharMax = 0xFF;       // 0..255: a typed character (press only)
constexpr uint32_t kKeyScanBase = 0x1000;    // 0x1000 + set-1 scan code (0..0x1FF)
constexpr uint32_t kKeyScanExtended = 0x100; // added to the scan code of extended keys
constexpr uint32_t kKeyScanLast = 0x11FF;    // highest keyboard key code
constexpr uint32_t kKeyMouseLeft = 0x2000;   // the window's mouse buttons
constexpr uint32_t kKeyMouseMiddle = 0x2001;
constexpr uint32_t kKeyMouseRight = 0x2002;
constexpr uint32_t kKeyClose = 0xDEAD;               // the close box (press only)
constexpr uint32_t kDeviceCodeBaseMask = 0x7FFF0000; // device button codes: base (bits 16..30) + index

// Creation flags: the colour depth in the low byte plus these.
constexpr uint32_t kWindowNotSwitchable = 0x100; // may not change between windowed and full screen
constexpr uint32_t kWindowFullScreen = 0x200;    // start full screen / request full screen

// ---------------------------------------------------------------------------
// Window and frame.

// What window_create needs. Width or height 0 means the desktop size.
struct WindowParams {
  const char *title = "Rutline";
  int width = 640;     // client pixels, 0 = desktop
  int height = 480;    // client pixels, 0 = desktop
  uint32_t flags = 16; // colour depth (8, 15, 16, 24, 32) | kWindowFullScreen | kWindowNotSwitchable
  int alpha_bits = 0;
  int depth_bits = 16; // depth buffer bits
  int stencil_bits = 0;
  int accum_bits = 0;
  bool headless = false; // no window, no GL, no video device; begin_frame gives width x height
};

// The drawable size handed out by begin_frame.
struct FrameSize {
  int width;  // pixels
  int height; // pixels
};

// Opens the window, its GL context (made current) and the input devices;
// nullptr after logging the failure through log_error.
GameWindow *window_create(const WindowParams *params);
// Closes the input devices, the GL context and the window. Accepts nullptr.
void window_destroy(GameWindow *window);
// Starts a frame: the drawable size with the draw lock held until end_frame,
// or nothing when the window cannot be drawn now (minimised, mode switch).
std::optional<FrameSize> begin_frame(GameWindow *window);
// Swaps the buffers and releases the draw lock; false when no frame was open.
bool end_frame(GameWindow *window);
// Asks for a mode switch, applied at the next event pump: kWindowFullScreen in
// flags for full screen at the nearest listed mode, otherwise windowed with a
// client area of width x height (the desktop size when either is 0).
void window_request_mode(GameWindow *window, int width, int height, uint32_t flags);
// True when the window was created headless.
bool window_is_headless(const GameWindow *window);
// The SDL_Window behind the window, nullptr when headless.
void *native_window(GameWindow *window);
// The GL entry point of that name in the current context, or nullptr (the
// renderer's extension loader).
void *gl_proc_address(const char *name);
// Shows a message box when a display is available, else writes
// "title: text" to standard error.
void platform_message_box(const char *title, const char *text);

// One display mode; the list ends with {0, 0, 0}.
struct DisplayMode {
  int width;  // pixels
  int height; // pixels
  int bits;   // bits per pixel: 8, 15, 16, 24 or 32
};

// The display modes, built on first use and kept for the process: the desktop
// mode first (when its depth is accepted), then every distinct mode the
// display reports. Only the terminator when no display can be opened.
const DisplayMode *display_mode_list();

// ---------------------------------------------------------------------------
// Time.

// A point on the event clock (the clock the event queue is stamped with).
struct ClockTime {
  uint32_t seconds;
  uint32_t microseconds; // 0..999999
};

// The current time of the event clock.
ClockTime clock_now();
// Sleeps for the given time: whole milliseconds less one, then yields until
// the clock reaches the deadline. A negative time sleeps not at all.
void sleep_precise(int64_t seconds, int64_t microseconds);

// ---------------------------------------------------------------------------
// Events.

// Pumps the window's messages and devices, then pops the oldest event stamped
// no later than (seconds, microseconds), or nothing.
std::optional<InputEvent> event_wait_due(GameWindow *window, uint32_t seconds, uint32_t microseconds);
// Pumps, then pops the oldest event, or nothing.
std::optional<InputEvent> event_next(GameWindow *window);
// Queues an event under the event lock (the same path the devices use).
void window_push_event(GameWindow *window, uint32_t code, bool pressed, ClockTime stamp);

// ---------------------------------------------------------------------------
// Key names.

// The code a key name stands for (aliases, exact names, loose names, "0x%x",
// device buttons "Dev.key[3]" / "Dev button 3"), or nothing. Resolving a
// device button switches that device's button events on.
std::optional<uint32_t> key_code_for_name(GameWindow *window, const char *name);
// The name of a code, or nullptr when it has none. The text lives as long as
// the process.
const char *key_name_for_code(GameWindow *window, uint32_t code);

// The name a keyboard code's key shows to the player: the symbol the
// current keyboard layout prints on it (an AZERTY "A" where the binding
// name says "Q"), else key_name_for_code's name. nullptr when the code has
// no name. Bindings keep storing key_name_for_code's layout-free names.
const char *key_display_name(GameWindow *window, uint32_t code);

// ---------------------------------------------------------------------------
// Game controllers.

// The names of the connected game controllers, newest first (at most
// capacity); returns how many were stored.
int controller_names(GameWindow *window, const char **out, int capacity);
// Counts every controller plugged in or pulled out since the window was
// made: bindings that name a controller are resolved again when it changes.
int controller_generation(GameWindow *window);
// Every connected controller's buttons start sending events (a binding
// capture listens to all of them).
void controller_button_events_on(GameWindow *window);
// Shakes every connected controller that can: low and high frequency
// motor strength 0..1 for the given milliseconds. Controllers without
// motors are left alone.
void controller_rumble(GameWindow *window, float low, float high, int milliseconds);
// Community controller mappings (SDL's text format, one controller a line)
// from a file; returns how many were taken, -1 when the file cannot be read.
int controller_mappings_load(const char *path);

// ---------------------------------------------------------------------------
// Axes.

// Opens an axis by name ("cursor.axis[0]", "Dev axis 2" or an alias), or
// nullptr. The handle stays valid until axis_release, also across a
// controller being unplugged (it then reads 0) and plugged in again.
AxisHandle *axis_open(GameWindow *window, const char *name);
// The axis value: controller axes -32767..32767, relative axes the motion
// since the previous read, cursor axes the position in client pixels.
int axis_read(AxisHandle *handle);
// Releases a handle. Accepts nullptr.
void axis_release(AxisHandle *handle);
// The names of all absolute controller axes, ended by nullptr. Valid until
// the next event pump (a controller may come or go).
const char *const *axis_watch_list(GameWindow *window);

// One axis watched during a key capture.
struct AxisWatch {
  const char *name;   // from the watch list, pooled
  AxisHandle *handle; // open; the caller releases it
};

// Starts an axis capture: opens every watch-list axis that rests near its
// centre (|value| <= 16384) and stores it in out. Returns the count stored.
// debug_level >= 1 logs each axis.
int axis_watch_start(GameWindow *window, int debug_level, AxisWatch *out, int capacity);

// ---------------------------------------------------------------------------
// The machine.

// Whether the processor has MMX (CPUID function 1, EDX bit 23); false on
// processors that are not x86.
bool cpu_has_mmx();

// Opens the home directory (made first when missing) in the desktop's file
// manager through "xdg-open" from PATH, without waiting for it; does nothing
// when there is no home directory or no opener.
void platform_open_home();
