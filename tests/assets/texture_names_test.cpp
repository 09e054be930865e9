// Texture name rules, link aliases, image preparation, ".seq" files and the
// software image cache. No GL.
#include "assets/texture_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/runtime.h"

namespace {

// A fresh temporary home/data directory, console ring and texture settings.
class TextureNamesTest : public ::testing::Test {
protected:
  // dir_ keeps its trailing slash so write_file and read_file can append a bare file name, and it
  // is the only data search directory, so "@name" requests in the tests find the files written
  // here.
  void SetUp() override {
    char pattern[] = "/tmp/rl_texnames_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    const char *dirs[] = {dir_.c_str()};
    data_set_search_dirs(dirs, 1);
    runtime_reset_for_tests();
    texture_names_reset();
  }
  void TearDown() override {
    texture_names_reset();
    data_reset();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write_file(const std::string &name, const std::string &bytes) {
    FILE *f = std::fopen((dir_ + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string read_file(const std::string &name) {
    std::string out;
    FILE *f = std::fopen((dir_ + name).c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF)
      out.push_back(char(c));
    std::fclose(f);
    return out;
  }
  // Reads a sequence file written with write_file.
  bool read_seq(const std::string &name, SeqAnimation *out) {
    // The "@" prefix sends the lookup through the search directory set in SetUp.
    DataFile *f = data_open(("@" + name).c_str(), "rb");
    if (!f) return false;
    char magic[16];
    // The magic word is read first, and seq_read then continues from the stream position just
    // after it.
    EXPECT_TRUE(image_read_magic(f, magic));
    EXPECT_STREQ(magic, "ANIM1");
    bool ok = seq_read(f, name.c_str(), out);
    data_close(f);
    return ok;
  }
  // The bytes of a w x h RGBA J7 image whose every pixel is (v, v, v, 255).
  std::string j7_bytes(int w, int h, uint8_t v) {
    std::vector<uint8_t> px(size_t(w) * h * 4, v);
    for (size_t i = 3; i < px.size(); i += 4)
      px[i] = 255;
    // The image is encoded through the data files into tmp.j and its raw bytes are returned, ready
    // to be pasted inline into a .seq body.
    EXPECT_TRUE(image_write_j("@tmp.j", px.data(), w, h, 4));
    return read_file("tmp.j");
  }
  std::string dir_;
};

const char *newest_message() {
  const char *line = console_recent_line(0);
  // An empty string instead of null keeps the EXPECT_STREQ checks well defined when the console
  // holds no line.
  return line ? line : "";
}

// A w x h image of the given channels with a full chain, level 0 filled by
// fill(x, y, channel).
template <class F> Image make_image(int w, int h, int channels, F fill) {
  Image image;
  EXPECT_TRUE(image_alloc_chain(&image, w, h, channels));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < channels; c++)
        image.pixels[(size_t(y) * w + x) * channels + c] = fill(x, y, c);
  // Builds the smaller levels from level 0, so tests that skip levels or check chain sizes see a
  // complete chain.
  mip_build(image.pixels.data(), w, h, channels, 0);
  return image;
}

TEST(TextureNameRules, BangRepeatAndCompressDecisions) {
  TextureRequest plain = texture_request_parse("@dirt.png");
  EXPECT_STREQ(plain.name, "@dirt.png");
  EXPECT_FALSE(plain.ignore_skip);
  // A leading '!' is stripped from the name and sets ignore_skip; a null request yields an empty
  // name.
  TextureRequest bang = texture_request_parse("!@tach.png");
  EXPECT_STREQ(bang.name, "@tach.png");
  EXPECT_TRUE(bang.ignore_skip);
  EXPECT_STREQ(texture_request_parse(nullptr).name, "");

  struct Case {
    const char *name;
    unsigned flags;
  };
  // The suffix before the extension decides: -hrepeat and -vrepeat set one flag each, -repeat sets
  // both even with a trailing .info, while a bare "repeat" or "-repeatx" sets none.
  for (const Case &c :
       {Case{"@fence-hrepeat.png", kTextureRepeatH}, Case{"@fence-vrepeat.png", kTextureRepeatV},
        Case{"@road-repeat.png", kTextureRepeatH | kTextureRepeatV},
        Case{"@road-repeat.png.info", kTextureRepeatH | kTextureRepeatV}, Case{"@repeat.png", 0u},
        Case{"@road-repeatx.png", 0u}})
    EXPECT_EQ(texture_repeat_flags(c.name), c.flags) << c.name;

  // Never refuses even a marked name; Marked needs "[compress]" somewhere in the text, and another
  // bracket tag does not count; Always accepts even a null text.
  EXPECT_FALSE(texture_wants_compress("[compress]", kTextureCompressNever));
  EXPECT_TRUE(texture_wants_compress("x [compress] y", kTextureCompressMarked));
  EXPECT_FALSE(texture_wants_compress("[mip_max_alpha]", kTextureCompressMarked));
  EXPECT_FALSE(texture_wants_compress(nullptr, kTextureCompressMarked));
  EXPECT_TRUE(texture_wants_compress(nullptr, kTextureCompressAlways));
}

TEST(TextureNameRules, ExactMatchWinsOverALaterCaseMatch) {
  struct Rec {
    std::string name;
  };
  std::vector<Rec> table{{"@Dirt.png"}, {"@dirt.png"}, {"@grass.png"}};
  bool mismatch = true;
  // The exact "@dirt.png" at index 1 wins over the case variant at index 0 and clears mismatch;
  // "@GRASS.PNG" matches only when case is ignored, giving 2 with mismatch set; an absent name
  // gives -1 and resets mismatch to false.
  EXPECT_EQ(texture_table_find(table, "@dirt.png", &mismatch), 1);
  EXPECT_FALSE(mismatch);
  EXPECT_EQ(texture_table_find(table, "@GRASS.PNG", &mismatch), 2);
  EXPECT_TRUE(mismatch);
  EXPECT_EQ(texture_table_find(table, "@sand.png", &mismatch), -1);
  EXPECT_FALSE(mismatch);
}

TEST_F(TextureNamesTest, LinkAliasFallsBackToWhiteAndFollowsASuccessfulTarget) {
  // A loader standing in for the GL cache: "@good.png" loads as id 7 under
  // the record name "@Good.png"; anything else fails.
  auto load = [](void *calls, const char *name, std::string *loaded) -> uint32_t {
    static_cast<std::vector<std::string> *>(calls)->push_back(name);
    if (std::string(name) != "@good.png") return 0;
    *loaded = "@Good.png";
    return 7;
  };
  std::vector<std::string> calls;
  // A target that fails to load returns id 0 and leaves the link name aliased to the white
  // fallback.
  EXPECT_EQ(texture_link_resolve("@broken.png", "@missing.png", load, &calls), 0u);
  EXPECT_STREQ(texture_alias_lookup("@broken.png"), kTextureLinkFallback);
  EXPECT_STREQ(kTextureLinkFallback, "@colors/white.png");

  EXPECT_EQ(texture_link_resolve("@link.png", "@good.png", load, &calls), 7u);
  EXPECT_STREQ(texture_alias_lookup("@link.png"), "@Good.png");
  // The loader was asked for the target names only, once per resolve.
  EXPECT_EQ(calls, (std::vector<std::string>{"@missing.png", "@good.png"}));

  const char *plain = "@other.png";
  // A name with no alias comes back as the very same pointer.
  EXPECT_EQ(texture_alias_lookup(plain), plain);

  // A link that leads back to itself sees the fallback alias already in place.
  auto self = [](void *, const char *name, std::string *loaded) -> uint32_t {
    const char *resolved = texture_alias_lookup(name);
    if (std::string(resolved) != kTextureLinkFallback) return 0;
    *loaded = resolved;
    return 3;
  };
  // The self loader succeeds only if the alias is already the fallback when it runs, so the id 3
  // shows that the fallback is recorded before the loader is called.
  EXPECT_EQ(texture_link_resolve("@loop.png", "@loop.png", self, nullptr), 3u);
  EXPECT_STREQ(texture_alias_lookup("@loop.png"), kTextureLinkFallback);
}

TEST_F(TextureNamesTest, LinkTargetIsTrimmedAndCapped) {
  // Spaces, tabs, the CR and the trailing blank line around the target are trimmed away.
  write_file("l1", "LINK   \t @colors/red.png \r\n\n");
  // A 2000-character target still reads successfully but is cut to at most kTextureLinkMax.
  write_file("l2", "LINK " + std::string(2000, 'x'));
  // A LINK followed only by whitespace has no target and fails.
  write_file("l3", "LINK   \n");
  std::string target;
  for (const char *name : {"@l1", "@l2", "@l3"}) {
    DataFile *f = data_open(name, "rb");
    ASSERT_NE(f, nullptr);
    char magic[16];
    ASSERT_TRUE(image_read_magic(f, magic));
    EXPECT_STREQ(magic, "LINK");
    bool ok = texture_link_read(f, &target);
    data_close(f);
    if (std::string(name) == "@l1") {
      EXPECT_TRUE(ok);
      EXPECT_EQ(target, "@colors/red.png");
    } else if (std::string(name) == "@l2") {
      EXPECT_TRUE(ok);
      EXPECT_LE(target.size(), kTextureLinkMax);
    } else {
      EXPECT_FALSE(ok);
    }
  }
}

TEST(AnimFrames, NonLoopingHoldsTheLastFrameLoopingWraps) {
  // 3 frames of 8 ticks: frame 2 from time 16 on, for good.
  struct Case {
    int64_t time;
    int held, looped;
  };
  // Arguments are time, start, ticks per frame, looping and frame count. At time 24 a held
  // animation stays on frame 2 while a looping one wraps to 0; at 1000 there are 1000 / 8 = 125
  // frame steps, so looping shows 125 % 3 = 2.
  for (const Case &c : {Case{0, 0, 0}, Case{7, 0, 0}, Case{8, 1, 1}, Case{15, 1, 1}, Case{16, 2, 2},
                        Case{23, 2, 2}, Case{24, 2, 0}, Case{1000, 2, 125 % 3}}) {
    EXPECT_EQ(anim_frame_at(c.time, 0, 8, false, 3), c.held) << c.time;
    EXPECT_EQ(anim_frame_at(c.time, 0, 8, true, 3), c.looped) << c.time;
  }
  // Before the start time the first frame shows; the start shifts everything.
  EXPECT_EQ(anim_frame_at(5, 100, 8, true, 3), 0);
  EXPECT_EQ(anim_frame_at(108, 100, 8, false, 3), 1);
}

TEST_F(TextureNamesTest, SeqReadsInlineAndPngImages) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 200);
  ASSERT_TRUE(image_write_png("@frame.png", rgba.data(), 4, 4, 4, nullptr));
  // Header: 4 frames, 2 images, 8 ticks per frame, looping 1; then the four frame indices, then
  // each image either inline as J7 bytes or as a PNG line whose padded name is trimmed.
  write_file("anim.seq", "ANIM1 4 2 8 1\n1 0 1 1\n" + j7_bytes(4, 4, 10) + "\nPNG   @frame.png  \n");
  SeqAnimation seq;
  ASSERT_TRUE(read_seq("anim.seq", &seq)) << newest_message();
  EXPECT_EQ(seq.frames, (std::vector<int>{1, 0, 1, 1}));
  EXPECT_EQ(seq.ticks_per_frame, 8);
  EXPECT_TRUE(seq.looping);
  ASSERT_EQ(seq.images.size(), 2u);
  EXPECT_EQ(seq.images[0].pixels[0], 10);
  EXPECT_EQ(seq.images[1].pixels[0], 200);
  EXPECT_EQ(seq.images[1].channels, 4);
  // Each image holds at least a full mip chain of four-byte pixels.
  EXPECT_GE(seq.images[0].pixels.size(), mip_chain_pixels(4, 4) * 4);
}

TEST_F(TextureNamesTest, SeqErrorsAreReportedAndNothingIsKept) {
  std::vector<uint8_t> rgb(4 * 4 * 3, 50);
  ASSERT_TRUE(image_write_png("@rgb.png", rgb.data(), 4, 4, 3, nullptr));
  const std::string j44 = j7_bytes(4, 4, 1);
  const std::string j24 = j7_bytes(2, 4, 1);
  struct Case {
    const char *label;
    std::string body;
    const char *message;
  };
  // Each body must fail, leave the given message as the newest console line and keep no frames or
  // images; bad header values such as zero ticks or no frames are reported against frame 0, and a
  // missing index against its own position.
  const std::vector<Case> cases = {
      {"short header", "ANIM1 2 1\n", "EOF while reading .seq"},
      {"index past the images", "ANIM1 2 1 8 0\n0 1\n" + j44, "Error reading .seq frame 1"},
      {"negative index", "ANIM1 2 1 8 0\n-1 0\n" + j44, "Error reading .seq frame 0"},
      {"zero ticks", "ANIM1 1 1 0 0\n0\n" + j44, "Error reading .seq frame 0"},
      {"negative ticks", "ANIM1 1 1 -4 0\n0\n" + j44, "Error reading .seq frame 0"},
      {"no frames", "ANIM1 0 1 8 0\n" + j44, "Error reading .seq frame 0"},
      {"huge frame count", "ANIM1 2000000000 1 8 0\n0\n", "Error reading .seq frame 0"},
      {"missing index", "ANIM1 3 1 8 0\n0 0", "Error reading .seq frame 2"},
      {"missing image", "ANIM1 2 2 8 0\n0 1\n" + j44, "EOF while reading .seq"},
      {"size mismatch", "ANIM1 2 2 8 0\n0 1\n" + j44 + "\n" + j24, "Width/height mismatch reading .seq"},
      {"depth mismatch", "ANIM1 2 2 8 0\n0 1\n" + j44 + "\nPNG @rgb.png\n", "Depth mismatch reading .seq"},
      {"missing png", "ANIM1 1 1 8 0\n0\nPNG @nothing.png\n", "Can't read @nothing.png"},
      {"unknown image word", "ANIM1 1 1 8 0\n0\nGIF x\n", "Can't read bad.seq"},
  };
  // The same bad.seq is rewritten for each case, so the unknown image word is reported against
  // that file name.
  for (const Case &c : cases) {
    write_file("bad.seq", c.body);
    SeqAnimation seq;
    EXPECT_FALSE(read_seq("bad.seq", &seq)) << c.label;
    EXPECT_STREQ(newest_message(), c.message) << c.label;
    EXPECT_TRUE(seq.frames.empty() && seq.images.empty()) << c.label;
  }
}

TEST(TexturePrepare, LevelSkipStopsAt128AndResamplesToPowersOfTwo) {
  // 1024 x 1024 with a skip of 2 becomes 256 x 256, its level 0 being the old
  // level 2.
  Image big =
      make_image(1024, 1024, 3, [](int x, int y, int c) { return uint8_t((x / 4 + y / 4 + c) & 255); });
  Image expected_level2;
  {
    // Level 2 starts after the level 0 (1024 x 1024) and level 1 (512 x 512) pixels, three bytes
    // each, and spans 256 x 256 pixels.
    size_t off = (size_t(1024) * 1024 + size_t(512) * 512) * 3;
    expected_level2.pixels.assign(big.pixels.begin() + ptrdiff_t(off),
                                  big.pixels.begin() + ptrdiff_t(off + size_t(256) * 256 * 3));
  }
  bool npot = true;
  texture_prepare(&big, 2, 0, &npot);
  // 1024 halves to 512 and then to 256, already a power of two, so npot is cleared.
  EXPECT_FALSE(npot);
  EXPECT_EQ(big.width, 256);
  EXPECT_EQ(big.height, 256);
  EXPECT_TRUE(std::equal(expected_level2.pixels.begin(), expected_level2.pixels.end(), big.pixels.begin()));
  EXPECT_EQ(big.pixels.size(), (mip_chain_pixels(256, 256) + 1) * 3);

  // Only while both sides exceed 128.
  Image wide = make_image(512, 128, 4, [](int, int, int) { return uint8_t(9); });
  // Height 128 does not exceed 128, so no level is dropped and the width stays 512, while the call
  // returns the 3 it was given.
  EXPECT_EQ(texture_skip_levels(&wide, 3), 3);
  EXPECT_EQ(wide.width, 512);

  // 100 x 60 -> 128 x 64 by nearest neighbour: column x comes from x*100/128.
  Image odd = make_image(100, 60, 3, [](int x, int y, int c) {
    return uint8_t(c == 0 ? x : c == 1 ? y : 7);
  });
  texture_prepare(&odd, 0, 0, &npot);
  // The source sides were not powers of two, so npot is set.
  EXPECT_TRUE(npot);
  ASSERT_EQ(odd.width, 128);
  ASSERT_EQ(odd.height, 64);
  for (int x : {0, 1, 63, 127})
    EXPECT_EQ(odd.pixels[size_t(x) * 3], uint8_t(x * 100 / 128)) << x;
  for (int y : {0, 31, 63})
    EXPECT_EQ(odd.pixels[size_t(y) * 128 * 3 + 1], uint8_t(y * 60 / 64)) << y;
  EXPECT_EQ(odd.pixels.size(), (mip_chain_pixels(128, 64) + 1) * 3);

  // Skipping comes first: 300 x 300 with skip 2 drops to 75 x 75, which is
  // then resampled up to 128 x 128.
  Image mid = make_image(300, 300, 3, [](int, int, int) { return uint8_t(1); });
  // 300 exceeds 128 and halves to 150, which still exceeds 128 and halves to 75; 75 is not a power
  // of two and is resampled to 128.
  texture_prepare(&mid, 2, 0, &npot);
  EXPECT_TRUE(npot);
  EXPECT_EQ(mid.width, 128);
  EXPECT_EQ(mid.height, 128);
}

TEST(TexturePrepare, BorderColourTakesTheFullestEdgeCellWithTies) {
  // Edges mostly red (255, 0, 0) with a few green pixels.
  Image red = make_image(8, 8, 3, [](int x, int y, int c) {
    bool green = y == 0 && x < 3;
    return uint8_t(green ? (c == 1 ? 255 : 0) : (c == 0 ? 255 : 0));
  });
  float border[4];
  // Only three top edge pixels are green, so the red cell holds the most edge pixels, and alpha
  // comes back 0.
  texture_border_colour(red, border);
  EXPECT_FLOAT_EQ(border[0], 1.0f);
  EXPECT_FLOAT_EQ(border[1], 0.0f);
  EXPECT_FLOAT_EQ(border[2], 0.0f);
  EXPECT_FLOAT_EQ(border[3], 0.0f);

  // A 2 x 1 image: both pixels lie on every edge the same number of times,
  // so their cells tie; the lower blue index wins even though its red index
  // is the higher one.
  Image tie = make_image(2, 1, 3, [](int x, int, int c) {
    const uint8_t px[2][3] = {{0, 0, 128}, {255, 0, 0}};
    return px[x][c];
  });
  texture_border_colour(tie, border);
  EXPECT_FLOAT_EQ(border[0], 1.0f);
  EXPECT_FLOAT_EQ(border[2], 0.0f);

  Image rgba = make_image(4, 4, 4, [](int, int, int) { return uint8_t(200); });
  texture_border_colour(rgba, border);
  // A four-channel image gets an all-zero border.
  EXPECT_EQ(border[0] + border[1] + border[2] + border[3], 0.0f);
}

TEST_F(TextureNamesTest, SoftwareImagesAreCachedWidenedAndDroppedByGeneration) {
  std::vector<uint8_t> rgb(8 * 8 * 3, 90);
  ASSERT_TRUE(image_write_png("@dirt.png", rgb.data(), 8, 8, 3, nullptr));
  ASSERT_TRUE(image_write_png("@grass.png", rgb.data(), 8, 8, 3, nullptr));
  ASSERT_TRUE(image_write_png("@rock.png", rgb.data(), 8, 8, 3, nullptr));

  const Image *dirt = image_load("@dirt.png"); // generation 0: permanent
  ASSERT_NE(dirt, nullptr);
  // The three-channel PNG is widened to four channels with alpha 255, and its buffer holds the
  // whole mip chain.
  EXPECT_EQ(dirt->channels, 4);
  EXPECT_EQ(dirt->pixels[0], 90);
  EXPECT_EQ(dirt->pixels[3], 255);
  EXPECT_GE(dirt->pixels.size(), mip_chain_pixels(8, 8) * 4);
  // The pixel pointer maps back to the cached image's name.
  EXPECT_STREQ(image_name_of(dirt->pixels.data()), "@dirt.png");

  // A '!' and a case difference still find the same cached image, with a case warning logged.
  EXPECT_EQ(image_load("!@Dirt.png"), dirt);
  EXPECT_STREQ(newest_message(), "Warning: case mismatch on '@Dirt.png'");
  EXPECT_EQ(image_load("@missing.png"), nullptr);

  texture_generation_begin(); // track 1
  const Image *grass = image_load("@grass.png");
  const Image *rock = image_load("@rock.png");
  ASSERT_NE(grass, nullptr);
  ASSERT_NE(rock, nullptr);
  texture_generation_begin(); // track 2 asks only for the rock again
  EXPECT_EQ(image_load("@rock.png"), rock);
  texture_set_verbose(true);
  // Grass was loaded in generation 1 and not asked for since, while rock was asked for again and
  // dirt belongs to generation 0, so one image goes and two remain.
  EXPECT_EQ(image_drop_stale(), 1);
  EXPECT_STREQ(newest_message(), "deleting image @grass.png");
  EXPECT_EQ(image_cache_count(), 2);
  EXPECT_EQ(image_load("@dirt.png"), dirt);
  // A pointer that is not a cached image's pixels gives null.
  EXPECT_EQ(image_name_of(reinterpret_cast<const uint8_t *>(&rgb)), nullptr);
}

TEST_F(TextureNamesTest, SoftwareImagesHonourLevelSkipUnlessBanged) {
  std::vector<uint8_t> rgb(size_t(512) * 512 * 3, 30);
  ASSERT_TRUE(image_write_png("@big.png", rgb.data(), 512, 512, 3, nullptr));
  ASSERT_TRUE(image_write_png("@big2.png", rgb.data(), 512, 512, 3, nullptr));
  std::vector<uint8_t> odd(size_t(100) * 60 * 3, 30);
  ASSERT_TRUE(image_write_png("@odd.png", odd.data(), 100, 60, 3, nullptr));
  // With skip 2, 512 halves twice to 128; the banged name keeps its width of 512; the 100 x 60
  // image is still resampled to 128 x 64 and warned about.
  texture_set_level_skip(2);
  const Image *skipped = image_load("@big.png");
  const Image *kept = image_load("!@big2.png");
  ASSERT_TRUE(skipped && kept);
  EXPECT_EQ(skipped->width, 128);
  EXPECT_EQ(kept->width, 512);
  const Image *resampled = image_load("@odd.png");
  ASSERT_NE(resampled, nullptr);
  EXPECT_EQ(resampled->width, 128);
  EXPECT_EQ(resampled->height, 64);
  EXPECT_STREQ(newest_message(), "Warning: Non power of 2 texture '@odd.png'");
}

TEST_F(TextureNamesTest, GenerationStartClearsTheMemoryCount) {
  texture_memory_add(1000);
  EXPECT_EQ(texture_memory(), 1000u);
  // Starting a generation returns its new number and clears the memory count.
  EXPECT_EQ(texture_generation_begin(), 1);
  EXPECT_EQ(texture_memory(), 0u);
  EXPECT_EQ(texture_generation(), 1);
  // Level skip is clamped to 10, and a negative compress mode becomes Never.
  texture_set_level_skip(99);
  EXPECT_EQ(texture_level_skip(), 10);
  texture_set_compress_mode(-3);
  EXPECT_EQ(texture_compress_mode(), kTextureCompressNever);
}

} // namespace
