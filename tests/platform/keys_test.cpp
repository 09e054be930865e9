// Key codes from SDL scancodes and the key name lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/log.h"
#include "platform/platform_internal.h"

namespace {

// Codes are 0x1000 plus a set-one scan code, with 0x100 added for extended keys: left Ctrl is
// 0x101D, right Ctrl 0x111D.
TEST(KeyCodes, SdlScancodesBecomeSetOneCodesWithTheExtendedBit) {
  struct Case {
    SDL_Scancode sdl;
    uint32_t code;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x1001},      {SDL_SCANCODE_A, 0x101E},
      {SDL_SCANCODE_Z, 0x102C},           {SDL_SCANCODE_0, 0x100B},
      {SDL_SCANCODE_SPACE, 0x1039},       {SDL_SCANCODE_RETURN, 0x101C},
      {SDL_SCANCODE_LCTRL, 0x101D},       {SDL_SCANCODE_RCTRL, 0x111D},
      {SDL_SCANCODE_KP_ENTER, 0x111C},    {SDL_SCANCODE_KP_DIVIDE, 0x1135},
      {SDL_SCANCODE_UP, 0x1148},          {SDL_SCANCODE_DOWN, 0x1150},
      {SDL_SCANCODE_LEFT, 0x114B},        {SDL_SCANCODE_RIGHT, 0x114D},
      {SDL_SCANCODE_INSERT, 0x1152},      {SDL_SCANCODE_DELETE, 0x1153},
      {SDL_SCANCODE_HOME, 0x1147},        {SDL_SCANCODE_END, 0x114F},
      {SDL_SCANCODE_PAGEUP, 0x1149},      {SDL_SCANCODE_PAGEDOWN, 0x1151},
      {SDL_SCANCODE_PAUSE, 0x1045},       {SDL_SCANCODE_NUMLOCKCLEAR, 0x1145},
      {SDL_SCANCODE_KP_MULTIPLY, 0x1037}, {SDL_SCANCODE_F11, 0x1057},
      {SDL_SCANCODE_F12, 0x1058},         {SDL_SCANCODE_KP_7, 0x1047},
      {SDL_SCANCODE_RALT, 0x1138},
  };
  for (const Case &c : cases)
    EXPECT_EQ(key_code_for_sdl_scancode(c.sdl), c.code) << SDL_GetScancodeName(c.sdl);
  // Unknown and out-of-range scancodes map to 0.
  EXPECT_EQ(key_code_for_sdl_scancode(SDL_SCANCODE_UNKNOWN), 0u);
  EXPECT_EQ(key_code_for_sdl_scancode(SDL_Scancode(SDL_NUM_SCANCODES)), 0u);
}

TEST(KeyCodes, NoTwoSdlKeysShareACode) {
  bool used[kScanCodes] = {};
  // Every non-zero code must lie in kKeyScanBase..kKeyScanLast; used[] is indexed by the offset
  // from the base to catch two scancodes sharing a code.
  for (int s = 0; s < SDL_NUM_SCANCODES; s++) {
    uint32_t code = key_code_for_sdl_scancode(SDL_Scancode(s));
    if (!code) continue;
    ASSERT_GE(code, kKeyScanBase);
    ASSERT_LE(code, kKeyScanLast);
    EXPECT_FALSE(used[code - kKeyScanBase]) << "scan code 0x" << std::hex << code - kKeyScanBase;
    used[code - kKeyScanBase] = true;
  }
}

TEST(KeyCodes, ControlKeysTypeTheirCharacters) {
  // Keys that type a control character return it (backspace 8, tab 9, both Enters 13, Escape 27,
  // Delete 127); other keys return -1.
  EXPECT_EQ(key_control_char_for_sdl_scancode(SDL_SCANCODE_BACKSPACE), 8);
  EXPECT_EQ(key_control_char_for_sdl_scancode(SDL_SCANCODE_TAB), 9);
  EXPECT_EQ(key_control_char_for_sdl_scancode(SDL_SCANCODE_RETURN), 13);
  EXPECT_EQ(key_control_char_for_sdl_scancode(SDL_SCANCODE_KP_ENTER), 13);
  EXPECT_EQ(key_control_char_for_sdl_scancode(SDL_SCANCODE_ESCAPE), 27);
  EXPECT_EQ(key_control_char_for_sdl_scancode(SDL_SCANCODE_DELETE), 127);
  EXPECT_EQ(key_control_char_for_sdl_scancode(SDL_SCANCODE_A), -1);
}

TEST(KeyNames, NamesResolveExactlyLooselyAndAsHex) {
  struct Case {
    const char *name;
    uint32_t code;
  };
  // Lookup ignores case, treats '_' as a blank, accepts short names such as "esc", and reads "0x"
  // hex as an offset from 0x1000: "0x11d" gives 0x111D.
  const Case cases[] = {
      {"Right Ctrl", 0x111D},
      {"RIGHT CTRL", 0x111D},
      {"right ctrl", 0x111D},
      {"right_ctrl", 0x111D},
      {"keypad enter", 0x111C},
      {"page up", 0x1149},
      {"Page Down", 0x1151},
      {"esc", 0x1001},
      {"Esc", 0x1001},
      {"up", 0x1148},
      {"enter", 0x101C},
      {"pause", 0x1045},
      {"Num Lock", 0x1145},
      {"Keypad /", 0x1135},
      {"A", 0x101E},
      {"a", 0x101E},
      {"Space", 0x1039},
      {" ", 0x1039},
      {"0x11d", 0x111D},
      {"0x1FF", 0x11FF},
      {"0x0", 0x1000},
      {"Close", kKeyClose},
      {"Mouse Left", kKeyMouseLeft},
      {"mouse_middle", kKeyMouseMiddle},
      {"MOUSE RIGHT", kKeyMouseRight},
  };
  for (const Case &c : cases) {
    // With a null window only built-in names resolve, never device names.
    auto code = key_code_for_name(nullptr, c.name);
    ASSERT_TRUE(code.has_value()) << c.name;
    EXPECT_EQ(*code, c.code) << c.name;
  }
  // "0x200" is past the scan range, "0x11dz" has trailing characters, and device-style names need
  // a window.
  for (const char *unknown : {"0x200", "0x11dz", "Right Control", "", "Joystick1.key[0]", "nokey button 1"})
    EXPECT_FALSE(key_code_for_name(nullptr, unknown).has_value()) << unknown;
}

TEST(KeyNames, EveryNameReadsBackToItsCode) {
  // The configuration stores names written by key_name_for_code and reads
  // them back with key_code_for_name; a name shared by two keys would move a
  // binding to the other key.
  for (uint32_t code = kKeyScanBase; code <= kKeyScanLast; code++) {
    // Every code in the range has a name, either a key name or the hex fallback.
    const char *name = key_name_for_code(nullptr, code);
    ASSERT_NE(name, nullptr);
    auto back = key_code_for_name(nullptr, name);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(*back, code) << name;
  }
  const BuiltinKeyName *builtins = key_builtin_names();
  // Each built-in table entry must resolve to kKeyScanBase plus its scan value.
  for (int i = 0; i < kBuiltinKeyNames; i++) {
    auto code = key_code_for_name(nullptr, builtins[i].name);
    ASSERT_TRUE(code.has_value()) << builtins[i].name;
    EXPECT_EQ(*code, kKeyScanBase + builtins[i].scan) << builtins[i].name;
  }
}

TEST(KeyNames, CodesNameTheirKeys) {
  EXPECT_STREQ(key_name_for_code(nullptr, kKeyClose), "Close");
  EXPECT_STREQ(key_name_for_code(nullptr, kKeyMouseLeft), "Mouse Left");
  // The released bit is ignored when naming a code.
  EXPECT_STREQ(key_name_for_code(nullptr, kKeyMouseRight | kEventReleased), "Mouse Right");
  EXPECT_STREQ(key_name_for_code(nullptr, 0x111D), "Right Ctrl");
  // A key with neither a system nor a built-in name shows its scan code.
  EXPECT_STREQ(key_name_for_code(nullptr, 0x1070), "0x70");
  EXPECT_EQ(key_name_for_code(nullptr, 'a'), nullptr);     // typed characters have no name
  EXPECT_EQ(key_name_for_code(nullptr, 0x30005), nullptr); // no such device
}

TEST(KeyNames, AliasesAreFollowed) {
  // A false return from alias_add is accepted when the alias already maps to Right Ctrl, so the
  // test still holds if the alias was added earlier in the same process.
  ASSERT_TRUE(alias_add("test-throttle", "Right Ctrl") ||
              strcmp(alias_lookup("test-throttle"), "Right Ctrl") == 0);
  auto code = key_code_for_name(nullptr, "test-throttle");
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0x111Du);
}

} // namespace
