// Command-line parsing. Options are matched in table order, the first match
// wins; an option with an argument takes it from the next argument or after
// "=" in the same one. "--" ends the options.
#include "core/cmdline.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/build_info.h"

namespace {

// The kind decides only two things: whether "=" may join an argument, and how a missing final
// argument is reported. Each handler reads its own text; --chase-center is Float but parses three
// numbers itself.
enum class ArgKind {
  None,  // a switch
  Int,   // read like "%d"
  Float, // read like "%f"
  Text,  // taken as it is
};

// Reads an integer the way "%d" does (leading white space, optional sign,
// decimal digits; trailing text ignored). Out-of-range values saturate rather
// than wrap. False when no digit is read.
// *fits (when given) tells whether the number was within int's range.
bool read_int(const char *text, int *value, bool *fits = nullptr) {
  char *end = nullptr;
  // strtol sets errno only on overflow, so it is cleared first; otherwise a stale ERANGE would
  // mark a fitting number as not fitting.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text) return false;
  // long may be wider than int, so both ERANGE and the int bounds are checked. With a 64-bit long,
  // "3000000000" parses without ERANGE, fits becomes false and the value saturates to INT_MAX.
  if (fits) *fits = errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  return true;
}

// Reads a float the way "%f" does, and stops there: *rest points after the
// number. Infinities and NaNs are refused: every float option feeds a
// setting that must stay a finite number (a frame lock of "inf" would never
// advance time, an erosion rate of "nan" would poison the terrain).
bool read_float(const char *text, double *value, const char **rest = nullptr) {
  char *end = nullptr;
  double v = std::strtod(text, &end);
  // end == text means no number was read, as with "abc" or "". "1e400" overflows to infinity and
  // is refused by the isfinite test.
  if (end == text || !std::isfinite(v)) return false;
  *value = v;
  // rest moves only on success, so a caller's cursor is left as it was when reading fails.
  if (rest) *rest = end;
  return true;
}

using Handler = bool (*)(CommandLine *cl, CmdlineResult *result, const char *arg);

// One row of the option table. apply gets the argument text, or "" for a switch, and writes into
// CommandLine; it may also add notes to the result.
struct OptionDef {
  const char *name;
  ArgKind kind;
  const char *arg_help; // placeholder shown by --help, nullptr for switches
  const char *help;     // one line for --help
  Handler apply;        // false: the argument is bad
};

template <typename T> T clamp_value(T v, T lo, T hi) {
  return std::min(std::max(v, lo), hi);
}

// Out-of-range values are clamped, not refused, so "--texture-detail 9" stores 4. Only text with
// no leading digit is a bad argument.
bool int_into(std::optional<int> *field, const char *arg, int lo = INT_MIN, int hi = INT_MAX) {
  int v;
  if (!read_int(arg, &v)) return false;
  *field = clamp_value(v, lo, hi);
  return true;
}

// The default bounds are infinite, so clamping then changes nothing. read_float has already
// refused non-finite input, so the stored value is always finite.
bool float_into(std::optional<double> *field, const char *arg, double lo = -HUGE_VAL, double hi = HUGE_VAL) {
  double v;
  if (!read_float(arg, &v)) return false;
  *field = clamp_value(v, lo, hi);
  return true;
}

// Rows are matched and listed in --help in this order. Switch handlers return the value of
// assigning true, so a switch never fails.
const OptionDef kOptions[] = {
    {"--fugly", ArgKind::None, nullptr, "flat shading and the cheapest drawing paths",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->fugly = true; }},
    {"--nosound", ArgKind::None, nullptr, "no live audio",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->nosound = true; }},
    {"--novertexarrays", ArgKind::None, nullptr, "do not use vertex arrays for drawing",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->novertexarrays = true; }},
    {"--learn", ArgKind::None, nullptr, "save the lines the robot riders learn",
     [](CommandLine *cl, CmdlineResult *, const char *) {
       cl->learn = true;
       return true;
     }},
    {"--nolearn", ArgKind::None, nullptr, "do not save learned robot lines (default)",
     [](CommandLine *cl, CmdlineResult *, const char *) {
       // --learn and --nolearn write the same field, so whichever comes later on the command line
       // wins.
       cl->learn = false;
       return true;
     }},
    {"--nommx", ArgKind::None, nullptr, "do not use MMX code paths",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->nommx = true; }},
    {"--debug", ArgKind::None, nullptr, "extra diagnostic lines in the log",
     [](CommandLine *cl, CmdlineResult *, const char *) {
       // The level is set, not raised, so "--super-debug --debug" ends at 1.
       cl->debug_level = 1;
       return true;
     }},
    {"--super-debug", ArgKind::None, nullptr, "even more diagnostic lines in the log",
     [](CommandLine *cl, CmdlineResult *, const char *) {
       cl->debug_level = 2;
       return true;
     }},
    {"--practice", ArgKind::None, nullptr, "every robot rider rides as the tester",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->practice = true; }},
    {"--warp", ArgKind::None, nullptr, "offline: 100 steps per frame, races back to back",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->warp = true; }},
    {"--texture-detail", ArgKind::Int, "N", "model and ground texture level reduction, 0..4",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->texture_detail, a, 0, 4); }},
    {"--ground-texture-detail", ArgKind::Int, "N", "ground texture level reduction, 0..4",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       // Clamped like --texture-detail: "-1" stores 0 and "7" stores 4.
       return int_into(&cl->ground_texture_detail, a, 0, 4);
     }},
    {"--roostfrequency", ArgKind::Int, "N", "roost density, 0..1000",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       // "5000" stores 1000; "abc" is a bad argument.
       return int_into(&cl->roost_frequency, a, 0, 1000);
     }},
    {"--erode", ArgKind::Float, "RATE", "terrain erosion rate, 0..100 (0 keeps the ground unchanged)",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return float_into(&cl->erode, a, 0.0, 100.0); }},
    {"--detail", ArgKind::Float, "F", "terrain detail factor",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return float_into(&cl->detail, a); }},
    {"--max-detail-distance", ArgKind::Float, "D", "accepted for old scripts; no effect",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return float_into(&cl->max_detail_distance, a); }},
    {"--lod-scale", ArgKind::Float, "S", "model level-of-detail scale, 1e-6..1e6",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       // The lower bound keeps the scale positive: "0" or "-3" stores 1e-6.
       return float_into(&cl->lod_scale, a, 1e-6, 1e6);
     }},
    {"--lod-bias", ArgKind::Float, "B", "model level-of-detail bias",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return float_into(&cl->lod_bias, a); }},
    {"--lock-fps", ArgKind::Float, "FPS", "offline: every frame advances exactly 1/FPS s",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return float_into(&cl->lock_fps, a); }},
    {"--fake-lag", ArgKind::Float, "MS", "simulated network delay in ms (up to 1000)",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       double ms;
       if (!read_float(a, &ms)) return false;
       // Milliseconds become seconds capped to 0..1: "250" gives 0.25, "5000" gives 1.0 and "-5"
       // gives 0.
       cl->fake_lag = clamp_value(ms * 0.001, 0.0, 1.0);
       return true;
     }},
    {"--fake-loss", ArgKind::Int, "PERCENT", "simulated packet loss, 0..100",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->fake_loss, a, 0, 100); }},
    {"--record-audio", ArgKind::Text, "FILE", "record raw audio to FILE",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       // Text options take their argument unchecked; "--record-audio=" passes an empty name.
       cl->record_audio = a;
       return true;
     }},
    {"--record-video", ArgKind::None, nullptr, "write every frame as PPM to standard output",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->record_video = true; }},
    {"--rotate-lineup", ArgKind::Int, "N", "rotate the line-up N places at each race start",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       int n;
       if (!read_int(a, &n)) return false;
       // Entry i moves to (i + n) mod 160: a negative n rotates the other way,
       // so it is kept as the equivalent non-negative count.
       cl->rotate_lineup = ((n % kRaceSlots) + kRaceSlots) % kRaceSlots;
       return true;
     }},
    {"--editor", ArgKind::None, nullptr, "enable the track editor view",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->editor = true; }},
    {"--hidden-pause", ArgKind::None, nullptr, "do not draw \"Paused\"",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->hidden_pause = true; }},
    {"--hidden-hud", ArgKind::None, nullptr, "do not draw the HUD and overlays",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->hidden_hud = true; }},
    {"--bikes", ArgKind::Text, "ANY", "obsolete; ignored",
     [](CommandLine *, CmdlineResult *r, const char *) {
       // The argument is still consumed so old scripts parse. The note goes into err_text without
       // fail, so parsing carries on and the exit code is untouched.
       r->err_text += "--bikes doesn't do anything anymore\n";
       return true;
     }},
    {"--width", ArgKind::Int, "W", "window width",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->width, a); }},
    {"--height", ArgKind::Int, "H", "window height",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->height, a); }},
    {"--depth", ArgKind::Int, "BITS", "colour depth",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->color_bits, a); }},
    {"--zdepth", ArgKind::Int, "BITS", "depth-buffer bits",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->depth_bits, a); }},
    {"--draw-fps", ArgKind::Int, "N", "HUD frame-rate display",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->draw_fps, a); }},
    {"--draw-time", ArgKind::Int, "N", "HUD clock display",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->draw_time, a); }},
    {"--draw-ping", ArgKind::Int, "N", "HUD ping display",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->draw_ping, a); }},
    {"--draw-render-stats", ArgKind::Int, "N", "render statistics display",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return int_into(&cl->draw_render_stats, a); }},
    {"--accurate-skip", ArgKind::None, nullptr, "demo skipping simulates every step",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->accurate_skip = true; }},
    {"--seek", ArgKind::Float, "SECONDS", "start the named demo SECONDS into its race",
     [](CommandLine *cl, CmdlineResult *, const char *a) { return float_into(&cl->seek, a, 0.0, 1e7); }},
    {"--track", ArgKind::Text, "DIR", "track directory to load at start",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       // cmdline_parse drops this again when --connect is also given.
       cl->track = a;
       return true;
     }},
    {"--connect", ArgKind::Text, "ADDRESS", "join the multiplayer server at ADDRESS",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       static const char kScheme[] = "rutline:";
       // sizeof includes the array's terminating null, hence the - 1. "rutline:host" and "host"
       // store the same address.
       if (std::strncmp(a, kScheme, sizeof kScheme - 1) == 0) a += sizeof kScheme - 1;
       cl->connect = a;
       return true;
     }},
    {"--password", ArgKind::Text, "TEXT", "password for --connect",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       cl->password = a;
       return true;
     }},
    {"--console-line", ArgKind::Text, "LINE", "run LINE on the console when the gate drops (repeatable)",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       // Each occurrence appends, so the lines keep their command-line order.
       cl->console_lines.push_back(a);
       return true;
     }},
    {"--chase-center", ArgKind::Float, "X,Y,Z", "point on the bike the chase view looks at",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       std::array<float, 3> c;
       const char *p = a;
       // Three numbers split by single commas: "0,1.5,-2" gives {0, 1.5, -2}, while "0 1 2" fails
       // at the first missing comma. Text after the third number is ignored.
       for (int k = 0; k < 3; k++) {
         double v;
         if (!read_float(p, &v, &p)) return false;
         // The comma test runs only after the first two numbers, and p++ steps past it for the
         // next read.
         if (k < 2 && *p++ != ',') return false;
         // A finite double may still be beyond float's range.
         c[k] = static_cast<float>(v);
         if (!std::isfinite(c[k])) return false;
       }
       // The option is written only after all three parts pass; any failure returns before
       // touching it.
       cl->chase_center = c;
       return true;
     }},
    {"--open-home", ArgKind::None, nullptr, "open the home directory and exit",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->open_home = true; }},
    {"--glfinish", ArgKind::None, nullptr, "call glFinish after every frame",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->glfinish = true; }},
    {"--print-orientation", ArgKind::None, nullptr, "print the ride camera's basis every frame",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->print_orientation = true; }},
    {"--headless", ArgKind::None, nullptr, "no window, no GL, no audio device unless recording",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->headless = true; }},
    {"--race", ArgKind::None, nullptr, "close the menu and start the configured race at once",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->race = true; }},
    {"--series", ArgKind::Text, "FILE", "race the next events of a points series at once (FILE.series)",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       // Stored as given; nothing here checks the file or its extension.
       cl->series = a;
       return true;
     }},
    {"--frames", ArgKind::Int, "N", "quit through the normal shutdown after N frames",
     [](CommandLine *cl, CmdlineResult *, const char *a) {
       // A frame count that does not fit is refused rather than taken as the
       // largest int: a script asking for more frames than that is wrong.
       int n;
       bool fits = false;
       // fits is read only after read_int succeeds, which sets it. "3000000000" and "-1" are both
       // bad arguments, while "0" is accepted.
       if (!read_int(a, &n, &fits) || !fits || n < 0) return false;
       cl->frames = n;
       return true;
     }},
    {"--help", ArgKind::None, nullptr, "show this list and exit",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->show_help = true; }},
    {"--version", ArgKind::None, nullptr, "show the version and exit",
     [](CommandLine *cl, CmdlineResult *, const char *) { return cl->show_version = true; }},
};

// The option an argument names, and where its joined argument starts (after
// "="), or nullptr.
const OptionDef *match_option(const char *arg, const char **joined) {
  *joined = nullptr;
  // A linear scan. A row matches only when the argument is its name exactly, or its name followed
  // by "=" for an option that takes an argument. So "--fugly=1" matches nothing, "--width=800"
  // joins "800", and a name that is a prefix of another cannot take it over.
  for (const OptionDef &opt : kOptions) {
    size_t n = std::strlen(opt.name);
    if (std::strncmp(arg, opt.name, n) != 0) continue;
    if (arg[n] == '\0') return &opt;
    if (arg[n] == '=' && opt.kind != ArgKind::None) {
      *joined = arg + n + 1;
      return &opt;
    }
  }
  return nullptr;
}

// The result is taken by value so notes gathered so far, such as the --bikes note, stay ahead of
// the error. Whatever was already applied to the CommandLine stays there.
CmdlineResult fail(CmdlineResult r, std::string message) {
  r.err_text += message;
  r.exit_code = 1;
  return r;
}

std::string bad_option(const char *arg) {
  return std::string("bad option '") + arg + "'\n";
}
std::string bad_arg(const OptionDef &opt) {
  return std::string("Bad arg for ") + opt.name + "\n";
}

} // namespace

// *out is reset first so nothing from an earlier parse carries over. argv[0] is skipped.
CmdlineResult cmdline_parse(int argc, const char *const *argv, CommandLine *out) {
  *out = CommandLine{};
  CmdlineResult r;
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!options_done) {
      // After "--", every remaining argument is taken as a file, even one starting with "-".
      if (std::strcmp(a, "--") == 0) {
        options_done = true;
        continue;
      }
      const char *joined;
      if (const OptionDef *opt = match_option(a, &joined)) {
        const char *value = joined;
        // With no "=" part, the next argv entry is taken whatever it is, so "--track --race" sets
        // the track to "--race".
        if (opt->kind != ArgKind::None && !value) {
          // "--width" given last yields "Bad arg for --width", while "--track" given last yields
          // "bad option '--track'".
          if (i + 1 >= argc) {
            // The option stands last and has nothing to read: numeric options
            // report their bad argument, text options are not complete options.
            return fail(r, opt->kind == ArgKind::Text ? bad_option(a) : bad_arg(*opt));
          }
          value = argv[++i];
        }
        // A handler's false always ends parsing at once as a bad argument; later arguments are not
        // looked at. Switches get "" since joined stays null for them.
        if (!opt->apply(out, &r, value ? value : "")) return fail(r, bad_arg(*opt));
        continue;
      }
      // Unknown dash words fail, including a lone "-". An empty argument has no dash and is taken
      // as the file.
      if (a[0] == '-') return fail(r, bad_option(a));
    }
    // Only one file is accepted, whether or not it comes after "--".
    if (out->file) return fail(r, "Too many files!\n");
    out->file = a;
  }
  // A server names its own track.
  if (out->connect) out->track.reset();
  // --help takes precedence over --version when both are given. Either one puts its text in
  // out_text and sets exit code 0.
  if (out->show_help) {
    r.out_text = cmdline_help_text();
    r.exit_code = 0;
  } else if (out->show_version) {
    r.out_text = cmdline_version_text() + "\n";
    r.exit_code = 0;
  }
  return r;
}

std::string cmdline_version_text() {
  return build_version_text();
}

int cmdline_option_count() {
  return int(std::size(kOptions));
}

CmdlineOptionHelp cmdline_option_help(int i) {
  // An out-of-range index returns all-null fields instead of indexing past the table.
  if (i < 0 || i >= cmdline_option_count()) return {nullptr, nullptr, nullptr};
  return {kOptions[i].name, kOptions[i].arg_help, kOptions[i].help};
}

std::string cmdline_help_text() {
  std::string text = "Usage: rutline [options] [--] [demo file]\n";
  for (int i = 0; i < cmdline_option_count(); i++) {
    const CmdlineOptionHelp opt = cmdline_option_help(i);
    std::string left = std::string("  ") + opt.name;
    // Switches have no placeholder, so only the name is shown.
    if (opt.arg) left += std::string(" ") + opt.arg;
    // The left column is padded to 32 characters so the help texts line up. "
    // --ground-texture-detail N" has 27 and gains 5 spaces, and a left part of 32 or more gets two
    // spaces instead.
    if (left.size() < 32)
      left.resize(32, ' ');
    else
      left += "  ";
    text += left + opt.help + "\n";
  }
  return text;
}
