// Console line editing, history, chat and the slash commands.
#include "ui/console.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"

namespace {

// Raw key codes compared against the typed code in console_key, separately from the platform's
// named keys in ConsoleKeys; 127 is also kept out of the printable range there.
constexpr uint32_t kBackspace = 8, kDelete = 127;
// Upper bound for the demobackups argument, which is clamped to 0..100 before it reaches the
// config.
constexpr int kMaxDemoBackupsShown = 100;
// Upper bound for the bbopt argument, so the window passed on is always 0..1024.
constexpr int kBillboardWindowMax = 1024;

// The arguments after a command word, blanks skipped.
const char *skip_blanks(const char *p) {
  // The cast keeps bytes above 127 from reaching isspace as negative values, which the function
  // does not accept.
  while (*p && std::isspace(static_cast<unsigned char>(*p)))
    p++;
  return p;
}

// The first run of non-blank characters after the leading blanks; anything after it is ignored, so
// "namedemo  run1 extra" gives "run1". Empty or all-blank arguments give "".
std::string first_word(const char *p) {
  p = skip_blanks(p);
  const char *e = p;
  while (*e && !std::isspace(static_cast<unsigned char>(*e)))
    e++;
  return std::string(p, e);
}

// Fails only when no digits follow the blanks; trailing text is ignored, so "12abc" gives 12. The
// clamp keeps the cast to int from wrapping where long is wider: "99999999999" gives 1000000000.
bool parse_int(const char *p, int *out) {
  char *end = nullptr;
  p = skip_blanks(p);
  long v = std::strtol(p, &end, 10);
  if (end == p) return false;
  *out = int(std::clamp(v, -1000000000L, 1000000000L));
  return true;
}

// Up to n floats; returns how many parsed.
int parse_floats(const char *p, float *out, int n) {
  // Stops at the first field that does not parse or is not finite ("inf", "nan" or an overflow),
  // so "1.5 2 x 3" fills two values and returns 2.
  int count = 0;
  while (count < n) {
    char *end = nullptr;
    p = skip_blanks(p);
    float v = std::strtof(p, &end);
    if (end == p || !std::isfinite(v)) break;
    out[count++] = v;
    p = end;
  }
  return count;
}

void toggle_message(const char *feature, bool on) {
  // The %.60s precision cuts a long feature name to 60 characters.
  console_messagef("%.60s %s", feature, on ? "ON" : "OFF");
}

// Any nonzero value becomes 0 and zero becomes 1. Always true, so a toggle always counts as
// handled and goes into the history.
bool toggle_int(IntSetting *setting, const char *feature) {
  setting->value = setting->value ? 0 : 1;
  toggle_message(feature, setting->value != 0);
  return true;
}

const char kBadName[] = "Bad name: use one word without \"/\", \"\\\" or \"..\"";

// --- Commands -------------------------------------------------------------------

using Command = bool (*)(const ConsoleHooks &, const char *args);

// Returns true even when no track is loaded, so the line is still taken as handled. Unlike
// console_name_safe, the folder may contain "/" below the home folder; only an empty folder, a
// leading separator or ".." is refused. A folder "mx/valley" is written as "@mx/valley.trackinfo".
bool cmd_savetrackinfo(const ConsoleHooks &h, const char *) {
  ConsoleTrackInfo info;
  if (!h.track_info || !h.track_info(h.context, &info)) return true; // no track loaded
  // The folder comes from the track list and may hold a subfolder, but the
  // file it names must stay below the home folder.
  if (info.dir.empty() || info.dir[0] == '/' || info.dir[0] == '\\' ||
      info.dir.find("..") != std::string::npos) {
    console_message(kBadName);
    return true;
  }
  const std::string name = "@" + info.dir + ".trackinfo";
  if (console_write_file(name.c_str(), console_trackinfo_text(info)))
    console_messagef("Track info saved to %s", name.c_str());
  else
    console_messagef("Error writing %s", name.c_str());
  return true;
}

bool cmd_renderstats(const ConsoleHooks &h, const char *) {
  if (h.render_stats_on) h.render_stats_on(h.context);
  return true;
}

// Flips the config value first, then passes the new state to the game; without a config nothing
// changes.
bool cmd_togglespy(const ConsoleHooks &h, const char *) {
  if (!h.config) return true;
  toggle_int(&h.config->spy, "Spy mode");
  if (h.toggle_spy) h.toggle_spy(h.context, h.config->spy.value != 0);
  return true;
}

// A negative window becomes 0 and 5000 becomes 1024; the message reports the clamped value even
// when the hook is missing.
bool cmd_bbopt(const ConsoleHooks &h, const char *args) {
  int window = 0;
  if (!parse_int(args, &window)) {
    console_message("Usage: bbopt <window>");
    return true;
  }
  window = std::clamp(window, 0, kBillboardWindowMax);
  if (h.set_billboard_window) h.set_billboard_window(h.context, window);
  console_messagef("Billboard optimization window is now %d", window);
  return true;
}

// Typed fields override the engine's defaults from the left: "pipe 4 0.5" sets length 4 and taper
// 0.5 and keeps the default gain, first and last.
bool cmd_pipe(const ConsoleHooks &h, const char *args) {
  const char *engine = h.viewed_engine ? h.viewed_engine(h.context) : nullptr;
  if (!engine) return true; // no rider viewed
  float fields[5];
  const int count = parse_floats(args, fields, 5);
  const PipeParams pipe = console_pipe_params(engine, fields, count);
  if (h.apply_pipe && h.apply_pipe(h.context, pipe))
    console_message("Pipe updated");
  else
    console_message("No engine sound to update");
  return true;
}

// The recording check comes before the name checks. ".rldemo" is appended unless the name already
// ends with it ("run1" becomes "run1.rldemo"), and the length limit is checked on the name with
// the extension.
bool cmd_namedemo(const ConsoleHooks &h, const char *args) {
  std::string name = first_word(args);
  if (name.empty()) {
    console_message("Usage: namedemo <name>");
    return true;
  }
  if (!h.demo_recording || !h.demo_recording(h.context)) {
    console_message("Not currently recording a demo");
    return true;
  }
  const std::string ext = ".rldemo";
  if (name.size() < ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) name += ext;
  if (name.size() > size_t(kDemoNameMax)) {
    console_message("Name too long");
    return true;
  }
  if (!console_name_safe(name.c_str())) {
    console_message(kBadName);
    return true;
  }
  if (h.demo_rename && h.demo_rename(h.context, name.c_str()))
    console_message("Demo name updated");
  else
    console_message("Error renaming demo");
  return true;
}

// Does nothing without a viewed rider; both yaw and pitch must parse, otherwise the usage line is
// shown.
bool cmd_camangle(const ConsoleHooks &h, const char *args) {
  if (!h.rider_viewed || !h.rider_viewed(h.context)) return true;
  float v[2];
  if (parse_floats(args, v, 2) < 2) {
    console_message("Usage: camangle <yaw> <pitch>");
    return true;
  }
  if (h.aim_camera) h.aim_camera(h.context, v[0], v[1]);
  console_message("Camera aimed");
  return true;
}

// The value is clamped to the slider's own range in double precision: with a range of 40..120,
// typing 200 stores 120. The message is printed even without a config.
bool cmd_fov(const ConsoleHooks &h, const char *args) {
  float v = 0;
  if (parse_floats(args, &v, 1) < 1) {
    console_message("Usage: fov <degrees>");
    return true;
  }
  if (h.config) {
    SliderSetting &fov = h.config->fov;
    fov.value = std::clamp(double(v), fov.minimum, fov.maximum);
    if (h.set_fov) h.set_fov(h.context, float(fov.value));
  }
  console_message("fov set");
  return true;
}

// Bucket labels are 128 >> i, that is 128, 64, 32 .. 1; without the hook every count prints as 0.
bool cmd_fpshist(const ConsoleHooks &h, const char *) {
  int counts[8] = {};
  if (h.frame_histogram) h.frame_histogram(h.context, counts);
  std::string text;
  char pair[32];
  for (int i = 0; i < 8; i++) {
    snprintf(pair, sizeof pair, "%d=%d ", 128 >> i, counts[i]);
    text += pair;
  }
  console_message(text.c_str());
  return true;
}

bool cmd_forcereload(const ConsoleHooks &h, const char *) {
  if (h.force_reload) h.force_reload(h.context);
  console_message("Track will be reloaded on next restart");
  return true;
}

// "@setups/" + the first word, or "" (with the message) when unusable.
std::string setup_name(const char *args, const char *usage) {
  const std::string name = first_word(args);
  if (name.empty()) {
    console_message(usage);
    return "";
  }
  if (!console_name_safe(name.c_str())) {
    console_message(kBadName);
    return "";
  }
  return "@setups/" + name;
}

// setup_changed is called only after profile_read succeeded.
bool cmd_readsetup(const ConsoleHooks &h, const char *args) {
  const std::string name = setup_name(args, "Usage: readsetup <name>");
  if (name.empty() || !h.config) return true;
  if (!profile_read(h.config, name.c_str())) {
    console_message("Error reading setup");
    return true;
  }
  console_message("Setup updated");
  if (h.setup_changed) h.setup_changed(h.context);
  return true;
}

bool cmd_writesetup(const ConsoleHooks &h, const char *args) {
  const std::string name = setup_name(args, "Usage: writesetup <name>");
  if (name.empty() || !h.config) return true;
  console_message(profile_write(h.config, name.c_str()) ? "Setup written" : "Error writing setup");
  return true;
}

bool cmd_addkey(const ConsoleHooks &h, const char *) {
  if (h.key_add) h.key_add(h.context);
  console_message("Keyframe added");
  return true;
}

bool cmd_deletekey(const ConsoleHooks &h, const char *) {
  if (h.key_delete) h.key_delete(h.context);
  console_message("Keyframe deleted");
  return true;
}

bool cmd_clearkeys(const ConsoleHooks &h, const char *) {
  if (h.keys_clear) h.keys_clear(h.context);
  console_message("Keyframes cleared");
  return true;
}

bool cmd_listkeys(const ConsoleHooks &h, const char *) {
  if (!h.keys_list) return true;
  for (const ConsoleKeyframe &k : h.keys_list(h.context))
    console_messagef("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
                     k.position[0], k.position[1], k.position[2], k.rotation[0], k.rotation[1], k.rotation[2],
                     k.rotation[3], k.time);
  return true;
}

// The hook returns the new state, which is what the message shows.
bool cmd_togglekeycam(const ConsoleHooks &h, const char *) {
  if (h.keycam_toggle) toggle_message("Keycam mode", h.keycam_toggle(h.context));
  return true;
}

// True in both branches: without a config the command is still handled, and toggle_int always
// returns true.
bool cmd_togglefps(const ConsoleHooks &h, const char *) {
  return !h.config || toggle_int(&h.config->draw_fps, "FPS display");
}
bool cmd_toggletime(const ConsoleHooks &h, const char *) {
  return !h.config || toggle_int(&h.config->draw_time, "Time display");
}
bool cmd_toggleping(const ConsoleHooks &h, const char *) {
  return !h.config || toggle_int(&h.config->draw_ping, "Ping display");
}

// The name is checked before the connection. The file is taken from the "@outgoing/" folder under
// the typed name.
bool cmd_sendfile(const ConsoleHooks &h, const char *args) {
  const std::string name = first_word(args);
  if (name.empty()) {
    console_message("Usage: sendfile <name>");
    return true;
  }
  if (!console_name_safe(name.c_str())) {
    console_message(kBadName);
    return true;
  }
  if (!h.connected || !h.connected(h.context) || !h.send_file) {
    console_message("Not connected to server");
    return true;
  }
  h.send_file(h.context, ("@outgoing/" + name).c_str());
  return true;
}

// Case-insensitive substring match on the data list; an empty filter lists every name.
bool cmd_listfiles(const ConsoleHooks &, const char *args) {
  const std::string filter = first_word(args);
  auto lower = [](std::string s) {
    for (char &c : s)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string want = lower(filter);
  const char *const *names = data_list();
  for (int i = 0; i < data_list_count(); i++)
    if (want.empty() || lower(names[i]).find(want) != std::string::npos) console_message(names[i]);
  return true;
}

// console_set_message_lines decides which count is accepted; the config and the message take the
// value read back from it, not the typed one.
bool cmd_messagelines(const ConsoleHooks &h, const char *args) {
  int n = 0;
  if (!parse_int(args, &n)) {
    console_message("Usage: messagelines <count>");
    return true;
  }
  console_set_message_lines(n);
  if (h.config) h.config->message_lines.value = console_message_lines();
  console_messagef("Maximum showing messages is now %d", console_message_lines());
  return true;
}

bool cmd_demobackups(const ConsoleHooks &h, const char *args) {
  int n = 0;
  if (!parse_int(args, &n)) {
    console_message("Usage: demobackups <count>");
    return true;
  }
  n = std::clamp(n, 0, kMaxDemoBackupsShown);
  // The comma expression stores the clamped count and then reads back what config_demo_backups
  // reports; without a config the clamped count is shown.
  if (h.config) h.config->demo_backups.value = n, n = config_demo_backups(h.config);
  console_messagef("Now keeping %d demo backups", n);
  return true;
}

// exact: the word must end the line, with no arguments; otherwise the word must be followed by the
// end or a blank.
struct CommandEntry {
  const char *word;
  bool exact;
  Command run;
};

// Searched in order and the first match wins; "rmkey" runs the same handler as "deletekey".
const CommandEntry kCommands[] = {
    {"savetrackinfo", true, cmd_savetrackinfo},
    {"renderstats", true, cmd_renderstats},
    {"togglespy", true, cmd_togglespy},
    {"bbopt", false, cmd_bbopt},
    {"pipe", false, cmd_pipe},
    {"namedemo", false, cmd_namedemo},
    {"camangle", false, cmd_camangle},
    {"fov", false, cmd_fov},
    {"fpshist", true, cmd_fpshist},
    {"forcereload", true, cmd_forcereload},
    {"readsetup", false, cmd_readsetup},
    {"writesetup", false, cmd_writesetup},
    {"addkey", true, cmd_addkey},
    {"deletekey", true, cmd_deletekey},
    {"rmkey", true, cmd_deletekey},
    {"clearkeys", true, cmd_clearkeys},
    {"listkeys", true, cmd_listkeys},
    {"togglekeycam", true, cmd_togglekeycam},
    {"togglefps", true, cmd_togglefps},
    {"toggletime", true, cmd_toggletime},
    {"toggleping", true, cmd_toggleping},
    {"sendfile", false, cmd_sendfile},
    {"listfiles", false, cmd_listfiles},
    {"messagelines", false, cmd_messagelines},
    {"demobackups", false, cmd_demobackups},
};

// Matches a prefix plus a boundary: "fov 90" runs cmd_fov with " 90", while "fovx" and "fpshist "
// (exact, with a trailing blank) match nothing.
bool run_command(const ConsoleHooks &h, const char *text) {
  for (const CommandEntry &c : kCommands) {
    const size_t n = std::strlen(c.word);
    if (std::strncmp(text, c.word, n) != 0) continue;
    const char *rest = text + n;
    if (c.exact ? *rest != '\0' : (*rest && !std::isspace(static_cast<unsigned char>(*rest)))) continue;
    return c.run(h, rest);
  }
  return false; // unknown: the line stays for editing
}

// Too soon after the last accepted line gives false, so the line stays in the editor. The time is
// recorded before the connection check, so a line typed while disconnected also starts the
// interval and is reported as handled.
bool chat(ConsoleState *c, const ConsoleHooks &h, const char *line) {
  const double now = h.now ? h.now(h.context) : 0.0;
  if (now - c->last_chat < kChatInterval) {
    console_message("No one likes a spammer");
    return false;
  }
  c->last_chat = now;
  if (!h.connected || !h.connected(h.context) || !h.send_chat) {
    console_message("Not connected to server");
    return true;
  }
  // Only the first kChatMaxBytes bytes are sent.
  const std::string text(line, std::min(std::strlen(line), size_t(kChatMaxBytes)));
  h.send_chat(h.context, text.c_str());
  return true;
}

// Puts the cursor at the end of the recalled line.
void load_history(ConsoleState *c) {
  c->line = c->history[size_t(c->history_cursor)];
  c->cursor = int(c->line.size());
}

} // namespace

bool console_name_safe(const char *name) {
  if (!name || !*name || name[0] == '.') return false;
  if (std::strstr(name, "..")) return false;
  for (const char *p = name; *p; p++) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch < 32 || ch == 127 || std::strchr("/\\:*?\"<>|", ch)) return false;
  }
  return std::strlen(name) <= size_t(kDataPathMax) / 2;
}

// Defaults come from the engine class; each typed field replaces one value in order, and first and
// last are truncated toward zero by the int cast (2.9 gives 2).
PipeParams console_pipe_params(const char *engine, const float *fields, int count) {
  const bool four_stroke = engine && (!std::strcmp(engine, "250f") || !std::strcmp(engine, "450f"));
  PipeParams p =
      four_stroke ? PipeParams{5.0f, 0.9182072f, -0.85f, 0, 15} : PipeParams{1.75f, 0.3f, -0.75f, 0, 15};
  if (count > 0) p.length = fields[0];
  if (count > 1) p.taper = fields[1];
  if (count > 2) p.gain = fields[2];
  if (count > 3) p.first = int(fields[3]);
  if (count > 4) p.last = int(fields[4]);
  return p;
}

// The long name falls back to the folder when it is empty; the 20 digest bytes follow "hash=" as
// 40 lowercase hex digits, one pair per byte.
std::string console_trackinfo_text(const ConsoleTrackInfo &info) {
  char buf[256];
  std::string text = "dir=" + info.dir + "\n";
  text += "longname=" + (info.long_name.empty() ? info.dir : info.long_name) + "\n";
  snprintf(buf, sizeof buf, "firstlap=%d\nnormallap=%d\ngatecount=%d\nhash=", info.first_lap, info.normal_lap,
           info.gate_count);
  text += buf;
  for (uint8_t byte : info.digest) {
    snprintf(buf, sizeof buf, "%02x", byte);
    text += buf;
  }
  return text + "\n";
}

bool console_write_file(const char *name, const std::string &text) {
  if (data_write_replacing(name, text.data(), text.size())) return true;
  log_print("Writing %s failed; the previous copy is kept\n", name);
  return false;
}

// Inserted at index 1 because slot 0 holds the line being edited. Entries are cut to 119
// characters, and the vector, slot 0 included, is capped at 100, dropping the oldest.
void console_history_push(ConsoleState *c, const std::string &line) {
  c->history.insert(c->history.begin() + 1, line.substr(0, kConsoleLineChars));
  if (c->history.size() > size_t(kConsoleHistoryLines)) c->history.resize(kConsoleHistoryLines);
}

// An empty or null line is not handled. A leading '/' or '\' runs a command with that character
// stripped; any other line is chat.
bool console_execute(ConsoleState *c, const ConsoleHooks &h, const char *line) {
  if (!line || !*line) return false;
  if (line[0] == '/' || line[0] == '\\') return run_command(h, line + 1);
  return chat(c, h, line);
}

void console_key(ConsoleState *c, const ConsoleHooks &h, const ConsoleKeys &keys, uint32_t code) {
  if (!code) return;
  // The line is copied before it runs. Only a handled line is pushed, cleared and resets slot 0
  // and the history cursor; an unknown command or a rejected chat leaves it for editing.
  if (code == keys.enter || code == keys.keypad_enter) {
    const std::string line = c->line;
    if (console_execute(c, h, line.c_str())) {
      console_history_push(c, line);
      c->line.clear();
      c->cursor = 0;
      c->history[0].clear();
      c->history_cursor = 0;
    }
    return;
  }
  // The current text is saved into the slot being left, so edits to a recalled entry survive
  // moving away. The cursor is clamped: with three slots, up from slot 2 stays at 2.
  if (code == keys.up || code == keys.down) {
    c->history[size_t(c->history_cursor)] = c->line;
    const int oldest = int(c->history.size()) - 1;
    c->history_cursor = std::clamp(c->history_cursor + (code == keys.up ? 1 : -1), 0, oldest);
    load_history(c);
    return;
  }
  if (code == keys.page_up || code == keys.page_down) {
    c->scroll = std::clamp(c->scroll + (code == keys.page_up ? 1 : -1), 0, kConsoleScrollMax);
    return;
  }
  if (code == keys.left) {
    c->cursor = std::max(c->cursor - 1, 0);
    return;
  }
  if (code == keys.right) {
    c->cursor = std::min(c->cursor + 1, int(c->line.size()));
    return;
  }
  // Keeps the cursor within the line before any edit, in case it is out of range.
  c->cursor = std::clamp(c->cursor, 0, int(c->line.size()));
  if (code == kBackspace) {
    if (c->cursor > 0) c->line.erase(size_t(--c->cursor), 1);
  } else if (code == kDelete) {
    if (c->cursor < int(c->line.size())) c->line.erase(size_t(c->cursor), 1);
  } else if (code >= 32 && code <= 255 && code != kDelete) {
    // In overwrite mode the character under the cursor is replaced; at the end of the line, or in
    // insert mode, a character is added only while the line is shorter than kConsoleLineChars.
    if (!c->insert && c->cursor < int(c->line.size())) {
      c->line[size_t(c->cursor++)] = char(code);
    } else if (int(c->line.size()) < kConsoleLineChars) {
      c->line.insert(size_t(c->cursor++), 1, char(code));
    }
  }
}
