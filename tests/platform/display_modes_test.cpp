// Building the display mode list and choosing a full-screen mode.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform_internal.h"

namespace {

std::vector<DisplayMode> build(const ReportedMode *desktop, const std::vector<ReportedMode> &reported,
                               int capacity = kMaxDisplayModes + 1) {
  std::vector<DisplayMode> out(capacity);
  int count = display_modes_build(desktop, reported.data(), int(reported.size()), out.data(), capacity);
  EXPECT_EQ(out[count].width, 0); // terminated
  EXPECT_EQ(out[count].bits, 0);
  out.resize(count);
  return out;
}

bool same(const DisplayMode &m, int w, int h, int bits) {
  return m.width == w && m.height == h && m.bits == bits;
}

TEST(DisplayModes, DesktopFirstThenDistinctAcceptedModes) {
  ReportedMode desktop{1920, 1080, 24, 60};
  std::vector<ReportedMode> reported = {
      {1920, 1080, 24, 60},                       // the desktop again
      {1920, 1080, 24, 50},                       // another refresh rate
      {1280, 1024, 24, 75}, {1280, 1024, 16, 75}, // another depth counts as another mode
      {800, 600, 12, 60},                         // depth not accepted
      {800, 600, 32, 60},   {640, 480, 8, 60},    {640, 480, 15, 60},
  };
  auto modes = build(&desktop, reported);
  ASSERT_EQ(modes.size(), 6u);
  EXPECT_TRUE(same(modes[0], 1920, 1080, 24));
  EXPECT_TRUE(same(modes[1], 1280, 1024, 24));
  EXPECT_TRUE(same(modes[2], 1280, 1024, 16));
  EXPECT_TRUE(same(modes[3], 800, 600, 32));
  EXPECT_TRUE(same(modes[4], 640, 480, 8));
  EXPECT_TRUE(same(modes[5], 640, 480, 15));
}

TEST(DisplayModes, DesktopWithAnOddDepthIsLeftOut) {
  ReportedMode desktop{1024, 768, 30, 60};
  auto modes = build(&desktop, {{1024, 768, 24, 60}});
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_TRUE(same(modes[0], 1024, 768, 24));
  EXPECT_TRUE(build(nullptr, {}).empty());
}

TEST(DisplayModes, AFullTableStillEndsWithTheTerminator) {
  std::vector<ReportedMode> reported;
  for (int i = 0; i < 10; i++)
    reported.push_back({640 + 8 * i, 480, 24, 60});
  auto modes = build(nullptr, reported, 5); // room for 4 modes and the terminator
  EXPECT_EQ(modes.size(), 4u);
}

TEST(DisplayModes, FullScreenRequestTakesTheSmallestModeThatFits) {
  const DisplayMode list[] = {{1024, 768, 32}, {800, 600, 32}, {1280, 1024, 16}, {0, 0, 0}};
  FrameSize desktop{1920, 1200};
  struct Case {
    int w, h;
    int want_w, want_h;
  };
  const Case cases[] = {
      {800, 600, 800, 600},     // exact
      {1000, 700, 1024, 768},   // the next larger
      {640, 480, 800, 600},     // smaller than every mode
      {1280, 800, 1280, 1024},  // only one is tall enough, whatever its depth
      {2560, 1440, 1920, 1200}, // nothing fits: the desktop
      {0, 600, 1920, 1200},     // a 0 means the desktop
      {800, 0, 1920, 1200},
  };
  for (const Case &c : cases) {
    FrameSize got = display_mode_choose(list, c.w, c.h, desktop);
    EXPECT_EQ(got.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(got.height, c.want_h) << c.w << "x" << c.h;
  }
  // Equal sums: the earlier mode wins.
  const DisplayMode tie[] = {{900, 700, 24}, {1000, 600, 24}, {0, 0, 0}};
  FrameSize got = display_mode_choose(tie, 850, 600, desktop);
  EXPECT_EQ(got.width, 900);
  EXPECT_EQ(display_mode_choose(nullptr, 800, 600, desktop).width, 1920);
}

} // namespace
