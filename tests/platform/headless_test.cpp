// The headless window: its frame bracket, mode switches, event queue and the
// devices every window has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "platform/platform_internal.h"

namespace {

// A headless window with the given KOBL_OPTIONS, closed at the end.
struct HeadlessWindow {
  GameWindow *window = nullptr;
  // Sets KOBL_OPTIONS and resets options before window_create so the window reads them; window can
  // stay null, so tests assert it first.
  explicit HeadlessWindow(const char *options = "", int width = 320, int height = 200, uint32_t flags = 16) {
    setenv("KOBL_OPTIONS", options, 1);
    options_reset_for_tests();
    WindowParams params;
    params.headless = true;
    params.width = width;
    params.height = height;
    params.flags = flags;
    window = window_create(&params);
  }
  // Restores empty options so later tests start from defaults.
  ~HeadlessWindow() {
    window_destroy(window);
    setenv("KOBL_OPTIONS", "", 1);
    options_reset_for_tests();
  }
};

TEST(HeadlessWindow, FramesHaveTheRequestedSizeAndDoNotNest) {
  HeadlessWindow w;
  ASSERT_NE(w.window, nullptr);
  EXPECT_TRUE(window_is_headless(w.window));
  // A headless window has no native window behind it.
  EXPECT_EQ(native_window(w.window), nullptr);

  // end_frame returns false unless a frame is open, and begin_frame fails while one is, so frames
  // never nest.
  EXPECT_FALSE(end_frame(w.window)); // no frame open
  auto size = begin_frame(w.window);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 320);
  EXPECT_EQ(size->height, 200);
  EXPECT_FALSE(begin_frame(w.window).has_value()); // the lock is held by this frame
  EXPECT_TRUE(end_frame(w.window));
  EXPECT_FALSE(end_frame(w.window));
  EXPECT_TRUE(begin_frame(w.window).has_value());
  EXPECT_TRUE(end_frame(w.window));
}

TEST(HeadlessWindow, NoFrameWhileBusy) {
  HeadlessWindow w;
  ASSERT_NE(w.window, nullptr);
  // While busy is set begin_frame refuses to open a frame.
  w.window->busy = true;
  EXPECT_FALSE(begin_frame(w.window).has_value());
  w.window->busy = false;
  EXPECT_TRUE(begin_frame(w.window).has_value());
  EXPECT_TRUE(end_frame(w.window));
}

TEST(HeadlessWindow, DesktopSizeWhenCreatedWithZero) {
  // A 0 by 0 request takes the desktop size, 640 by 480 for a headless window.
  HeadlessWindow w("", 0, 0);
  ASSERT_NE(w.window, nullptr);
  auto size = begin_frame(w.window);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 640);
  EXPECT_EQ(size->height, 480);
  end_frame(w.window);
}

TEST(HeadlessWindow, ModeRequestsApplyAtTheNextPumpOutsideAFrame) {
  HeadlessWindow w;
  ASSERT_NE(w.window, nullptr);
  ASSERT_TRUE(begin_frame(w.window).has_value());
  window_request_mode(w.window, 800, 600, 0);
  // Pending mode requests are applied only by a pump outside a frame, so this one waits and the
  // next frame is still 320 wide.
  event_next(w.window); // inside the frame: waits
  EXPECT_TRUE(end_frame(w.window));
  EXPECT_EQ(begin_frame(w.window)->width, 320);
  end_frame(w.window);

  event_next(w.window);
  auto size = begin_frame(w.window);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 800);
  EXPECT_EQ(size->height, 600);
  end_frame(w.window);

  // A 0 in either dimension selects the desktop size, 640 wide here.
  window_request_mode(w.window, 0, 480, 0); // either 0: the desktop
  event_next(w.window);
  EXPECT_EQ(begin_frame(w.window)->width, 640);
  end_frame(w.window);
  EXPECT_FALSE(w.window->full_screen);
  window_request_mode(w.window, 1024, 768, kWindowFullScreen);
  event_next(w.window);
  EXPECT_TRUE(w.window->full_screen);
}

TEST(HeadlessWindow, NotSwitchableWindowKeepsItsSize) {
  // With kWindowNotSwitchable, size and full-screen requests are ignored.
  HeadlessWindow w("", 320, 200, 16 | kWindowNotSwitchable);
  ASSERT_NE(w.window, nullptr);
  window_request_mode(w.window, 800, 600, kWindowFullScreen);
  event_next(w.window);
  EXPECT_EQ(begin_frame(w.window)->width, 320);
  end_frame(w.window);
  EXPECT_FALSE(w.window->full_screen);
}

TEST(HeadlessWindow, EventsComeOutInTimeOrderAndOnlyWhenDue) {
  HeadlessWindow w;
  ASSERT_NE(w.window, nullptr);
  // Events are ordered by time stamp, not by push order; equal stamps keep push order, so 'w'
  // follows 0x1011.
  window_push_event(w.window, 0x1011, true, ClockTime{10, 500000});
  window_push_event(w.window, 0x1011, false, ClockTime{10, 900000});
  window_push_event(w.window, kKeyMouseLeft, true, ClockTime{10, 100000}); // arrived late, happened first
  window_push_event(w.window, 'w', true, ClockTime{10, 500000});           // same time: after the key

  // event_wait_due only returns an event stamped at or before the given time: 10.099999 s is just
  // before the earliest event at 10.1 s.
  EXPECT_FALSE(event_wait_due(w.window, 10, 99999).has_value());
  auto e = event_wait_due(w.window, 10, 100000);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, kKeyMouseLeft);
  EXPECT_TRUE(e->pressed);
  EXPECT_FALSE(event_wait_due(w.window, 10, 400000).has_value());
  e = event_wait_due(w.window, 10, 600000);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, 0x1011u);
  e = event_wait_due(w.window, 10, 600000);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, uint32_t('w'));
  // event_next returns the last queued event, stamped 10.9 s, with no due time given.
  e = event_next(w.window);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, 0x1011u);
  EXPECT_FALSE(e->pressed);
  EXPECT_EQ(e->seconds, 10u);
  EXPECT_EQ(e->microseconds, 900000u);
  EXPECT_FALSE(event_next(w.window).has_value());
}

TEST(HeadlessWindow, CursorAxesAndAliasesExist) {
  HeadlessWindow w;
  ASSERT_NE(w.window, nullptr);
  // Aliases map short names onto device names; both "cursor.axis[0]" and "cursor axis 1" forms
  // open axes.
  EXPECT_STREQ(alias_lookup("cursor-x"), "cursor.axis[0]");
  EXPECT_STREQ(alias_lookup("cursor-left"), "Mouse Left");
  EXPECT_STREQ(alias_lookup("joystick-a-x"), "Joystick1.axis[0]");
  auto left = key_code_for_name(w.window, "cursor-left");
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(*left, kKeyMouseLeft);

  AxisHandle *x = axis_open(w.window, "cursor-x");
  AxisHandle *y = axis_open(w.window, "cursor axis 1");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  w.window->cursor_x = 123;
  w.window->cursor_y = 45;
  // Cursor axes read the current position, so repeated reads return the same value.
  EXPECT_EQ(axis_read(x), 123);
  EXPECT_EQ(axis_read(x), 123); // a position, not a motion
  EXPECT_EQ(axis_read(y), 45);
  axis_release(x);
  axis_release(y);

  // Rejected: axis index 2 and -1, a missing index, an unknown device and trailing characters.
  for (const char *bad :
       {"cursor.axis[2]", "cursor.axis[-1]", "cursor axis", "nodevice.axis[0]", "cursor.axis[0]x"})
    EXPECT_EQ(axis_open(w.window, bad), nullptr) << bad;
  EXPECT_EQ(axis_watch_list(w.window)[0], nullptr); // the cursor is not watched
}

TEST(HeadlessWindow, MouseDeviceReportsMotionSinceTheLastRead) {
  // This option value creates a mouse device alongside the cursor.
  HeadlessWindow w("[dinputsticksonly:no]");
  ASSERT_NE(w.window, nullptr);
  ASSERT_NE(w.window->mouse, nullptr);
  AxisHandle *x = axis_open(w.window, "mouse-x");
  ASSERT_NE(x, nullptr);
  w.window->mouse->axis_values[0] += 7;
  w.window->mouse->axis_values[0] += -3;
  // Mouse axes accumulate motion and reset on read: 7 plus -3 reads 4, then 0.
  EXPECT_EQ(axis_read(x), 4);
  EXPECT_EQ(axis_read(x), 0); // no motion since
  axis_release(x);

  auto left = key_code_for_name(w.window, "mouse-left");
  ASSERT_TRUE(left.has_value());
  // "mouse-left" resolves to button 0, at the mouse's code base; its button events are on, and
  // base + 1 is named "Mouse button 1".
  EXPECT_EQ(*left, w.window->mouse->code_base);
  EXPECT_TRUE(w.window->mouse->button_events);
  EXPECT_STREQ(key_name_for_code(w.window, *left + 1), "Mouse button 1");
}

TEST(HeadlessWindow, WithDevicesOffOnlyTheCursorExists) {
  // With this option only the cursor device exists and controller support is off.
  HeadlessWindow w("[dinput:no]");
  ASSERT_NE(w.window, nullptr);
  ASSERT_NE(w.window->devices, nullptr);
  EXPECT_EQ(w.window->devices->kind, DeviceKind::cursor);
  EXPECT_EQ(w.window->devices->next, nullptr);
  EXPECT_FALSE(w.window->controllers);
  EXPECT_EQ(axis_open(w.window, "Mouse.axis[0]"), nullptr);
}

// The base is (sum of even-position bytes + 256 × 8-bit sum of odd-position bytes) mod 32768,
// times 65536: "ab" gives 97 + 256 × 98 = 25185, so 25185 × 65536.
TEST(Devices, CodeBasesComeFromTheNameAndAreUnique) {
  // "ab": even positions 'a' = 97, odd positions 'b' = 98.
  EXPECT_EQ(device_code_base(nullptr, "ab"), ((97u + 256u * 98u) % 32768u) * 65536u);
  // The 8-bit odd sum wraps: three 'z' (122) at odd positions give 366 - 256.
  EXPECT_EQ(device_code_base(nullptr, "azazaz"),
            ((uint32_t(3 * 97) + 256u * (3 * 122 - 256)) % 32768u) * 65536u);

  GameWindow window;
  InputDevice *first = device_add(&window, DeviceKind::controller, "Pad");
  // A duplicate name takes the next base up, 0x10000 higher.
  InputDevice *second = device_add(&window, DeviceKind::controller, "Pad");
  EXPECT_NE(first->code_base, 0u);
  EXPECT_EQ(second->code_base, first->code_base + 0x10000u);
  // A name whose sums come to 0 never gets base 0, which typed characters use.
  EXPECT_NE(device_code_base(nullptr, ""), 0u);
  // The top base wraps round within bits 16..30, past 0.
  InputDevice *top = device_add(&window, DeviceKind::controller, "\xFF\x7F");
  EXPECT_EQ(top->code_base, 0x7FFF0000u);
  InputDevice *wrapped = device_add(&window, DeviceKind::controller, "\xFF\x7F");
  EXPECT_EQ(wrapped->code_base, 0x10000u);
  // Frees the devices added to the stack window.
  input_close(&window);
}

TEST(Devices, ButtonNamesResolveInBothFormsWithinTheButtonCount) {
  GameWindow window;
  InputDevice *pad = device_add(&window, DeviceKind::controller, "Joystick1");
  pad->button_count = 12;
  // ".key[3]" and " button 3" resolve to the same code, base + 3; resolving also turns button
  // events on.
  auto a = key_code_for_name(&window, "Joystick1.key[3]");
  auto b = key_code_for_name(&window, "Joystick1 button 3");
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, pad->code_base + 3);
  EXPECT_TRUE(pad->button_events);
  EXPECT_STREQ(key_name_for_code(&window, *a), "Joystick1 button 3");
  auto alias = key_code_for_name(&window, "joystick-a-2");
  // The alias is checked only when it maps to Joystick1.key[1].
  if (strcmp(alias_lookup("joystick-a-2"), "Joystick1.key[1]") == 0) {
    ASSERT_TRUE(alias.has_value());
    EXPECT_EQ(*alias, pad->code_base + 1);
  }
  // Rejected: index 12 (equal to the button count), 256, -1, a lower-case device name, 300, and a
  // missing bracket.
  for (const char *bad : {"Joystick1.key[12]", "Joystick1.key[256]", "Joystick1.key[-1]", "joystick1.key[0]",
                          "Joystick1 button 300", "Joystick1.key[1"})
    EXPECT_FALSE(key_code_for_name(&window, bad).has_value()) << bad;
  input_close(&window);
}

} // namespace
