// Mip chain rules, PPM/PGM readers and the J image codec.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/image.h"
#include "core/data_file.h"

namespace {

// A fresh temporary directory as the only search directory.
class ImageFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/rl_image_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    const char *dirs[] = {dir_.c_str()};
    data_set_search_dirs(dirs, 1);
  }
  void TearDown() override {
    data_reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write_file(const char *name, const std::string &bytes) {
    FILE *f = std::fopen((dir_ + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Reads name with one of the stream readers.
  bool read_rgb(const char *name, Image *out) {
    DataFile *f = data_open(name, "rb");
    if (!f) return false;
    bool ok = image_read_rgb(f, out);
    data_close(f);
    return ok;
  }
  bool read_pgm(const char *name, Image *out) {
    DataFile *f = data_open(name, "rb");
    if (!f) return false;
    bool ok = image_read_pgm(f, out);
    data_close(f);
    return ok;
  }
  std::string dir_;
};

// Levels (w, h) of a chain, following mip_next_size.
std::vector<std::pair<int, int>> chain_sizes(int w, int h) {
  std::vector<std::pair<int, int>> sizes{{w, h}};
  while (w * h > 1) {
    mip_next_size(w, h, &w, &h);
    sizes.push_back({w, h});
  }
  return sizes;
}

TEST(MipChain, LevelSizesAndTotals) {
  struct Case {
    int w, h;
    std::vector<std::pair<int, int>> levels;
  };
  const Case cases[] = {
      {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
      {1, 1, {{1, 1}}},
      {3, 3, {{3, 3}, {1, 1}}},
      {8, 2, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}},
      {1, 5, {{1, 5}, {1, 2}, {1, 1}}},
      {64, 64, {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(chain_sizes(c.w, c.h), c.levels);
    EXPECT_EQ(mip_level_count(c.w, c.h), int(c.levels.size()));
    size_t total = 0;
    for (auto [w, h] : c.levels)
      total += size_t(w) * h;
    EXPECT_EQ(mip_chain_pixels(c.w, c.h), total);
  }
}

// One reduction of a small level, checked against hand-worked values.
TEST(MipChain, ReductionRules) {
  struct Case {
    const char *what;
    int w, h, c;
    bool max_alpha;
    std::vector<uint8_t> src, want;
  };
  const Case cases[] = {
      {"rgb block sums and shifts",
       2,
       2,
       3,
       false,
       {10, 0, 255, 20, 1, 255, 30, 2, 255, 41, 2, 254},
       {25, 1, 254}},
      {"odd sizes drop the last row and column", 3, 3, 1, false, {10, 20, 99, 30, 40, 99, 99, 99, 99}, {25}},
      {"a column averages pairs", 1, 5, 1, false, {10, 21, 200, 101, 77}, {15, 150}},
      {"a row averages pairs",
       4,
       1,
       3,
       false,
       {0, 0, 0, 255, 255, 1, 9, 9, 9, 10, 10, 10},
       {127, 127, 0, 9, 9, 9}},
      {"rgba half transparent block averages the opaque colours",
       2,
       2,
       4,
       false,
       {100, 0, 0, 255, 201, 0, 0, 255, 7, 7, 7, 0, 9, 9, 9, 0},
       {150, 0, 0, 127}},
      {"rgba max alpha keeps the largest alpha",
       2,
       2,
       4,
       true,
       {100, 0, 0, 255, 201, 0, 0, 255, 7, 7, 7, 0, 9, 9, 9, 0},
       {150, 0, 0, 255}},
      {"rgba opaque block is the plain average",
       2,
       2,
       4,
       false,
       {1, 2, 3, 255, 5, 6, 7, 255, 9, 10, 11, 255, 13, 14, 15, 255},
       {7, 8, 9, 255}},
      {"rgba clear block is the plain average",
       2,
       2,
       4,
       false,
       {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 0},
       {7, 8, 9, 0}},
      {"rgba single opaque pixel gives its colour",
       2,
       2,
       4,
       false,
       {200, 100, 50, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {200, 100, 50, 63}},
      {"rgba pair weighted by alpha", 2, 1, 4, false, {100, 0, 0, 200, 200, 0, 0, 100}, {133, 0, 0, 150}},
      {"rgba pair max alpha", 1, 2, 4, true, {100, 0, 0, 255, 200, 0, 0, 0}, {100, 0, 0, 255}},
      {"rgba opaque pair plain average", 2, 1, 4, false, {1, 2, 3, 255, 4, 5, 6, 255}, {2, 3, 4, 255}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int nw, nh;
    mip_next_size(c.w, c.h, &nw, &nh);
    std::vector<uint8_t> out(size_t(nw) * nh * c.c + 8, 0xEE);
    mip_reduce(c.src.data(), c.w, c.h, c.c, c.max_alpha, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(c.want.size())), c.want);
    // Nothing is written past the level.
    EXPECT_EQ(out[c.want.size()], 0xEE);
  }
}

TEST(MipChain, BuildFillsEveryLevelInPlace) {
  // 5 x 3 grey: level 1 is 2 x 1 from the top-left 2 x 2 blocks, level 2 the
  // pair average of level 1.
  std::vector<uint8_t> chain(mip_chain_pixels(5, 3) + 1, 0);
  const uint8_t level0[15] = {0, 4, 8, 12, 99, 16, 20, 24, 28, 99, 99, 99, 99, 99, 99};
  std::memcpy(chain.data(), level0, 15);
  mip_build(chain.data(), 5, 3, 1, 0);
  EXPECT_EQ(chain[15], (0 + 4 + 16 + 20) >> 2);
  EXPECT_EQ(chain[16], (8 + 12 + 24 + 28) >> 2);
  EXPECT_EQ(chain[17], (chain[15] + chain[16]) >> 1);
  // 1 x 1 has no further level: nothing is touched.
  uint8_t one[2] = {42, 7};
  mip_build(one, 1, 1, 1, 0);
  EXPECT_EQ(one[1], 7);
}

TEST(MipChain, OptionsFromText) {
  EXPECT_EQ(image_options_parse(nullptr), 0u);
  EXPECT_EQ(image_options_parse("[compress]"), 0u);
  EXPECT_EQ(image_options_parse("x[mip_max_alpha]y"), kImageMipMaxAlpha);
  EXPECT_EQ(image_options_parse("[mip_custom][mip_max_alpha]"), kImageMipMaxAlpha | kImageMipCustom);
  EXPECT_EQ(image_options_parse("[mip_custom"), 0u);
}

TEST_F(ImageFileTest, BinaryPpmWithCommentsScalesToMaximum) {
  write_file("a.ppm", std::string("P6 # made by hand\n  # another comment\n2 1\n#max next\n15\n") +
                          std::string("\x0f\x00\x07\x01\x02\xc8", 6));
  Image img;
  ASSERT_TRUE(read_rgb("@a.ppm", &img));
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 1);
  EXPECT_EQ(img.channels, 3);
  // v * 255 / 15; a byte above the stated maximum is held at 255.
  const uint8_t want[6] = {255, 0, 119, 17, 34, 255};
  EXPECT_EQ(0, std::memcmp(img.pixels.data(), want, 6));
  // Level 1 (1 x 1) is the pair average.
  EXPECT_EQ(img.pixels[6], (255 + 17) >> 1);
  EXPECT_EQ(img.pixels[8], (119 + 255) >> 1);
  EXPECT_GE(img.pixels.size(), mip_chain_pixels(2, 1) * 3);
}

TEST_F(ImageFileTest, BinaryPpmDataStartsAfterOneSeparator) {
  // The byte after the separator is data even when it looks like white space.
  write_file("ws.ppm", std::string("P6\n1 1\n255\n") + std::string("\x0a\x20\x09", 3));
  Image img;
  ASSERT_TRUE(read_rgb("@ws.ppm", &img));
  EXPECT_EQ(img.pixels[0], 0x0a);
  EXPECT_EQ(img.pixels[1], 0x20);
  EXPECT_EQ(img.pixels[2], 0x09);
}

TEST_F(ImageFileTest, TextPpmAndPgm) {
  write_file("t.ppm", "P3\n# c\n2 1 100\n100 0 50 # mid\n# line\n 200 -3 1\n");
  Image img;
  ASSERT_TRUE(read_rgb("@t.ppm", &img));
  const uint8_t want[6] = {255, 0, 127, 255, 0, 2};
  EXPECT_EQ(0, std::memcmp(img.pixels.data(), want, 6));

  write_file("g.pgm", "P2 3 1 255 1 128 255\n");
  ASSERT_TRUE(read_pgm("@g.pgm", &img));
  EXPECT_EQ(img.channels, 1);
  EXPECT_EQ(img.pixels, (std::vector<uint8_t>{1, 128, 255}));

  write_file("b.pgm", std::string("P5\n#c\n2 2\n3\n") + std::string("\x00\x01\x02\x03", 4));
  ASSERT_TRUE(read_pgm("@b.pgm", &img));
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 2);
  // No chain for grey images.
  EXPECT_EQ(img.pixels, (std::vector<uint8_t>{0, 85, 170, 255}));
}

TEST_F(ImageFileTest, ShortDataLeavesTheRestZero) {
  write_file("s.ppm", std::string("P6 2 2 255\n") + std::string("\x05\x06\x07\x08", 4));
  Image img;
  ASSERT_TRUE(read_rgb("@s.ppm", &img));
  EXPECT_EQ(img.pixels[3], 8);
  for (int i = 4; i < 12; i++)
    EXPECT_EQ(img.pixels[i], 0) << i;

  write_file("s.pgm", "P2 2 2 255 9 8");
  ASSERT_TRUE(read_pgm("@s.pgm", &img));
  EXPECT_EQ(img.pixels, (std::vector<uint8_t>{9, 8, 0, 0}));
}

TEST_F(ImageFileTest, BadHeadersFailAndLeaveNothing) {
  const struct {
    const char *bytes;
    bool pgm;
  } cases[] = {
      {"", false},
      {"   \n", false},
      {"P7 1 1 255\n...", false},
      {"P6 -2 2 255\n", false},
      {"P6 2 -2 255\n", false},
      {"P6 0 2 255\n", false},
      {"P6 2 2\n", false}, // maximum missing
      {"P6 2 2 # no max\n", false},
      {"P6 2 2 0\n\x01\x02", false}, // maximum 0 would divide by zero
      {"P3 1 1 -5 1 2 3", false},
      {"P6 100000 2 255\n", false},    // a side beyond the limit
      {"P6 16384 16384 255\n", false}, // beyond the pixel limit
      {"P6 99999999999999999999 1 255\n", false},
      {"P6 x 1 255\n", false},
      {"P5 1 1 255\n\x01", false}, // grey is not an RGB reader format
      {"P6 1 1 255\nabc", true},   // nor colour a grey one
      {"P5 -1 1 255\n", true},
      {"J6 1 -1\n", false},
      {"J7 20000 20000\n", false},
      // Within the limits, but claiming far more pixels than the file holds:
      // refused before the 8192 x 8192 chain is allocated.
      {"P6 8192 8192 255\n\x01\x02\x03", false},
      {"P5 8192 8192 255\n\x01", true},
      {"J6 8192 8192\n\x01\x02\x03", false},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string name = "bad" + std::to_string(n++);
    write_file(name.c_str(), c.bytes);
    Image img;
    img.width = 5;
    img.pixels.assign(3, 1);
    EXPECT_FALSE(c.pgm ? read_pgm(("@" + name).c_str(), &img) : read_rgb(("@" + name).c_str(), &img));
    EXPECT_TRUE(img.pixels.empty());
    EXPECT_EQ(img.width, 0);
  }
}

// A J6 image of one row: each pixel is the left neighbour plus its residual,
// modulo 256.
TEST_F(ImageFileTest, JImageFirstRowPredictsFromTheLeft) {
  write_file("row.j",
             std::string("J6\n# one row\n3 1\n") + std::string("\x10\x20\x30\x01\xff\xf0\x05\x02\x20", 9));
  DataFile *f = data_open("@row.j", "rb");
  ASSERT_NE(f, nullptr);
  char magic[16];
  ASSERT_TRUE(image_read_magic(f, magic));
  EXPECT_STREQ(magic, "J6");
  Image img;
  ASSERT_TRUE(image_read_j(magic, f, 3, &img));
  data_close(f);
  const uint8_t want[9] = {0x10, 0x20, 0x30, 0x11, 0x1f, 0x20, 0x16, 0x21, 0x40};
  EXPECT_EQ(0, std::memcmp(img.pixels.data(), want, 9));
}

// Hand-decoded 2 x 2 with the clamped gradient prediction in the corner.
TEST_F(ImageFileTest, JImageInteriorPredictionIsClamped) {
  // Pixels (one channel shown, stored as J6 with equal channels):
  //   200  250
  //    10   ?   prediction 250 + 10 - 200 = 60; then a second image where
  //   left + up - upper-left goes above 255 and is held there.
  auto body = [](uint8_t a, uint8_t b, uint8_t c, uint8_t r) {
    std::string s;
    for (uint8_t v : {a, uint8_t(b - a), uint8_t(c - a), r})
      for (int k = 0; k < 3; k++)
        s += char(v);
    return s;
  };
  write_file("g.j", "J6 2 2\n" + body(200, 250, 10, 5));
  write_file("h.j", "J6 2 2\n" + body(10, 250, 200, 3));
  Image img;
  ASSERT_TRUE(read_rgb("@g.j", &img));
  EXPECT_EQ(img.pixels[9], 65);
  ASSERT_TRUE(read_rgb("@h.j", &img));
  EXPECT_EQ(img.pixels[9], uint8_t(255 + 3));
}

// A test picture with smooth areas, hard edges and noise, so every branch of
// the prediction (including both clamps) is taken.
std::vector<uint8_t> test_picture(int w, int h, int c) {
  std::vector<uint8_t> p(size_t(w) * h * c);
  uint32_t seed = 12345;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int k = 0; k < c; k++) {
        seed = seed * 1664525u + 1013904223u;
        uint8_t v = (x + y) % 7 == 0 ? uint8_t(seed >> 24) : uint8_t(x * 40 + y * 3 + k * 90);
        if (x > w / 2 && y > h / 2) v = (x ^ y) & 1 ? 255 : 0;
        p[(size_t(y) * w + x) * c + k] = v;
      }
  return p;
}

TEST_F(ImageFileTest, JImageRoundTrips) {
  for (int c : {3, 4}) {
    SCOPED_TRACE(c);
    const int w = 13, h = 9;
    const std::vector<uint8_t> pic = test_picture(w, h, c);
    ASSERT_TRUE(image_write_j("@pic.j", pic.data(), w, h, c));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "pic.j.tmp"));
    DataFile *f = data_open("@pic.j", "rb");
    ASSERT_NE(f, nullptr);
    char magic[16];
    ASSERT_TRUE(image_read_magic(f, magic));
    EXPECT_STREQ(magic, c == 3 ? "J6" : "J7");
    Image img;
    ASSERT_TRUE(image_read_j(magic, f, c, &img));
    data_close(f);
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    ASSERT_EQ(img.channels, c);
    EXPECT_EQ(std::vector<uint8_t>(img.pixels.begin(), img.pixels.begin() + long(pic.size())), pic);
    // The chain after level 0 is the standard reduction.
    std::vector<uint8_t> chain((mip_chain_pixels(w, h) + 1) * c, 0);
    std::memcpy(chain.data(), pic.data(), pic.size());
    mip_build(chain.data(), w, h, c, 0);
    EXPECT_EQ(img.pixels, chain);
  }
}

TEST_F(ImageFileTest, JImageChannelCountConversions) {
  const int w = 4, h = 3;
  const std::vector<uint8_t> rgba = test_picture(w, h, 4);
  const std::vector<uint8_t> rgb = test_picture(w, h, 3);
  ASSERT_TRUE(image_write_j("@four.j", rgba.data(), w, h, 4));
  ASSERT_TRUE(image_write_j("@three.j", rgb.data(), w, h, 3));

  // J7 read as RGB keeps the colour and skips the stored alpha.
  Image img;
  ASSERT_TRUE(read_rgb("@four.j", &img));
  ASSERT_EQ(img.channels, 3);
  for (int i = 0; i < w * h; i++)
    for (int k = 0; k < 3; k++)
      ASSERT_EQ(img.pixels[i * 3 + k], rgba[i * 4 + k]) << i;

  // J6 read as RGBA: the missing channel is prediction only, so 0.
  ASSERT_TRUE(image_read_rgba("@three.j", &img, nullptr));
  ASSERT_EQ(img.channels, 4);
  for (int i = 0; i < w * h; i++) {
    for (int k = 0; k < 3; k++)
      ASSERT_EQ(img.pixels[i * 4 + k], rgb[i * 3 + k]) << i;
    ASSERT_EQ(img.pixels[i * 4 + 3], 0) << i;
  }
  ASSERT_TRUE(image_read_rgba("@four.j", &img, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(img.pixels.begin(), img.pixels.begin() + long(rgba.size())), rgba);
}

TEST_F(ImageFileTest, TruncatedJImageKeepsWhatWasRead) {
  const int w = 5, h = 4;
  const std::vector<uint8_t> pic = test_picture(w, h, 3);
  ASSERT_TRUE(image_write_j("@t.j", pic.data(), w, h, 3));
  std::string bytes;
  {
    FILE *f = std::fopen((dir_ + "t.j").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int ch;
    while ((ch = std::fgetc(f)) != EOF)
      bytes += char(ch);
    std::fclose(f);
  }
  const size_t header = bytes.size() - pic.size();
  // Cut inside the second row, in the middle of a pixel.
  const size_t kept_pixels = size_t(w) + 2;
  write_file("cut.j", bytes.substr(0, header + kept_pixels * 3 + 1));
  Image img;
  ASSERT_TRUE(read_rgb("@cut.j", &img));
  for (size_t i = 0; i < size_t(w) * h * 3; i++)
    ASSERT_EQ(img.pixels[i], i < kept_pixels * 3 ? pic[i] : 0) << i;
}

TEST_F(ImageFileTest, WritersRefuseBadArguments) {
  const uint8_t px[12] = {};
  EXPECT_FALSE(image_write_j("@x.j", nullptr, 1, 1, 3));
  EXPECT_FALSE(image_write_j("@x.j", px, 0, 1, 3));
  EXPECT_FALSE(image_write_j("@x.j", px, 1, 1, 2));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "x.j"));
}

} // namespace
