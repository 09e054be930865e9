// The menus: full-screen lists of widgets over the title picture or the
// paused race. The current menu state (an int the main loop owns) selects
// the widgets; the widgets edit the configuration directly, since every
// widget value is a setting kept in the "config" file.
//
// The menu code decides and lays out; it never reaches into the race, the
// network or the window. What a key press asks of the rest of the game
// (start a race, capture a binding, switch the video mode ...) comes back
// as a MenuResult for the game's glue to carry out, and what the menus show
// of the rest of the game (tracks, demos, riders, key names) the glue hands
// in through MenuView before each call. So all of it runs headless in tests.
//
// [SECTION] states and widgets
// [SECTION] what the menus are shown and asked
// [SECTION] the menu system
// [SECTION] widget value rules
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"

// ---------------------------------------------------------------------------
// [SECTION] states and widgets

enum MenuStateId : int {
  kMenuStateNone = -1,
  kMenuStateMain = 0,
  kMenuStateNewRace = 1,
  kMenuStateChooser = 2,
  kMenuStatePlayback = 3,
  kMenuStateSeriesList = 4,
  kMenuStateSeriesEvent = 5,
  kMenuStateTimeTrial = 6,
  kMenuStateBikeSetup = 7,
  kMenuStateSuspension = 8,
  kMenuStateStability = 9,
  kMenuStateControls = 10,
  kMenuStateGraphics = 11,
  kMenuStateAdvancedGraphics = 12,
  kMenuStateMultiplayer = 13,
  kMenuStateConsole = 16,
  kMenuStateExitConfirm = 18,
};

constexpr int kMenuGridRows = 32;      // the text grid the menus are laid out on
constexpr int kMenuPageEntries = 20;   // entries per page of a list
constexpr int kSliderGrabPixels = 15;  // a click this far beyond a bar's end still sets it
constexpr uint32_t kMenuDragCode = 16; // the main loop's "cursor dragged with the left button held"

enum class WidgetKind : uint8_t { button, choice, slider, binding, text };

// What a button does (a choice, slider, text or binding edits its setting).
enum class ButtonId : uint8_t {
  none,
  open_state, // arg: the menu state to open
  start_race, // new race "Start"
  start_time_trial,
  open_chooser,  // arg: ChooserKind
  chooser_entry, // arg: index in the chooser's whole list
  cancel_chooser,
  prev_page,
  next_page,
  demo_entry,   // arg: demo index
  series_entry, // arg: series index
  series_enter,
  series_practice,
  series_reset,
  connect, // "Connect" / "Disconnect"
  request_restart,
  graphics_preset, // arg: 0..3
  switch_video_mode,
  quit,
};

enum class ChooserKind : uint8_t { track, bike, riding_gear, helmet, bike_graphics, wheel_graphics };

// One row of a menu. Value widgets point into the configuration.
struct Widget {
  WidgetKind kind = WidgetKind::button;
  std::string label;
  ButtonId button = ButtonId::none;
  int arg = 0;
  ChoiceSetting *choice = nullptr;
  SliderSetting *slider = nullptr;
  TextSetting *text = nullptr;
  int binding = -1;                       // BindingId of a key binding
  ChooserKind opens = ChooserKind::track; // a choice whose Enter opens a chooser (opens_chooser set)
  bool opens_chooser = false;
  int setup_value = -1;       // SetupValue of a suspension slider (its physical value is shown)
  const char *unit = nullptr; // shown after a slider's value ("ft/s")
  // Pixels, y down from the window's top: the whole row, the value box and a
  // slider's bar. Empty (x0 == x1) while the row is scrolled out of sight.
  int row_x0 = 0, row_y0 = 0, row_x1 = 0, row_y1 = 0;
  int value_x0 = 0, value_x1 = 0;
  int bar_x0 = 0, bar_x1 = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] what the menus are shown and asked

// A bike to draw beside a chooser or the bike setup: the catalogue name and
// the texture files of the rider's gear ("" = the model's own).
struct BikePreview {
  std::string bike;
  std::string rider_texture, head_texture, bike_texture, wheel_texture;
};

// One occupied rider slot for the multiplayer menu.
struct MenuRider {
  int slot = 0;
  int ping_ms = 0;
  std::string number, bike, name;
};

// What the glue hands in before each call: lists and state from the rest of
// the game. Function pointers may be null (nothing to show).
struct MenuView {
  std::vector<std::string> tracks; // display names, the track chooser's entries
  int track_index = -1;            // the track the races use
  std::vector<std::string> demos;  // display names of the demo files
  std::vector<std::string> series; // names of the points series
  // The chosen series' standings as text lines ("Next Event: ..." first).
  std::vector<std::string> series_lines;
  bool series_finished = false;   // no event left: "Enter Next Event" does nothing
  bool network_available = false; // the game has a multiplayer client
  bool connected = false;         // a multiplayer connection runs (or is being made)
  bool racing = false;            // a race is running (restart requests need one)
  std::vector<MenuRider> riders;
  std::string driver_info;              // the graphics driver's description
  std::vector<std::string> controllers; // connected game controllers
  std::string notice;                   // a line shown under the current menu ("" none)
  int capture_binding = -1;             // the binding being captured, -1 none
  // The text shown for a binding: the key's name as the keyboard's layout
  // prints it, the axis name with "(Negative)"/"(Positive)", or "None".
  std::string (*binding_text)(void *context, const Binding &binding) = nullptr;
  // The physical value of a suspension slider for the rider's bike
  // ("12.345 kg/mm"); false when there is none to show.
  bool (*setup_text)(void *context, int setup_value, double value, char *out, int n) = nullptr;
  // Draws the bike into the rectangle (pixels, y down from the top).
  void (*draw_bike)(void *context, const BikePreview &bike, int x, int y, int width, int height) = nullptr;
  void *context = nullptr;
};

// Key codes the menus answer to; 0 where the platform has none.
struct MenuKeys {
  uint32_t up = 0, down = 0, left = 0, right = 0;
  uint32_t enter = 0, keypad_enter = 0, space = 0;
  uint32_t page_up = 0, page_down = 0, insert = 0;
  uint32_t mouse_left = 0;
};

// Typed characters (0..255) arrive as their own events after the key.
constexpr uint32_t kCharBackspace = 8;
constexpr uint32_t kCharDelete = 127;

// What a key asks of the game beyond the menus.
enum class MenuAction : uint8_t {
  none,
  start_race,
  start_time_trial,
  track_chosen, // arg: track index (the menu already shows it)
  play_demo,    // arg: demo index; the playback mode setting says how
  open_series,  // arg: series index
  series_enter,
  series_practice,
  series_reset,
  connect,
  disconnect,
  request_restart,
  capture_binding,       // arg: BindingId
  switch_video_mode,     // to the "Video Mode" choice
  bike_changed,          // the bike choice changed: rebuild its graphics list
  rider_changed,         // name, number or gear changed
  bike_settings_changed, // riding or setup values changed: apply them to the bike
  graphics_changed,      // a graphics setting changed
  sound_changed,
};

struct MenuResult {
  MenuAction action = MenuAction::none;
  int arg = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] the menu system

struct MenuSystem {
  Config *config = nullptr;
  MenuKeys keys;
  MenuView view;
  int state = kMenuStateMain; // mirrors the game's menu state between calls
  int selection = 0;          // highlighted widget
  int first_row = 0;          // first widget shown (long menus scroll)
  // The list chooser.
  ChooserKind chooser = ChooserKind::track;
  int chooser_parent = kMenuStateMain;
  int chooser_page = 0;
  int demo_page = 0;
  int series_page = 0;
  int series_index = -1;
  // The text field being edited.
  int text_cursor = -1;    // characters; -1 until the field is first used
  bool text_insert = true; // insert, else overwrite
  int history_index = -1;  // server history entry shown, -1 = what was typed
  char typed[kTextCapacity] = {};
  // Layout: the last window size and the widgets of the current state.
  int width = 640, height = 480;
  std::vector<Widget> widgets;
  int built_state = -2; // the state the widgets were built for
};

// Prepares the menu system for a configuration (kept by pointer).
void menu_init(MenuSystem *menus, Config *config);
// Opens a menu state: selection on item 0, scrolled to the top.
void menu_open(MenuSystem *menus, int state);
// Rebuilds the widgets of *state and lays them out for the window size.
// Call before drawing and before taking keys; state may be changed by it
// only through the keys, never here.
void menu_build(MenuSystem *menus, int state, int width, int height);
// A key press with a menu open: Up and Down move the selection (clamped),
// then the menu's handler takes the key. *state may change (another menu,
// -1 to close). The cursor position (pixels from the top-left) serves the
// mouse button and the drag code.
MenuResult menu_key(MenuSystem *menus, int *state, uint32_t code, int cursor_x, int cursor_y);
// Selects the widget under the cursor, if any.
void menu_hover(MenuSystem *menus, int state, int x, int y);
// Puts the selection back on item 0 (Escape opened or closed the menus).
void menu_reset_cursor(MenuSystem *menus);
// The title of a state ("New Race"); "" for the main menu and unknown states.
std::string menu_title(const MenuSystem *menus, int state);
// The display name of the track the races use.
std::string menu_track_name(const MenuSystem *menus);
// The chooser's whole list of entries.
std::vector<std::string> menu_chooser_entries(const MenuSystem *menus);
// The bike a chooser or the bike setup shows, false when there is none.
bool menu_preview(const MenuSystem *menus, int state, BikePreview *out);
// The lines shown under a menu's items (notices, preset label, driver info).
std::vector<std::string> menu_footer(const MenuSystem *menus, int state);

// Draws the current menu over whatever was drawn (GL; inside a frame).
void menu_draw(MenuSystem *menus, int state, int width, int height);

// ---------------------------------------------------------------------------
// [SECTION] widget value rules

// Next (+1) or previous (-1) option, wrapping round.
void choice_step(ChoiceSetting *choice, int direction);
// Adds direction x step and clamps to the range; stored with single
// precision.
void slider_step(SliderSetting *slider, int direction);
// The value a click at x sets on a bar from bar_x0 to bar_x1 (pixels):
// minimum + round((x - start) / length x (maximum - minimum) / step) x step,
// clamped. False when x lies more than kSliderGrabPixels beyond either end.
bool slider_click(SliderSetting *slider, int x, int bar_x0, int bar_x1);
// Text field editing at *cursor (0..length): moves, deletes and inserts or
// overwrites printable characters within the field's capacity. True when
// the text changed.
bool text_field_key(TextSetting *text, int *cursor, bool insert, uint32_t code, const MenuKeys &keys);
// The key binding text of the menus: name, "axis (Negative)" / "axis
// (Positive)" for a half axis, or "None".
std::string binding_label(const Binding &binding, const char *key_display_name);
// Connecting to a server that differs from the newest remembered one shifts
// the 16 remembered servers down and puts it first.
void server_history_remember(Config *config);
