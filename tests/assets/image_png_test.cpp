// PNG readers and writers. Fixtures are made with libpng directly, so the
// readers are checked against files that our own writers did not produce.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/image.h"
#include "core/data_file.h"
#include "core/runtime.h"

namespace {

// What a fixture PNG holds. Rows are raw libpng rows (bytes as stored).
struct PngFixture {
  int width = 1, height = 1;
  int bit_depth = 8;
  int color_type = PNG_COLOR_TYPE_RGB;
  int interlace = PNG_INTERLACE_NONE;
  std::vector<uint8_t> data;      // height rows, packed as libpng expects
  std::vector<png_color> palette; // palette images
  std::vector<uint8_t> trns;      // palette alphas
  bool grey_trns = false;         // grey images: tRNS of value trns_grey
  int trns_grey = 0;
  std::vector<std::string> text_before, text_after;
};

bool write_fixture(const std::string &path, const PngFixture &s) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_infop end = png_create_info_struct(png);
  std::vector<png_bytep> rows(size_t(s.height));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type, s.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
  if (s.grey_trns) {
    png_color_16 value{};
    value.gray = png_uint_16(s.trns_grey);
    png_set_tRNS(png, info, nullptr, 0, &value);
  }
  std::vector<png_text> before(s.text_before.size()), after(s.text_after.size());
  for (size_t i = 0; i < before.size(); i++) {
    before[i].compression = i % 2 ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
    before[i].key = const_cast<char *>("Comment");
    before[i].text = const_cast<char *>(s.text_before[i].c_str());
  }
  for (size_t i = 0; i < after.size(); i++) {
    after[i].compression = PNG_TEXT_COMPRESSION_NONE;
    after[i].key = const_cast<char *>("Comment");
    after[i].text = const_cast<char *>(s.text_after[i].c_str());
  }
  if (!before.empty()) png_set_text(png, info, before.data(), int(before.size()));
  png_write_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  for (int y = 0; y < s.height; y++)
    rows[y] = const_cast<png_bytep>(s.data.data() + size_t(y) * row_bytes);
  png_write_image(png, rows.data());
  if (!after.empty()) png_set_text(png, end, after.data(), int(after.size()));
  png_write_end(png, end);
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

// Reads any PNG with libpng's simplified API into the given format.
bool read_fixture(const std::string &path, png_uint_32 format, std::vector<uint8_t> *out, int *w, int *h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = format;
  out->assign(PNG_IMAGE_SIZE(image), 0);
  *w = int(image.width);
  *h = int(image.height);
  bool ok = png_image_finish_read(&image, nullptr, out->data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

class PngTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/rl_png_test_XXXXXX";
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
  std::string path(const char *name) const { return dir_ + name; }
  void fixture(const char *name, const PngFixture &s) { ASSERT_TRUE(write_fixture(path(name), s)); }
  void write_bytes(const char *name, const std::string &bytes) {
    FILE *f = std::fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string read_bytes(const char *name) {
    std::string bytes;
    FILE *f = std::fopen(path(name).c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
      bytes += char(c);
    std::fclose(f);
    return bytes;
  }
  std::string dir_;
};

std::vector<uint8_t> level0(const Image &img) {
  return std::vector<uint8_t>(img.pixels.begin(),
                              img.pixels.begin() + long(img.width) * img.height * img.channels);
}

TEST_F(PngTest, Grey16RoundTripAndFileIsStandard) {
  const int w = 7, h = 3;
  std::vector<uint16_t> samples(size_t(w) * h);
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = uint16_t(i * 3119 + 1);
  samples[0] = 0;
  samples[1] = 0xFFFF;
  samples[2] = 0x0100;
  ASSERT_TRUE(image_write_png16("@terrain.png", samples.data(), w, h));
  EXPECT_FALSE(std::filesystem::exists(path("terrain.png.tmp")));

  Image16 back;
  ASSERT_TRUE(image_read_png16("@terrain.png", &back));
  EXPECT_EQ(back.width, w);
  EXPECT_EQ(back.height, h);
  EXPECT_EQ(back.samples, samples);

  // An independent reader sees the same values: the byte order in the file is
  // the standard one, not just consistent between our writer and reader.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path("terrain.png").c_str()));
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_LINEAR, PNG_FORMAT_FLAG_LINEAR);
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, 0u);
  png_image_free(&image);
  FILE *f = std::fopen(path("terrain.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, f);
  png_read_info(png, info);
  EXPECT_EQ(png_get_bit_depth(png, info), 16);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_GRAY);
  std::vector<uint8_t> row(size_t(w) * 2);
  png_read_row(png, row.data(), nullptr);
  for (int x = 0; x < w; x++)
    EXPECT_EQ(row[2 * x] << 8 | row[2 * x + 1], samples[x]) << x;
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
}

TEST_F(PngTest, RgbScreenshotIsWrittenTopDown) {
  const int w = 3, h = 4;
  std::vector<uint8_t> bottom_up(size_t(w) * h * 3);
  for (size_t i = 0; i < bottom_up.size(); i++)
    bottom_up[i] = uint8_t(i * 7 + 3);
  ASSERT_TRUE(image_write_png_rgb("@shot.png", bottom_up.data(), w, h));
  std::vector<uint8_t> file;
  int fw, fh;
  ASSERT_TRUE(read_fixture(path("shot.png"), PNG_FORMAT_RGB, &file, &fw, &fh));
  ASSERT_EQ(fw, w);
  ASSERT_EQ(fh, h);
  for (int y = 0; y < h; y++)
    EXPECT_EQ(0, std::memcmp(file.data() + y * w * 3, bottom_up.data() + (h - 1 - y) * w * 3, w * 3)) << y;

  Image img;
  ASSERT_TRUE(image_read_png("@shot.png", &img, nullptr));
  EXPECT_EQ(img.channels, 3);
  EXPECT_EQ(level0(img), file);
}

TEST_F(PngTest, RgbaWithTextRoundTripsAndSteersTheChain) {
  // Alphas 255, 255, 0, 0 in one block: average alpha 127, maximum 255.
  const std::vector<uint8_t> rgba = {100, 0, 0, 255, 200, 0, 0, 255, 9, 9, 9, 0, 7, 7, 7, 0};
  ASSERT_TRUE(image_write_png("@plain.png", rgba.data(), 2, 2, 4, nullptr));
  ASSERT_TRUE(image_write_png("@max.png", rgba.data(), 2, 2, 4, "[mip_max_alpha]"));
  Image img;
  std::string options = "stale";
  ASSERT_TRUE(image_read_png("@plain.png", &img, &options));
  EXPECT_EQ(options, "");
  EXPECT_EQ(level0(img), rgba);
  EXPECT_EQ(std::vector<uint8_t>(img.pixels.begin() + 16, img.pixels.begin() + 20),
            (std::vector<uint8_t>{150, 0, 0, 127}));
  ASSERT_TRUE(image_read_png("@max.png", &img, &options));
  EXPECT_EQ(options, "[mip_max_alpha]");
  EXPECT_EQ(img.pixels[19], 255);
}

TEST_F(PngTest, ColourTypesBecomeRgbOrRgba) {
  struct Case {
    const char *what;
    PngFixture png;
    int channels;
    std::vector<uint8_t> want;
  };
  std::vector<Case> cases;
  {
    PngFixture s; // 2-bit palette, 4 pixels in one byte: indices 0 1 2 3
    s.width = 4;
    s.bit_depth = 2;
    s.color_type = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {255, 0, 1}};
    s.data = {0x1B};
    cases.push_back({"palette", s, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 255, 0, 1}});
    s.trns = {0, 128}; // alphas for the first two entries, the rest opaque
    cases.push_back({"palette with transparency",
                     s,
                     4,
                     {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 255, 0, 1, 255}});
  }
  {
    PngFixture s; // 1-bit grey: 1 0 1
    s.width = 3;
    s.bit_depth = 1;
    s.color_type = PNG_COLOR_TYPE_GRAY;
    s.data = {0xA0};
    cases.push_back({"1-bit grey", s, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255}});
    s.grey_trns = true;
    s.trns_grey = 0;
    cases.push_back(
        {"1-bit grey with transparent black", s, 4, {255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}});
  }
  {
    PngFixture s; // 8-bit grey with alpha
    s.width = 2;
    s.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    s.data = {5, 6, 200, 255};
    cases.push_back({"grey alpha", s, 4, {5, 5, 5, 6, 200, 200, 200, 255}});
  }
  {
    PngFixture s; // 16-bit RGB: the high byte survives
    s.width = 2;
    s.bit_depth = 16;
    s.data = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0x01, 0x80, 0x7F};
    cases.push_back({"16-bit rgb", s, 3, {0x12, 0xAB, 0x00, 0xFF, 0x01, 0x80}});
  }
  {
    PngFixture s; // 16-bit RGBA
    s.bit_depth = 16;
    s.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    s.data = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0x7F, 0xFF};
    cases.push_back({"16-bit rgba", s, 4, {0x12, 0xAB, 0x00, 0x7F}});
  }
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "c" + std::to_string(n++) + ".png";
    fixture(name.c_str(), c.png);
    Image img;
    ASSERT_TRUE(image_read_png(("@" + name).c_str(), &img, nullptr));
    EXPECT_EQ(img.width, c.png.width);
    EXPECT_EQ(img.channels, c.channels);
    EXPECT_EQ(level0(img), c.want);
  }
}

TEST_F(PngTest, InterlacedImageMatchesPlainOne) {
  PngFixture s;
  s.width = 11;
  s.height = 9;
  s.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  s.data.resize(size_t(s.width) * s.height * 4);
  for (size_t i = 0; i < s.data.size(); i++)
    s.data[i] = uint8_t(i * 13 + (i >> 5));
  fixture("flat.png", s);
  s.interlace = PNG_INTERLACE_ADAM7;
  fixture("adam7.png", s);
  Image flat, adam7;
  ASSERT_TRUE(image_read_png("@flat.png", &flat, nullptr));
  ASSERT_TRUE(image_read_png("@adam7.png", &adam7, nullptr));
  EXPECT_EQ(level0(flat), s.data);
  EXPECT_EQ(adam7.pixels, flat.pixels);
}

TEST_F(PngTest, HeightReaderWidensAndConverts) {
  {
    PngFixture s; // 8-bit grey: 1 -> 0x0101, 255 -> 0xFFFF
    s.width = 3;
    s.color_type = PNG_COLOR_TYPE_GRAY;
    s.data = {1, 255, 0};
    fixture("g8.png", s);
    Image16 img;
    ASSERT_TRUE(image_read_png16("@g8.png", &img));
    EXPECT_EQ(img.samples, (std::vector<uint16_t>{0x0101, 0xFFFF, 0}));
  }
  {
    PngFixture s; // 16-bit grey with alpha: alpha dropped, value kept exactly
    s.width = 2;
    s.bit_depth = 16;
    s.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    s.data = {0x12, 0x34, 0x00, 0x00, 0xFE, 0xDC, 0xFF, 0xFF};
    fixture("ga16.png", s);
    Image16 img;
    ASSERT_TRUE(image_read_png16("@ga16.png", &img));
    EXPECT_EQ(img.samples, (std::vector<uint16_t>{0x1234, 0xFEDC}));
  }
  {
    PngFixture s; // palette of greys and RGB greys: grey levels survive exactly
    s.width = 2;
    s.bit_depth = 8;
    s.color_type = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{7, 7, 7}, {200, 200, 200}};
    s.data = {1, 0};
    fixture("pal.png", s);
    Image16 img;
    ASSERT_TRUE(image_read_png16("@pal.png", &img));
    EXPECT_EQ(img.samples, (std::vector<uint16_t>{200 * 257, 7 * 257}));

    PngFixture r;
    r.width = 2;
    r.data = {9, 9, 9, 255, 0, 0};
    fixture("rgb.png", r);
    ASSERT_TRUE(image_read_png16("@rgb.png", &img));
    EXPECT_EQ(img.samples[0], 9 * 257);
    // Pure red is darker than mid grey with the usual weights.
    EXPECT_GT(img.samples[1], 0);
    EXPECT_LT(img.samples[1], 128 * 257);
  }
}

TEST_F(PngTest, OptionTextFromChunksThenSideFile) {
  PngFixture s;
  s.data = {1, 2, 3};
  s.text_before = {"[compress]", "[mip_max_alpha]"}; // the second one compressed
  s.text_after = {"[after]"};
  fixture("tree.png", s);
  write_bytes("tree.png.info", "[numberbackground:1,0,0]\n");
  Image img;
  std::string options;
  ASSERT_TRUE(image_read_png("@tree.png", &img, &options));
  EXPECT_EQ(options, "[compress][mip_max_alpha][after][numberbackground:1,0,0]\n");

  // The side file alone also counts, and it steers the chain.
  const std::vector<uint8_t> rgba = {100, 0, 0, 255, 200, 0, 0, 255, 9, 9, 9, 0, 7, 7, 7, 0};
  ASSERT_TRUE(image_write_png("@leaf.png", rgba.data(), 2, 2, 4, nullptr));
  write_bytes("leaf.png.info", "[mip_max_alpha]");
  ASSERT_TRUE(image_read_png("@leaf.png", &img, &options));
  EXPECT_EQ(options, "[mip_max_alpha]");
  EXPECT_EQ(img.pixels[19], 255);
}

// Stored picture whose pixel at (x, y) is (x, y, 7).
PngFixture position_picture(int w, int h, const char *text) {
  PngFixture s;
  s.width = w;
  s.height = h;
  s.data.resize(size_t(w) * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *p = &s.data[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = 7;
    }
  s.text_before = {text};
  return s;
}

TEST_F(PngTest, CustomMipLevelsAreCutFromTheFile) {
  fixture("custom.png", position_picture(64, 96, "[mip_custom]"));
  Image img;
  ASSERT_TRUE(image_read_png("@custom.png", &img, nullptr));
  ASSERT_EQ(img.width, 64);
  ASSERT_EQ(img.height, 64);
  ASSERT_GE(img.pixels.size(), mip_chain_pixels(64, 64) * 3);
  // Each level's pixel (x, y) must be the stored pixel at its corner + (x, y).
  const int corners[7][2] = {{0, 0}, {64, 0}, {64, 32}, {80, 32}, {88, 32}, {92, 32}, {94, 32}};
  size_t offset = 0;
  int size = 64;
  for (int level = 0; level < 7; level++, size /= 2) {
    SCOPED_TRACE(level);
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) {
        const uint8_t *p = &img.pixels[offset + (size_t(y) * size + x) * 3];
        ASSERT_EQ(p[0], corners[level][1] + x);
        ASSERT_EQ(p[1], corners[level][0] + y);
        ASSERT_EQ(p[2], 7);
      }
    offset += size_t(size) * size * 3;
  }
}

TEST_F(PngTest, CustomMipLayoutsThatDoNotFitGetReducedLevels) {
  // Height not 1.5 times a whole number: full height, warning, standard chain.
  fixture("odd.png", position_picture(8, 10, "[mip_custom]"));
  Image img;
  ASSERT_TRUE(image_read_png("@odd.png", &img, nullptr));
  EXPECT_EQ(img.width, 8);
  EXPECT_EQ(img.height, 10);
  ASSERT_NE(console_recent_line(0), nullptr);
  EXPECT_NE(std::strstr(console_recent_line(0), "Warning: Invalid height for custom MIP map in '@odd.png'"),
            nullptr);
  std::vector<uint8_t> want = level0(img);
  want.resize((mip_chain_pixels(8, 10) + 1) * 3);
  mip_build(want.data(), 8, 10, 3, 0);
  EXPECT_EQ(img.pixels, want);

  // One pixel wide: the levels would run off the right edge of the picture.
  fixture("thin.png", position_picture(1, 96, "[mip_custom]"));
  ASSERT_TRUE(image_read_png("@thin.png", &img, nullptr));
  EXPECT_EQ(img.width, 1);
  EXPECT_EQ(img.height, 64);
  want = level0(img);
  want.resize((mip_chain_pixels(1, 64) + 1) * 3);
  mip_build(want.data(), 1, 64, 3, 0);
  EXPECT_EQ(img.pixels, want);
}

TEST_F(PngTest, RgbaReaderWidensRgbWithOpaqueAlpha) {
  PngFixture s;
  s.width = 3;
  s.height = 2;
  s.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  fixture("rgb.png", s);
  Image rgb, rgba;
  ASSERT_TRUE(image_read_png("@rgb.png", &rgb, nullptr));
  ASSERT_TRUE(image_read_rgba("@rgb.png", &rgba, nullptr));
  ASSERT_EQ(rgba.channels, 4);
  ASSERT_EQ(rgba.pixels.size() / 4, rgb.pixels.size() / 3);
  // Every level, not only level 0, is widened.
  for (size_t i = 0; i < rgb.pixels.size() / 3; i++) {
    for (int k = 0; k < 3; k++)
      ASSERT_EQ(rgba.pixels[i * 4 + k], rgb.pixels[i * 3 + k]) << i;
    ASSERT_EQ(rgba.pixels[i * 4 + 3], 255) << i;
  }
}

TEST_F(PngTest, BrokenFilesFailCleanly) {
  PngFixture s;
  s.width = 9;
  s.height = 7;
  s.data.resize(size_t(9) * 7 * 3, 77);
  s.text_after = {"[after]"};
  fixture("good.png", s);
  const std::string good = read_bytes("good.png");
  ASSERT_GT(good.size(), 60u);
  Image img;
  ASSERT_TRUE(image_read_png("@good.png", &img, nullptr));

  // Every cut of the file, from an empty one to one missing only the last
  // byte of the end chunk, is refused (and leaves nothing allocated).
  for (size_t cut = 0; cut < good.size(); cut++) {
    write_bytes("cut.png", good.substr(0, cut));
    img.pixels.assign(1, 1);
    Image16 h;
    ASSERT_FALSE(image_read_png("@cut.png", &img, nullptr)) << cut;
    ASSERT_TRUE(img.pixels.empty()) << cut;
    ASSERT_FALSE(image_read_png16("@cut.png", &h)) << cut;
  }
  // Damage in the header chunk and inside the image data chunk, which starts
  // at byte 33: the checksums catch both.
  for (size_t at : {size_t(17), size_t(20), size_t(45)}) {
    std::string bad = good;
    bad[at] = char(bad[at] ^ 0x55);
    write_bytes("bad.png", bad);
    EXPECT_FALSE(image_read_png("@bad.png", &img, nullptr)) << at;
  }
  // Not a PNG, and no file at all.
  write_bytes("text.png", "P6 1 1 255\n\x01\x02\x03");
  EXPECT_FALSE(image_read_png("@text.png", &img, nullptr));
  EXPECT_FALSE(image_read_png("@missing.png", &img, nullptr));
  EXPECT_FALSE(image_read_rgba("@missing.png", &img, nullptr));
}

TEST_F(PngTest, OversizedImagesAreRefused) {
  PngFixture s;
  s.width = kImageMaxSide + 1;
  s.height = 1;
  s.color_type = PNG_COLOR_TYPE_GRAY;
  s.data.resize(size_t(s.width));
  fixture("wide.png", s);
  Image img;
  Image16 h;
  EXPECT_FALSE(image_read_png("@wide.png", &img, nullptr));
  EXPECT_FALSE(image_read_png16("@wide.png", &h));
}

// A PNG chunk: big-endian length, type, data and the CRC over type and data.
// length_field lets a fixture claim more bytes than it carries.
std::string png_chunk(const char type[4], const std::string &data, uint32_t length_field) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    out += char((length_field >> shift) & 0xff);
  std::string body = std::string(type, 4) + data;
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size())));
  out += body;
  for (int shift = 24; shift >= 0; shift -= 8)
    out += char((crc >> shift) & 0xff);
  return out;
}

std::string png_header(uint32_t w, uint32_t h) {
  std::string ihdr;
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8)
      ihdr += char((v >> shift) & 0xff);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, not interlaced
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr, 13);
}

// Runs load() in a child process and returns how far its peak resident size
// rose above its size at the start, in KiB (-1 when the child failed). A
// child starts from the parent's current size, not its peak, so earlier
// tests in this process do not hide the rise.
long peak_growth_kib(bool (*load)(const char *), const char *name) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const bool loaded = load(name);
    getrusage(RUSAGE_SELF, &after);
    const long growth = loaded ? -2 : after.ru_maxrss - before.ru_maxrss;
    (void)!write(fds[1], &growth, sizeof growth);
    _exit(0);
  }
  close(fds[1]);
  long growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return growth;
}

// Headers that claim far more than the file holds: a 50-byte file with a text
// chunk of 2 GiB, and an 8192 x 8192 image with no image data. Both are
// refused as broken images without the memory they claim being taken.
TEST_F(PngTest, HostileSizesAreRefusedWithinBoundedMemory) {
  const std::string huge_text = png_header(1, 1) + png_chunk("tEXt", std::string("c\0x", 3), 0x7fffffff);
  ASSERT_LE(huge_text.size(), 50u);
  write_bytes("text.png", huge_text);
  write_bytes("vast.png", png_header(8192, 8192) + png_chunk("IEND", "", 0));
  for (const char *name : {"@text.png", "@vast.png"}) {
    const long texture = peak_growth_kib(
        [](const char *n) {
          Image img;
          return image_read_png(n, &img, nullptr);
        },
        name);
    const long height = peak_growth_kib(
        [](const char *n) {
          Image16 h;
          return image_read_png16(n, &h);
        },
        name);
    EXPECT_GE(texture, 0) << name;
    EXPECT_LT(texture, 64 * 1024) << name;
    EXPECT_GE(height, 0) << name;
    EXPECT_LT(height, 64 * 1024) << name;
  }
}

TEST_F(PngTest, FailedWritesLeaveNoFiles) {
  const uint8_t px[12] = {};
  // The target name is taken by a directory: the rename fails and the
  // temporary file is removed again.
  std::filesystem::create_directories(path("busy.png/inside"));
  EXPECT_FALSE(image_write_png_rgb("@busy.png", px, 2, 2));
  EXPECT_FALSE(std::filesystem::exists(path("busy.png.tmp")));
  EXPECT_TRUE(std::filesystem::is_directory(path("busy.png")));

  // An existing file survives a refused write untouched.
  write_bytes("keep.png", "old");
  EXPECT_FALSE(image_write_png16("@keep.png", nullptr, 2, 2));
  EXPECT_FALSE(image_write_png("@keep.png", px, 0, 2, 3, nullptr));
  EXPECT_FALSE(image_write_png("@keep.png", px, 2, 2, 5, nullptr));
  EXPECT_EQ(read_bytes("keep.png"), "old");
}

} // namespace
