// Log file selection and modes, control commands, platform options, aliases,
// the name pool and loose name comparison.
#include "core/log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the whole file in binary. A missing file gives an empty string, because the failed stream
// yields no characters.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A path exists if stat succeeds on it.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The log text with the "[h:mm:ss.cc] " prefixes removed.
std::string strip_prefixes(const std::string &text) {
  // For example, "[0:01:02.34] " is removed. The hour field may have any number of digits.
  return std::regex_replace(text, std::regex(R"(\[\d+:\d\d:\d\d\.\d\d\] )"), "");
}

// Resets the log and unsets both variables before and after each test. This way neither the
// runner's environment nor an earlier test decides which file is open, and each test gets its own
// temporary directory.
class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    log_reset_for_tests();
    unsetenv("KOBL_LOGFILE");
    unsetenv("KOBL_LOGFILE_FLAGS");
    char pattern[] = "/tmp/rl_log_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/lastlog.txt";
  }
  void TearDown() override {
    log_reset_for_tests();
    unsetenv("KOBL_LOGFILE");
    unsetenv("KOBL_LOGFILE_FLAGS");
    // TearDown resets the log first, which closes the file before the directory is removed.
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string opened_banner(const std::string &path) {
    // Each opened log begins with the quoted path line followed by the version line.
    return "Logfile \"" + path + "\" opened\nKOBL 0.31\n";
  }

  std::string dir_;
  std::string path_;
};

TEST_F(LogTest, EnvironmentPathPrefixesAndFlagsChooseTheOpenMode) {
  struct Case {
    const char *prefix;
    const char *flags; // KOBL_LOGFILE_FLAGS, nullptr = unset
    bool keeps_old;
  };
  // A ">>" prefix or a flags value of "a" keeps the old contents; a bare path or ">" alone
  // truncates.
  const Case cases[] = {
      {"", nullptr, false}, // plain path truncates
      {">", nullptr, false}, {">>", nullptr, true}, {"", "a", true}, {">", "a", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("prefix '") + c.prefix + "' flags " + (c.flags ? c.flags : "unset"));
    // The log is reset for each case so that it reads the environment again and reopens the file.
    log_reset_for_tests();
    // Seeding an old line makes truncation and appending give different file contents.
    write_file(path_, "old line\n");
    setenv("KOBL_LOGFILE", (std::string(c.prefix) + path_).c_str(), 1);
    if (c.flags) {
      setenv("KOBL_LOGFILE_FLAGS", c.flags, 1);
    } else {
      unsetenv("KOBL_LOGFILE_FLAGS");
    }
    log_print("first %d\n", 1);
    log_print("second\n");
    // Closing the log before reading makes sure every line has reached the disk.
    log_reset_for_tests();
    std::string expected =
        std::string(c.keeps_old ? "old line\n" : "") + opened_banner(path_) + "first 1\nsecond\n";
    EXPECT_EQ(strip_prefixes(read_file(path_)), expected);
  }
}

TEST_F(LogTest, SelectingCallOpensItsPathAndWritesOnlyTheBanner) {
  // When the very first call's text has the form KOBL_LOGFILE=path, it selects the file. The
  // expected contents show that this call's own text is not written.
  log_print("KOBL_LOGFILE=%s", path_.c_str());
  log_print("hello %s\n", "there");
  log_reset_for_tests();
  EXPECT_EQ(strip_prefixes(read_file(path_)), opened_banner(path_) + "hello there\n");
}

TEST_F(LogTest, EnvironmentOverridesTheSelectingCall) {
  std::string env_path = dir_ + "/from_env.txt";
  setenv("KOBL_LOGFILE", env_path.c_str(), 1);
  log_print("KOBL_LOGFILE=%s", path_.c_str());
  log_print("line\n");
  log_reset_for_tests();
  // With the environment variable set, the path named by the call is never created.
  EXPECT_FALSE(exists(path_));
  EXPECT_EQ(strip_prefixes(read_file(env_path)), opened_banner(env_path) + "line\n");
}

TEST_F(LogTest, WithoutEnvironmentAnOrdinaryFirstCallKeepsTheLogSilent) {
  log_print("nothing to see\n");
  // Too late: the log has started without a file.
  log_print("KOBL_LOGFILE=%s", path_.c_str());
  log_print("more\n");
  log_reset_for_tests();
  EXPECT_FALSE(exists(path_));
}

TEST_F(LogTest, PrefixShowsTimeSinceMachineStart) {
  log_print("KOBL_LOGFILE=%s", path_.c_str());
  log_print("stamp\n");
  timespec ts{};
  // The clock is read after the line is logged, so the logged time must not be later, and it must
  // be within 2 s.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  log_reset_for_tests();
  std::string text = read_file(path_);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(\[(\d+):(\d\d):(\d\d)\.(\d\d)\] stamp\n)")));
  EXPECT_LT(std::stoi(m[2]), 60);
  EXPECT_LT(std::stoi(m[3]), 60);
  // Hours, minutes, seconds and hundredths are combined into seconds: "[1:02:03.45]" gives 3600 +
  // 120 + 3 + 0.45 = 3723.45.
  double logged =
      std::stoll(m[1]) * 3600.0 + std::stoi(m[2]) * 60.0 + std::stoi(m[3]) + std::stoi(m[4]) / 100.0;
  double now = double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
  EXPECT_NEAR(logged, now, 2.0);
  EXPECT_LE(logged, now);
}

TEST_F(LogTest, ControlCommandsSwitchFlushingAndWriteNothing) {
  log_print("KOBL_LOGFILE=%s", path_.c_str());
  log_print("flushed\n");
  // Flush mode is on from the start: the line is on disk at once.
  EXPECT_NE(read_file(path_).find("flushed\n"), std::string::npos);

  // A control command is byte 0x13 followed by a word. The test expects the command itself never
  // to appear in the file.
  log_print("\x13"
            "NOFLUSH");
  log_print("buffered\n");
  // With flushing off, a printed line stays buffered until log_flush is called.
  EXPECT_EQ(read_file(path_).find("buffered"), std::string::npos);
  log_flush();
  EXPECT_NE(read_file(path_).find("buffered\n"), std::string::npos);
  log_print("buffered again\n");
  EXPECT_EQ(read_file(path_).find("again"), std::string::npos);

  // The literal is split because in "\x13FLUSH" the F would be read as another hex digit of the
  // escape.
  log_print("\x13"
            "FLUSH");
  log_print("after\n");
  std::string text = strip_prefixes(read_file(path_));
  EXPECT_EQ(text, opened_banner(path_) + "flushed\nbuffered\nbuffered again\nafter\n");
}

TEST_F(LogTest, NullFormatClosesForGood) {
  log_print("KOBL_LOGFILE=%s", path_.c_str());
  log_print("before\n");
  const char *no_format = nullptr;
  // The null format is the point of this test, not a format mistake.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  log_print(no_format);
#pragma GCC diagnostic pop
  // After a null format the log stays closed, so this line must not reach the file.
  log_print("after\n");
  EXPECT_EQ(strip_prefixes(read_file(path_)), opened_banner(path_) + "before\n");
}

TEST_F(LogTest, UnopenableFileLeavesLogSilent) {
  std::string bad = dir_ + "/missing_dir/log.txt";
  log_print("KOBL_LOGFILE=%s", bad.c_str());
  log_print("dropped\n");
  // The file could not be opened, yet the error text is still remembered for last_error.
  log_error("also dropped");
  EXPECT_FALSE(exists(bad));
  EXPECT_STREQ(last_error(), "also dropped");
}

TEST_F(LogTest, ErrorsAreLoggedAndRemembered) {
  // Before any error is logged, last_error reports "Unknown".
  EXPECT_STREQ(last_error(), "Unknown");
  log_print("KOBL_LOGFILE=%s", path_.c_str());
  log_error("window class");
  log_error("pixel format");
  EXPECT_STREQ(last_error(), "pixel format");
  log_reset_for_tests();
  // Each error is logged with an "Error: " prefix and a newline. last_error keeps only the most
  // recent one.
  EXPECT_EQ(strip_prefixes(read_file(path_)),
            opened_banner(path_) + "Error: window class\nError: pixel format\n");
}

// ---------------------------------------------------------------------------
// Platform options
// ---------------------------------------------------------------------------

class OptionsTest : public LogTest {
protected:
  // Opens the log first, so that option complaints can be read back from the file.
  void SetUp() override {
    LogTest::SetUp();
    log_print("KOBL_LOGFILE=%s", path_.c_str());
  }
  // Clears the options before LogTest::TearDown deletes the directory that holds the log.
  void TearDown() override {
    unsetenv("KOBL_OPTIONS");
    options_reset_for_tests();
    LogTest::TearDown();
  }
  // The reset is needed because the variable is read only once, as VariableIsReadOnceUntilReset
  // shows.
  void use_options(const char *text) {
    setenv("KOBL_OPTIONS", text, 1);
    options_reset_for_tests();
  }
  // What the log holds after the banner.
  std::string logged() { return strip_prefixes(read_file(path_)).substr(opened_banner(path_).size()); }
};

TEST_F(OptionsTest, BoolSettings) {
  struct Case {
    const char *options;
    bool default_value;
    bool expected;
    bool complains;
  };
  // Only the exact lowercase words yes, on, no and off are recognized. Any other value, or a
  // missing closing bracket, keeps the default and logs one complaint.
  const Case cases[] = {
      {"[dsnd:no][sound-rate:44100]", true, false, false},
      {"[dsnd:off]", true, false, false},
      {"[dsnd:yes]", false, true, false},
      {"[sound-rate:1][dsnd:on]", false, true, false},
      {"", true, true, false},
      {"[xdsnd:no][dsnd-x:no]", true, true, false}, // other names only
      {"[dsnd:maybe]", true, true, true},
      {"[dsnd:no", true, true, true}, // a bool needs its closing bracket
      {"[dsnd:NO]", false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    use_options(c.options);
    // Records the log size first, so only the output of this one lookup is compared.
    size_t before = logged().size();
    EXPECT_EQ(option_bool("dsnd", c.default_value), c.expected);
    EXPECT_EQ(logged().substr(before), c.complains ? "unrecognized setting for dsnd\n" : "");
  }
}

TEST_F(OptionsTest, IntSettings) {
  struct Case {
    const char *options;
    int expected;
    bool complains;
  };
  // A leading signed integer is read up to the first non-digit and saturates at the int limits. A
  // missing closing bracket is accepted. No digits at all keeps the default of 22050 and logs a
  // complaint. A longer name such as sound-rates does not match.
  const Case cases[] = {
      {"[dsnd:no][sound-rate:44100]", 44100, false},
      {"[sound-rate:44100", 44100, false}, // no closing bracket needed
      {"[sound-rate:-5]", -5, false},
      {"[sound-rate:+7]", 7, false},
      {"[sound-rate:12abc]", 12, false},
      {"[sound-rate:99999999999999999999]", INT_MAX, false}, // saturates
      {"[sound-rate:-99999999999]", INT_MIN, false},
      {"[sound-rate:abc]", 22050, true},
      {"[sound-rate:]", 22050, true},
      {"[sound-rate:-]", 22050, true},
      {"[sound-rates:1]", 22050, false},
      {"", 22050, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    use_options(c.options);
    size_t before = logged().size();
    EXPECT_EQ(option_int("sound-rate", 22050), c.expected);
    EXPECT_EQ(logged().substr(before), c.complains ? "unrecognized setting for sound-rate\n" : "");
  }
}

TEST_F(OptionsTest, VariableIsReadOnceUntilReset) {
  use_options("[threaded:yes]");
  EXPECT_TRUE(option_bool("threaded", false));
  // This change is not seen until options_reset_for_tests, because the variable was already read.
  setenv("KOBL_OPTIONS", "[threaded:no]", 1);
  EXPECT_TRUE(option_bool("threaded", false));
  options_reset_for_tests();
  EXPECT_FALSE(option_bool("threaded", true));
}

TEST_F(OptionsTest, OverlongNameDoesNotOverrun) {
  std::string name(200, 'n');
  use_options(("[" + name + ":7]").c_str());
  // Only the first 60 characters of a name are looked for.
  EXPECT_EQ(option_int(name.c_str(), 3), 3);
  // A 60-character name in the options text matches the lookup of the 200-character name.
  use_options(("[" + name.substr(0, 60) + ":7]").c_str());
  EXPECT_EQ(option_int(name.c_str(), 3), 7);
}

// ---------------------------------------------------------------------------
// Aliases, name pool, loose comparison
// ---------------------------------------------------------------------------

TEST_F(OptionsTest, SecondAliasIsRefusedAndFirstStays) {
  EXPECT_TRUE(alias_add("test-cursor-x", "cursor.axis[0]"));
  EXPECT_TRUE(alias_add("test-cursor-y", "cursor.axis[1]"));
  size_t before = logged().size();
  // A second alias for the same name is refused with a log line, and the first mapping stays in
  // place.
  EXPECT_FALSE(alias_add("test-cursor-x", "Mouse.axis[0]"));
  EXPECT_EQ(logged().substr(before), "Second alias for 'test-cursor-x' ('Mouse.axis[0]') ignored\n");
  EXPECT_STREQ(alias_lookup("test-cursor-x"), "cursor.axis[0]");
  EXPECT_STREQ(alias_lookup("test-cursor-y"), "cursor.axis[1]");
}

TEST(AliasTest, LookupCopiesAtAddAndPassesUnknownNamesThrough) {
  char name[] = "test-mouse-left";
  char value[] = "Mouse.key[0]";
  ASSERT_TRUE(alias_add(name, value));
  // The table keeps its own copies.
  name[0] = 'X';
  value[0] = 'X';
  EXPECT_STREQ(alias_lookup("test-mouse-left"), "Mouse.key[0]");
  const char *unknown = "test-no-such-alias";
  // An unknown name comes back as the very same pointer that was passed in.
  EXPECT_EQ(alias_lookup(unknown), unknown);
  // A prefix of a known alias does not match. Comparing as std::string checks the text and not the
  // pointer.
  EXPECT_EQ(alias_lookup("test-mouse-lef"), std::string("test-mouse-lef"));
}

TEST(NamePoolTest, OneCopyPerDistinctText) {
  char buffer[32] = "pool-b";
  const char *b = name_pool_get(buffer);
  const char *a = name_pool_get("pool-a");
  const char *c = name_pool_get("pool-c");
  ASSERT_NE(b, nullptr);
  // The pool returns its own copy, so changing the caller's buffer afterwards does not affect it.
  EXPECT_NE(b, buffer);
  snprintf(buffer, sizeof buffer, "changed");
  EXPECT_STREQ(b, "pool-b");
  // Lookups before, between and after other entries find the same copies.
  EXPECT_EQ(name_pool_get("pool-a"), a);
  EXPECT_EQ(name_pool_get("pool-b"), b);
  EXPECT_EQ(name_pool_get("pool-c"), c);
  EXPECT_EQ(name_pool_get(std::string("pool-c").c_str()), c);
  // "pool-" is a prefix of other entries but is still a distinct text, so it gets its own copy.
  EXPECT_NE(name_pool_get("pool-"), a);
  EXPECT_STREQ(name_pool_get(""), "");
}

TEST(NameCompareLooseTest, Cases) {
  struct Case {
    const char *a;
    const char *b;
    int expected;
  };
  // Letters are folded to lower case, and underscore and tab compare equal to space. The result is
  // the difference of the folded characters at the first mismatch: "B" against "a" gives 'b' - 'a'
  // = 1, and "ab" against "abc" gives 0 - 'c'.
  const Case cases[] = {
      {"Mouse Left", "Mouse Left", 0},
      {"Mouse_Left", "Mouse Left", 0},
      {"mouse left", "Mouse Left", 0},
      {"MOUSE\tLEFT", "mouse_left", 0},
      {"a", "c", 'a' - 'c'},
      {"B", "a", 'b' - 'a'},
      {"ab", "abc", -'c'},
      {"abc", "ab", 'c'},
      {"a_", "a!", ' ' - '!'},
      {"", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(name_compare_loose(c.a, c.b), c.expected);
  }
}

} // namespace
