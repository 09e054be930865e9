// Console: line editing, the history and scroll-back bounds, command word
// matching, every command's messages against a fake game, chat throttling,
// and files written through a temporary file without losing the old one.
#include "ui/console.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/config.h"
#include "core/data_file.h"
#include "core/runtime.h"

namespace fs = std::filesystem;

namespace {

// One bike and two display modes feed config_init through kTables in SetUp; the lookup function
// answers nullptr for any name it is given.
const char *const kBikes[] = {"crf450(2013)"};
const char *const kModes[] = {"Default Fullscreen", "Windowed"};
const ConfigTables kTables = {kBikes, 1, [](const char *) -> const char * { return nullptr; }, kModes, 2};

// These codes reach the console only through the ConsoleKeys set in SetUp. All of them are 0x101C
// or above, so no character sent by type(), which is always 0 to 255, can be mistaken for one.
constexpr uint32_t kEnter = 0x101C, kUp = 0x1148, kDown = 0x1150, kLeft = 0x114B, kRight = 0x114D,
                   kPageUp = 0x1149, kPageDown = 0x1151;

// A game the commands can reach: every hook records what it was asked.
struct FakeGame {
  // Read by the now hook. The chat test moves it forward by whole seconds to step past the
  // throttle.
  double clock = 100.0;
  // Read by the connected hook. While false, chat and /sendfile answer "Not connected to server".
  bool online = false;
  bool recording = false;
  std::string renamed;
  std::string sent_chat;
  bool track = false;
  // Returned by viewed_engine. rider_viewed is true only while this is not null, so setting it to
  // nullptr stands for nobody being viewed.
  const char *engine = "450f";
  PipeParams pipe{};
  int window = -1;
  float yaw = 0, pitch = 0;
  bool keycam = false;
  // frame_histogram copies these counts out and then zeroes them. /fpshist prints them in order
  // against falling labels, 128 down to 1, giving "128=5 ... 1=7".
  int histogram[8] = {5, 4, 3, 2, 1, 0, 0, 7};
};

// Every hook gets the FakeGame as its context and casts it back, so each command's effect lands in
// a field the tests can check afterwards.
ConsoleHooks hooks_for(FakeGame *g, Config *config) {
  ConsoleHooks h;
  h.context = g;
  h.config = config;
  auto G = [](void *c) { return static_cast<FakeGame *>(c); };
  (void)G;
  h.now = [](void *c) { return static_cast<FakeGame *>(c)->clock; };
  h.connected = [](void *c) { return static_cast<FakeGame *>(c)->online; };
  h.send_chat = [](void *c, const char *t) {
    static_cast<FakeGame *>(c)->sent_chat = t;
    return true;
  };
  // Reports no track unless track is set. The long name is left empty, and the saved file shows
  // longname=sandpit, the dir, in its place. Digest byte i is i*13, so /savetrackinfo writes 00,
  // 0d, 1a and so on up to f7 as forty hex digits.
  h.track_info = [](void *c, ConsoleTrackInfo *out) {
    if (!static_cast<FakeGame *>(c)->track) return false;
    out->dir = "sandpit";
    out->long_name = "";
    out->first_lap = 7;
    out->normal_lap = 6;
    out->gate_count = 9;
    for (int i = 0; i < 20; i++)
      out->digest[i] = uint8_t(i * 13);
    return true;
  };
  h.set_billboard_window = [](void *c, int w) { static_cast<FakeGame *>(c)->window = w; };
  h.viewed_engine = [](void *c) { return static_cast<FakeGame *>(c)->engine; };
  h.apply_pipe = [](void *c, const PipeParams &p) {
    static_cast<FakeGame *>(c)->pipe = p;
    return true;
  };
  h.demo_recording = [](void *c) { return static_cast<FakeGame *>(c)->recording; };
  h.demo_rename = [](void *c, const char *name) {
    static_cast<FakeGame *>(c)->renamed = name;
    return true;
  };
  h.rider_viewed = [](void *c) { return static_cast<FakeGame *>(c)->engine != nullptr; };
  h.aim_camera = [](void *c, float y, float p) {
    static_cast<FakeGame *>(c)->yaw = y;
    static_cast<FakeGame *>(c)->pitch = p;
  };
  // Copy first, then clear. A second /fpshist without new frames would print all zeros.
  h.frame_histogram = [](void *c, int counts[8]) {
    std::memcpy(counts, static_cast<FakeGame *>(c)->histogram, sizeof(int) * 8);
    std::memset(static_cast<FakeGame *>(c)->histogram, 0, sizeof(int) * 8);
  };
  // Returns the state after the flip, so the first /togglekeycam reports ON.
  h.keycam_toggle = [](void *c) {
    return static_cast<FakeGame *>(c)->keycam = !static_cast<FakeGame *>(c)->keycam;
  };
  // A single keyframe whose numbers, at two decimals, are what /listkeys is expected to print.
  h.keys_list = [](void *) { return std::vector<ConsoleKeyframe>{{{1, 2, 3}, {0, 0, 0, 1}, 2.5f}}; };
  return h;
}

class ConsoleTest : public ::testing::Test {
protected:
  // Each test gets a fresh directory, with a trailing slash, as the only data search directory, so
  // file commands write there. console_message and console_recent_line take no console state, so
  // the message log is shared and has to be cleared between tests.
  void SetUp() override {
    char pattern[] = "/tmp/rl_console_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = std::string(pattern) + "/";
    const char *dirs[] = {home_.c_str()};
    data_set_search_dirs(dirs, 1);
    runtime_reset_for_tests();
    console_clear();
    // Held on the heap because the hooks keep a pointer to it for the whole test.
    config_ = std::make_unique<Config>();
    config_init(config_.get(), &kTables);
    hooks_ = hooks_for(&game_, config_.get());
    keys_.enter = kEnter, keys_.up = kUp, keys_.down = kDown, keys_.left = kLeft, keys_.right = kRight;
    keys_.page_up = kPageUp, keys_.page_down = kPageDown;
  }
  void TearDown() override {
    data_reset();
    // The error_code overload makes a failed removal quiet instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Going through unsigned char keeps bytes above 127 in 128 to 255. A char of -1 becomes 255, not
  // 0xFFFFFFFF.
  void type(const std::string &text) {
    for (char ch : text)
      console_key(&console_, hooks_, keys_, uint32_t(static_cast<unsigned char>(ch)));
  }
  void key(uint32_t code, int times = 1) {
    for (int i = 0; i < times; i++)
      console_key(&console_, hooks_, keys_, code);
  }
  // Types a line and presses Enter.
  void enter(const std::string &text) {
    // Cleared by hand because an unhandled line stays in the editor. Without this, its text would
    // prefix the next line typed.
    console_.line.clear();
    console_.cursor = 0;
    type(text);
    key(kEnter);
  }
  std::string newest() {
    // Index 0 is the newest message. A null result becomes "" so comparisons never dereference
    // null.
    const char *line = console_recent_line(0);
    return line ? line : "";
  }
  std::string file_text(const std::string &name) {
    // Paths are relative to home_. A missing file reads as an empty string.
    std::ifstream in(home_ + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string home_;
  FakeGame game_;
  std::unique_ptr<Config> config_;
  ConsoleHooks hooks_;
  ConsoleKeys keys_;
  ConsoleState console_;
};

TEST_F(ConsoleTest, LineEditingKeepsTheCapacityAndMovesTheCursor) {
  // 130 characters are typed, but the line stops growing at kConsoleLineChars.
  type(std::string(130, 'a'));
  EXPECT_EQ(console_.line.size(), size_t(kConsoleLineChars));
  console_.line = "abcd";
  console_.cursor = 4;
  // Starting with the cursor at 4, two lefts put it at 2, so X goes between b and c and the cursor
  // moves to 3. Backspace (8) then removes the character before the cursor, and delete (127) the
  // one at it.
  key(kLeft, 2);
  type("X");
  EXPECT_EQ(console_.line, "abXcd");
  key(8);   // backspace removes the X
  key(127); // delete removes the c
  EXPECT_EQ(console_.line, "abd");
  // The cursor clamps at 0 on the left and at the line length, here 3, on the right.
  key(kLeft, 10);
  EXPECT_EQ(console_.cursor, 0);
  key(kRight, 10);
  EXPECT_EQ(console_.cursor, 3);
  key(13); // the Enter key's character is not text
  key(27);
  EXPECT_EQ(console_.line, "abd");
}

TEST_F(ConsoleTest, HistoryKeepsTheNewestHundredAndTheCursorStaysInBounds) {
  // 150 entries go in, but only kConsoleHistoryLines are kept. Cursor 0 is the line being edited,
  // so the oldest kept entry sits at kConsoleHistoryLines - 1.
  for (int i = 0; i < 150; i++)
    enter("/togglefps");
  ASSERT_EQ(console_.history.size(), size_t(kConsoleHistoryLines));
  type("half typed");
  key(kDown, 3); // already at the line being edited
  EXPECT_EQ(console_.history_cursor, 0);
  EXPECT_EQ(console_.line, "half typed");
  key(kUp, 500); // stops at the oldest kept line
  EXPECT_EQ(console_.history_cursor, kConsoleHistoryLines - 1);
  EXPECT_EQ(console_.line, "/togglefps");
  key(kDown, 500); // back to the edited line, kept as it was
  EXPECT_EQ(console_.history_cursor, 0);
  EXPECT_EQ(console_.line, "half typed");

  // Newest first after slot 0; an edit of a recalled line stays in its slot.
  ConsoleState c;
  for (const char *line : {"one", "two", "three"})
    console_history_push(&c, line);
  EXPECT_EQ(c.history[1], "three");
  EXPECT_EQ(c.history[3], "one");
}

TEST_F(ConsoleTest, ScrollBackStaysWithinItsRange) {
  const struct {
    uint32_t key;
    int presses;
    int expected;
  } cases[] = {
      {kPageDown, 3, 0},
      {kPageUp, 1, 1},
      {kPageUp, 2000, kConsoleScrollMax},
      {kPageDown, 1, kConsoleScrollMax - 1},
      {kPageDown, 5000, 0},
  };
  // All cases run on one console_, so each expectation follows from the one before. Each press
  // moves the scroll by one and clamps at 0 and kConsoleScrollMax.
  for (const auto &c : cases) {
    key(c.key, c.presses);
    EXPECT_EQ(console_.scroll, c.expected);
  }
}

// A handled line is cleared from the editor, and an unhandled one stays for editing. A backslash
// starts a command just as a slash does. A command word must end at a blank or at the end of the
// line, and "/renderstats now" is still refused while "/bbopt 5" is accepted.
TEST_F(ConsoleTest, CommandWordsMatchExactlyOrBeforeBlanks) {
  const struct {
    const char *line;
    bool handled;
  } cases[] = {
      {"/renderstats", true},
      {"\\togglefps", true},
      {"/renderstats1", false},
      {"/renderstats now", false},
      {"/bbopt 5", true},
      {"/bbopt", true},
      {"/bbopt5", false},
      {"/nosuchcommand", false},
      {"/deletekey", true},
      {"/rmkey", true},
      {"/", false},
      {"", false},
  };
  for (const auto &c : cases) {
    enter(c.line);
    EXPECT_EQ(console_.line, c.handled ? "" : c.line) << c.line;
  }
}

TEST_F(ConsoleTest, CommandMessages) {
  // Display flags start at 0 so each toggle reports ON first. Recording is on so /namedemo can
  // rename.
  game_.recording = true;
  config_->draw_fps.value = config_->draw_time.value = config_->draw_ping.value = config_->spy.value = 0;
  const std::string long_name(1020, 'n');
  const struct {
    const char *line;
    std::string message;
  } cases[] = {
      {"/camangle 10", "Usage: camangle <yaw> <pitch>"},
      {"/camangle 10 -5", "Camera aimed"},
      {"/fov", "Usage: fov <degrees>"},
      {"/fov wide", "Usage: fov <degrees>"},
      {"/fov 75", "fov set"},
      {"/bbopt", "Usage: bbopt <window>"},
      {"/bbopt 12", "Billboard optimization window is now 12"},
      {"/namedemo", "Usage: namedemo <name>"},
      {"/namedemo ../escape", "Bad name: use one word without \"/\", \"\\\" or \"..\""},
      {"/namedemo a/b", "Bad name: use one word without \"/\", \"\\\" or \"..\""},
      {"/namedemo .hidden", "Bad name: use one word without \"/\", \"\\\" or \"..\""},
      {"/namedemo race", "Demo name updated"},
      {"/readsetup", "Usage: readsetup <name>"},
      {"/readsetup ../../config", "Bad name: use one word without \"/\", \"\\\" or \"..\""},
      {"/readsetup missing", "Error reading setup"},
      {"/writesetup a\\b", "Bad name: use one word without \"/\", \"\\\" or \"..\""},
      {"/writesetup", "Usage: writesetup <name>"},
      {"/sendfile notes.txt", "Not connected to server"},
      {"/sendfile ../config", "Bad name: use one word without \"/\", \"\\\" or \"..\""},
      {"/messagelines", "Usage: messagelines <count>"},
      {"/messagelines 3", "Maximum showing messages is now 3"},
      {"/messagelines 5000", "Maximum showing messages is now 1000"},
      {"/demobackups 7", "Now keeping 7 demo backups"},
      {"/demobackups 500", "Now keeping 100 demo backups"},
      {"/demobackups", "Usage: demobackups <count>"},
      {"/togglefps", "FPS display ON"},
      {"/togglefps", "FPS display OFF"},
      {"/toggletime", "Time display ON"},
      {"/toggleping", "Ping display ON"},
      {"/togglespy", "Spy mode ON"},
      {"/togglekeycam", "Keycam mode ON"},
      {"/forcereload", "Track will be reloaded on next restart"},
      {"/addkey", "Keyframe added"},
      {"/deletekey", "Keyframe deleted"},
      {"/clearkeys", "Keyframes cleared"},
      {"/listkeys", "pos = { 1.00, 2.00, 3.00 }, rot = { 0.00, 0.00, 0.00, 1.00 }, time = 2.50"},
      {"/fpshist", "128=5 64=4 32=3 16=2 8=1 4=0 2=0 1=7 "},
      {"/pipe 4", "Pipe updated"},
  };
  for (const auto &c : cases) {
    // A "-" marker goes in before each command, so newest() matching proves the command wrote its
    // own message.
    console_message("-");
    EXPECT_TRUE(console_execute(&console_, hooks_, c.line)) << c.line;
    EXPECT_EQ(newest(), c.message) << c.line;
  }
  // The plain word "race" gains the ".rldemo" suffix before the rename hook sees it.
  EXPECT_EQ(game_.renamed, "race.rldemo");
  EXPECT_EQ(game_.window, 12);
  EXPECT_FLOAT_EQ(game_.yaw, 10);
  EXPECT_FLOAT_EQ(game_.pitch, -5);
  EXPECT_EQ(config_->draw_time.value, 1);
  // Out-of-range counts are clamped: 5000 becomes 1000 message lines, and 500 becomes 100 backups.
  EXPECT_EQ(config_->message_lines.value, 1000);
  EXPECT_EQ(config_->demo_backups.value, 100);
  EXPECT_DOUBLE_EQ(config_->fov.value, 75);

  // Names: a word already ending in ".rldemo" is kept; too long a name is
  // refused before anything is renamed.
  EXPECT_TRUE(console_execute(&console_, hooks_, "/namedemo heat2.rldemo"));
  EXPECT_EQ(game_.renamed, "heat2.rldemo");
  EXPECT_TRUE(console_execute(&console_, hooks_, ("/namedemo " + long_name).c_str()));
  EXPECT_EQ(newest(), "Name too long");
  game_.recording = false;
  EXPECT_TRUE(console_execute(&console_, hooks_, "/namedemo race"));
  EXPECT_EQ(newest(), "Not currently recording a demo");
}

TEST_F(ConsoleTest, CommandsWithoutARiderOrTrackSayNothing) {
  // With no rider viewed and no track, these commands are still handled, yet the marker stays the
  // newest message.
  game_.engine = nullptr; // nobody viewed
  for (const char *line : {"/pipe 4", "/camangle 1 2", "/savetrackinfo"}) {
    console_message("-");
    EXPECT_TRUE(console_execute(&console_, hooks_, line)) << line;
    EXPECT_EQ(newest(), "-") << line;
  }
}

// Given fields fill the parameters from the first one on, and the rest take the engine's own
// values. Here "450f" and "250f" share taper and gain, as do "125" and "250".
TEST(ConsolePipe, MissingFieldsTakeTheEnginesPipe) {
  const float four[] = {4};
  const float all[] = {2, 0.5f, -0.5f, 3, 9};
  const struct {
    const char *engine;
    const float *fields;
    int count;
    PipeParams expected;
  } cases[] = {
      {"450f", four, 1, {4, 0.9182072f, -0.85f, 0, 15}},
      {"250f", nullptr, 0, {5.0f, 0.9182072f, -0.85f, 0, 15}},
      {"125", four, 1, {4, 0.3f, -0.75f, 0, 15}},
      {"250", nullptr, 0, {1.75f, 0.3f, -0.75f, 0, 15}},
      {"450f", all, 5, {2, 0.5f, -0.5f, 3, 9}},
  };
  for (const auto &c : cases) {
    const PipeParams p = console_pipe_params(c.engine, c.fields, c.count);
    EXPECT_FLOAT_EQ(p.length, c.expected.length) << c.engine;
    EXPECT_FLOAT_EQ(p.taper, c.expected.taper) << c.engine;
    EXPECT_FLOAT_EQ(p.gain, c.expected.gain) << c.engine;
    EXPECT_EQ(p.first, c.expected.first) << c.engine;
    EXPECT_EQ(p.last, c.expected.last) << c.engine;
  }
}

// Empty names, any "..", a leading dot, slashes, backslashes, a colon and a tab are all refused.
// Inner dots and hyphens are allowed.
TEST(ConsoleNames, OnlyPlainWordsNameFiles) {
  const struct {
    const char *name;
    bool safe;
  } cases[] = {
      {"fast", true},       {"heat-2.rldemo", true}, {"..", false},      {"a..b", false},
      {"../x", false},      {"a/b", false},          {"a\\b", false},    {"/abs", false},
      {".", false},         {".hidden", false},      {"c:drive", false}, {"", false},
      {"tab\there", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(console_name_safe(c.name), c.safe) << c.name;
}

TEST_F(ConsoleTest, ChatIsThrottledAndNeedsAConnection) {
  // Refused for lack of a connection, yet handled. The clock at that attempt starts the throttle,
  // since one second later "again" is refused as spam and left in the editor.
  enter("hello");
  EXPECT_EQ(newest(), "Not connected to server");
  EXPECT_TRUE(console_.line.empty()); // handled: into the history
  game_.clock += 1.0;
  enter("again");
  EXPECT_EQ(newest(), "No one likes a spammer");
  EXPECT_EQ(console_.line, "again"); // stays for editing
  game_.clock += 2.0;
  game_.online = true;
  // Three seconds after "hello" and now online, a bare Enter sends the line that was kept.
  key(kEnter);
  EXPECT_TRUE(console_.line.empty());
  EXPECT_EQ(game_.sent_chat, "again");
  // A long line goes out cut to the chat message's size.
  game_.clock += 5.0;
  // 600 bytes go out cut to kChatMaxBytes, and the call still counts as handled.
  EXPECT_TRUE(console_execute(&console_, hooks_, std::string(600, 'c').c_str()));
  EXPECT_EQ(game_.sent_chat.size(), size_t(kChatMaxBytes));
}

TEST_F(ConsoleTest, SetupsAndTrackInfoAreWrittenWithoutLosingTheOldFile) {
  config_->profile.lean_indicator.selected = 0;
  // Written to setups/fast under home_. Reading it back restores the lean_indicator selection
  // changed in between.
  EXPECT_TRUE(console_execute(&console_, hooks_, "/writesetup fast"));
  EXPECT_EQ(newest(), "Setup written");
  EXPECT_NE(file_text("setups/fast").find("lean_indicator="), std::string::npos);
  config_->profile.lean_indicator.selected = 1;
  EXPECT_TRUE(console_execute(&console_, hooks_, "/readsetup fast"));
  EXPECT_EQ(newest(), "Setup updated");
  EXPECT_EQ(config_->profile.lean_indicator.selected, 0);

  game_.track = true;
  EXPECT_TRUE(console_execute(&console_, hooks_, "/savetrackinfo"));
  // "@" names a file in the home directory, as file_text reads it from home_.
  EXPECT_EQ(newest(), "Track info saved to @sandpit.trackinfo");
  EXPECT_EQ(file_text("sandpit.trackinfo"),
            "dir=sandpit\nlongname=sandpit\nfirstlap=7\nnormallap=6\ngatecount=9\n"
            "hash=000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n");

  // A write that cannot finish keeps the file that was there: the temporary
  // name is taken by a folder, so the new copy cannot be made.
  fs::create_directory(home_ + "sandpit.trackinfo.tmp");
  EXPECT_FALSE(console_write_file("@sandpit.trackinfo", "broken"));
  EXPECT_EQ(file_text("sandpit.trackinfo").substr(0, 12), "dir=sandpit\n");
  // The command is still handled but reports the error, and the earlier file remains in place.
  EXPECT_TRUE(console_execute(&console_, hooks_, "/savetrackinfo"));
  EXPECT_EQ(newest(), "Error writing @sandpit.trackinfo");
  EXPECT_TRUE(fs::exists(home_ + "sandpit.trackinfo"));
}

} // namespace
