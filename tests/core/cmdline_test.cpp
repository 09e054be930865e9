/*
 * Tests for cmdline_parse. Each test builds an argument list through parse, then checks the
 * CmdlineResult and the CommandLine record the call filled. An argument list that parses returns
 * kCmdlineGoOn. A refused one returns 1, with its message in err_text. --help and --version return
 * 0, with their text in out_text. The tests cover the two ways of giving a value, "--" ending the
 * options, clamped and refused numbers, warnings that sit in front of errors, and a help text that
 * must match cmdline_option_help entry for entry.
 */
#include "core/cmdline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps the result and the record together, so one call can be checked on both.
struct Parsed {
  CmdlineResult result;
  CommandLine cl;
};

// argv[0] is a fixed program name, so the real arguments start at index 1, as in a process's own
// argv. The pointers come from c_str of the strings in args, which lives until parse returns, so
// they stay valid for the whole cmdline_parse call.
Parsed parse(std::vector<std::string> args) {
  std::vector<const char *> argv = {"rutline"};
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  Parsed p;
  p.result = cmdline_parse(int(argv.size()), argv.data(), &p.cl);
  return p;
}

// Comparing with a default CommandLine shows the parser sets no field unless its option is given.
TEST(Cmdline, NoArgumentsGoOnWithDefaults) {
  Parsed p = parse({});
  EXPECT_EQ(p.result.exit_code, kCmdlineGoOn);
  EXPECT_TRUE(p.result.err_text.empty());
  EXPECT_EQ(p.cl, CommandLine{});
}

// "--opt value" and "--opt=value" must fill the record identically.
TEST(Cmdline, SeparateAndJoinedArgumentsAgree) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--width", "800"},         {"--texture-detail", "3"}, {"--erode", "12.5"},
      {"--lock-fps", "30"},       {"--fake-lag", "150"},     {"--chase-center", "1,2.5,-3"},
      {"--connect", "rutline:h"}, {"--track", "a=b"},        {"--record-audio", "out.raw"},
      {"--rotate-lineup", "-7"},  {"--frames", "10"},        {"--password", ""},
  };
  for (const auto &[opt, value] : cases) {
    SCOPED_TRACE(opt);
    Parsed separate = parse({opt, value});
    // For "--track", the joined form "--track=a=b" must equal the separate value "a=b", so only
    // the first '=' splits the option from its value.
    Parsed joined = parse({opt + "=" + value});
    EXPECT_EQ(separate.result.exit_code, kCmdlineGoOn);
    EXPECT_EQ(joined.result.exit_code, kCmdlineGoOn);
    EXPECT_TRUE(separate.cl == joined.cl);
    // Guards against an option the parser ignores: both forms would then be default records and
    // still compare equal. Even the empty "--password" value must leave a trace in the record.
    EXPECT_FALSE(separate.cl == CommandLine{});
  }
  EXPECT_EQ(parse({"--width=800"}).cl.width, 800);
  EXPECT_EQ(parse({"--track", "a=b"}).cl.track, "a=b");
}

TEST(Cmdline, DoubleDashEndsOptions) {
  // "--fugly" comes before "--" and is read as a switch. "-x" comes after it and is taken as the
  // file, not refused as an option.
  Parsed p = parse({"--fugly", "--", "-x"});
  EXPECT_EQ(p.result.exit_code, kCmdlineGoOn);
  EXPECT_TRUE(p.cl.fugly);
  EXPECT_EQ(p.cl.file, "-x");

  // Options after "--" are files too.
  p = parse({"--", "--width"});
  EXPECT_EQ(p.result.exit_code, kCmdlineGoOn);
  EXPECT_EQ(p.cl.file, "--width");
  EXPECT_FALSE(p.cl.width);

  // A trailing "--" with nothing after it names no file, and the options before it still apply.
  p = parse({"--debug", "--"});
  EXPECT_EQ(p.result.exit_code, kCmdlineGoOn);
  EXPECT_FALSE(p.cl.file);
  EXPECT_EQ(p.cl.debug_level, 1);
}

TEST(Cmdline, UnknownOptionsAreRefused) {
  // Each argument is refused by its exact text. A switch given a joined value ("--fugly=1"), a
  // longer name ("--widthx") and a different case ("--Width") are all refused. A valid option
  // before the bad one does not save the call, and neither does a file after it.
  for (const char *arg : {"-x", "--bogus", "-", "--fugly=1", "--widthx", "--Width"}) {
    SCOPED_TRACE(arg);
    Parsed p = parse({"--nosound", arg, "demo.rldemo"});
    EXPECT_EQ(p.result.exit_code, 1);
    EXPECT_EQ(p.result.err_text, std::string("bad option '") + arg + "'\n");
  }
}

TEST(Cmdline, OneFileOnly) {
  Parsed p = parse({"a.rldemo"});
  EXPECT_EQ(p.result.exit_code, kCmdlineGoOn);
  EXPECT_EQ(p.cl.file, "a.rldemo");

  // The second name counts as a file even though it comes after "--", so "Too many files!" is
  // reported.
  p = parse({"a.rldemo", "--", "b.rldemo"});
  EXPECT_EQ(p.result.exit_code, 1);
  EXPECT_EQ(p.result.err_text, "Too many files!\n");
}

TEST(Cmdline, NumericArgumentsAreClamped) {
  struct Case {
    std::vector<std::string> args;
    double (*get)(const CommandLine &);
    double expected;
  };
  // The bounds these cases show: texture detail 0 to 4, roost frequency 0 to 1000, fake loss 0 to
  // 100, erode 0 to 100, lod scale 1e-6 to 1e6, and seek no less than 0. Fake lag is given in
  // milliseconds and kept in seconds, capped at 1: 250 gives 0.25 and 2500 gives 1.0.
  const Case cases[] = {
      {{"--texture-detail", "9"}, [](const CommandLine &c) { return double(*c.texture_detail); }, 4},
      {{"--texture-detail", "-3"}, [](const CommandLine &c) { return double(*c.texture_detail); }, 0},
      {{"--ground-texture-detail", "7"},
       [](const CommandLine &c) { return double(*c.ground_texture_detail); },
       4},
      {{"--roostfrequency", "5000"}, [](const CommandLine &c) { return double(*c.roost_frequency); }, 1000},
      {{"--roostfrequency", "-1"}, [](const CommandLine &c) { return double(*c.roost_frequency); }, 0},
      {{"--fake-loss", "250"}, [](const CommandLine &c) { return double(*c.fake_loss); }, 100},
      {{"--fake-loss", "-5"}, [](const CommandLine &c) { return double(*c.fake_loss); }, 0},
      {{"--erode", "-1"}, [](const CommandLine &c) { return *c.erode; }, 0},
      {{"--erode", "1e9"}, [](const CommandLine &c) { return *c.erode; }, 100},
      {{"--lod-scale", "0"}, [](const CommandLine &c) { return *c.lod_scale; }, 1e-6},
      {{"--lod-scale", "1e12"}, [](const CommandLine &c) { return *c.lod_scale; }, 1e6},
      {{"--fake-lag", "250"}, [](const CommandLine &c) { return *c.fake_lag; }, 0.25},
      {{"--fake-lag", "2500"}, [](const CommandLine &c) { return *c.fake_lag; }, 1.0},
      {{"--fake-lag", "-10"}, [](const CommandLine &c) { return *c.fake_lag; }, 0.0},
      // Read like "%d": leading blanks and trailing text are fine, huge
      // values saturate instead of wrapping.
      {{"--width", " 800px"}, [](const CommandLine &c) { return double(*c.width); }, 800},
      {{"--height", "99999999999"}, [](const CommandLine &c) { return double(*c.height); }, 2147483647.0},
      {{"--lock-fps", "29.97fps"}, [](const CommandLine &c) { return *c.lock_fps; }, 29.97},
      {{"--seek", "12.5"}, [](const CommandLine &c) { return *c.seek; }, 12.5},
      {{"--seek", "-3"}, [](const CommandLine &c) { return *c.seek; }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Parsed p = parse(c.args);
    ASSERT_EQ(p.result.exit_code, kCmdlineGoOn) << p.result.err_text;
    EXPECT_DOUBLE_EQ(c.get(p.cl), c.expected);
  }
}

// A negative rotation turns the line-up the other way round.
TEST(Cmdline, RotateLineupIsKeptAsNonNegativePlaces) {
  // The expected places fit taking the count modulo 160 into 0..159. For example, -161 gives -1,
  // which gives 159. For -2147483648, 13421772 × 160 = 2147483520 leaves -128, and -128 + 160 =
  // 32.
  const std::pair<const char *, int> cases[] = {{"5", 5},      {"0", 0},   {"-1", 159},
                                                {"-161", 159}, {"320", 0}, {"-2147483648", 32}};
  for (const auto &[arg, places] : cases) {
    SCOPED_TRACE(arg);
    Parsed p = parse({"--rotate-lineup", arg});
    ASSERT_EQ(p.result.exit_code, kCmdlineGoOn);
    EXPECT_EQ(p.cl.rotate_lineup, places);
  }
}

TEST(Cmdline, ConnectDropsSchemeAndOverridesTrack) {
  // The "rutline:" prefix is stripped from the connect address, and a connect clears any track,
  // whichever of the two comes first.
  Parsed p = parse({"--track", "hills", "--connect", "rutline:mx.example.org:19800"});
  EXPECT_EQ(p.result.exit_code, kCmdlineGoOn);
  EXPECT_EQ(p.cl.connect, "mx.example.org:19800");
  EXPECT_FALSE(p.cl.track);

  p = parse({"--connect", "10.0.0.1", "--track", "hills"});
  EXPECT_EQ(p.cl.connect, "10.0.0.1");
  EXPECT_FALSE(p.cl.track);

  p = parse({"--track", "hills"});
  EXPECT_EQ(p.cl.track, "hills");
}

TEST(Cmdline, BadArgumentsNameTheirOption) {
  // Every refused value reports "Bad arg for" followed by the option. --chase-center needs exactly
  // three comma-separated numbers, each finite once stored as a float. --frames must be a
  // non-negative value that fits an int.
  const std::pair<const char *, const char *> cases[] = {
      {"--texture-detail", "x"},
      {"--ground-texture-detail", ""},
      {"--roostfrequency", "many"},
      {"--erode", "fast"},
      {"--detail", "-"},
      {"--max-detail-distance", "far"},
      {"--lod-scale", "."},
      {"--lod-bias", "e5"},
      {"--lock-fps", "none"},
      {"--fake-lag", "ms"},
      {"--fake-loss", "%"},
      {"--chase-center", "1,2"},
      {"--chase-center", "1;2;3"},
      {"--chase-center", "1,2,z"},
      {"--rotate-lineup", "left"},
      {"--width", "wide"},
      {"--height", "+"},
      {"--depth", "deep"},
      {"--zdepth", "z"},
      {"--draw-fps", "yes"},
      {"--draw-time", "no"},
      {"--draw-ping", "?"},
      {"--draw-render-stats", "on"},
      {"--frames", "-1"},
      {"--frames", "some"},
      // Numbers that are not finite would poison the settings they feed.
      {"--erode", "nan"},
      {"--lock-fps", "inf"},
      {"--lod-bias", "1e999"},
      {"--chase-center", "0,nan,0"},
      // Finite as a double, infinite once stored as a float.
      {"--chase-center", "0,0.5,1e39"},
      {"--chase-center", "-1e39,0,0"},
      // Frame counts that do not fit an int are not taken as the largest one.
      {"--frames", "99999999999999999999"},
      {"--frames", "2147483648"},
  };
  for (const auto &[opt, value] : cases) {
    SCOPED_TRACE(std::string(opt) + " " + value);
    Parsed p = parse({opt, value});
    EXPECT_EQ(p.result.exit_code, 1);
    EXPECT_EQ(p.result.err_text, std::string("Bad arg for ") + opt + "\n");
  }
}

// An option that needs an argument but stands last has nothing to read.
TEST(Cmdline, MissingLastArgument) {
  // The leading --debug shows that the error belongs to the last option. The numeric options here
  // report "Bad arg for".
  for (const char *opt : {"--width", "--erode", "--chase-center", "--frames", "--fake-loss"}) {
    SCOPED_TRACE(opt);
    Parsed p = parse({"--debug", opt});
    EXPECT_EQ(p.result.exit_code, 1);
    EXPECT_EQ(p.result.err_text, std::string("Bad arg for ") + opt + "\n");
  }
  // The options that take text report a missing value as "bad option" instead, naming the option
  // itself.
  for (const char *opt : {"--track", "--connect", "--password", "--record-audio", "--bikes"}) {
    SCOPED_TRACE(opt);
    Parsed p = parse({opt});
    EXPECT_EQ(p.result.exit_code, 1);
    EXPECT_EQ(p.result.err_text, std::string("bad option '") + opt + "'\n");
  }
}

TEST(Cmdline, BikesOnlyWarns) {
  // --bikes takes "3" as its value and drops it. The call only writes a notice to err_text, and
  // the exit code stays kCmdlineGoOn.
  Parsed p = parse({"--bikes", "3", "--warp"});
  EXPECT_EQ(p.result.exit_code, kCmdlineGoOn);
  EXPECT_EQ(p.result.err_text, "--bikes doesn't do anything anymore\n");
  EXPECT_TRUE(p.cl.warp);
  EXPECT_FALSE(p.cl.file); // "3" was the option's argument, not a file

  // The notice stays in front of a later error.
  p = parse({"--bikes=1", "--nope"});
  EXPECT_EQ(p.result.exit_code, 1);
  EXPECT_EQ(p.result.err_text, "--bikes doesn't do anything anymore\nbad option '--nope'\n");
}

TEST(Cmdline, SwitchesAndLastOneWins) {
  Parsed p = parse({"--super-debug", "--learn", "--hidden-hud", "--headless", "--open-home"});
  EXPECT_EQ(p.cl.debug_level, 2);
  EXPECT_EQ(p.cl.learn, true);
  EXPECT_TRUE(p.cl.hidden_hud && p.cl.headless && p.cl.open_home);
  EXPECT_FALSE(p.cl.hidden_pause);

  // Opposite switches overwrite each other: --nolearn undoes --learn, and --debug after
  // --super-debug brings the level back from 2 to 1.
  p = parse({"--learn", "--nolearn", "--super-debug", "--debug"});
  EXPECT_EQ(p.cl.learn, false);
  EXPECT_EQ(p.cl.debug_level, 1);

  p = parse({"--chase-center", "0.5,2,-1"});
  ASSERT_TRUE(p.cl.chase_center);
  EXPECT_FLOAT_EQ((*p.cl.chase_center)[0], 0.5f);
  EXPECT_FLOAT_EQ((*p.cl.chase_center)[1], 2.0f);
  EXPECT_FLOAT_EQ((*p.cl.chase_center)[2], -1.0f);
}

TEST(Cmdline, HelpListsEveryOptionAndVersionNamesTheProgram) {
  Parsed p = parse({"--help"});
  EXPECT_EQ(p.result.exit_code, 0);
  EXPECT_TRUE(p.result.err_text.empty());
  // Each search pattern starts with a newline and two spaces and ends with a space. That keeps
  // "--detail" from matching inside "--max-detail-distance", and "--texture-detail" from matching
  // inside "--ground-texture-detail".
  for (const char *opt : {"--fugly",
                          "--nosound",
                          "--novertexarrays",
                          "--learn",
                          "--nolearn",
                          "--nommx",
                          "--debug",
                          "--super-debug",
                          "--practice",
                          "--warp",
                          "--texture-detail",
                          "--ground-texture-detail",
                          "--roostfrequency",
                          "--erode",
                          "--detail",
                          "--max-detail-distance",
                          "--lod-scale",
                          "--lod-bias",
                          "--lock-fps",
                          "--fake-lag",
                          "--fake-loss",
                          "--record-audio",
                          "--record-video",
                          "--rotate-lineup",
                          "--editor",
                          "--hidden-pause",
                          "--hidden-hud",
                          "--bikes",
                          "--width",
                          "--height",
                          "--depth",
                          "--zdepth",
                          "--draw-fps",
                          "--draw-time",
                          "--draw-ping",
                          "--draw-render-stats",
                          "--accurate-skip",
                          "--seek",
                          "--track",
                          "--connect",
                          "--password",
                          "--chase-center",
                          "--open-home",
                          "--glfinish",
                          "--print-orientation",
                          "--headless",
                          "--frames",
                          "--help",
                          "--version"}) {
    EXPECT_NE(p.result.out_text.find(std::string("\n  ") + opt + " "), std::string::npos) << opt;
  }

  p = parse({"--version"});
  EXPECT_EQ(p.result.exit_code, 0);
  // rfind with start 0 tests whether the text begins with "Rutline ".
  EXPECT_EQ(p.result.out_text.rfind("Rutline ", 0), 0u);
  EXPECT_EQ(p.result.out_text.back(), '\n');

  // An error anywhere wins over --help.
  p = parse({"--help", "--width"});
  EXPECT_EQ(p.result.exit_code, 1);
  EXPECT_TRUE(p.result.out_text.empty());
}

} // namespace

// --race starts the configured race: a switch that takes no argument and is
// listed in the help.
TEST(Cmdline, RaceSwitch) {
  Parsed p = parse({"--headless", "--race", "--frames", "5"});
  EXPECT_EQ(p.result.exit_code, kCmdlineGoOn);
  EXPECT_TRUE(p.cl.race);
  EXPECT_EQ(p.cl.frames, 5);
  // 2147483647 is the largest int, so it is accepted, while 2147483648 is refused in the
  // bad-argument cases.
  EXPECT_EQ(parse({"--frames", "2147483647"}).cl.frames, 2147483647);
  EXPECT_FALSE(parse({"--headless"}).cl.race);
  // The option takes no argument: a joined one is not accepted silently.
  EXPECT_EQ(parse({"--race=1"}).result.exit_code, 1);
  EXPECT_NE(parse({"--help"}).result.out_text.find("\n  --race "), std::string::npos);
}

// The option table that --help prints is the one the manual page is made
// from: every entry is one well-formed line of the help, in table order, and
// nothing else in the help looks like an option.
TEST(Cmdline, HelpIsTheOptionTable) {
  const std::string help = cmdline_help_text();
  // The first line of the help is the usage line, so the table is read from the next character on.
  size_t at = help.find('\n') + 1; // after the usage line
  for (int i = 0; i < cmdline_option_count(); i++) {
    const CmdlineOptionHelp opt = cmdline_option_help(i);
    ASSERT_NE(opt.name, nullptr);
    ASSERT_NE(opt.help, nullptr);
    EXPECT_EQ(std::string(opt.name).rfind("--", 0), 0u) << opt.name;
    EXPECT_NE(opt.help[0], '\0') << opt.name;
    EXPECT_EQ(std::strchr(opt.help, '\n'), nullptr) << opt.name;
    if (opt.arg) {
      EXPECT_EQ(std::strpbrk(opt.arg, " \n"), nullptr) << opt.name;
    }

    const size_t end = help.find('\n', at);
    ASSERT_NE(end, std::string::npos) << opt.name;
    const std::string line = help.substr(at, end - at);
    // A table line is two spaces, the name, then a space and the argument word when there is one.
    // At least two spaces follow before the help text, which must end the line.
    const std::string left = std::string("  ") + opt.name + (opt.arg ? std::string(" ") + opt.arg : "");
    EXPECT_EQ(line.rfind(left + "  ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - std::strlen(opt.help)), opt.help) << line;
    at = end + 1;
  }
  // The help must end at the newline after the last table entry, so no extra lines, not even a
  // blank one, may follow.
  EXPECT_EQ(at, help.size()) << "help lines past the table";
  // An index just outside either end of the table, -1 or the option count, must return an entry
  // with all three strings null.
  for (int i : {-1, cmdline_option_count()}) {
    const CmdlineOptionHelp none = cmdline_option_help(i);
    EXPECT_EQ(none.name, nullptr);
    EXPECT_EQ(none.arg, nullptr);
    EXPECT_EQ(none.help, nullptr);
  }
}

// --console-line may be given again and again: every line is kept, in the
// order given, blanks and slashes as typed; a last one without its line is
// an error.
TEST(Cmdline, ConsoleLinesKeepTheirOrder) {
  // The joined form keeps its leading slash, the blank space inside "hello riders" is kept, and an
  // empty value is still stored. The vector holds all three lines in the order they were given.
  Parsed p = parse({"--console-line", "hello riders", "--console-line=/togglefps", "--console-line", ""});
  EXPECT_EQ(p.result.exit_code, kCmdlineGoOn);
  EXPECT_EQ(p.cl.console_lines, (std::vector<std::string>{"hello riders", "/togglefps", ""}));
  EXPECT_TRUE(parse({}).cl.console_lines.empty());
  // A final --console-line with no value after it is refused with exit code 1.
  EXPECT_EQ(parse({"--console-line"}).result.exit_code, 1);
  EXPECT_NE(parse({"--help"}).result.out_text.find("\n  --console-line "), std::string::npos);
}
