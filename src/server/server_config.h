// The server's settings from its configuration file ("key=value" lines, as
// the game's "config") and its command line ("--" options, as the game's),
// and the operator's commands (console on standard input, command file).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/server.h"

constexpr int kServerGoOn = -1;

struct ServerCommandLine {
  ServerSettings settings;                  // the file's settings with the options over them
  std::optional<std::string> config_file;   // --config
  std::optional<std::string> command_file;  // --exec: operator commands run at start
  std::optional<std::string> game_dir;      // --game: the game data directory
  std::optional<std::string> home_dir;      // --home: where the log, results and uploads go
  bool console = true;                      // read operator commands from standard input
  double fake_lag_ms = 0;                   // --fake-lag: received datagrams held this long, 0..1000
  int fake_loss = 0;                        // --fake-loss: percent of received datagrams dropped, 0..100
};

struct ServerCmdlineResult {
  int exit_code = kServerGoOn; // kServerGoOn, or the code to exit with
  std::string out_text;        // for standard output (--help, --version)
  std::string err_text;        // for standard error
};

// Parses argv[1..]: first the options that name files (--config), then the
// configuration file into out->settings (without --config the file
// default_config when it can be read), then every option over it. Prints
// nothing. read_file reads a whole file (nullptr = the standard one); it
// returns false when the file cannot be read.
ServerCmdlineResult server_cmdline_parse(int argc, const char *const *argv, ServerCommandLine *out,
                                         const std::string &default_config = "",
                                         bool (*read_file)(const std::string &path, std::string *text) = nullptr);

// One "key=value" line of the configuration file. False for an unknown key or
// a value that does not read (the line is then ignored).
bool server_setting_apply(ServerSettings *settings, const std::string &key, const std::string &value);
// Every line of a configuration text; the unknown ones are returned as
// messages ("line 3: unknown key 'x'").
std::vector<std::string> server_settings_read(ServerSettings *settings, const std::string &text);

std::string server_help_text();
// "rutline-server 0.1.0 (commit 874c722a1b2c)": the version and the commit of
// the build stamp the executable set (the version alone without one).
std::string server_version_text();
