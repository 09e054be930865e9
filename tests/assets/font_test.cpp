// Font cutting by marker pixels, text measuring, colour escapes, layout and
// number plates, on small font images made here. No GL.
#include "assets/font_cut.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/texture_names.h"
#include "core/data_file.h"
#include "core/runtime.h"

namespace {

const uint8_t kMarker[4] = {255, 0, 255, 255};
const uint8_t kClear[4] = {255, 255, 255, 0};
const uint8_t kInk[4] = {0, 0, 0, 255};

struct FontRow {
  int top;                 // y of the row's marker line
  std::vector<int> bounds; // x of each marker on that line: 0, then every cell's end
};

uint8_t *pixel(Image &image, int x, int y) {
  return image.pixels.data() + (size_t(y) * image.width + x) * 4;
}

// A W x H RGBA font image with its chain: transparent white, a marker at
// every bound of every row, and each cell between two bounds filled with
// black ink inside its marker row and column. What lies right of a row's
// last bound is no cell.
Image font_image(int w, int h, const std::vector<FontRow> &rows) {
  Image image;
  EXPECT_TRUE(image_alloc_chain(&image, w, h, 4));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      std::memcpy(pixel(image, x, y), kClear, 4);
  for (size_t r = 0; r < rows.size(); r++) {
    int bottom = r + 1 < rows.size() ? rows[r + 1].top : h;
    const auto &bounds = rows[r].bounds;
    for (size_t c = 0; c < bounds.size(); c++) {
      std::memcpy(pixel(image, bounds[c], rows[r].top), kMarker, 4);
      if (c + 1 == bounds.size()) break;
      for (int y = rows[r].top + 1; y < bottom; y++)
        for (int x = bounds[c] + 1; x < bounds[c + 1]; x++)
          std::memcpy(pixel(image, x, y), kInk, 4);
    }
  }
  mip_build(image.pixels.data(), w, h, 4, 0);
  return image;
}

// Ten digit cells of cell_w x cell_h (marker row and column included) in one
// row, with the end marker and one spare column: a digit font as the plates
// use it.
Font digit_font(int cell_w, int cell_h) {
  FontRow row{0, {}};
  for (int i = 0; i <= 10; i++)
    row.bounds.push_back(i * cell_w);
  Font font;
  EXPECT_TRUE(font_cut(&font, font_image(cell_w * 10 + 1, cell_h, {row}), kFontDigitLayout, "digits"));
  return font;
}

// A font with hand-set advances for measuring and layout.
Font advance_font() {
  Font font;
  font_clear(&font);
  font.advances[uint8_t(' ')] = 0.25f;
  font.advances[uint8_t('a')] = 0.5f;
  font.advances[uint8_t('b')] = 0.75f;
  font.advances[uint8_t('c')] = 1.0f;
  font.advances[uint8_t('d')] = 0.125f;
  font.glyphs[uint8_t('A')] = FontGlyph{0.1f, 0.2f, 0.3f, 0.4f};
  return font;
}

const char *newest_message() {
  const char *line = console_recent_line(0);
  return line ? line : "";
}

TEST(FontCut, CellsFollowTheMarkersAndMarkersAreCleared) {
  // Row 0: cells 0..4 and 4..9, 5 high; x 9 is the end marker.
  // Row 1: starts at y 5, cells 0..3 and 3..8, 7 high (to the bottom).
  Image image = font_image(10, 12, {{0, {0, 4, 9}}, {5, {0, 3, 8}}});
  // A marker-coloured pixel on a row that is not a marker row stays.
  std::memcpy(pixel(image, 7, 8), kMarker, 4);
  Font font;
  ASSERT_TRUE(font_cut(&font, std::move(image), "AB-D", "test"));
  struct Expect {
    unsigned char c;
    float s0, t0, s1, t1, advance;
  };
  for (const Expect &e : {Expect{'A', 0.0f, 0.0f, 0.4f, 5 / 12.0f, 4 / 5.0f},
                          Expect{'B', 0.4f, 0.0f, 0.9f, 5 / 12.0f, 5 / 5.0f},
                          Expect{'-', 0.0f, 5 / 12.0f, 0.3f, 1.0f, 3 / 7.0f},
                          Expect{'D', 0.3f, 5 / 12.0f, 0.8f, 1.0f, 5 / 7.0f}}) {
    const FontGlyph &g = font.glyphs[uint8_t(e.c)];
    EXPECT_FLOAT_EQ(g.s0, e.s0) << e.c;
    EXPECT_FLOAT_EQ(g.t0, e.t0) << e.c;
    EXPECT_FLOAT_EQ(g.s1, e.s1) << e.c;
    EXPECT_FLOAT_EQ(g.t1, e.t1) << e.c;
    EXPECT_FLOAT_EQ(font.advances[uint8_t(e.c)], e.advance) << e.c;
  }
  EXPECT_FLOAT_EQ(font.advances[uint8_t(' ')], 3 / 7.0f); // the space takes the advance of "-"
  EXPECT_FLOAT_EQ(font.advances[uint8_t('Z')], kFontDefaultAdvance);
  EXPECT_EQ(font.glyphs[uint8_t('Z')].s1, 0.0f);

  Image &cut = font.image;
  for (auto [x, y] : {std::pair{0, 0}, {4, 0}, {9, 0}, {0, 5}, {3, 5}, {8, 5}})
    EXPECT_EQ(std::memcmp(pixel(cut, x, y), kClear, 4), 0) << x << "," << y;
  EXPECT_EQ(std::memcmp(pixel(cut, 7, 8), kMarker, 4), 0);
  EXPECT_EQ(std::memcmp(pixel(cut, 1, 1), kInk, 4), 0);
  // The chain was rebuilt from the cleared level 0: level 1's first pixel
  // averages (0,0),(1,0),(0,1),(1,1), three transparent and one ink.
  const uint8_t *level1 = cut.pixels.data() + size_t(10) * 12 * 4;
  EXPECT_EQ(level1[3], 255 / 4);
}

TEST(FontCut, ALayoutLongerThanTheGridWrapsToTheFirstRow) {
  Font font;
  ASSERT_TRUE(font_cut(&font, font_image(10, 12, {{0, {0, 4, 9}}, {5, {0, 3, 8}}}), "ABCDEF", "test"));
  EXPECT_FLOAT_EQ(font.glyphs[uint8_t('E')].s1, font.glyphs[uint8_t('A')].s1);
  EXPECT_FLOAT_EQ(font.glyphs[uint8_t('E')].t1, font.glyphs[uint8_t('A')].t1);
  EXPECT_FLOAT_EQ(font.glyphs[uint8_t('F')].s0, font.glyphs[uint8_t('B')].s0);
}

TEST(FontCut, HostileImagesLeaveTheFontEmpty) {
  runtime_reset_for_tests();
  Font font;
  // No marker besides the top-left pixel.
  Image blank = font_image(16, 16, {});
  std::memcpy(pixel(blank, 0, 0), kMarker, 4);
  EXPECT_FALSE(font_cut(&font, std::move(blank), kFontTextLayout, "blank"));
  EXPECT_FALSE(font.loaded);
  EXPECT_FLOAT_EQ(font.advances[uint8_t('A')], kFontDefaultAdvance);
  EXPECT_EQ(font.glyphs[uint8_t('A')].s1, 0.0f);
  EXPECT_TRUE(font.image.pixels.empty());

  Image tiny;
  ASSERT_TRUE(image_alloc_chain(&tiny, 1, 1, 4));
  EXPECT_FALSE(font_cut(&font, std::move(tiny), kFontDigitLayout, "tiny"));
  Image rgb;
  ASSERT_TRUE(image_alloc_chain(&rgb, 8, 8, 3));
  EXPECT_FALSE(font_cut(&font, std::move(rgb), kFontDigitLayout, "rgb"));
  Image truncated = font_image(8, 8, {{0, {0, 4, 7}}});
  truncated.pixels.resize(10);
  EXPECT_FALSE(font_cut(&font, std::move(truncated), kFontDigitLayout, "short"));

  // Rows without cell markers: a row whose first cell has no end runs to the
  // image edge.
  Font one;
  Image single = font_image(6, 6, {{0, {0}}, {3, {0}}});
  EXPECT_TRUE(font_cut(&one, std::move(single), "xyz", "single"));
  EXPECT_FLOAT_EQ(one.advances[uint8_t('x')], 2.0f);
  EXPECT_FLOAT_EQ(one.advances[uint8_t('z')], 2.0f);
}

TEST(FontLoad, MissingFileTellsThePlayer) {
  runtime_reset_for_tests();
  char pattern[] = "/tmp/rl_font_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const char *dirs[] = {pattern};
  data_set_search_dirs(dirs, 1);
  Font font;
  EXPECT_FALSE(font_load(&font, "@font.png", kFontTextLayout));
  EXPECT_STREQ(newest_message(), "Can't open font '@font.png'");

  // A font written as a PNG loads and cuts like the image itself.
  Image image = font_image(10, 12, {{0, {0, 4, 9}}, {5, {0, 3, 8}}});
  ASSERT_TRUE(image_write_png("@font.png", image.pixels.data(), 10, 12, 4, nullptr));
  EXPECT_TRUE(font_load(&font, "@font.png", "ABCD"));
  EXPECT_FLOAT_EQ(font.advances[uint8_t('B')], 5 / 5.0f);
  data_reset();
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
}

TEST(TextWidth, TabsLineBreaksAndEscapes) {
  Font font = advance_font(); // space 0.25 -> tab stops every 2.0
  struct Case {
    const char *text;
    float width;
  };
  for (const Case &c : {Case{"", 0.0f}, Case{"ab", 1.25f}, Case{"ab\tc", 3.0f}, Case{"abcd\tc", 5.0f},
                        Case{"ab\ncd", 1.125f}, Case{"abc\rd", 0.125f}, Case{"\x1b[1;31mab", 1.25f},
                        Case{"a\x1b[mb\x1b"
                             "Ac",
                             2.25f},
                        Case{"a b", 1.5f}, Case{"x", kFontDefaultAdvance}, Case{"a\x1b[31", 0.5f}})
    EXPECT_FLOAT_EQ(text_width_with(font, c.text), c.width) << c.text;
}

// Lays s out and returns its quads.
std::vector<TextQuad> lay_out(const Font &font, const char *s, const float rgba[4], bool shadow) {
  std::vector<TextQuad> quads;
  TextPen pen;
  TextQuad q;
  text_pen_start(&pen, &font, s, rgba, shadow);
  while (text_pen_next(&pen, &q))
    quads.push_back(q);
  return quads;
}

void expect_rgb(const TextQuad &q, float r, float g, float b, const char *label) {
  EXPECT_FLOAT_EQ(q.rgba[0], r) << label;
  EXPECT_FLOAT_EQ(q.rgba[1], g) << label;
  EXPECT_FLOAT_EQ(q.rgba[2], b) << label;
}

TEST(TextLayout, EscapesColourTheGlyphs) {
  Font font = advance_font();
  const float caller[4] = {0.5f, 0.9f, 0.2f, 0.6f};
  struct Case {
    const char *text;
    bool shadow;
    std::vector<std::array<float, 3>> colours;
  };
  const std::vector<Case> cases = {
      {"\x1b[1;31mA", false, {{1, 0, 0}}},
      {"\x1b[31mA\x1b[mB", false, {{0.75f, 0, 0}, {0.5f, 0.9f, 0.2f}}},
      {"\x1b[1mA\x1b[22mB", false, {{0.75f, 1.0f, 0.45f}, {0.5f, 0.9f, 0.2f}}},
      {"\x1b[1mA\x1b[34mB", false, {{0.75f, 1.0f, 0.45f}, {0, 0, 1}}},
      {"\x1b[37mA\x1b[0mB\x1b[;32mC", false, {{0.75f, 0.75f, 0.75f}, {0.5f, 0.9f, 0.2f}, {0, 0.75f, 0}}},
      // Background codes colour only the shadow, foreground codes only the text.
      {"\x1b[41mX", true, {{0.75f, 0, 0}}},
      {"\x1b[41mX", false, {{0.5f, 0.9f, 0.2f}}},
      {"\x1b[31mX", true, {{0.5f, 0.9f, 0.2f}}},
      // A reset inside a shadowed string does not end the shadow pass.
      {"\x1b[41mA\x1b[mB\x1b[42mC", true, {{0.75f, 0, 0}, {0.5f, 0.9f, 0.2f}, {0, 0.75f, 0}}},
      // Without "[" everything up to the first "@".."~" is skipped and the
      // colour stays.
      {"\x1b"
       "31mA",
       false,
       {{0.5f, 0.9f, 0.2f}}},
      {"A\x1b[31", false, {{0.5f, 0.9f, 0.2f}}},
  };
  for (const Case &c : cases) {
    std::vector<TextQuad> quads = lay_out(font, c.text, caller, c.shadow);
    ASSERT_EQ(quads.size(), c.colours.size()) << c.text;
    for (size_t i = 0; i < quads.size(); i++) {
      expect_rgb(quads[i], c.colours[i][0], c.colours[i][1], c.colours[i][2], c.text);
      EXPECT_FLOAT_EQ(quads[i].rgba[3], 0.6f) << c.text;
    }
  }
}

TEST(TextLayout, PenPlacesGlyphsByAdvanceTabAndLine) {
  Font font = advance_font();
  const float white[4] = {1, 1, 1, 1};
  std::vector<TextQuad> q = lay_out(font, "ab\tc\nA d", white, false);
  ASSERT_EQ(q.size(), 5u);
  EXPECT_FLOAT_EQ(q[0].x0, 0.0f);
  EXPECT_FLOAT_EQ(q[1].x0, 0.5f);
  EXPECT_FLOAT_EQ(q[2].x0, 2.0f); // 8 space advances
  EXPECT_FLOAT_EQ(q[2].x1, 3.0f);
  EXPECT_FLOAT_EQ(q[2].y0, 0.0f);
  EXPECT_FLOAT_EQ(q[2].y1, 1.0f);
  EXPECT_FLOAT_EQ(q[3].x0, 0.0f); // next line
  EXPECT_FLOAT_EQ(q[3].y0, -1.0f);
  EXPECT_FLOAT_EQ(q[3].s0, 0.1f);
  EXPECT_FLOAT_EQ(q[3].t1, 0.4f);
  EXPECT_FLOAT_EQ(q[3].x1, kFontDefaultAdvance);
  EXPECT_FLOAT_EQ(q[4].x0, kFontDefaultAdvance + 0.25f);

  EXPECT_TRUE(text_is_blank(" \t\r\n"));
  EXPECT_TRUE(text_is_blank(nullptr));
  EXPECT_FALSE(text_is_blank("  .  "));
}

TEST(NumberPlate, DigitsAreCentredAndBlended) {
  Font digits = digit_font(4, 6); // glyphs 4 x 6 with a transparent marker row and column
  Font none;
  font_clear(&none);
  std::vector<uint8_t> plate(16 * 8 * 4);
  for (size_t i = 0; i < plate.size(); i += 4)
    std::memcpy(&plate[i], kClear, 4);
  number_plate_paint(digits, none, plate.data(), 16, 8, 1, 1, 1, 1, "12");
  // "12" is 8 x 6: it starts at (8 - 4, 4 - 3) = (4, 1). Ink starts one pixel
  // in (below the marker row, right of the marker column).
  auto at = [&](int x, int y) { return &plate[(size_t(y) * 16 + x) * 4]; };
  EXPECT_EQ(std::memcmp(at(4, 1), kClear, 4), 0);
  EXPECT_EQ(std::memcmp(at(5, 2), kInk, 4), 0);
  EXPECT_EQ(std::memcmp(at(11, 6), kInk, 4), 0);
  EXPECT_EQ(std::memcmp(at(12, 6), kClear, 4), 0);
  EXPECT_EQ(std::memcmp(at(3, 2), kClear, 4), 0);

  // Half strength: alpha 0.5 gives colour t(1-α) + s·c·α = 0.5 and alpha
  // α² = 0.25 over a transparent white target.
  std::vector<uint8_t> half(plate.size());
  for (size_t i = 0; i < half.size(); i += 4)
    std::memcpy(&half[i], kClear, 4);
  number_plate_paint(digits, none, half.data(), 16, 8, 1, 1, 1, 0.5f, "1");
  const uint8_t *p = &half[(size_t(2) * 16 + 7) * 4]; // "1" starts at (6, 1)
  EXPECT_EQ(p[0], 128);
  EXPECT_EQ(p[3], 64);

  // No digit pixels: nothing is painted.
  std::vector<uint8_t> untouched(half);
  number_plate_paint(none, none, untouched.data(), 16, 8, 1, 1, 1, 1, "1");
  EXPECT_EQ(untouched, half);
}

TEST(NumberPlate, WideNumbersUseTheNarrowDigitsElseClip) {
  Font digits = digit_font(4, 6);
  Font narrow = digit_font(2, 6);
  // Seven digits are 28 wide, more than 9/8 of a 16 wide plate (18).
  std::vector<uint8_t> plate(16 * 8 * 4, 0);
  number_plate_paint(digits, narrow, plate.data(), 16, 8, 1, 1, 1, 1, "1234567");
  // Narrow: 14 wide from x = 8 - 7 = 1; its first ink column is 2.
  auto alpha = [&](int x, int y) { return plate[(size_t(y) * 16 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(1, 2), 0);
  EXPECT_EQ(alpha(2, 2), 255);
  EXPECT_EQ(alpha(3, 2), 0); // the next digit's cleared marker column
  EXPECT_EQ(alpha(14, 2), 255);
  EXPECT_EQ(alpha(15, 2), 0);

  // Without the narrow set the normal digits are clipped at both edges:
  // start x = 8 - 14 = -6, so x 0 holds column 2 of "2" (ink).
  std::vector<uint8_t> clipped(16 * 8 * 4, 0);
  number_plate_paint(digits, Font{}, clipped.data(), 16, 8, 1, 1, 1, 1, "1234567");
  EXPECT_EQ(clipped[(size_t(2) * 16 + 0) * 4 + 3], 255);
  EXPECT_EQ(clipped[(size_t(2) * 16 + 2) * 4 + 3], 0); // "3"'s marker column at x 2
}

TEST(NumberPlate, MaskImageMapsInkAndClearsEveryLevelsRim) {
  Font digits = digit_font(4, 6);
  Font none;
  font_clear(&none);
  const uint8_t background[3] = {200, 0, 0};
  const uint8_t foreground[3] = {0, 0, 255};
  Image mask;
  ASSERT_TRUE(texture_mask_image(digits, none, "8", 16, 16, background, foreground, &mask));
  ASSERT_EQ(mask.width, 16);
  ASSERT_GE(mask.pixels.size(), mip_chain_pixels(16, 16) * 4);
  auto at = [&](int x, int y) { return &mask.pixels[(size_t(y) * 16 + x) * 4]; };
  // "8" starts at (6, 5); ink at (7..9, 6..10).
  const uint8_t ink[4] = {0, 0, 255, 255};
  const uint8_t paper[4] = {200, 0, 0, 0};
  EXPECT_EQ(std::memcmp(at(8, 8), ink, 4), 0);
  EXPECT_EQ(std::memcmp(at(3, 3), paper, 4), 0);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(std::memcmp(at(i, 0), kClear, 4), 0);
    EXPECT_EQ(std::memcmp(at(15, i), kClear, 4), 0);
  }
  // Level 1 (8 x 8): rim cleared, the inside still carries the digit.
  const uint8_t *level1 = mask.pixels.data() + 16 * 16 * 4;
  EXPECT_EQ(std::memcmp(level1 + (7 * 8 + 3) * 4, kClear, 4), 0);
  EXPECT_EQ(std::memcmp(level1 + (0 * 8 + 4) * 4, kClear, 4), 0);
  EXPECT_GT(level1[(4 * 8 + 4) * 4 + 3], 0);
  // The last level is 1 x 1 and is all rim.
  const uint8_t *last = mask.pixels.data() + (mip_chain_pixels(16, 16) - 1) * 4;
  EXPECT_EQ(std::memcmp(last, kClear, 4), 0);

  EXPECT_FALSE(texture_mask_image(digits, none, "1", 0, 16, background, foreground, &mask));
}

} // namespace
