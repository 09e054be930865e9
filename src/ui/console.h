// The console: a text line opened with the chat key, where the player chats
// with the other riders of a multiplayer race or types slash commands. Its
// output and scroll-back are the on-screen message ring (core/runtime.h).
//
// The command handlers reach the rest of the game through ConsoleHooks, so
// tests drive every command with a fake game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Config;

constexpr int kConsoleLineChars = 119;    // input line and history entries
constexpr int kConsoleHistoryLines = 100; // slot 0 is the line being edited
constexpr int kConsoleScrollMax = 950;    // message lines the view can scroll back
constexpr double kChatInterval = 2.0;     // seconds between accepted chat lines
constexpr int kChatMaxBytes = 466;        // longest chat message sent
constexpr int kDemoNameMax = 1016;        // characters of a demo name
constexpr int kConsoleViewLines = 50;     // message lines the console shows

// The keys the console handles besides typed characters (codes of the
// platform layer; 0 = no such key).
struct ConsoleKeys {
  uint32_t enter = 0, keypad_enter = 0, up = 0, down = 0, left = 0, right = 0, page_up = 0, page_down = 0;
};

// The track as "savetrackinfo" writes it.
struct ConsoleTrackInfo {
  std::string dir, long_name;
  int first_lap = 0, normal_lap = 0, gate_count = 0;
  uint8_t digest[20] = {};
};

// A camera keyframe as "listkeys" prints it.
struct ConsoleKeyframe {
  float position[3];
  float rotation[4]; // x, y, z, w
  float time;        // seconds
};

// Exhaust pipe parameters for the viewed rider's engine voice.
struct PipeParams {
  float length, taper, gain;
  int first, last;
};

// The game as the commands see it. Any function may be nullptr: the
// subsystem is missing and the command says so.
struct ConsoleHooks {
  void *context = nullptr;
  Config *config = nullptr; // display toggles, message lines, demo backups, fov, setups
  double (*now)(void *context) = nullptr;
  bool (*connected)(void *context) = nullptr;
  // Queues a reliable chat message; false when it could not be queued.
  bool (*send_chat)(void *context, const char *text) = nullptr;
  // Uploads a data file to the server; false with the reason given by the
  // network layer's own message.
  bool (*send_file)(void *context, const char *name) = nullptr;
  bool (*track_info)(void *context, ConsoleTrackInfo *out) = nullptr; // false: no track loaded
  void (*set_billboard_window)(void *context, int window) = nullptr;
  void (*toggle_spy)(void *context, bool on) = nullptr;
  // The viewed rider's engine class ("250f"), nullptr when no rider is
  // viewed.
  const char *(*viewed_engine)(void *context) = nullptr;
  bool (*apply_pipe)(void *context, const PipeParams &pipe) = nullptr; // false: no engine sound
  bool (*demo_recording)(void *context) = nullptr;                     // and not a time trial
  bool (*demo_rename)(void *context, const char *name) = nullptr;
  bool (*rider_viewed)(void *context) = nullptr;
  void (*aim_camera)(void *context, float yaw_degrees, float pitch_degrees) = nullptr;
  void (*set_fov)(void *context, float degrees) = nullptr;
  // Eight bucket counts (128, 64 .. 1 frames per second), then cleared.
  void (*frame_histogram)(void *context, int counts[8]) = nullptr;
  void (*force_reload)(void *context) = nullptr;
  // After a setup was read: rider info changed, the viewed bike re-set up.
  void (*setup_changed)(void *context) = nullptr;
  void (*key_add)(void *context) = nullptr;
  void (*key_delete)(void *context) = nullptr;
  void (*keys_clear)(void *context) = nullptr;
  std::vector<ConsoleKeyframe> (*keys_list)(void *context) = nullptr;
  bool (*keycam_toggle)(void *context) = nullptr; // the new state
  void (*render_stats_on)(void *context) = nullptr;
};

struct ConsoleState {
  std::string line; // at most kConsoleLineChars
  int cursor = 0;   // 0..line size
  bool insert = true;
  // Slot 0 is the line being edited; 1.. executed lines, newest first.
  std::vector<std::string> history = std::vector<std::string>(1);
  int history_cursor = 0;
  int scroll = 0;          // 0..kConsoleScrollMax
  double last_chat = -1e9; // seconds
  bool just_opened = true; // the next key is the first since the console opened
};

// A key press while the console is open.
void console_key(ConsoleState *console, const ConsoleHooks &hooks, const ConsoleKeys &keys, uint32_t code);
// Runs a line; true when it was handled (then it goes into the history).
bool console_execute(ConsoleState *console, const ConsoleHooks &hooks, const char *line);
// Stores an executed line as the newest history entry (at most 100 kept).
void console_history_push(ConsoleState *console, const std::string &line);

// A name typed for a file in one of the game's folders: a single path
// component without separators, "..", control characters or a leading dot.
bool console_name_safe(const char *name);
// The pipe parameters from the typed fields and the engine class: missing
// fields take the four-stroke pipe for "250f" and "450f", else the
// two-stroke pipe. count: fields typed (0..5).
PipeParams console_pipe_params(const char *engine_class, const float *fields, int count);
// The ".trackinfo" text for a track.
std::string console_trackinfo_text(const ConsoleTrackInfo &info);
// Writes text to a data name through a temporary file and a rename; the old
// file stays when anything fails.
bool console_write_file(const char *name, const std::string &text);

// Draws the console over the frame (darkened screen, 50 message lines, the
// input line with its cursor) for a window of width x height and the fov.
void console_draw(const ConsoleState *console, int width, int height, float fov, double time);
