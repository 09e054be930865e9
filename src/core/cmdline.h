// The program's command line: a pure parser that fills a CommandLine record
// and says whether the program goes on or exits with which code. It prints
// nothing itself; the caller writes out_text to standard output and err_text
// to standard error.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"

// Result codes of cmdline_parse besides the process exit codes 0 and 1.
constexpr int kCmdlineGoOn = -1;

struct CommandLine {
  // Switches.
  bool fugly = false;             // flat shading, cheapest drawing paths
  bool nosound = false;           // no live audio
  bool novertexarrays = false;    // renderer avoids vertex arrays
  std::optional<bool> learn;      // --learn / --nolearn (last one wins)
  bool nommx = false;             // do not use MMX code paths
  int debug_level = 0;            // 0, 1 (--debug) or 2 (--super-debug)
  bool practice = false;          // every robot gets the "tester" personality
  bool warp = false;              // offline: 100 steps a frame, back-to-back races
  bool record_video = false;      // raw PPM frames on standard output
  bool editor = false;            // the editor view may be entered
  bool hidden_pause = false;      // do not draw "Paused"
  bool hidden_hud = false;        // do not draw the HUD and overlays
  bool accurate_skip = false;     // demo skipping simulates every step
  bool open_home = false;         // open the home directory and exit 0
  bool glfinish = false;          // glFinish after every frame
  bool print_orientation = false; // ride view prints its camera basis
  bool headless = false;          // no window, no GL, no audio device unless recording
  bool race = false;              // start the configured race at once, menu closed
  // Points series file ("name.series" or "@name.series") whose next events
  // are raced for points at once, menu closed.
  std::optional<std::string> series;

  // Renderer and terrain overrides (absent = derived from the settings).
  std::optional<int> texture_detail;         // model and ground level reduction, 0..4
  std::optional<int> ground_texture_detail;  // ground level reduction, 0..4
  std::optional<int> roost_frequency;        // roost density, 0..1000
  std::optional<double> erode;               // erosion rate, 0..100 (0 = no deformation)
  std::optional<double> detail;              // terrain detail factor
  std::optional<double> max_detail_distance; // checked, no further effect
  std::optional<double> lod_scale;           // model LOD scale, 1e-6..1e6
  std::optional<double> lod_bias;            // model LOD bias

  // Main loop run settings.
  std::optional<double> lock_fps;          // frames per second, offline
  std::optional<double> fake_lag;          // seconds, 0..1 (given in ms)
  std::optional<int> fake_loss;            // percent, 0..100
  std::optional<std::string> record_audio; // raw audio file path
  int rotate_lineup = 0;                   // places, 0..159
  std::optional<int> width, height;        // windowed size (xres, yres)
  std::optional<int> color_bits, depth_bits;
  std::optional<int> draw_fps, draw_time, draw_ping, draw_render_stats;
  std::optional<std::array<float, 3>> chase_center; // look-at point on the bike, feet
  std::optional<int> frames; // quit through the normal shutdown after this many frames, >= 0

  // Network and track.
  std::optional<std::string> track;   // track directory; cleared by --connect
  std::optional<std::string> connect; // server address, "rutline:" removed
  std::optional<std::string> password;
  // Console lines to run as if typed, in order, when the first race's gate
  // drops (--console-line, repeatable): chat and commands from a script.
  std::vector<std::string> console_lines;

  std::optional<std::string> file; // the one demo file named
  std::optional<double> seek;      // seconds of race time to start the named demo at, >= 0

  bool show_help = false;
  bool show_version = false;

  bool operator==(const CommandLine &) const = default;
};

struct CmdlineResult {
  int exit_code = kCmdlineGoOn; // kCmdlineGoOn, or the code to exit with (0 or 1)
  std::string out_text;         // for standard output (--help, --version)
  std::string err_text;         // for standard error (errors and notices)
};

// Parses argv[1..argc-1] into *out (which is reset first). Never exits, never
// prints. argv entries must be valid C strings.
CmdlineResult cmdline_parse(int argc, const char *const *argv, CommandLine *out);

// The --help text: every option with a one-line description.
std::string cmdline_help_text();

// "Rutline 0.1.0 (commit ...)": what --version prints, without the line feed
// (build_version_text).
std::string cmdline_version_text();

// One entry of the option table as --help shows it. The manual page is made
// from the same entries, so the two list the same options with the same words.
struct CmdlineOptionHelp {
  const char *name; // "--width"
  const char *arg;  // argument placeholder ("W"), nullptr for a switch
  const char *help; // one line, no line feed
};
// Entries in table order; i out of 0..cmdline_option_count()-1 gives all nullptr.
int cmdline_option_count();
CmdlineOptionHelp cmdline_option_help(int i);
