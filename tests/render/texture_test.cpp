// The texture manager on a real GL context (Mesa's llvmpipe under Xvfb in
// CI): uploads, the cache, level skip, generations, links, animated textures,
// compression and mask textures. Skipped without a display.
#include "render/texture.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/font_cut.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/platform.h"
#include "render/gl_caps.h"

// Declared weak so that another test file linked into the same binary can define the same
// LeakSanitizer suppression without a duplicate-symbol clash; the one rule hides libdbus buffers
// that SDL leaves behind.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

// Adapts SDL's GL proc lookup to the loader signature gl_probe expects.
void *sdl_loader(const char *name) {
  return SDL_GL_GetProcAddress(name);
}

// Each test gets a fresh temporary data directory, an emptied texture cache and reset counters,
// while the window and GL context live for the whole suite.
class TextureGl : public ::testing::Test {
protected:
  // Without DISPLAY no window is made, and SetUp then skips every test before touching GL.
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    WindowParams params;
    params.title = "Rutline texture test";
    params.width = 64;
    params.height = 64;
    params.flags = 24;
    window_ = window_create(&params);
    // Probes GL once per suite; the returned record is not kept here, and later checks such as
    // can_compress read it back through gl_caps().
    if (window_) gl_probe(sdl_loader);
  }
  // Textures are freed before the window goes, while their GL context still exists.
  static void TearDownTestSuite() {
    texture_free_all();
    window_destroy(window_);
    window_ = nullptr;
  }
  // The skip check must come first: with no display, window_ is null and the ASSERT would fail
  // instead of skipping.
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    ASSERT_NE(window_, nullptr) << last_error();
    char pattern[] = "/tmp/rl_texture_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The trailing slash lets write_file and j7 build paths by plain concatenation; this directory
    // is the only search directory, so "@name" files written by the code under test land here too.
    dir_ = std::string(pattern) + "/";
    const char *dirs[] = {dir_.c_str()};
    data_set_search_dirs(dirs, 1);
    // Runtime state, the cache, the name table and verbosity are reset each test, so ids, counts,
    // memory totals and the newest console line start from the same point every time.
    runtime_reset_for_tests();
    texture_free_all();
    texture_names_reset();
    texture_set_verbose(true);
  }
  // remove_all takes an error_code so that a missing or half-removed directory never throws during
  // teardown.
  void TearDown() override {
    texture_free_all();
    texture_names_reset();
    data_reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Writes raw bytes, so files can hold invalid images, LINK text or sequence headers as well as
  // real images.
  void write_file(const std::string &name, const std::string &bytes) {
    FILE *f = std::fopen((dir_ + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // A binary PPM of w x h filled with one colour.
  void write_ppm(const std::string &name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // Header then w*h RGB triples; for 8 x 8 that is 64 triples, 192 bytes after the header.
    std::string bytes = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; i++)
      bytes += {char(r), char(g), char(b)};
    write_file(name, bytes);
  }
  // An inline J7 image of w x h filled with (v, v, v, 255), as bytes.
  std::string j7(int w, int h, uint8_t v) {
    // Every byte starts as v, then each fourth byte (alpha) is set to 255.
    std::vector<uint8_t> px(size_t(w) * h * 4, v);
    for (size_t i = 3; i < px.size(); i += 4)
      px[i] = 255;
    // Writes through the "@" data path into dir_ and reads the file back, so the returned string
    // is the encoded image that can be pasted into a sequence file; a missing file yields an empty
    // string.
    EXPECT_TRUE(image_write_j("@tmp.j", px.data(), w, h, 4));
    std::string out;
    FILE *f = std::fopen((dir_ + "tmp.j").c_str(), "rb");
    for (int c; f && (c = std::fgetc(f)) != EOF;)
      out.push_back(char(c));
    if (f) std::fclose(f);
    return out;
  }
  // Binds the texture to the 2D target as a side effect, so read_level and later parameter queries
  // act on it.
  static GLint level_param(GLuint id, int level, GLenum what) {
    GLint v = -1;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
    return v;
  }
  // Reads any level as RGBA bytes, whatever format it was uploaded in, sized from that level's own
  // width and height.
  static std::vector<uint8_t> read_level(GLuint id, int level) {
    GLint w = level_param(id, level, GL_TEXTURE_WIDTH), h = level_param(id, level, GL_TEXTURE_HEIGHT);
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // Rows are packed without padding so the w*h*4 buffer matches what GL writes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  // Returns "" rather than null so EXPECT_STREQ always compares strings.
  static const char *newest() {
    const char *line = console_recent_line(0);
    return line ? line : "";
  }
  static GameWindow *window_;
  std::string dir_;
};

GameWindow *TextureGl::window_ = nullptr;

// Memory is counted per level in bytes: 8x8 RGB with mips is (64+16+4+1)*3 = 255.
TEST_F(TextureGl, LoadsOnceSharesByNameAndCountsEveryLevel) {
  write_ppm("dirt.ppm", 8, 8, 10, 20, 30);
  const uint32_t id = texture_load("@dirt.ppm");
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(glIsTexture(id));
  EXPECT_EQ(level_param(id, 0, GL_TEXTURE_WIDTH), 8);
  // Level 3 of an 8-wide chain is 8>>3 = 1 texel wide.
  EXPECT_EQ(level_param(id, 3, GL_TEXTURE_WIDTH), 1); // the full chain is there
  EXPECT_EQ(texture_memory(), uint64_t(8 * 8 + 4 * 4 + 2 * 2 + 1) * 3);
  EXPECT_STREQ(texture_name_of(id), "@dirt.ppm");
  EXPECT_EQ(texture_options_of(id), nullptr);
  std::vector<uint8_t> px = read_level(id, 2);
  EXPECT_EQ(px[0], 10);
  EXPECT_EQ(px[2], 30);

  // A name differing only in case still finds the cached texture, with a warning.
  EXPECT_EQ(texture_load("@Dirt.ppm"), id);
  EXPECT_STREQ(newest(), "Warning: case mismatch on '@Dirt.ppm'");
  EXPECT_EQ(texture_load("@dirt.ppm"), id);
  EXPECT_EQ(texture_count(), 1);
  // Repeated requests within one generation leave the total at 85*3 = 255.
  EXPECT_EQ(texture_memory(), uint64_t(85) * 3); // requests in the same generation add nothing

  // Both a missing file and unreadable bytes return 0 and add nothing to the count.
  EXPECT_EQ(texture_load("@none.png"), 0u);
  EXPECT_STREQ(newest(), "Can't open texture \"@none.png\"");
  write_file("junk.png", "not an image at all");
  EXPECT_EQ(texture_load("@junk.png"), 0u);
  EXPECT_EQ(texture_count(), 1);
}

// A level skip of 2 drops two mip levels: 1024 becomes 256, unless the name starts with "!", which
// keeps full size and is stripped from the stored name.
TEST_F(TextureGl, LevelSkipBangAndPowerOfTwoResampling) {
  write_ppm("big.ppm", 1024, 1024, 1, 2, 3);
  write_ppm("big2.ppm", 1024, 1024, 1, 2, 3);
  write_ppm("odd.ppm", 100, 60, 1, 2, 3);
  texture_set_level_skip(2);
  uint32_t full = texture_load("!@big.ppm");
  uint32_t reduced = texture_load("@big2.ppm");
  ASSERT_TRUE(full && reduced);
  EXPECT_EQ(level_param(full, 0, GL_TEXTURE_WIDTH), 1024);
  EXPECT_EQ(level_param(reduced, 0, GL_TEXTURE_WIDTH), 256);
  EXPECT_STREQ(texture_name_of(full), "@big.ppm");

  uint32_t odd = texture_load("@odd.ppm");
  ASSERT_NE(odd, 0u);
  // A non-power-of-two image is resampled up to the next powers of two, 100x60 to 128x64, and
  // warned about.
  EXPECT_EQ(level_param(odd, 0, GL_TEXTURE_WIDTH), 128);
  EXPECT_EQ(level_param(odd, 0, GL_TEXTURE_HEIGHT), 64);
  EXPECT_STREQ(newest(), "Warning: Non power of 2 texture '@odd.ppm'");
}

// Only the horizontal axis repeats for an "hrepeat" name; the border takes the RGB colour with
// alpha 0.
TEST_F(TextureGl, WrapFollowsTheNameAndRgbGetsItsBorderColour) {
  write_ppm("fence-hrepeat.ppm", 4, 4, 255, 0, 0);
  uint32_t id = texture_load("@fence-hrepeat.ppm");
  ASSERT_NE(id, 0u);
  GLint wrap_s = 0, wrap_t = 0;
  glBindTexture(GL_TEXTURE_2D, id);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
  EXPECT_EQ(wrap_s, GL_REPEAT);
  EXPECT_EQ(wrap_t, GL_CLAMP_TO_EDGE);
  GLfloat border[4] = {};
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  EXPECT_FLOAT_EQ(border[0], 1.0f);
  EXPECT_FLOAT_EQ(border[1], 0.0f);
  EXPECT_FLOAT_EQ(border[3], 0.0f);
}

TEST_F(TextureGl, StaleGenerationsAreDroppedAndRefreshedOnesRecounted) {
  write_ppm("menu.ppm", 4, 4, 1, 1, 1);
  write_ppm("a.ppm", 4, 4, 1, 1, 1);
  write_ppm("b.ppm", 8, 8, 1, 1, 1);
  // Textures loaded before the first generation begins are kept by every texture_drop_stale.
  uint32_t menu = texture_load("@menu.ppm"); // before any track: permanent
  texture_generation_begin();
  uint32_t a = texture_load("@a.ppm");
  uint32_t b = texture_load("@b.ppm");
  ASSERT_TRUE(menu && a && b);
  texture_drop_stale();
  EXPECT_EQ(texture_count(), 3);

  // A new generation zeroes the memory total; only textures requested again are recounted, here b
  // alone at 255 bytes.
  texture_generation_begin(); // the next track uses only b
  EXPECT_EQ(texture_memory(), 0u);
  EXPECT_EQ(texture_load("@b.ppm"), b);
  EXPECT_EQ(texture_memory(), uint64_t(8 * 8 + 16 + 4 + 1) * 3);
  // Drops a, which was not requested in this generation, and logs its id and name.
  texture_drop_stale();
  char expected[64];
  std::snprintf(expected, sizeof expected, "deleting tid %d (@a.ppm)", int(a));
  EXPECT_STREQ(newest(), expected);
  EXPECT_FALSE(glIsTexture(a));
  EXPECT_TRUE(glIsTexture(b));
  EXPECT_TRUE(glIsTexture(menu));
  EXPECT_EQ(texture_name_of(a), nullptr);
  EXPECT_EQ(texture_count(), 2);
  // Loading a dropped name again makes a new texture.
  EXPECT_NE(texture_load("@a.ppm"), 0u);
  EXPECT_EQ(texture_count(), 3);
}

// A LINK file resolves to its target's id with surrounding whitespace ignored; a link whose target
// is missing falls back to colors/white.png when that exists, else 0.
TEST_F(TextureGl, LinksAliasTheirTargetOrFallBackToWhite) {
  write_ppm("dirt.ppm", 4, 4, 1, 1, 1);
  write_file("good_link.png", "LINK\n  @dirt.ppm \n");
  write_file("bad_link.png", "LINK @missing.png\n");
  uint32_t dirt = texture_load("@dirt.ppm");
  EXPECT_EQ(texture_load("@good_link.png"), dirt);
  EXPECT_EQ(texture_load("@good_link.png"), dirt);

  EXPECT_EQ(texture_load("@bad_link.png"), 0u);
  std::filesystem::create_directories(dir_ + "colors");
  // Written as PPM bytes under a .png name: the reader is chosen by the file's first word, so this
  // still loads.
  write_ppm("colors/white.png", 2, 2, 255, 255, 255); // the first word picks the reader, not the name
  // The search directories are cleared and set again before the retry, with colors/white.png now
  // present.
  data_set_search_dirs(nullptr, 0);
  const char *dirs[] = {dir_.c_str()};
  data_set_search_dirs(dirs, 1);
  uint32_t white = texture_load("@bad_link.png");
  ASSERT_NE(white, 0u);
  EXPECT_STREQ(texture_name_of(white), "@colors/white.png");
  EXPECT_EQ(texture_load("@colors/white.png"), white);

  // A link to itself ends at the fallback instead of recursing.
  write_file("loop.png", "LINK @loop.png\n");
  EXPECT_EQ(texture_load("@loop.png"), white);
}

// Per the checks below, frame 1 shows from time 8, a non-looping sequence holds its last frame,
// stop freezes it, and restart counts time from the given start.
TEST_F(TextureGl, SequencesAnimateStopAndRestart) {
  write_file("flag.seq", "ANIM1 3 2 8 0\n0 1 1\n" + j7(4, 4, 10) + "\n" + j7(4, 4, 200));
  uint32_t id = texture_load("@flag.seq");
  ASSERT_NE(id, 0u) << newest();
  EXPECT_EQ(anim_shown_image(id), 0);
  EXPECT_EQ(read_level(id, 0)[0], 10);
  // Times are absolute: 7 is still frame 0 and 8 switches.
  anim_update(7);
  EXPECT_EQ(anim_shown_image(id), 0);
  anim_update(8);
  EXPECT_EQ(anim_shown_image(id), 1);
  EXPECT_EQ(read_level(id, 0)[0], 200);
  EXPECT_EQ(read_level(id, 2)[0], 200); // the 1 x 1 level follows too
  anim_update(1000);                    // a non-looping sequence stays on its last frame
  EXPECT_EQ(anim_shown_image(id), 1);

  anim_stop(id);
  anim_update(0);
  EXPECT_EQ(anim_shown_image(id), 1);
  // Restarted at 500, time 503 is only 3 past the start, so frame 0 is shown again and uploaded.
  anim_restart(id, 500);
  anim_update(503);
  EXPECT_EQ(anim_shown_image(id), 0);
  EXPECT_EQ(read_level(id, 0)[0], 10);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // A level skip shrinks every frame alike, so updates fit the texture.
  write_file("big.seq", "ANIM1 2 2 1 1\n0 1\n" + j7(512, 512, 5) + "\n" + j7(512, 512, 99));
  // With skip 1 the 512-pixel frames become 256, and each later frame upload is shrunk the same
  // way so it fits.
  texture_set_level_skip(1);
  uint32_t big = texture_load("@big.seq");
  ASSERT_NE(big, 0u);
  EXPECT_EQ(level_param(big, 0, GL_TEXTURE_WIDTH), 256);
  anim_restart(big, 0);
  anim_update(1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(read_level(big, 0)[0], 99);

  // Only one image follows, so reading the second frame fails and the whole load returns 0.
  write_file("bad.seq", "ANIM1 2 1 8 0\n0 3\n" + j7(4, 4, 1));
  EXPECT_EQ(texture_load("@bad.seq"), 0u);
  EXPECT_STREQ(newest(), "Error reading .seq frame 1");

  // Both sequences were loaded in generation 0; from a track generation they
  // are dropped together with their animation records.
  texture_free_all();
  // Loaded inside a track generation, the sequence is stale at the next one; dropping it also
  // deletes its animation record, after which anim_shown_image reports -1.
  texture_generation_begin();
  uint32_t again = texture_load("@flag.seq");
  ASSERT_NE(again, 0u);
  texture_generation_begin();
  texture_drop_stale();
  char expected[64];
  std::snprintf(expected, sizeof expected, "deleting anim 0 for tid %d", int(again));
  EXPECT_STREQ(newest(), expected);
  EXPECT_EQ(anim_shown_image(again), -1);
}

// Marked images compress only in marked mode and only if the driver can; unmarked ones and the
// never mode always stay uncompressed.
TEST_F(TextureGl, CompressionOnlyForMarkedImagesInModeOne) {
  std::vector<uint8_t> rgb(64 * 64 * 3);
  for (size_t i = 0; i < rgb.size(); i++)
    rgb[i] = uint8_t(i * 7);
  // The "[compress]" option string is stored with the image and returned by texture_options_of.
  ASSERT_TRUE(image_write_png("@marked.png", rgb.data(), 64, 64, 3, "[compress]"));
  ASSERT_TRUE(image_write_png("@plain.png", rgb.data(), 64, 64, 3, nullptr));
  texture_set_compress_mode(kTextureCompressMarked);
  uint32_t marked = texture_load("@marked.png");
  uint32_t plain = texture_load("@plain.png");
  ASSERT_TRUE(marked && plain);
  EXPECT_STREQ(texture_options_of(marked), "[compress]");
  EXPECT_EQ(level_param(plain, 0, GL_TEXTURE_COMPRESSED_ARB), GL_FALSE);
  // llvmpipe offers a compressed RGB format; older GL versions never compress.
  EXPECT_EQ(level_param(marked, 0, GL_TEXTURE_COMPRESSED_ARB) == GL_TRUE, gl_caps()->can_compress);

  texture_set_compress_mode(kTextureCompressNever);
  ASSERT_TRUE(image_write_png("@marked2.png", rgb.data(), 64, 64, 3, "[compress]"));
  EXPECT_EQ(level_param(texture_load("@marked2.png"), 0, GL_TEXTURE_COMPRESSED_ARB), GL_FALSE);
}

TEST_F(TextureGl, MaskTexturesCarryThePlateColoursAndAClearRim) {
  // A digit font of ten 4 x 6 cells, ink filling each cell inside its markers.
  Image image;
  // 41 columns: ten 4-wide cells plus a final marker column at x = 40; markers sit on row 0 where
  // x is a multiple of 4.
  const int w = 41, h = 6;
  ASSERT_TRUE(image_alloc_chain(&image, w, h, 4));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *p = &image.pixels[(size_t(y) * w + x) * 4];
      bool marker = y == 0 && x % 4 == 0;
      bool ink = y > 0 && x % 4 != 0 && x < 40;
      const uint8_t m[4] = {255, 0, 255, 255}, k[4] = {0, 0, 0, 255}, c[4] = {255, 255, 255, 0};
      std::memcpy(p, marker ? m : ink ? k : c, 4);
    }
  mip_build(image.pixels.data(), w, h, 4, 0);
  ASSERT_TRUE(font_cut(&fonts().digits, std::move(image), kFontDigitLayout, "digits"));

  const uint8_t background[3] = {0, 128, 0};
  const uint8_t foreground[3] = {255, 255, 0};
  // Renders the digit "5" into a 32x32 texture: ink in the foreground colour at alpha 255, the
  // plate in the background colour at alpha 0, and a transparent white rim.
  uint32_t id = texture_from_mask("5", 32, 32, background, foreground);
  ASSERT_NE(id, 0u);
  std::vector<uint8_t> px = read_level(id, 0);
  auto at = [&](int x, int y) { return &px[(size_t(y) * 32 + x) * 4]; };
  const uint8_t rim[4] = {255, 255, 255, 0}, ink[4] = {255, 255, 0, 255}, paper[4] = {0, 128, 0, 0};
  EXPECT_EQ(std::memcmp(at(0, 0), rim, 4), 0);
  EXPECT_EQ(std::memcmp(at(31, 17), rim, 4), 0);
  EXPECT_EQ(std::memcmp(at(16, 16), ink, 4), 0); // "5" spans (14..17, 13..18), ink from (15, 14)
  EXPECT_EQ(std::memcmp(at(5, 5), paper, 4), 0);
  EXPECT_EQ(texture_name_of(id), nullptr); // not cached: the bike frees it
  texture_delete(id);
  EXPECT_FALSE(glIsTexture(id));
  font_clear(&fonts().digits);
}

} // namespace
