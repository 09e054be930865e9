// Internals of the platform layer shared by its files (and its tests): the
// window and device records, the back-end table and the pure helpers behind
// the public functions.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Input devices.

constexpr int kDeviceNameChars = 64;  // names are matched with "%63[^.]"
constexpr int kDeviceMaxAxes = 8;     // controllers have 6, the mouse 3, the cursor 2
constexpr int kDeviceMaxButtons = 32; // controllers have 21, the mouse 5
constexpr int kAxisNameChars = 220;   // "%.200s axis %d"
constexpr int kMaxButtonIndex = 255;  // button codes keep the index in the low 8 bits
static_assert(SDL_CONTROLLER_AXIS_MAX <= kDeviceMaxAxes, "controller axes fit the device record");
static_assert(SDL_CONTROLLER_BUTTON_MAX <= kDeviceMaxButtons, "controller buttons fit the device record");
static_assert(kDeviceMaxButtons - 1 <= kMaxButtonIndex, "button index fits its code");

enum class DeviceKind {
  cursor,     // the cursor position in the window, 2 absolute axes, no buttons
  mouse,      // mouse motion: 3 relative axes (x, y, wheel), 5 buttons
  controller, // an SDL game controller, 6 absolute axes, 21 buttons
};

struct InputDevice {
  InputDevice *next = nullptr; // list link, newest first
  GameWindow *window = nullptr;
  DeviceKind kind = DeviceKind::cursor;
  char name[kDeviceNameChars] = {};      // unique among the window's devices
  char base_name[kDeviceNameChars] = {}; // name before any "#n" suffix
  uint32_t code_base = 0;                // bits 16..30, never 0
  int open_axes = 0;                     // open AxisHandles
  bool button_events = false;            // set once a button was resolved by name
  int axis_count = 0;
  int button_count = 0;
  bool relative = false;                // axes report motion since the last read
  int axis_values[kDeviceMaxAxes] = {}; // absolute: position; relative: accumulated motion
  uint8_t last_buttons[kDeviceMaxButtons] = {};
  char axis_names[kDeviceMaxAxes][kAxisNameChars] = {};
  // Controllers only. A controller that is unplugged keeps its record (so
  // open handles and resolved codes stay valid) and takes the controller back
  // when one with the same name is plugged in.
  SDL_GameController *controller = nullptr;
  SDL_JoystickID instance_id = -1;
  bool connected = false;
};

struct AxisHandle {
  InputDevice *device;
  int axis; // 0..axis_count-1
};

// ---------------------------------------------------------------------------
// Window.

struct ModeRequest {
  int width;
  int height;
  uint32_t flags;
};

struct WindowBackend;

struct GameWindow {
  const WindowBackend *backend = nullptr;
  char title[256] = {};
  int requested_width = 0; // as created, 0 = desktop
  int requested_height = 0;
  int color_bits = 16;            // the low byte of the creation flags
  bool switchable = true;         // unless kWindowNotSwitchable
  bool threaded = false;          // the "threaded" option; accepted, has no effect
  bool fullscreen_option = false; // the "fullscreen" option; stored only
  bool full_screen = false;       // full screen active
  bool close_requested = false;
  int client_width = 0; // pixels, last known
  int client_height = 0;
  bool busy = false;     // a mode switch is in progress: no drawing
  bool in_frame = false; // between begin_frame and end_frame (main thread)
  std::mutex draw_lock;  // held from begin_frame to end_frame and by mode switches
  std::mutex event_lock; // around every push and pop of the queue
  EventQueue queue;
  InputDevice *devices = nullptr;       // newest first
  InputDevice *mouse = nullptr;         // the "Mouse" device, when opened
  std::vector<const char *> watch_list; // absolute controller axis names, nullptr-ended
  bool sdl_events = false;              // the SDL event subsystem is ours to pump
  bool controllers = false;             // the SDL game controller subsystem is open
  int controller_generation = 0;        // controllers plugged in or pulled out so far
  bool have_request = false;            // a mode switch waits for the next pump
  ModeRequest request = {};
  int cursor_x = 0; // client pixels
  int cursor_y = 0;
  // SDL window only.
  SDL_Window *sdl_window = nullptr;
  SDL_GLContext gl_context = nullptr;
  uint32_t window_id = 0;
};

// What differs between a real window and a headless one. Everything else
// (events, devices, names, the frame lock) is shared.
struct WindowBackend {
  const char *name;
  // Opens the native side; false after log_error.
  bool (*open)(GameWindow *window, const WindowParams *params);
  // Closes what open made.
  void (*close)(GameWindow *window);
  // The drawable size, or false when nothing can be drawn now.
  bool (*drawable)(GameWindow *window, FrameSize *size);
  // Shows the frame.
  void (*present)(GameWindow *window);
  // Applies a mode switch (busy is set and the draw lock held).
  void (*apply_mode)(GameWindow *window, const ModeRequest &request);
};

extern const WindowBackend kSdlWindowBackend;
extern const WindowBackend kHeadlessBackend;

// Handles one SDL window event for the window (window.cpp).
void window_handle_sdl_window_event(GameWindow *window, const SDL_WindowEvent &event);

// ---------------------------------------------------------------------------
// Clock (clock.cpp).

// Microseconds on the event clock.
int64_t clock_micros(ClockTime t);
ClockTime clock_from_micros(int64_t micros);
// The event-clock time of an SDL event: SDL stamps events in milliseconds of
// its own tick counter; the event happened (ticks_now - event_ticks) ms before
// `now`. Stamps from the future (a tick read before the event) become `now`.
ClockTime clock_stamp_from_ticks(ClockTime now, uint32_t ticks_now, uint32_t event_ticks);

// The services sleep_precise uses, replaceable in tests.
struct SleepServices {
  int64_t (*now_micros)(void *context);
  void (*sleep_ms)(void *context, int64_t ms);
  void (*yield)(void *context);
  void *context;
};
// sleep_precise over the given services.
void sleep_precise_with(const SleepServices *services, int64_t seconds, int64_t microseconds);

// ---------------------------------------------------------------------------
// Keys (keys.cpp).

constexpr int kBuiltinKeyNames = 98;
constexpr int kScanCodes = 512; // 9-bit scan codes with the extended bit

// The keyboard key code (0x1000 + set-1 scan code with 0x100 for extended
// keys) for an SDL scancode, or 0 when the key has none.
uint32_t key_code_for_sdl_scancode(SDL_Scancode scancode);
// The character code a key press types when SDL sends no text for it
// (Backspace 8, Tab 9, Enter 13, Escape 27, Delete 127), or -1.
int key_control_char_for_sdl_scancode(SDL_Scancode scancode);
// The system name of scan code s (0..511), "" when it has none.
const char *key_system_name(int scan);
// The built-in name table entry i (0..97): scan code and name.
struct BuiltinKeyName {
  uint16_t scan;
  const char *name;
};
const BuiltinKeyName *key_builtin_names();

// ---------------------------------------------------------------------------
// Display modes (display_modes.cpp).

constexpr int kMaxDisplayModes = 256; // listed modes, before the terminator

// A mode as the display reports it.
struct ReportedMode {
  int width;
  int height;
  int bits;
  int refresh; // Hz, 0 = unknown
};

// Builds the mode list (with the {0,0,0} terminator) into out, which has room
// for capacity entries including the terminator: the desktop mode first when
// given and its depth accepted, then every reported mode with an accepted
// depth and a new (width, height, bits). Logs each decision. Returns the
// number of modes (without the terminator).
int display_modes_build(const ReportedMode *desktop, const ReportedMode *reported, int reported_count,
                        DisplayMode *out, int capacity);
// The full-screen size for a request of width x height: the listed mode (any
// depth) with width >= w and height >= h and the smallest width + height,
// the earlier on a tie; the desktop size when none fits or w or h is 0.
FrameSize display_mode_choose(const DisplayMode *list, int width, int height, FrameSize desktop);
// The desktop size, 640 x 480 when it cannot be read.
FrameSize display_desktop_size();
// Forgets the built mode list (tests).
void display_modes_reset_for_tests();

// ---------------------------------------------------------------------------
// Devices (input.cpp, controllers.cpp).

// The code base for a device name among the window's devices: unique, never 0.
uint32_t device_code_base(const InputDevice *devices, const char *name);
// Adds a device record to the window's list (newest first).
InputDevice *device_add(GameWindow *window, DeviceKind kind, const char *name);
// Opens the cursor device, the controllers and the mouse, and adds the
// built-in aliases, as window creation does.
void input_open(GameWindow *window);
// Closes and frees every device.
void input_close(GameWindow *window);
// Rebuilds the axis watch list from the devices.
void input_rebuild_watch_list(GameWindow *window);
// Pumps SDL and turns its events into queued events.
void input_pump(GameWindow *window);
// Pushes an event under the event lock.
void input_push(GameWindow *window, uint32_t code, bool pressed, ClockTime stamp);

// Opens the controller subsystem and the attached controllers.
void controllers_open(GameWindow *window);
// Handles one SDL controller event (added, removed, button, axis).
void controllers_handle_event(GameWindow *window, const SDL_Event &event, ClockTime stamp);
// Closes every controller (the records are freed by input_close).
void controllers_close(GameWindow *window);
// Reads one axis of a controller device.
int controller_read_axis(InputDevice *device, int axis);
