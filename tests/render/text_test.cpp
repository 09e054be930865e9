// Text drawn with GL into the frame buffer (Mesa's llvmpipe under Xvfb in CI),
// with a small white font made here. Skipped without a display.
#include "render/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/runtime.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/texture.h"

extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

constexpr int kSize = 128;              // window, pixels
constexpr float kPixelsPerUnit = 64.0f; // one line height on screen

class TextGl : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    WindowParams params;
    params.title = "Rutline text test";
    params.width = kSize;
    params.height = kSize;
    params.flags = 24;
    window_ = window_create(&params);
  }
  static void TearDownTestSuite() {
    fonts_free();
    window_destroy(window_);
    window_ = nullptr;
  }
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    ASSERT_NE(window_, nullptr) << last_error();
    texture_names_reset();
    fonts_free();
    // Two glyphs "A" and "B", each a cell of 9 x 9 texels with its marker row
    // and column, filled with opaque white: drawn text takes the vertex colour.
    const int w = 19, h = 9;
    Image image;
    ASSERT_TRUE(image_alloc_chain(&image, w, h, 4));
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint8_t *p = &image.pixels[(size_t(y) * w + x) * 4];
        const uint8_t marker[4] = {255, 0, 255, 255}, ink[4] = {255, 255, 255, 255}, clear[4] = {0, 0, 0, 0};
        bool is_marker = y == 0 && x % 9 == 0;
        bool is_ink = y > 0 && x % 9 != 0 && x < 18;
        std::memcpy(p, is_marker ? marker : is_ink ? ink : clear, 4);
      }
    mip_build(image.pixels.data(), w, h, 4, 0);
    Font &font = fonts().text;
    ASSERT_TRUE(font_cut(&font, std::move(image), "AB", "test font"));
    font.texture = texture_create(font.image.pixels.data(), font.image.width, font.image.height, 4, 0);
    ASSERT_NE(font.texture, 0u);

    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, kSize / kPixelsPerUnit, 0.0, kSize / kPixelsPerUnit, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    clear();
  }
  static void clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The frame buffer pixel at text units (x, y).
  static std::array<int, 3> at(float x, float y) {
    uint8_t px[4] = {};
    glReadPixels(int(x * kPixelsPerUnit), int(y * kPixelsPerUnit), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2]};
  }
  static GameWindow *window_;
};

GameWindow *TextGl::window_ = nullptr;

TEST_F(TextGl, DrawsGlyphsInTheCallersAndEscapeColours) {
  // "A" covers x 0..1 (advance 9/9), the glyph's ink from about 1/9 in.
  EXPECT_EQ(at(0.5f, 0.5f), (std::array<int, 3>{0, 0, 0}));
  text_draw(1.0f, 0.0f, 0.0f, 1.0f, "A");
  EXPECT_EQ(at(0.5f, 0.5f), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(1.5f, 0.5f), (std::array<int, 3>{0, 0, 0})); // nothing beyond the glyph

  clear();
  text_draw(1.0f, 1.0f, 1.0f, 1.0f, "A\x1b[32mB");
  EXPECT_EQ(at(0.5f, 0.5f), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(at(1.5f, 0.5f), (std::array<int, 3>{0, 191, 0}));

  // A line feed moves one line down: draw from y = 1.
  clear();
  glTranslatef(0.0f, 1.0f, 0.0f);
  text_draw(0.0f, 0.0f, 1.0f, 1.0f, "\nB");
  glLoadIdentity();
  EXPECT_EQ(at(0.5f, 0.5f), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(at(0.5f, 1.5f), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextGl, BlankStringsAndAMissingFontDrawNothing) {
  text_draw(1, 1, 1, 1, "   \t\n");
  text_draw_shadowed(1, 1, 1, 1, "");
  EXPECT_EQ(at(0.5f, 0.5f), (std::array<int, 3>{0, 0, 0}));
  GLuint texture = fonts().text.texture;
  fonts().text.texture = 0;
  text_draw(1, 1, 1, 1, "A");
  EXPECT_EQ(at(0.5f, 0.5f), (std::array<int, 3>{0, 0, 0}));
  fonts().text.texture = texture;
}

TEST_F(TextGl, ShadowIsOffsetAndColouredByBackgroundCodes) {
  // The shadow sits 1/16 right and 1/16 down: just below the glyph (and
  // right of it) only the shadow shows, in the background colour at half
  // the caller's alpha.
  glTranslatef(0.25f, 0.25f, 0.0f);
  text_draw_shadowed(1.0f, 1.0f, 1.0f, 1.0f, "\x1b[41mA");
  glLoadIdentity();
  std::array<int, 3> text = at(0.75f, 0.75f);
  std::array<int, 3> shadow = at(0.75f, 0.25f - 1.0f / 32.0f);
  EXPECT_EQ(text, (std::array<int, 3>{255, 255, 255}));
  EXPECT_GT(shadow[0], 40);
  EXPECT_LT(shadow[0], 128); // half alpha
  EXPECT_EQ(shadow[1], 0);
  EXPECT_EQ(shadow[2], 0);
}

TEST_F(TextGl, CentredAndRightAlignedPlacement) {
  // "A" is 1 wide: centred between -1 and 3 it covers 0.5..1.5; right-aligned
  // at 2 it covers 1..2.
  text_draw_centred(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 3.0f, "A");
  EXPECT_EQ(at(0.5f, 0.5f), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(at(1.25f, 0.5f), (std::array<int, 3>{0, 255, 0}));
  clear();
  text_draw_right(1.0f, 1.0f, 0.0f, 1.0f, 2.0f, "A");
  EXPECT_EQ(at(1.5f, 0.5f), (std::array<int, 3>{255, 255, 0}));
  EXPECT_EQ(at(0.5f, 0.5f), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(TextGl, LongStringsAreDrawnInSeveralBatches) {
  // 600 glyphs squeezed into the window: the last ones come from the third
  // batch of 256.
  std::string s(600, 'A');
  glScalef(2.0f / 600.0f, 1.0f, 1.0f);
  text_draw(1.0f, 0.0f, 1.0f, 1.0f, s.c_str());
  glLoadIdentity();
  int lit = 0;
  for (int x = 0; x < kSize; x++) {
    uint8_t px[4];
    glReadPixels(x, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    if (px[0] > 0) lit++;
  }
  EXPECT_GT(lit, kSize * 3 / 4);
  uint8_t px[4];
  glReadPixels(kSize - 2, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_GT(px[0], 0);
}

} // namespace
