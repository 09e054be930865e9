// The game object: everything start-up builds, the main loop runs on and the
// shutdown releases. main() owns the one Game; nothing here is a global, so a
// test can run start-up and shutdown on a fresh Game.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "bike/physics_world.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "game/editor_glue.h"
#include "game/lists.h"
#include "game/main_loop.h"
#include "game/render_params.h"
#include "net/net_client.h"
#include "race/race.h"
#include "race/series.h"
#include "ui/console.h"
#include "ui/menu.h"

struct GameWindow;
struct AxisHandle;

// Results of game_startup besides the exit codes.
constexpr int kStartupGoOn = -1;     // run the main loop, then shut down
constexpr int kStartupSkipLoop = -2; // the window never became drawable: shut down at once

constexpr int kControlCount =
    9; // steer, throttle, front brake, rear brake, shift, clutch, dab, back up, lean
constexpr int kAnalogTableSize = 13; // twelve sources and an empty terminator
constexpr int kFunctionKeyCount = 8; // pause, step, rewind, skip, prev, next, console, screenshot
constexpr int kMenuKeyCount = 12;    // the fixed menu keys
constexpr int kDrawableWaits = 162;  // sleeps of 1/16 s before giving up on the window
constexpr int kDemoPageSize = 20;    // names per page of the demo browser

// The digests of the data this build goes with (see core/data_digests.h).
struct BuiltinDigests {
  const char *base_archive_hex;
  const char *stock_shapes_hex;
};

// One control source of the main loop: a key binding adding sign x value to a
// control.
struct AnalogEntry {
  int binding; // BindingId, -1 for the terminator
  int control; // 0..8
  int sign;    // +1 or -1
  float value; // 0..1, the binding's current value
};

// What the game watches of its controllers between frames.
struct ControllerWatch {
  int generation = -1;        // controller plug-ins and pull-outs seen, -1 before the first look
  const Bike *bike = nullptr; // the local bike watched for crashes and landings
  bool crashed = false;       // it was crashed at the last look
  double fall_speed = 0.0;    // ft/s downwards at the last look
};

// Settings of the command line that the main loop owns.
struct RunSettings {
  bool show_pause_text = true;
  bool show_hud = true;
  bool use_glfinish = false;
  bool warp = false;
  double lock_fps = 0.0; // frames per second, 0 = free running
  bool record_video = false;
  FILE *audio_record_file = nullptr; // raw audio, opened by start-up
  int samples_per_step = 690;        // sim_step x 88320 audio samples per race step
  int color_bits = 16;
  int depth_bits = 16;
  float chase_center[3] = {0.0f, 2.52f, 0.52f}; // feet, bike frame body coordinates
  bool headless = false;                        // no window, no GL, no audio device unless recording
  int frame_limit = -1;                         // frames before an orderly quit, -1 = no limit
};

// What this game saw of one remote rider's bike in the race it joined: the
// way its drawn frame went, step by step, for the log at the race's end.
struct RemoteSighting {
  bool seen = false;
  double first[3] = {}, last[3] = {}; // feet, world
  double path = 0.0;                  // feet along the drawn positions
  double farthest = 0.0;              // feet from the first position at most
};

// Network test settings, and what the last network race showed.
struct NetSettings {
  double fake_lag = 0.0; // seconds, 0..1
  int fake_loss = 0;     // percent, 0..100
  RemoteSighting remote[kRaceSlots];
};

struct Game {
  Game() = default;
  Game(const Game &) = delete;
  Game &operator=(const Game &) = delete;

  BuiltinDigests digests = {};
  CommandLine cmdline;
  int debug_level = 0;       // 0, 1 (--debug), 2 (--super-debug)
  bool learn = false;        // save learned robot lines
  bool stock_shapes = false; // the seven stock shapes match the built-in digest
  bool have_mmx = false;     // the processor has MMX
  bool use_mmx = false;      // MMX code paths in use
  int exit_code = 0;         // returned by game_shutdown: 1 when start-up failed after the window opened

  Config config;
  VideoModeList video_modes;
  std::vector<const char *> video_mode_labels; // pointers into video_modes, for the config
  RenderParams render;
  RunSettings run;
  NetSettings net;
  bool erode_set = false;  // --erode given
  double erode_rate = 0.0; // terrain erosion rate from --erode, 0..100
  int draw_render_stats = 0;

  std::vector<TrackEntry> tracks;
  int track_index = 0; // the track chooser's selection
  std::vector<DemoEntry> demos;
  int demo_page = 0;
  std::string track_to_load; // directory, empty when no track loads at start

  GameWindow *window = nullptr;
  bool drawable = false; // the window could be drawn during start-up
  AxisHandle *cursor_axes[2] = {};
  uint32_t menu_keys[kMenuKeyCount] = {}; // key codes, 0 when unknown
  AnalogEntry analog_table[kAnalogTableSize] = {};

  PhysicsWorld physics; // from start-up to shutdown
  // The race session: slots, bikes and the loaded track. Attached to the
  // physics world at start-up step 27, emptied at shutdown.
  std::unique_ptr<RaceSession> race = std::make_unique<RaceSession>();
  bool race_ready = false; // race_init ran
  // The robots' line table and riding, serving the race session.
  std::unique_ptr<AutoPilot> autopilot = std::make_unique<AutoPilot>();
  // The multiplayer client: idle until a server is named (--connect or the
  // Multiplayer menu); bound to the race session by the network glue.
  std::unique_ptr<NetClient> net_client = std::make_unique<NetClient>();
  // Points series of the game data and the event raced for points.
  SeriesList series;

  // A demo skip key held down: its direction (-1 rewind, +1 skip, 0 none)
  // and for how many seconds of frames.
  int demo_hold_direction = 0;
  double demo_hold_seconds = 0;

  int menu_state = 0; // -1 no menu, 0 main menu, 16 console, 18 exit confirmation
  MenuSystem menus;   // the menus' own state (selection, pages, layout)
  ControllerWatch controller_watch;
  bool quit = false;
  ConsoleState console;         // the console line, its history and scroll-back
  size_t console_lines_run = 0; // --console-line lines already run
  LoopState loop;               // the frame loop's own state
  EditorSession editor;         // the track editor's tools and what its keys hold

  // Shows the missing-data message to the player; nullptr writes the text to
  // standard error. main() installs the platform's dialog.
  void (*message_box)(const char *title, const char *text) = nullptr;
};

// The whole program: start-up, main loop, shutdown. Returns the exit code.
int game_run(Game *game, int argc, char **argv);

// Start-up steps 1..29 in order. Returns kStartupGoOn when the main loop
// should run, kStartupSkipLoop when only the shutdown should follow, or the
// exit code to return at once (0 or 1).
int game_startup(Game *game, int argc, char **argv);
// Shutdown in order; returns the exit code: game->exit_code, 0 unless a
// start-up step after the window failed (a --race that could not start).
int game_shutdown(Game *game);
// The frame loop; returns when the game quits.
void main_loop_run(Game *game);

// Polls ready() and sleeps 1/16 s between polls; false after max_sleeps sleeps
// without success.
bool wait_until_drawable(bool (*ready)(void *context), void *context, void (*sleep_seconds)(double seconds),
                         int max_sleeps);
