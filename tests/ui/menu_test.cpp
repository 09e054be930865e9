// The menus without a window: widget value rules, key handling per menu,
// mouse hits on the laid-out rows, and what each menu asks of the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "ui/menu.h"

namespace {

const char *const kBikes[] = {"450sxf(2013)", "crf450(2013)", "rs50yz"};
const char *const kModes[] = {"Default Fullscreen", "Windowed", "1024x768"};
const ConfigTables kTables = {kBikes, 3, nullptr, kModes, 3};

// Key codes as the platform gives them (set-1 scan codes + 0x1000).
constexpr uint32_t kUp = 0x1148, kDown = 0x1150, kLeft = 0x114B, kRight = 0x114D, kEnter = 0x101C,
                   kSpace = 0x1039, kMouse = 0x2000, kInsert = 0x1152;

// Fixture holding one Config, a MenuSystem bound to it and the current menu state; tests move
// through menus only via open() and key(), and select() rebuilds the widget list, so labels and
// row coordinates always describe the state the test is in.
class MenuTest : public ::testing::Test {
protected:
  // config_defaults runs before menu_init because the menus are given a pointer to this config;
  // the key codes are copied into menus.keys because menu_key matches input against those fields,
  // not against fixed constants.
  void SetUp() override {
    config_defaults(&config, &kTables);
    menu_init(&menus, &config);
    menus.keys.up = kUp;
    menus.keys.down = kDown;
    menus.keys.left = kLeft;
    menus.keys.right = kRight;
    menus.keys.enter = kEnter;
    menus.keys.space = kSpace;
    menus.keys.mouse_left = kMouse;
    menus.keys.insert = kInsert;
    // Track names must be in the view before a Track chooser is built; "Sandpit" at index 2 is the
    // arg the chooser test expects back.
    menus.view.tracks = {"Rabbit Hill", "Ridgeback", "Sandpit"};
    menus.view.track_index = 0;
    // The first layout is for the main menu at 640x480, which UpAndDownStopAtTheEnds relies on
    // without calling open().
    menu_build(&menus, state, 640, 480);
  }
  // Opens a state as its parent's button would.
  void open(int s) {
    // state is set here as well as in the MenuSystem because key() hands &state to menu_key, which
    // moves it when a button opens or closes a menu.
    state = s;
    menu_open(&menus, s);
    menu_build(&menus, state, 640, 480);
  }
  // x and y only matter for the mouse and drag codes; keyboard codes ignore them.
  MenuResult key(uint32_t code, int x = 0, int y = 0) { return menu_key(&menus, &state, code, x, y); }
  // Selects the widget with this label; fails the test when there is none.
  void select(const std::string &label) {
    // Rebuilds at the current size first, since an earlier key() may have changed the state and
    // left a stale widget list; the first widget carrying the label is chosen.
    menu_build(&menus, state, menus.width, menus.height);
    for (size_t i = 0; i < menus.widgets.size(); i++) {
      if (menus.widgets[i].label == label) {
        menus.selection = int(i);
        return;
      }
    }
    // FAIL() returns from this helper only, so the calling test goes on with the previous
    // selection but is already marked failed.
    FAIL() << "no widget " << label << " in state " << state;
  }
  // Requires a selection inside the widget list; select() or the menu's own reset provides one.
  const Widget &selected() { return menus.widgets[size_t(menus.selection)]; }

  Config config;
  MenuSystem menus;
  int state = kMenuStateMain;
};

// ---------------------------------------------------------------------------
// Widget value rules.

TEST(MenuWidgets, ChoicesWrapBothWays) {
  const char *const skills[] = {"Novice", "Amateur", "Expert"};
  struct Case {
    int from, direction, to;
  } cases[] = {{2, +1, 0}, {0, -1, 2}, {0, +1, 1}, {1, -1, 0}};
  // Stepping past either end wraps: from 2 (Expert) +1 gives 0 and from 0 -1 gives 2, while inner
  // steps move by one.
  for (const Case &c : cases) {
    ChoiceSetting choice{"Robot Skill", skills, 3, c.from};
    choice_step(&choice, c.direction);
    EXPECT_EQ(choice.selected, c.to) << c.from << " " << c.direction;
  }
  // With one entry every step wraps back to the same index 0.
  ChoiceSetting single{"One", skills, 1, 0};
  choice_step(&single, +1);
  EXPECT_EQ(single.selected, 0);
}

TEST(MenuWidgets, SlidersStepWithinTheirRange) {
  struct Case {
    double value, step, minimum, maximum;
    int direction;
    double expected;
  } cases[] = {
      {50, 1, 0, 50, +1, 50},             // Laps at the top stays there
      {0, 1, 0, 60, -1, 0},               // Minutes at the bottom
      {5, 1, 0, 60, +1, 6},               //
      {0.9375, 0.125, 0, 1, +1, 1},       // a step past the end clamps to it
      {0.25, 0.0625, 0, 0.5, -1, 0.1875}, // exact binary steps
      {995, 10, 0, 1000, +1, 1000},       // Roost Density off the grid
  };
  // Each case steps once and clamps to the range: 0.9375 + 0.125 = 1.0625 becomes 1, and 995 + 10
  // = 1005 becomes 1000 even though 995 is not on the step grid; the fractions are exact in binary
  // so EXPECT_DOUBLE_EQ holds.
  for (const Case &c : cases) {
    SliderSetting s{"s", c.value, c.step, c.minimum, c.maximum};
    slider_step(&s, c.direction);
    EXPECT_DOUBLE_EQ(s.value, c.expected) << c.value << " " << c.direction;
  }
}

TEST(MenuWidgets, SliderClicksMapTheBarOntoTheRange) {
  // A Field Of View bar from pixel 100 to 300: 10..170 in steps of 1.
  struct Case {
    int x;
    bool taken;
    double expected;
  } cases[] = {
      {200, true, 90},   // the exact middle: 10 + 80
      {100, true, 10},   // start
      {300, true, 170},  // end
      {85, true, 10},    // 15 pixels before the start still grabs it
      {315, true, 170},  // 15 pixels beyond the end
      {84, false, 110},  // further out: nothing changes
      {316, false, 110}, //
      {101, true, 11},   // 0.8 of a step rounds to one
  };
  // The value is 10 + round((x - 100) / 200 * 160): x = 200 gives 0.5 * 160 = 80, so 90; x = 101
  // gives 0.8, rounded to 1, so 11. Clicks up to 15 pixels outside the bar clamp to an end; at 16
  // pixels the click is refused and 110 stays.
  for (const Case &c : cases) {
    SliderSetting fov{"Field Of View", 110, 1, 10, 170};
    EXPECT_EQ(slider_click(&fov, c.x, 100, 300), c.taken) << c.x;
    EXPECT_DOUBLE_EQ(fov.value, c.expected) << c.x;
  }
  // Steps of 0.01 from 0.33 are not exact in binary, so the end value is checked as near 0.5 and,
  // separately, as never above the maximum.
  SliderSetting mass{"Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5};
  ASSERT_TRUE(slider_click(&mass, 300, 100, 300));
  EXPECT_NEAR(mass.value, 0.5, 1e-6);
  EXPECT_LE(mass.value, 0.5);
}

TEST(MenuWidgets, TextFieldsEditWithinCapacity) {
  MenuKeys keys;
  keys.left = kLeft;
  keys.right = kRight;
  struct Case {
    const char *start;
    int capacity;
    int cursor;
    bool insert;
    std::vector<uint32_t> codes;
    const char *expected;
    int expected_cursor;
  } cases[] = {
      {"999", 3, 3, true, {'1'}, "999", 3},                 // full: ignored
      {"999", 3, 3, true, {kCharBackspace, '7'}, "997", 3}, //
      {"999", 3, 0, false, {'1', '2'}, "129", 2},           // overwrite in place
      {"99", 3, 0, true, {'1'}, "199", 1},                  // insert at the cursor
      {"abc", 63, 0, true, {kCharBackspace}, "abc", 0},     // nothing before the cursor
      {"abc", 63, 3, true, {kCharDelete}, "abc", 3},        // nothing at the cursor
      {"abc", 63, 1, true, {kCharDelete}, "ac", 1},         //
      {"abc", 63, 3, true, {kLeft, kLeft, 'X'}, "aXbc", 2}, //
      {"abc", 63, 3, true, {kRight, ' ', '!'}, "abc !", 5}, // space and punctuation are printable
      {"abc", 63, 3, true, {13, 27, 9, 200}, "abc", 3},     // control and high characters are not
  };
  // Each case starts from its own text and cursor and feeds every code in turn; capacity counts
  // characters, so "999" with capacity 3 refuses an insert but accepts one after a backspace,
  // while overwrite mode replaces in place.
  for (const Case &c : cases) {
    TextSetting text{"Field", c.capacity, {}};
    std::strcpy(text.text, c.start);
    int cursor = c.cursor;
    // The left and right codes only move the cursor because they match the keys passed in; other
    // codes are edits or printable characters.
    for (uint32_t code : c.codes)
      text_field_key(&text, &cursor, c.insert, code, keys);
    EXPECT_STREQ(text.text, c.expected) << c.start;
    EXPECT_EQ(cursor, c.expected_cursor) << c.start;
  }
}

TEST(MenuWidgets, BindingLabels) {
  // A key binding prints its key name unless a layout-specific name is given, which then takes its
  // place.
  Binding key{"Throttle", "x", -1, nullptr, nullptr, 0, 1};
  EXPECT_EQ(binding_label(key, nullptr), "x");
  EXPECT_EQ(binding_label(key, "W"), "W"); // as the keyboard layout prints it
  // An axis binding whose two range values are both below zero is labelled Negative, and one with
  // both above zero Positive.
  Binding negative{"Left", nullptr, -1, "Pad axis 0", nullptr, -0.0625f, -0.9375f};
  EXPECT_EQ(binding_label(negative, nullptr), "Pad axis 0 (Negative)");
  Binding positive{"Right", nullptr, -1, "Pad axis 0", nullptr, 0.0625f, 0.9375f};
  EXPECT_EQ(binding_label(positive, nullptr), "Pad axis 0 (Positive)");
  // With neither key nor axis name the label is "None".
  Binding none{"Chat", nullptr, -1, nullptr, nullptr, 0, 1};
  EXPECT_EQ(binding_label(none, nullptr), "None");
}

// ---------------------------------------------------------------------------
// Presets.

TEST_F(MenuTest, PresetButtonsSetTheirGroupAndTheLabelFollows) {
  open(kMenuStateGraphics);
  const char *buttons[] = {"Use Compatibility Settings", "Use High FPS Settings", "Use Normal Settings",
                           "Use High Detail Settings"};
  // Pressing the buttons from last to first means each press moves the config off the preset just
  // applied, and graphics_preset_match must then return that button's column.
  for (int column = 3; column >= 0; column--) {
    select(buttons[column]);
    MenuResult r = key(kEnter);
    EXPECT_EQ(r.action, MenuAction::graphics_changed);
    EXPECT_EQ(graphics_preset_match(&config), column);
  }
  // High FPS, then Roost Density nudged to 10: no preset matches any more.
  select("Use High FPS Settings");
  key(kEnter);
  // The footer's first line names whichever preset the current values match.
  EXPECT_EQ(menu_footer(&menus, state).front(), "Current Settings: High FPS");
  open(kMenuStateAdvancedGraphics);
  select("Roost Density");
  // One step right moves Roost Density from the High FPS value to 10, which matches no preset, so
  // the graphics footer falls back to "Custom".
  EXPECT_EQ(key(kRight).action, MenuAction::graphics_changed);
  EXPECT_DOUBLE_EQ(config.roost_density.value, 10);
  open(kMenuStateGraphics);
  EXPECT_EQ(menu_footer(&menus, state).front(), "Current Settings: Custom");
}

TEST_F(MenuTest, StabilitySliderRewritesTheFifteenParameters) {
  open(kMenuStateBikeSetup);
  select("Stability");
  // Both parameters get arbitrary values first so the test can tell they were overwritten, not
  // left as they were.
  config.profile.roll_damping.value = 3;
  config.profile.restricted_lock.value = 44;
  MenuResult r = key(kLeft); // 100 -> 99
  EXPECT_EQ(r.action, MenuAction::bike_settings_changed);
  // The reference config is built from the same tables and stability_preset(99), the value one
  // left step reaches from 100.
  Config expected;
  config_defaults(&expected, &kTables);
  stability_preset(&expected, 99);
  EXPECT_DOUBLE_EQ(config.profile.roll_damping.value, expected.profile.roll_damping.value);
  EXPECT_DOUBLE_EQ(config.profile.restricted_lock.value, expected.profile.restricted_lock.value);
}

// ---------------------------------------------------------------------------
// Navigation and what the menus ask for.

TEST_F(MenuTest, MainMenuOpensEachMenuAndQuitAsksFirst) {
  struct Case {
    const char *button;
    int opens;
  } cases[] = {{"New Race", kMenuStateNewRace},
               {"Playback Race", kMenuStatePlayback},
               {"Points Series", kMenuStateSeriesList},
               {"Time Trial", kMenuStateTimeTrial},
               {"Multiplayer", kMenuStateMultiplayer},
               {"Bike Setup", kMenuStateBikeSetup},
               {"Graphics/Sound Setup", kMenuStateGraphics},
               {"Customize Controls", kMenuStateControls},
               {"Quit", kMenuStateExitConfirm}};
  for (const Case &c : cases) {
    // The main menu is reopened each time because the previous Enter left the state in another
    // menu; each opened menu starts with its first widget selected.
    open(kMenuStateMain);
    select(c.button);
    key(kEnter);
    EXPECT_EQ(state, c.opens) << c.button;
    EXPECT_EQ(menus.selection, 0) << c.button;
  }
}

TEST_F(MenuTest, UpAndDownStopAtTheEnds) {
  key(kUp);
  EXPECT_EQ(menus.selection, 0);
  for (int i = 0; i < 20; i++)
    key(kDown);
  // Down stops at the last of the nine main buttons (index 8), however often it is pressed.
  EXPECT_EQ(menus.selection, 8);
  EXPECT_EQ(selected().label, "Quit");
}

TEST_F(MenuTest, NewRaceStartsTheConfiguredRace) {
  open(kMenuStateNewRace);
  // Seven widgets come before the gate rows, so Gate 1 is index 7 and Gate 40 index 46.
  ASSERT_EQ(menus.widgets.size(), 47u);
  EXPECT_EQ(menus.widgets[7].label, "Gate 1");
  EXPECT_EQ(menus.widgets[46].label, "Gate 40");
  select("Robot Skill");
  key(kRight);
  key(kRight);
  // From Novice, three steps go Amateur, Expert, then wrap back to index 0.
  key(kRight); // Expert wraps round to Novice
  EXPECT_EQ(config.skill.selected, 0);
  select("Minutes");
  for (int i = 0; i < 10; i++)
    key(kRight);
  EXPECT_DOUBLE_EQ(config.minutes.value, 10);
  // The last gate scrolls into view and can be changed.
  for (int i = 0; i < 60; i++)
    key(kDown);
  EXPECT_EQ(selected().label, "Gate 40");
  EXPECT_GT(selected().row_x1, selected().row_x0);
  EXPECT_GT(selected().row_y1, 0);
  EXPECT_LE(selected().row_y1, 480);
  // Space sets the selected gate, and Gate 40 is slot index 39.
  key(kSpace);
  EXPECT_EQ(config.slots[39].selected, kGateHuman);
  select("Start");
  // Start closes every menu as well as asking for the race.
  MenuResult r = key(kEnter);
  EXPECT_EQ(r.action, MenuAction::start_race);
  EXPECT_EQ(state, kMenuStateNone);
}

TEST_F(MenuTest, ChoosersApplyTheirEntryAndReturn) {
  open(kMenuStateBikeSetup);
  select("Bike");
  key(kEnter); // Enter on the bike choice opens its chooser
  ASSERT_EQ(state, kMenuStateChooser);
  EXPECT_EQ(menu_title(&menus, state), "Choose Bike");
  select("rs50yz");
  BikePreview preview;
  // While the chooser is open the highlighted entry is reported as a preview before Enter confirms
  // it.
  ASSERT_TRUE(menu_preview(&menus, state, &preview));
  EXPECT_EQ(preview.bike, "rs50yz"); // the highlighted bike is tried on
  MenuResult r = key(kEnter);
  EXPECT_EQ(r.action, MenuAction::bike_changed);
  EXPECT_EQ(state, kMenuStateBikeSetup);
  EXPECT_STREQ(config_bike_name(&config), "rs50yz");

  open(kMenuStateNewRace);
  select("Track");
  key(kEnter);
  ASSERT_EQ(state, kMenuStateChooser);
  EXPECT_EQ(menu_title(&menus, state), "Choose Track");
  // Cancel leaves the chooser and returns to the menu that opened it.
  select("Cancel");
  key(kEnter);
  EXPECT_EQ(state, kMenuStateNewRace);
  select("Track");
  key(kEnter);
  select("Sandpit");
  // The returned arg is the track's index in view.tracks, 2 for Sandpit.
  r = key(kEnter);
  EXPECT_EQ(r.action, MenuAction::track_chosen);
  EXPECT_EQ(r.arg, 2);
  EXPECT_EQ(state, kMenuStateNewRace);
}

TEST_F(MenuTest, ListsPageTwentyAtATime) {
  // Forty-five demos at twenty a page give pages of 20, 20 and 5.
  for (int i = 0; i < 45; i++)
    menus.view.demos.push_back("demo" + std::to_string(i));
  open(kMenuStatePlayback);
  auto entries = [&] {
    menu_build(&menus, state, 640, 480);
    std::vector<int> args;
    for (const Widget &w : menus.widgets)
      if (w.button == ButtonId::demo_entry) args.push_back(w.arg);
    return args;
  };
  EXPECT_EQ(entries().size(), 20u);
  select("Prev Page");
  key(kEnter);
  // Prev Page on the first page keeps the list starting at entry 0.
  EXPECT_EQ(entries().front(), 0); // no page before the first
  select("Next Page");
  key(kEnter);
  // Three Next Page presses reach page 3 and the third has no page beyond it, so the list stays
  // there starting at entry 40.
  key(kEnter);
  key(kEnter);
  std::vector<int> last = entries();
  ASSERT_EQ(last.size(), 5u); // page 3 of (45 + 19) / 20
  EXPECT_EQ(last.front(), 40);
  EXPECT_EQ(menu_footer(&menus, state).front(), "Page 3 of 3");
  select("demo44");
  MenuResult r = key(kEnter);
  EXPECT_EQ(r.action, MenuAction::play_demo);
  // The arg is the demo's index in view.demos.
  EXPECT_EQ(r.arg, 44);
  EXPECT_EQ(state, kMenuStateNone);

  menus.view.demos.clear();
  open(kMenuStatePlayback);
  // With no demos only the page and back buttons remain, and the footer says so.
  EXPECT_EQ(entries().size(), 0u); // only the buttons
  EXPECT_EQ(menu_footer(&menus, state).front(), "No demos found");
}

TEST_F(MenuTest, ControlsCaptureOnEnterOrClick) {
  open(kMenuStateControls);
  select("Throttle");
  MenuResult r = key(kEnter);
  EXPECT_EQ(r.action, MenuAction::capture_binding);
  EXPECT_EQ(r.arg, kBindThrottle);
  // Rebuilt so the row coordinates of the console binding are current before the click aims at its
  // centre.
  menu_build(&menus, state, 640, 480);
  // Binding rows follow one leading widget in kBind order, so the console row is at 1 +
  // kBindConsole.
  const Widget &chat = menus.widgets[1 + kBindConsole];
  r = key(kMouse, (chat.row_x0 + chat.row_x1) / 2, (chat.row_y0 + chat.row_y1) / 2);
  EXPECT_EQ(r.action, MenuAction::capture_binding);
  EXPECT_EQ(r.arg, kBindConsole);
}

TEST_F(MenuTest, MouseHoverSelectsAndClicksAct) {
  open(kMenuStateGraphics);
  select("Field Of View");
  Widget fov = selected();
  menus.selection = 0;
  // Hovering inside a row selects it, which is why the selection was first moved back to 0.
  menu_hover(&menus, state, fov.row_x0 + 2, (fov.row_y0 + fov.row_y1) / 2);
  EXPECT_EQ(selected().label, "Field Of View");
  int middle = (fov.bar_x0 + fov.bar_x1) / 2;
  // Round the pixel to the bar's exact middle when the length is odd.
  MenuResult r = key(kMouse, middle, fov.row_y0 + 1);
  EXPECT_EQ(r.action, MenuAction::graphics_changed);
  // The expected value follows the same mapping as the click: the pixel's fraction of the bar
  // times the 160-wide range, rounded, plus the minimum 10.
  double expected = 10 + std::round(double(middle - fov.bar_x0) / (fov.bar_x1 - fov.bar_x0) * 160);
  EXPECT_DOUBLE_EQ(config.fov.value, expected);
  // A drag moves it on without a click.
  menu_key(&menus, &state, kMenuDragCode, fov.bar_x1, fov.row_y0 + 1);
  EXPECT_DOUBLE_EQ(config.fov.value, 170);
  // Outside every row a hover changes nothing.
  menu_hover(&menus, state, 1, 1);
  EXPECT_EQ(selected().label, "Field Of View");
}

TEST_F(MenuTest, ServerFieldStepsThroughHistory) {
  text_set(&config.server_name, "alpha");
  server_history_remember(&config);
  text_set(&config.server_name, "beta");
  server_history_remember(&config);
  // Remembering the same name again leaves the history unchanged, so the third entry stays empty.
  server_history_remember(&config); // the same again does not shift
  EXPECT_STREQ(config.server_history[0].text, "beta");
  EXPECT_STREQ(config.server_history[1].text, "alpha");
  EXPECT_STREQ(config.server_history[2].text, "");

  open(kMenuStateMultiplayer);
  select("Server");
  text_set(&config.server_name, "");
  key('x'); // typed: "x"
  EXPECT_STREQ(config.server_name.text, "x");
  // Up walks from the newest entry to older ones and stops at the oldest; Down past the newest
  // restores the text typed before browsing.
  key(kUp);
  EXPECT_STREQ(config.server_name.text, "beta");
  key(kUp);
  EXPECT_STREQ(config.server_name.text, "alpha");
  key(kUp); // no older entry
  EXPECT_STREQ(config.server_name.text, "alpha");
  key(kDown);
  key(kDown);
  EXPECT_STREQ(config.server_name.text, "x"); // below the newest: what was typed
  EXPECT_EQ(selected().label, "Server");
  // Enter on the text field asks nothing of the game.
  EXPECT_EQ(key(kEnter).action, MenuAction::none);
  select("Connect");
  EXPECT_EQ(key(kEnter).action, MenuAction::connect);
  menus.view.connected = true;
  select("Disconnect");
  EXPECT_EQ(key(kEnter).action, MenuAction::disconnect);
  select("Request Restart");
  // Request Restart answers none until the view says a race is running.
  EXPECT_EQ(key(kEnter).action, MenuAction::none); // only while racing
  menus.view.racing = true;
  EXPECT_EQ(key(kEnter).action, MenuAction::request_restart);
}

TEST_F(MenuTest, SpeedsShowTheUnitTheBikeUses) {
  open(kMenuStateStability);
  for (const char *label : {"Slow Damping Speed", "Full Lock Speed", "Restricted Lock Speed"}) {
    select(label);
    ASSERT_NE(selected().unit, nullptr) << label;
    EXPECT_STREQ(selected().unit, "ft/s") << label;
  }
}

TEST_F(MenuTest, LayoutScalesWithTheWindowAndKeepsFourByThree) {
  struct Case {
    int width, height;
  } cases[] = {{640, 480}, {1920, 1080}, {800, 1200}};
  for (const Case &c : cases) {
    menu_build(&menus, kMenuStateGraphics, c.width, c.height);
    // The menu area keeps 4:3 and is centred: 1920x1080 gives 1440 wide starting at 240, while
    // 800x1200 gives 800 starting at 0.
    int area = std::min(c.width, c.height * 4 / 3);
    int x0 = (c.width - area) / 2;
    for (const Widget &w : menus.widgets) {
      // Widgets with a zero-width row take no place in the layout and are skipped.
      if (w.row_x1 == w.row_x0) continue;
      EXPECT_GE(w.row_x0, x0) << c.width;
      EXPECT_LE(w.row_x1, x0 + area) << c.width;
      // Each row is about a thirty-second of the height: 15 pixels at 480, 33.75 at 1080.
      EXPECT_NEAR(w.row_y1 - w.row_y0, c.height / 32.0, 1.0) << c.width;
      EXPECT_LE(w.row_y1, c.height) << c.width;
    }
  }
}

} // namespace
