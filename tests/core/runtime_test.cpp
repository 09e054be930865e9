// Player messages and their ring, the game clock, out-of-memory handling and
// interned strings.
#include "core/runtime.h"

#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Resets the runtime and the log, then opens a log in a fresh directory and records the banner
// size. logged_messages then returns only what the test itself caused to be written.
class RuntimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    runtime_reset_for_tests();
    log_reset_for_tests();
    unsetenv("KOBL_LOGFILE");
    unsetenv("KOBL_LOGFILE_FLAGS");
    char pattern[] = "/tmp/rl_runtime_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/lastlog.txt";
    log_print("KOBL_LOGFILE=%s", path_.c_str());
    banner_size_ = logged().size();
  }
  void TearDown() override {
    runtime_reset_for_tests();
    log_reset_for_tests();
    // The file is removed before the directory, because remove only deletes an empty directory.
    remove(path_.c_str());
    remove(dir_.c_str());
  }
  // The log without its time stamps.
  std::string logged() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return std::regex_replace(ss.str(), std::regex(R"(\[\d+:\d\d:\d\d\.\d\d\] )"), "");
  }
  std::string logged_messages() { return logged().substr(banner_size_); }

  std::string dir_;
  std::string path_;
  size_t banner_size_ = 0;
};

TEST_F(RuntimeTest, LogLineGetsOneNewlineAndAColourReset) {
  struct Case {
    const char *text;
    const char *log_line;
  };
  // A newline is added only when the text lacks one. In the coloured cases, a reset escape goes
  // before the newline. A percent sign in the text is written as it is.
  const Case cases[] = {
      {"Screenshot saved", "Screenshot saved\n"},
      {"Disconnecting\n", "Disconnecting\n"},
      {"", "\n"},
      {"\033[31mPenalty", "\033[31mPenalty\033[0m\n"},
      {"\033[32mGo\n", "\033[32mGo\033[0m\n"},
      {"100% sure %s %d", "100% sure %s %d\n"}, // text, not a format
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    size_t before = logged_messages().size();
    console_message(c.text);
    EXPECT_EQ(logged_messages().substr(before), c.log_line);
  }
}

TEST_F(RuntimeTest, RingKeepsAtMost127CharactersWithoutTheLineFeed) {
  std::string long_text(200, 'x');
  for (int i = 0; i < 200; i++)
    long_text[i] = char('a' + i % 26);
  console_message(long_text.c_str());
  // The ring keeps only the first kMessageLineChars characters of a line.
  EXPECT_EQ(std::string(console_recent_line(0)), long_text.substr(0, kMessageLineChars));
  // The log gets the whole text.
  EXPECT_EQ(logged_messages(), long_text + "\n");

  console_message("Disconnecting\n");
  EXPECT_STREQ(console_recent_line(0), "Disconnecting");
  std::string exact(kMessageLineChars, 'q');
  // Text of exactly kMessageLineChars characters plus a trailing newline is kept whole, because
  // the newline is not stored.
  console_message((exact + "\n").c_str());
  EXPECT_EQ(std::string(console_recent_line(0)), exact);
  console_messagef("lap %d of %d", 3, 10);
  EXPECT_STREQ(console_recent_line(0), "lap 3 of 10");
  // Recent lines count back from the newest at index 0, so after four messages, index 3 is the
  // first one.
  EXPECT_STREQ(console_recent_line(3), long_text.substr(0, kMessageLineChars).c_str());
  EXPECT_EQ(console_recent_line(4), nullptr); // never written
  // Both a slot that was never written and a negative index give null.
  EXPECT_EQ(console_recent_line(-1), nullptr);
}

TEST_F(RuntimeTest, RingWrapsAfterAThousandLines) {
  log_print("\x13"
            "NOFLUSH"); // a thousand synced lines would be slow
  // These kMessageRingLines + 1 messages fill the ring, and message 1001 overwrites slot 0. That
  // leaves console_ring_next at 1.
  for (int i = 1; i <= kMessageRingLines + 1; i++)
    console_messagef("message %d", i);
  EXPECT_EQ(console_ring_next(), 1);
  EXPECT_STREQ(console_ring_line(0), "message 1001");
  EXPECT_STREQ(console_ring_line(1), "message 2");
  EXPECT_STREQ(console_ring_line(kMessageRingLines - 1), "message 1000");
  // An index past the ring's end gives null.
  EXPECT_EQ(console_ring_line(kMessageRingLines), nullptr);
  EXPECT_STREQ(console_recent_line(0), "message 1001");
  EXPECT_STREQ(console_recent_line(kMessageRingLines - 1), "message 2");
  EXPECT_EQ(console_recent_line(kMessageRingLines), nullptr);
}

TEST_F(RuntimeTest, ShownLinesGrowUpToTheSettingWhichIsClamped) {
  // The default setting is 5 shown lines, and shown lines never exceed the setting even after 7
  // messages.
  EXPECT_EQ(console_message_lines(), 5);
  for (int i = 0; i < 7; i++)
    console_message("m");
  EXPECT_EQ(console_shown_lines(), 5);

  struct Case {
    int setting;
    int stored;
  };
  // The setting is clamped to the range 0 to 1000: -4 becomes 0 and 5000 becomes 1000.
  const Case cases[] = {{3, 3}, {-4, 0}, {1000, 1000}, {5000, 1000}, {0, 0}};
  for (const Case &c : cases) {
    console_set_message_lines(c.setting);
    EXPECT_EQ(console_message_lines(), c.stored) << c.setting;
  }
  // With 0 nothing is shown, but the messages are still kept.
  EXPECT_EQ(console_shown_lines(), 0);
  console_message("kept");
  EXPECT_EQ(console_shown_lines(), 0);
  EXPECT_STREQ(console_recent_line(0), "kept");

  console_set_message_lines(5000);
  log_print("\x13"
            "NOFLUSH");
  for (int i = 0; i < 1500; i++)
    console_message("");
  // With the setting at its 1000 maximum, 1500 messages show kMessageRingLines lines.
  EXPECT_EQ(console_shown_lines(), kMessageRingLines);
}

TEST_F(RuntimeTest, LinesExpireAfterTheDeadline) {
  game_clock_set(10.0);
  console_message("one");
  console_message("two");
  // The deadline is 10 + 2 = 12, and the two messages share it.
  EXPECT_EQ(console_message_deadline(), 12.0);
  EXPECT_EQ(console_shown_lines(), 2);

  game_clock_advance(2.0);
  // Nothing expires at exactly the deadline; only time past it counts.
  console_expire_messages(); // at, not past, the deadline
  EXPECT_EQ(console_shown_lines(), 2);
  game_clock_advance(0.01);
  console_expire_messages();
  EXPECT_EQ(console_shown_lines(), 1);
  // After one line expires at 12.01, the next deadline is the old one plus 5 s: 12 + 5 = 17.
  EXPECT_EQ(console_message_deadline(), 17.0);
  // Expiring again with no time elapsed removes nothing more.
  console_expire_messages();
  EXPECT_EQ(console_shown_lines(), 1);
  game_clock_set(17.5);
  console_expire_messages();
  EXPECT_EQ(console_shown_lines(), 0);
  game_clock_set(100.0);
  console_expire_messages();
  EXPECT_EQ(console_shown_lines(), 0);
  // A new message shows for 2 s from now.
  console_message("three");
  EXPECT_EQ(console_message_deadline(), 102.0);
  EXPECT_EQ(console_shown_lines(), 1);
}

TEST_F(RuntimeTest, ClearEmptiesTheRingAndKeepsTheSetting) {
  console_set_message_lines(8);
  console_message("a");
  // Clearing empties the ring and resets its write position, but the lines setting of 8 survives.
  console_clear();
  EXPECT_EQ(console_shown_lines(), 0);
  EXPECT_EQ(console_ring_next(), 0);
  EXPECT_EQ(console_recent_line(0), nullptr);
  EXPECT_EQ(console_message_lines(), 8);
}

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------

void *failing_allocator(void *, size_t) {
  // Every request fails, which drives the out-of-memory path.
  return nullptr;
}
void hook_close_audio() {
  // The hooks print to standard error so that the death-test patterns can check the order in which
  // they ran.
  fputs("audio closed\n", stderr);
}
void hook_destroy_window() {
  fputs("window destroyed\n", stderr);
}
void hook_message_box(const char *title, const char *text) {
  fprintf(stderr, "box [%s] [%s]\n", title, text);
}
void hook_allocating_window() {
  fputs("window destroyed\n", stderr);
  // This allocation fails too. The test expects the error to be reported once, with no nested
  // report.
  xmalloc(16); // fails again: must not recurse
}

TEST(XmallocTest, SucceedsForAnySizeWithDistinctBlocks) {
  runtime_reset_for_tests();
  // Zero-byte requests still give non-null and distinct blocks.
  void *a = xmalloc(0);
  void *b = xmalloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  char *c = static_cast<char *>(xmalloc(100));
  c[99] = 1;
  c = static_cast<char *>(xrealloc(c, 10000));
  // xrealloc keeps the old contents while growing the block.
  EXPECT_EQ(c[99], 1);
  free(a);
  free(b);
  free(c);
}

TEST(XmallocDeathTest, FailureRunsTheHooksInOrderAndExitsWithOne) {
  // The threadsafe style runs the whole test again in the child process, so the hooks and the
  // failing allocator set above are in place there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  runtime_reset_for_tests();
  runtime_set_fatal_hooks(hook_close_audio, hook_destroy_window, hook_message_box);
  runtime_set_allocator_for_tests(failing_allocator);
  // The expected order is the audio hook, then the window hook, then a message box titled "Error",
  // followed by exit code 1.
  EXPECT_EXIT(xmalloc(64), ::testing::ExitedWithCode(1),
              "audio closed\nwindow destroyed\nbox \\[Error\\] \\[Out of virtual memory\\]");
  // xrealloc and a first-time intern_string must take the same fatal path.
  EXPECT_EXIT(xrealloc(nullptr, 64), ::testing::ExitedWithCode(1), "Out of virtual memory");
  EXPECT_EXIT(intern_string("a text never seen before"), ::testing::ExitedWithCode(1),
              "Out of virtual memory");
  // Restores the real allocator and clears the hooks in this process before other tests run.
  runtime_reset_for_tests();
}

TEST(XmallocDeathTest, WithoutHooksTheMessageGoesToStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  runtime_reset_for_tests();
  runtime_set_allocator_for_tests(failing_allocator);
  // With no hooks set, the message goes to standard error with an "Error: " prefix.
  EXPECT_EXIT(xmalloc(1), ::testing::ExitedWithCode(1), "Error: Out of virtual memory");
  runtime_set_fatal_hooks(nullptr, hook_allocating_window, nullptr);
  // The $ anchors the pattern at the end of the output. It shows that the nested failure in the
  // hook adds nothing after the single message.
  EXPECT_EXIT(xmalloc(1), ::testing::ExitedWithCode(1), "window destroyed\nError: Out of virtual memory\n$");
  runtime_reset_for_tests();
}

// ---------------------------------------------------------------------------
// Interned strings
// ---------------------------------------------------------------------------

TEST(InternStringTest, OneCopyPerTextThroughGrowth) {
  // Keeps the first pointer returned for each text, so it can be compared after the list has
  // grown.
  std::vector<const char *> first;
  for (int i = 0; i < 100; i++) {
    std::string text = "intern-" + std::to_string(i);
    const char *p = intern_string(text.c_str());
    ASSERT_NE(p, nullptr);
    // The returned pointer is the intern copy and not the caller's temporary string.
    EXPECT_NE(p, text.c_str());
    first.push_back(p);
  }
  // After the list grew several times every text still maps to its copy.
  for (int i = 0; i < 100; i++) {
    std::string text = "intern-" + std::to_string(i);
    EXPECT_EQ(intern_string(text.c_str()), first[i]);
    EXPECT_EQ(std::string(first[i]), text);
  }
  // Texts that share a prefix still get distinct copies.
  EXPECT_NE(intern_string("intern-1"), intern_string("intern-10"));
  // A null text gives null and is not interned.
  EXPECT_EQ(intern_string(nullptr), nullptr);
}

} // namespace
