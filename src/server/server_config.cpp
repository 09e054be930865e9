// Settings from the configuration file and the command line, and the
// operator's commands.
#include "server/server_config.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/build_info.h"
#include "server/server_internal.h"

namespace {

// Fails only when no digits start the text, so "7x" reads as 7 and " 12" as 12. A number beyond
// int is clamped, so "99999999999" gives INT_MAX.
bool read_int(const std::string &text, int *value) {
  const char *p = text.c_str();
  char *end = nullptr;
  errno = 0;
  const long v = strtol(p, &end, 10);
  if (end == p) return false;
  *value = int(std::clamp<long>(v, INT_MIN, INT_MAX));
  return true;
}

// strtod accepts "inf" and "nan", so isfinite turns those away along with text that has no number.
bool read_double(const std::string &text, double *value) {
  const char *p = text.c_str();
  char *end = nullptr;
  const double v = strtod(p, &end);
  if (end == p || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Any integer that reads counts, and every value but 0 is true, so "2" is true and "yes" fails.
bool read_bool(const std::string &text, bool *value) {
  int v;
  if (!read_int(text, &v)) return false;
  *value = v != 0;
  return true;
}

// Each char is cast to uint8_t so that bytes above 127 reach isspace as non-negative values.
std::string trim(const std::string &text) {
  size_t a = 0, b = text.size();
  while (a < b && isspace(uint8_t(text[a])))
    a++;
  while (b > a && isspace(uint8_t(text[b - 1])))
    b--;
  return text.substr(a, b - a);
}

// A plain name: letters, digits, '_', '-' and '.', not "..".
bool plain_name(const std::string &text) {
  // Allows 1 to 64 characters with no ".." anywhere, so "a..b" is refused while ".x" and "a.b"
  // pass.
  if (text.empty() || text.size() > 64 || text.find("..") != std::string::npos) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return isalnum(uint8_t(c)) || c == '_' || c == '-' || c == '.'; });
}

// Keeps at most 16 integers and stops at the first word that is not a number, so "3 2 x 1" gives
// {3, 2}. It always succeeds, and empty text clears the list.
bool read_knockout(const std::string &text, std::vector<int> *out) {
  std::vector<int> values;
  std::istringstream in(text);
  long v;
  while (values.size() < 16 && in >> v)
    values.push_back(int(std::clamp<long>(v, INT_MIN, INT_MAX)));
  *out = values;
  return true;
}

// Reads the whole file as bytes; false only when it cannot be opened.
bool default_read_file(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// Options with a key become settings in the last pass of server_cmdline_parse. A nullptr arg_help
// marks a switch, which cannot take a "=value" form.
struct OptionDef {
  const char *name;
  const char *key;      // the setting it sets, nullptr for the options handled here
  const char *arg_help; // nullptr for a switch
  const char *help;
};

// find_option returns the first match in this order, and server_help_text lists the options in the
// same order.
const OptionDef kOptions[] = {
    {"--config", nullptr, "file", "read the settings from this file (default: server_config in the home directory)"},
    {"--exec", nullptr, "file", "run the operator commands in this file at start"},
    {"--game", nullptr, "dir", "game data directory (default: RL_HOME or the executable's directory)"},
    {"--home", nullptr, "dir", "home directory for the log, results and uploads"},
    {"--no-console", nullptr, nullptr, "do not read operator commands from standard input"},
    {"--fake-lag", nullptr, "ms", "hold every received datagram this long (0..1000)"},
    {"--fake-loss", nullptr, "percent", "drop this share of received datagrams (0..100)"},
    {"--port", "port", "int", "UDP port (default 19800)"},
    {"--bind", "bind", "address", "local address to listen on (default: every one)"},
    {"--password", "password", "text", "password riders must give"},
    {"--track", "track", "dir", "track directory of the races"},
    {"--laps", "laps", "int", "laps of a race (extra laps of a timed race)"},
    {"--minutes", "minutes", "int", "race length in minutes, 0 for a lap race"},
    {"--robots", "robots", "int", "robots that fill empty slots"},
    {"--skill", "skill", "int", "robots' skill: 0 novice, 1 amateur, 2 expert"},
    {"--max-clients", "max_clients", "int", "riders connected at most"},
    {"--race-pause", "race_pause", "seconds", "pause between a race's end and the next"},
    {"--countdown", "countdown", "seconds", "from a race's start to the gate drop (default 13 to 15)"},
    {"--upload-dir", "upload_dir", "dir", "upload folder below the home directory, \"\" to refuse uploads"},
    {"--upload-limit", "upload_max_bytes", "bytes", "largest upload"},
    {"--timeout", "timeout", "seconds", "silence before a rider is dropped"},
    {"--no-arcade", "no_arcade", nullptr, "riders race without arcade physics"},
    {"--no-restart", "allow_restart", nullptr, "riders may not ask for a new race"},
    {"--debug", "debug", nullptr, "extra log lines"},
    {"--super-debug", "debug", nullptr, "more log lines"},
    {"--help", nullptr, nullptr, "this text"},
    {"--version", nullptr, nullptr, "the version"},
};

// Matches either the exact name or, for options that take an argument, "name=value". "--port=5"
// sets joined to "5", while "--debug=1" matches nothing and is a bad option.
const OptionDef *find_option(const char *arg, const char **joined) {
  *joined = nullptr;
  for (const OptionDef &o : kOptions) {
    const size_t len = strlen(o.name);
    if (strcmp(arg, o.name) == 0) return &o;
    if (o.arg_help && strncmp(arg, o.name, len) == 0 && arg[len] == '=') {
      *joined = arg + len + 1;
      return &o;
    }
  }
  return nullptr;
}

} // namespace

// Key and value are trimmed first. Most numbers are clamped rather than refused, so "laps=5000"
// stores 1000; only the port, the names and the byte counts refuse a value out of range.
bool server_setting_apply(ServerSettings *s, const std::string &key_in, const std::string &value_in) {
  const std::string key = trim(key_in), value = trim(value_in);
  int i;
  double d;
  if (key == "port") {
    // Port 0 is kept and means any free port.
    if (!read_int(value, &i) || i < 0 || i > 65535) return false; // 0: any free port
    s->port = i;
  } else if (key == "bind") {
    s->bind_address = value;
  } else if (key == "password") {
    s->password = value;
  } else if (key == "track") {
    if (!plain_name(value)) return false;
    s->track = value;
  } else if (key == "laps") {
    if (!read_int(value, &i)) return false;
    s->laps = std::clamp(i, 0, 1000);
  } else if (key == "minutes") {
    if (!read_int(value, &i)) return false;
    s->minutes = std::clamp(i, 0, 600);
  } else if (key == "robots") {
    if (!read_int(value, &i)) return false;
    s->robots = std::clamp(i, 0, kRaceSlots);
  } else if (key == "skill") {
    if (!read_int(value, &i)) return false;
    s->skill = std::clamp(i, 0, 2);
  } else if (key == "max_clients") {
    if (!read_int(value, &i)) return false;
    s->max_clients = std::clamp(i, 1, kRaceSlots);
  } else if (key == "race_pause") {
    if (!read_double(value, &d)) return false;
    s->race_pause = std::clamp(d, 0.0, 600.0);
  } else if (key == "countdown") {
    if (!read_double(value, &d)) return false;
    // Zero or less selects 0, the default 13-to-15-second countdown; anything above is lifted to
    // at least 1, so "0.5" becomes 1.0 and "-3" becomes 0.
    s->countdown = d <= 0 ? 0.0 : std::clamp(d, 1.0, 60.0);
  } else if (key == "allow_restart") {
    // The boolean keys return read_bool's result directly, because there is nothing to clamp.
    return read_bool(value, &s->allow_restart);
  } else if (key == "no_arcade") {
    return read_bool(value, &s->no_arcade);
  } else if (key == "off_course_bias") {
    if (!read_double(value, &d)) return false;
    s->off_course_bias = std::clamp(d, 0.0, 3600.0);
  } else if (key == "off_course_scale") {
    if (!read_double(value, &d)) return false;
    s->off_course_scale = std::clamp(d, 0.0, 100.0);
  } else if (key == "knockout") {
    // Never fails, since read_knockout accepts any text.
    return read_knockout(value, &s->knockout);
  } else if (key == "upload_dir") {
    // An empty name is allowed and means uploads are refused.
    if (!value.empty() && !plain_name(value)) return false;
    s->upload_dir = value;
  } else if (key == "upload_max_bytes" || key == "upload_total_bytes") {
    // Read as a double so "1.5e6" works and gives 1500000. Negative values are refused, and the
    // value is capped at 1e15 before conversion to int64_t.
    if (!read_double(value, &d) || d < 0) return false;
    (key == "upload_max_bytes" ? s->upload_max_bytes : s->upload_total_bytes) = int64_t(std::min(d, 1e15));
  } else if (key == "timeout") {
    if (!read_double(value, &d)) return false;
    // Lower bound 1 second, so a rider is never dropped after less than a second of silence.
    s->timeout = std::clamp(d, 1.0, 3600.0);
  } else if (key == "rider_packet_rate" || key == "stranger_packet_rate") {
    if (!read_double(value, &d)) return false;
    (key == "rider_packet_rate" ? s->rider_packet_rate : s->stranger_packet_rate) = std::clamp(d, 1.0, 1e6);
  } else if (key == "debug") {
    if (!read_int(value, &i)) return false;
    s->debug = std::clamp(i, 0, 2);
  } else {
    // Unknown keys fail, so a misspelt key shows up as a message.
    return false;
  }
  return true;
}

// Line numbers count blank and '#' lines too, so messages match the file. The first '=' splits key
// from value, so "password=a=b" sets the password "a=b". Rejected lines are quoted up to 80
// characters.
std::vector<std::string> server_settings_read(ServerSettings *settings, const std::string &text) {
  std::vector<std::string> messages;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos || !server_setting_apply(settings, t.substr(0, eq), t.substr(eq + 1)))
      messages.push_back("line " + std::to_string(number) + ": can't use '" + t.substr(0, 80) + "'");
  }
  return messages;
}

std::string server_version_text() {
  // The game's own version line under the server's name, so a bug report
  // from either names the same build.
  std::string text = build_version_text();
  const std::string game_name = "Rutline ";
  // rfind(..., 0) == 0 tests for a prefix, so the game's name is removed only when the version
  // line starts with it.
  if (text.rfind(game_name, 0) == 0) text.erase(0, game_name.size());
  return "rutline-server " + text;
}

std::string server_help_text() {
  std::string text = "Usage: rutline-server [options]\n";
  for (const OptionDef &o : kOptions) {
    std::string head = "  " + std::string(o.name) + (o.arg_help ? std::string(" ") + o.arg_help : "");
    // Pads each option column to 26 characters and always leaves at least one space before the
    // help text.
    head.resize(std::max<size_t>(head.size() + 1, 26), ' ');
    text += head + o.help + "\n";
  }
  return text;
}

ServerCmdlineResult server_cmdline_parse(int argc, const char *const *argv, ServerCommandLine *out,
                                         const std::string &default_config,
                                         bool (*read_file)(const std::string &, std::string *)) {
  *out = ServerCommandLine{};
  ServerCmdlineResult r;
  if (!read_file) read_file = default_read_file;
  // Two passes: the file-naming options first, so the settings file lies
  // under every other option whatever the order on the line.
  struct Taken {
    const OptionDef *option;
    std::string value;
  };
  std::vector<Taken> taken;
  // First pass: only collects the options and their values. An unknown option or a missing
  // argument ends the parse with exit code 1, and no setting is applied.
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    const char *joined = nullptr;
    const OptionDef *o = find_option(arg, &joined);
    if (!o) {
      r.err_text = "bad option '" + std::string(arg) + "'\n";
      r.exit_code = 1;
      return r;
    }
    std::string value;
    if (o->arg_help) {
      if (joined) {
        value = joined;
      } else if (i + 1 < argc) {
        // The next argument is taken as the value even when it starts with "--", so "--password
        // --port" sets the password "--port".
        value = argv[++i];
      } else {
        r.err_text = "Bad arg for " + std::string(o->name) + "\n";
        r.exit_code = 1;
        return r;
      }
    }
    taken.push_back(Taken{o, value});
  }
  // Second pass: --help or --version, whichever comes first, answers before any file is read or
  // any setting is checked. So "--port x --help" prints the help.
  for (const Taken &t : taken) {
    const std::string name = t.option->name;
    if (name == "--help") {
      r.out_text = server_help_text();
      r.exit_code = 0;
      return r;
    }
    if (name == "--version") {
      r.out_text = server_version_text() + "\n";
      r.exit_code = 0;
      return r;
    }
    if (name == "--config") out->config_file = t.value;
    if (name == "--exec") out->command_file = t.value;
    if (name == "--game") out->game_dir = t.value;
    if (name == "--home") out->home_dir = t.value;
    if (name == "--no-console") out->console = false;
    double v = 0;
    if ((name == "--fake-lag" || name == "--fake-loss") && !read_double(t.value, &v)) {
      r.err_text = "Bad arg for " + name + "\n";
      r.exit_code = 1;
      return r;
    }
    if (name == "--fake-lag") out->fake_lag_ms = std::clamp(v, 0.0, 1000.0);
    // The percentage is truncated, so 12.7 becomes 12.
    if (name == "--fake-loss") out->fake_loss = int(std::clamp(v, 0.0, 100.0));
  }
  // A file named with --config must be readable or the parse fails. The default file is skipped
  // silently when it cannot be read, and an empty default_config skips it as well. In both cases
  // bad lines only add messages to err_text, and exit_code stays kServerGoOn.
  if (out->config_file) {
    std::string text;
    if (!read_file(*out->config_file, &text)) {
      r.err_text = "Can't read '" + *out->config_file + "'\n";
      r.exit_code = 1;
      return r;
    }
    for (const std::string &m : server_settings_read(&out->settings, text))
      r.err_text += *out->config_file + ": " + m + "\n";
  } else if (std::string text; !default_config.empty() && read_file(default_config, &text)) {
    for (const std::string &m : server_settings_read(&out->settings, text))
      r.err_text += default_config + ": " + m + "\n";
  }
  // Third pass, in command-line order, so a later option overrides an earlier one and every option
  // overrides the file. Switches get a fixed value: "--no-restart" gives "0" for allow_restart,
  // "--super-debug" gives "2", and any other switch gives "1". So "--debug --super-debug" ends
  // with debug 2, and the reverse order ends with 1.
  for (const Taken &t : taken) {
    if (!t.option->key) continue;
    const std::string name = t.option->name;
    std::string value = t.value;
    if (!t.option->arg_help) {
      value = name == "--no-restart" ? "0" : name == "--super-debug" ? "2" : "1";
    }
    // The file's messages already in err_text are kept before this error.
    if (!server_setting_apply(&out->settings, t.option->key, value)) {
      r.err_text += "Bad arg for " + name + "\n";
      r.exit_code = 1;
      return r;
    }
  }
  return r;
}

namespace {

// ", 5 gates" (and ", finished") for a slot with a bike in the race.
std::string gates_text(ServerState *s, int slot) {
  // Slots without a bike give empty text.
  Bike *bike = s->session->slots[slot].bike;
  if (!bike) return "";
  return ", " + std::to_string(bike->gates_passed) + " gates" +
         (race_finished(s->session.get(), bike) ? ", finished" : "");
}

} // namespace

// The first word, up to a space or tab, picks the command, and the rest is trimmed. Blank lines
// and '#' lines return "" unlogged, as do the early error answers below; only the answers that
// reach the end are logged.
std::string server_command(ServerState *s, const std::string &line_in) {
  const std::string line = trim(line_in);
  const size_t blank = line.find_first_of(" \t");
  const std::string word = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? "" : trim(line.substr(blank));
  std::string answer;
  ServerSettings &set = s->settings;
  if (word.empty() || word[0] == '#') {
    return "";
  } else if (word == "help") {
    answer = "Commands: list, say <text>, restart, track <dir>, laps <n>, minutes <n>, robots <n>, kick <slot>, "
             "no_arcade, off_course_bias <s>, off_course_scale <f>, knockout <n>..., quit";
  } else if (word == "list" || word == "status") {
    // Ping is held in steps and shown in whole milliseconds, so 13 steps at 128 steps a second is
    // 13000 / 128 = 101 ms.
    answer = "Race " + std::to_string(s->race_id) + " on '" + s->session->track_dir + "', frame " +
             std::to_string(s->session->race_frame) + ", " + std::to_string(server_client_count(s)) + " riders";
    for (int i = 0; i < kRaceSlots; i++) {
      const ServerClient &c = s->clients[i];
      if (c.used)
        answer += "\n  slot " + std::to_string(i) + " '" + c.info.name + "' #" + c.info.number + " " +
                  peer_text(c.peer) + (c.takes_part ? " racing" : " warming up") + ", ping " +
                  std::to_string(s->ping[i] * 1000 / kStepsPerSecond) + "ms" + gates_text(s, i);
    }
  } else if (word == "say") {
    if (rest.empty()) return "say what?";
    server_broadcast_chat(s, "Server: " + rest, kNoSlot);
    answer = "Server: " + rest;
  } else if (word == "restart") {
    server_restart(s, "the operator asked for it");
    answer = "Restarted";
  } else if (word == "track") {
    // The name is only stored in next_track; the race already running is not changed here.
    if (!plain_name(rest)) return "Bad track name";
    s->next_track = rest;
    answer = "The next race is on '" + rest + "'";
  } else if (word == "laps" || word == "minutes" || word == "robots") {
    // These only change the settings; nothing is sent to riders.
    if (!server_setting_apply(&set, word, rest)) return "Bad number";
    answer = word + " = " + rest + " from the next race";
  } else if (word == "kick") {
    int slot;
    // The error is queued before the drop because server_drop_client resets the client, peer
    // included.
    if (!read_int(rest, &slot) || slot < 0 || slot >= kRaceSlots || !s->clients[slot].used) return "No such rider";
    server_queue_encoded(s, s->clients[slot].peer,
                         [](uint8_t *out, int cap) { return net_encode_error_text("Kicked by the server\n", out, cap); });
    server_drop_client(s, slot, "kicked");
    answer = "Kicked slot " + rest;
  } else if (word == "no_arcade") {
    // Sets the setting for riders who join later, and the broadcast tells those already connected.
    set.no_arcade = true;
    server_broadcast_command(s, "no_arcade");
    answer = "Rule sent: no_arcade";
  } else if (word == "off_course_bias" || word == "off_course_scale") {
    if (!server_setting_apply(&set, word, rest)) return "Bad number";
    char text[64];
    // The value is sent after clamping, with six decimals, so "off_course_bias 5000" sends
    // "off_course_bias 3600.000000".
    snprintf(text, sizeof text, "%s %f", word.c_str(),
             word == "off_course_bias" ? set.off_course_bias : set.off_course_scale);
    server_broadcast_command(s, text);
    answer = std::string("Rule sent: ") + text;
  } else if (word == "knockout") {
    // Replaces the whole list; an empty rest clears it and broadcasts a bare "knockout".
    read_knockout(rest, &set.knockout);
    std::string text = "knockout";
    for (int v : set.knockout)
      text += " " + std::to_string(v);
    server_broadcast_command(s, text);
    answer = "Rule sent: " + text;
  } else if (word == "quit" || word == "exit") {
    // Only raises the flag.
    s->quit = true;
    answer = "Shutting down";
  } else {
    answer = "Unknown command '" + word + "' (help lists them)";
  }
  server_log("> %s\n%s\n", line.c_str(), answer.c_str());
  return answer;
}
