// Game controllers plugged in and out while a (headless) window runs, using
// SDL's virtual joysticks so no hardware or display is needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/log.h"
#include "platform/platform_internal.h"

namespace {

// A virtual game controller; plugged in on construction.
struct VirtualPad {
  // index is the device index returned by SDL_JoystickAttachVirtualEx, negative when attaching
  // fails; joystick is then left null, which is why every test checks pad.joystick before driving
  // the pad.
  int index = -1;
  SDL_Joystick *joystick = nullptr;
  explicit VirtualPad(const char *name) { plug(name); }
  ~VirtualPad() { unplug(); }
  // Describes a game-controller-type virtual joystick with one axis per SDL controller axis and
  // one button per SDL controller button, then opens it so the test can set axis and button values
  // directly.
  void plug(const char *name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    index = SDL_JoystickAttachVirtualEx(&desc);
    joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  }
  // Returns early when not plugged, so an explicit unplug followed by the destructor's unplug is
  // harmless; the instance id is read before closing because detaching needs the device index,
  // which is found by searching the current devices for that id.
  void unplug() {
    if (!joystick) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
};

// Each test gets a fresh headless window with default options; SDL_GetError is printed if
// controller support failed to start.
struct ControllerTest : ::testing::Test {
  GameWindow *window = nullptr;
  void SetUp() override {
    // Without this hint SDL can hold back joystick events when no window has focus, and a headless
    // window never has focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    setenv("KOBL_OPTIONS", "", 1);
    // Emptying KOBL_OPTIONS and resetting keeps options left by another test from changing which
    // devices the window creates.
    options_reset_for_tests();
    WindowParams params;
    params.headless = true;
    window = window_create(&params);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->controllers) << SDL_GetError();
  }
  void TearDown() override { window_destroy(window); }

  // Pumps and drains the queue, returning the events seen.
  std::vector<InputEvent> drain() {
    std::vector<InputEvent> seen;
    // event_next pumps SDL as well, so plug, unplug and axis changes made since the last drain are
    // processed here; the loop ends at the first empty result.
    while (auto e = event_next(window))
      seen.push_back(*e);
    return seen;
  }
  InputDevice *device(const char *name) {
    // Walks the window's linked device list and matches the name exactly; null when no device has
    // that name.
    for (InputDevice *d = window->devices; d; d = d->next)
      if (strcmp(d->name, name) == 0) return d;
    return nullptr;
  }
};

TEST_F(ControllerTest, PluggedInControllerGetsNamedAxesAndButtons) {
  VirtualPad pad("Test Pad 2.0");
  ASSERT_NE(pad.joystick, nullptr) << SDL_GetError();
  drain();
  // The device name is the SDL name with blanks and '.' removed, so "Test Pad 2.0" becomes
  // "TestPad20".
  InputDevice *d = device("TestPad20"); // blanks and '.' removed
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->axis_count, SDL_CONTROLLER_AXIS_MAX);

  // The watch list is null-terminated; the count check proves it holds only this pad's axes, one
  // entry per controller axis.
  const char *const *watch = axis_watch_list(window);
  int watched = 0;
  for (; watch[watched]; watched++)
    EXPECT_EQ(std::string(watch[watched]).rfind("TestPad20 axis ", 0), 0u);
  EXPECT_EQ(watched, SDL_CONTROLLER_AXIS_MAX);

  AxisHandle *x = axis_open(window, "TestPad20.axis[0]");
  ASSERT_NE(x, nullptr);
  SDL_JoystickSetVirtualAxis(pad.joystick, 0, 20000);
  drain();
  EXPECT_EQ(axis_read(x), 20000);
  SDL_JoystickSetVirtualAxis(pad.joystick, 0, -32768);
  drain();
  // -32768 is read as -32767, so both directions reach the same magnitude.
  EXPECT_EQ(axis_read(x), -32767); // the range is symmetric

  // Buttons are reported once resolved by name, with the device's code.
  SDL_JoystickSetVirtualButton(pad.joystick, 0, 1);
  // A button no name has resolved yet produces no events at all.
  EXPECT_TRUE(drain().empty());
  SDL_JoystickSetVirtualButton(pad.joystick, 0, 0);
  drain();
  // Resolving the name both returns the code, base plus button index 0, and turns on event
  // reporting for that pad's buttons.
  auto a = key_code_for_name(window, "TestPad20 button 0");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, d->code_base);
  SDL_JoystickSetVirtualButton(pad.joystick, 0, 1);
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, *a);
  EXPECT_TRUE(events[0].pressed);
  EXPECT_STREQ(key_name_for_code(window, events[0].code), "TestPad20 button 0");

  // Unplugged while held: the button is let go and the axis reads 0.
  pad.unplug();
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, *a);
  EXPECT_FALSE(events[0].pressed);
  EXPECT_EQ(axis_read(x), 0);

  // Plugged in again: the same record, so the handle and the code still work.
  pad.plug("Test Pad 2.0");
  ASSERT_NE(pad.joystick, nullptr);
  drain();
  // No "#2" device appears, so the old record is reused and the earlier handle x and code *a keep
  // working.
  EXPECT_EQ(device("TestPad20#2"), nullptr);
  SDL_JoystickSetVirtualAxis(pad.joystick, 0, 1234);
  SDL_JoystickSetVirtualButton(pad.joystick, 0, 1);
  events = drain();
  EXPECT_EQ(axis_read(x), 1234);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, *a);
  axis_release(x);
}

TEST_F(ControllerTest, TwoControllersOfOneKindGetDistinctNamesAndCodes) {
  VirtualPad first("Twin Pad");
  // Same SDL name twice: the second device is named with a "#2" suffix and receives its own code
  // base.
  VirtualPad second("Twin Pad");
  ASSERT_NE(first.joystick, nullptr);
  ASSERT_NE(second.joystick, nullptr);
  drain();
  InputDevice *one = device("TwinPad");
  InputDevice *two = device("TwinPad#2");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one->code_base, two->code_base);
  // Button indices at or past the pad's button count do not resolve, nor does 256.
  EXPECT_FALSE(key_code_for_name(window, "TwinPad button 21").has_value()); // beyond its buttons
  EXPECT_FALSE(key_code_for_name(window, "TwinPad button 256").has_value());
}

TEST_F(ControllerTest, CaptureSkipsAxesThatAreNotCentred) {
  VirtualPad pad("Capture Pad");
  ASSERT_NE(pad.joystick, nullptr);
  // Axis 1 at full deflection is treated as not centred and left out of the capture; axis 2 at
  // half deflection still counts as centred.
  SDL_JoystickSetVirtualAxis(pad.joystick, 1, 32767);  // held at full deflection
  SDL_JoystickSetVirtualAxis(pad.joystick, 2, -16384); // just inside
  drain();
  AxisWatch watches[16];
  // Fills up to 16 watches and returns how many; each carries an axis handle the caller must
  // release.
  int count = axis_watch_start(window, 1, watches, 16);
  EXPECT_EQ(count, SDL_CONTROLLER_AXIS_MAX - 1);
  bool has_axis1 = false, has_axis2 = false;
  for (int i = 0; i < count; i++) {
    has_axis1 |= strcmp(watches[i].name, "CapturePad axis 1") == 0;
    has_axis2 |= strcmp(watches[i].name, "CapturePad axis 2") == 0;
    axis_release(watches[i].handle);
  }
  EXPECT_FALSE(has_axis1);
  EXPECT_TRUE(has_axis2);
}

} // namespace

namespace {

TEST_F(ControllerTest, PadsComingAndGoingAreCountedNamedAndHeard) {
  // The generation counter rises by one on every plug and every unplug; controller_names fills at
  // most 4 names and returns the count.
  int before = controller_generation(window);
  const char *names[4] = {};
  EXPECT_EQ(controller_names(window, names, 4), 0);
  {
    VirtualPad pad("Late Pad");
    ASSERT_NE(pad.joystick, nullptr) << SDL_GetError();
    drain();
    EXPECT_EQ(controller_generation(window), before + 1);
    ASSERT_EQ(controller_names(window, names, 4), 1);
    EXPECT_STREQ(names[0], "LatePad");
    // No binding names its buttons, yet a key capture hears them.
    SDL_JoystickSetVirtualButton(pad.joystick, 3, 1);
    // Button 3 is unbound, so nothing is reported until controller_button_events_on turns
    // reporting on for every button.
    EXPECT_TRUE(drain().empty());
    SDL_JoystickSetVirtualButton(pad.joystick, 3, 0);
    drain();
    controller_button_events_on(window);
    SDL_JoystickSetVirtualButton(pad.joystick, 3, 1);
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_STREQ(key_name_for_code(window, events[0].code), "LatePad button 3");
    // Rumble on a pad without motors must not fail or abort the test.
    controller_rumble(window, 1.0f, 0.5f, 100); // a pad without motors lets it pass
  }
  // The pad was unplugged by its destructor at the end of the block; this drain processes the
  // removal.
  drain();
  EXPECT_EQ(controller_generation(window), before + 2);
  EXPECT_EQ(controller_names(window, names, 4), 0);
}

TEST_F(ControllerTest, CommunityMappingFilesAddTheirPads) {
  char path[] = "/tmp/rl_pad_mappings_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "# a comment line\n"
                           "03000000d0d0000001e0000000000000,Odd Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n"
                           "03000000d0d0000002e0000000000000,Other Pad,a:b1,b:b0,platform:Linux,\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  // The return value is the number of mappings added: two lines, the comment line ignored.
  EXPECT_EQ(controller_mappings_load(path), 2);
  unlink(path);
  // A missing file returns -1 instead of aborting.
  EXPECT_EQ(controller_mappings_load(path), -1); // no file: told, not fatal
}

} // namespace
