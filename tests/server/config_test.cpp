// The command line and configuration file, and what the server makes of a
// rider's info text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/build_info.h"
#include "server/server_config.h"
#include "server/server_internal.h"

namespace {

// Fake file system for fake_read, mapping path to contents; being global, files added in one test
// stay for later ones.
std::map<std::string, std::string> g_files;

// An unknown path returns false, which the parser reports as "Can't read".
bool fake_read(const std::string &path, std::string *text) {
  auto it = g_files.find(path);
  if (it == g_files.end()) return false;
  *text = it->second;
  return true;
}

// Parses args as a command line, reading files only through fake_read.
ServerCmdlineResult parse(std::vector<const char *> args, ServerCommandLine *out,
                          const std::string &default_config = "") {
  // Inserts the program name as argv[0]; args is a copy, so the caller's list is not changed.
  args.insert(args.begin(), "rutline-server");
  return server_cmdline_parse(int(args.size()), args.data(), out, default_config, fake_read);
}

TEST(ServerCmdline, OptionsTakeTheirArgumentsEitherWay) {
  ServerCommandLine a, b;
  ASSERT_EQ(parse({"--port", "20000", "--robots", "4", "--password", "x y"}, &a).exit_code, kServerGoOn);
  // The same three options in "--name=value" form must give identical settings.
  ASSERT_EQ(parse({"--port=20000", "--robots=4", "--password=x y"}, &b).exit_code, kServerGoOn);
  for (const ServerCommandLine *c : {&a, &b}) {
    EXPECT_EQ(c->settings.port, 20000);
    EXPECT_EQ(c->settings.robots, 4);
    EXPECT_EQ(c->settings.password, "x y");
  }
  // A countdown below a second is a second; none (0) keeps the random one.
  ServerCommandLine short_count, none;
  EXPECT_EQ(parse({"--countdown", "0.2"}, &short_count).exit_code, kServerGoOn);
  EXPECT_EQ(short_count.settings.countdown, 1.0);
  EXPECT_EQ(parse({"--countdown=0"}, &none).exit_code, kServerGoOn);
  EXPECT_EQ(none.settings.countdown, 0.0);
}

TEST(ServerCmdline, ErrorsAreReportedWithExitCodeOne) {
  struct Case {
    std::vector<const char *> args;
    const char *message;
  } cases[] = {
      {{"--port", "-1"}, "Bad arg for --port\n"},
      {{"--fake-loss", "lots"}, "Bad arg for --fake-loss\n"},
      {{"--port", "seventy"}, "Bad arg for --port\n"},
      {{"--laps"}, "Bad arg for --laps\n"},
      {{"--track", "../../etc"}, "Bad arg for --track\n"},
      {{"--frobnicate"}, "bad option '--frobnicate'\n"},
      {{"stray"}, "bad option 'stray'\n"},
      {{"--config", "missing.cfg"}, "Can't read 'missing.cfg'\n"},
  };
  // Each case gets a fresh ServerCommandLine, and the error text must match exactly, newline
  // included.
  for (const Case &k : cases) {
    ServerCommandLine cl;
    const ServerCmdlineResult r = parse(k.args, &cl);
    EXPECT_EQ(r.exit_code, 1) << k.message;
    EXPECT_EQ(r.err_text, k.message);
  }
}

TEST(ServerCmdline, OptionsOverrideTheFileWhateverTheOrder) {
  g_files["s.cfg"] = "# a server\nport=20001\nlaps=7\nrobots = 2\nknockout=300 400\nbogus=1\nno_arcade=1\n";
  ServerCommandLine cl;
  // --laps comes before --config, yet the option still beats the file's laps=7, while the file's
  // other keys take effect.
  const ServerCmdlineResult r = parse({"--laps", "2", "--config", "s.cfg"}, &cl);
  EXPECT_EQ(r.exit_code, kServerGoOn);
  EXPECT_EQ(cl.settings.port, 20001);
  EXPECT_EQ(cl.settings.laps, 2);
  EXPECT_EQ(cl.settings.robots, 2);
  EXPECT_TRUE(cl.settings.no_arcade);
  EXPECT_EQ(cl.settings.knockout, (std::vector<int>{300, 400}));
  EXPECT_NE(r.err_text.find("line 6"), std::string::npos) << r.err_text;
  // The home directory's file serves when no --config is given.
  g_files["home/server_config"] = "minutes=5\n";
  ServerCommandLine d;
  // With no --config the default path is read, and --no-console clears console.
  parse({"--no-console"}, &d, "home/server_config");
  EXPECT_EQ(d.settings.minutes, 5);
  EXPECT_FALSE(d.console);
}

TEST(ServerCmdline, HelpAndVersionExitZero) {
  ServerCommandLine cl;
  ServerCmdlineResult r = parse({"--help"}, &cl);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out_text.find("--robots"), std::string::npos);
  r = parse({"--version"}, &cl);
  EXPECT_EQ(r.exit_code, 0);
  // rfind with position 0 only matches at the start, so this checks that the text begins with
  // "rutline-server ".
  EXPECT_EQ(r.out_text.rfind("rutline-server ", 0), 0u);
  // With the executable's build stamp the commit shows, as the game's does.
  const BuildStamp before = build_stamp();
  build_stamp_set({"1.2.3", "874c722a1b2c", BuildOrigin::git_modified});
  r = parse({"--version"}, &cl);
  build_stamp_set(before);
  // A modified git checkout shows the commit followed by "with local changes".
  EXPECT_EQ(r.out_text, "rutline-server 1.2.3 (commit 874c722a1b2c with local changes)\n");
}

TEST(RiderInfo, FieldsAreParsedAndUnsafeNamesDropped) {
  struct Case {
    const char *text;
    // Expected bike, body texture, bike texture, number and name.
    const char *bike, *body, *bike_texture, *number, *name;
  } cases[] = {
      {"rm125|suit|@bikes/red.png|spokes|lid\n12\nAnna", "rm125", "suit", "@bikes/red.png", "12", "Anna"},
      {"rm125|../../etc/passwd|@../x|a:b|c\\d\n1\nB", "rm125", "", "", "1", "B"},
      {"no-such-bike\n1234\nCarl", "rm125", "", "", "123", "Carl"},
      {"rm125\n7\n", "rm125", "", "", "7", "Rider"},
      {"", "rm125", "", "", "", "Rider"},
  };
  for (const Case &k : cases) {
    const RiderInfo i = rider_info_parse(k.text, int(strlen(k.text)));
    EXPECT_EQ(i.bike, k.bike) << k.text;
    EXPECT_EQ(i.body_texture, k.body) << k.text;
    EXPECT_EQ(i.bike_texture, k.bike_texture) << k.text;
    EXPECT_EQ(i.number, k.number) << k.text;
    EXPECT_EQ(i.name, k.name) << k.text;
  }
  // The text runs to its length, not to a terminator it may lack.
  const char raw[] = {'r', 'm', '1', '2', '5', '\n', '9', '\n', 'Z', 'Q'};
  // Length 9 stops just before 'Q', so the name is "Z" with no terminator needed.
  EXPECT_EQ(rider_info_parse(raw, 9).name, "Z");
  // Writing the first case back to text and parsing it again keeps the fifth field, "lid", as
  // head_texture.
  const std::string text = rider_info_text(rider_info_parse(cases[0].text, int(strlen(cases[0].text))));
  const RiderInfo back = rider_info_parse(text.data(), int(text.size()));
  EXPECT_EQ(back.head_texture, "lid");
}

} // namespace
