// Loading a track's ground: where the heights come from, the lighting maps,
// the tile map, and every refusal of a broken file.
#include <cmath>
#include <cstring>

#include "assets/image.h"
#include "core/digest.h"
#include "terrain_fixture.h"
#include "track/terrain_internal.h"

using terrain_fixture::inline_hf;
using terrain_fixture::pgm;
using terrain_fixture::ppm;

namespace {

// Each test writes its track under tracks/t in the fixture's temporary data directory and loads it
// into the fixture's terrain, which TearDown frees.
class TerrainLoadTest : public terrain_fixture::TerrainFixture {};

// Every sample gets a different value: each step in i adds 300 and each step in j adds 7, so the
// far corner (128, 128) is 128 * 307 = 39296, still inside 16 bits.
uint16_t ramp(int i, int j) {
  return uint16_t(i * 300 + j * 7);
}

TEST_F(TerrainLoadTest, InlineHeightsFillTheGeometry) {
  write_track(ramp, 2.0f, -10.0f, 100.0f);
  ASSERT_TRUE(load());
  const Terrain &t = *terrain;
  // n = 6 gives R = 2^6 = 64 tiles a side and S = 2 * 64 + 1 = 129 samples; with spacing 2 the
  // extent is 128 * 2 = 256 ft and each tile cell is 256 / 64 = 4 ft.
  EXPECT_EQ(t.n, 6);
  EXPECT_EQ(t.R, 64);
  EXPECT_EQ(t.S, 129);
  EXPECT_FLOAT_EQ(t.extent, 256.0f);
  EXPECT_FLOAT_EQ(t.tile_cell, 4.0f);
  // The extremes are the header's, not the samples'.
  EXPECT_FLOAT_EQ(t.min_height, -10.0f);
  EXPECT_FLOAT_EQ(t.max_height, 100.0f);
  EXPECT_EQ(t.change_count, 1);
  for (auto [i, j] : {std::pair{0, 0}, {128, 0}, {5, 77}, {128, 128}}) {
    // Heights map U linearly from 0..65535 onto base..top: at (128, 0) U = 38400, so -10 + 38400 *
    // 110 / 65535 gives about 54.45.
    float expect = float(-10.0 + ramp(i, j) * 110.0 / 65535.0);
    EXPECT_FLOAT_EQ(t.heights[j * 129 + i], expect) << i << "," << j;
  }
}

TEST_F(TerrainLoadTest, WhiteSpaceBeforeTheColonStillMeansInlineHeights) {
  write_track();
  // Spaces, tabs and CR LF between the fourth number and the colon are skipped, and the samples
  // still follow the colon inline.
  put("terrain.hf", inline_hf(6, 1, 0, 65535, ramp, "\n \r\n\t:"));
  ASSERT_TRUE(load());
  // With base 0 and top 65535 a height equals its sample, so (2, 3) reads ramp(2, 3) = 621.
  EXPECT_FLOAT_EQ(terrain->heights[3 * 129 + 2], float(ramp(2, 3)));
}

TEST_F(TerrainLoadTest, PngHeightsWidenEightBitValuesAndClampToTheImageEdge) {
  write_track();
  // A header with no colon sends the loader to terrain.png for the samples.
  put("terrain.hf", "6 1 0 65535\n");
  // A 100 x 50 8-bit grey image: samples past it take the edge pixels.
  std::vector<uint8_t> grey(100 * 50);
  for (int j = 0; j < 50; j++)
    for (int i = 0; i < 100; i++)
      grey[j * 100 + i] = uint8_t((i + 2 * j) & 255);
  ASSERT_TRUE(image_write_png(track_path("terrain.png").c_str(), grey.data(), 100, 50, 1, nullptr));
  ASSERT_TRUE(load());
  auto pixel = [&](int i, int j) { return grey[std::min(j, 49) * 100 + std::min(i, 99)]; };
  for (auto [i, j] : {std::pair{0, 0}, {1, 0}, {10, 20}, {128, 3}, {4, 128}, {128, 128}}) {
    // Each 8-bit pixel is scaled by 257 so 255 becomes 65535, the top; sample (128, 3) lies past
    // the 100-pixel width and reads pixel (99, 3).
    EXPECT_FLOAT_EQ(terrain->heights[j * 129 + i], float(pixel(i, j) * 257)) << i << "," << j;
  }
}

TEST_F(TerrainLoadTest, UnreadablePngGivesFlatGroundAtTheBaseHeight) {
  write_track();
  put("terrain.hf", "6 1 12.5 40\n");
  // No terrain.png was written, yet the load still succeeds; only a console line naming the file
  // reports it.
  ASSERT_TRUE(load());
  EXPECT_FLOAT_EQ(terrain->heights[0], 12.5f);
  EXPECT_FLOAT_EQ(terrain->heights[129 * 129 - 1], 12.5f);
  EXPECT_TRUE(console_has("terrain.png"));
}

TEST_F(TerrainLoadTest, HeightDigestCoversTheSamplesLowByteFirst) {
  write_track(ramp);
  ASSERT_TRUE(load());
  DigestState d;
  // The expected digest is built over the 16-bit samples in row order, j outer and i inner, two
  // bytes each with the low byte first, and the 20 result bytes are compared.
  digest_init(&d);
  for (int j = 0; j < 129; j++)
    for (int i = 0; i < 129; i++) {
      uint8_t b[2] = {uint8_t(ramp(i, j) & 255), uint8_t(ramp(i, j) >> 8)};
      digest_update(&d, b, 2);
    }
  digest_final(&d);
  EXPECT_EQ(0, memcmp(d.result, terrain->height_digest, 20));
}

TEST_F(TerrainLoadTest, BrokenHeightFieldsAreRefused) {
  auto flat = [](int, int) { return uint16_t(0); };
  // Top 1 keeps this header valid; the short and extra cases below cut or extend this otherwise
  // good file.
  std::string good = inline_hf(6, 1, 0, 1, flat);
  struct Case {
    const char *name;
    std::string hf;
    const char *message;
  };
  // Each case pairs a height file with the console text its refusal must print; n = 12 claims 8193
  // x 8193 two-byte samples, over 134 million bytes, against the four the file holds.
  const Case cases[] = {
      {"three numbers", "6 1 0 :", "Bad height field parameters"},
      {"n too small", inline_hf(5, 1, 0, 1, flat), "at least 6"},
      {"n too large", "13 1 0 1 :", "must be 6 to 12"},
      {"zero spacing", "6 0 0 1 :", "spacing must be above 0"},
      {"negative spacing", "6 -2 0 1 :", "spacing must be above 0"},
      {"NaN spacing", "6 nan 0 1 :", "Bad height field parameters"},
      {"infinite top", "6 1 0 inf :", "Bad height field parameters"},
      {"short samples", good.substr(0, good.size() - 3), "ends after"},
      // The largest field claimed by a file of a few bytes is refused before
      // its 256 MiB are allocated.
      {"largest field, two samples", "12 1 0 1 :\x01\x02\x03\x04", "ends after 5 of 134250499 bytes"},
      {"extra samples", good + "xx", "more than its"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_track();
    put("terrain.hf", c.hf);
    // Runtime state is reset before each case, as SetUp does before the first one.
    runtime_reset_for_tests();
    EXPECT_FALSE(load());
    EXPECT_TRUE(console_has(c.message));
    EXPECT_TRUE(console_has("Error reading heights"));
    // A refused height file leaves no heights allocated and S at 0, so no part of the field is
    // kept.
    EXPECT_EQ(terrain->heights, nullptr);
    EXPECT_EQ(terrain->S, 0);
  }
}

TEST_F(TerrainLoadTest, ShadingMapsKeepHalfScale) {
  write_track();
  auto value = [](int i, int j, int c) { return uint8_t((i * 3 + j + c * 50) & 255); };
  put("shading.ppm", ppm(129, 129, value));
  ASSERT_TRUE(load());
  // The index is (row * 129 + column) * 3 + channel: value(7, 5, 2) = 21 + 5 + 100 = 126, stored
  // halved as 63.
  EXPECT_EQ(terrain->shading[(5 * 129 + 7) * 3 + 2], value(7, 5, 2) >> 1);

  // shadingx2.ppm wins over shading.ppm and is kept as it is.
  put("shadingx2.ppm", ppm(129, 129, value));
  // Loading again into the same terrain rereads every file; with shadingx2.ppm present the full
  // 126 is kept.
  ASSERT_TRUE(load());
  EXPECT_EQ(terrain->shading[(5 * 129 + 7) * 3 + 2], value(7, 5, 2));
}

TEST_F(TerrainLoadTest, ShadowsAreInvertedAndAbsentShadowsAreZero) {
  write_track();
  ASSERT_TRUE(load());
  EXPECT_EQ(terrain->shadow[0], 0);
  EXPECT_EQ(terrain->shadow[129 * 129 - 1], 0);
  // Each shadow byte is stored as 255 minus the file's value: column 3 holds 255 and becomes 0,
  // every other column holds 40 and becomes 215.
  put("shadows.pgm", pgm(129, 129, [](int i, int) { return uint8_t(i == 3 ? 255 : 40); }));
  ASSERT_TRUE(load());
  EXPECT_EQ(terrain->shadow[3], 0);
  EXPECT_EQ(terrain->shadow[4], 215);
}

TEST_F(TerrainLoadTest, LightingMapsOfTheWrongSizeOrUnreadableFailTheLoad) {
  struct Case {
    const char *file, *bytes, *message;
  };
  // Both images hold only the value 1 so they contain no zero byte, since each case passes them as
  // a C string that becomes a std::string ending at the first NUL.
  std::string small_ppm = ppm(128, 129, [](int, int, int) { return uint8_t(1); });
  std::string small_pgm = pgm(129, 7, [](int, int) { return uint8_t(1); });
  const Case cases[] = {
      {"shading.ppm", small_ppm.c_str(), "Bad shading dimensions (128x129)"},
      {"shading.ppm", "garbage", "Error reading shading"},
      {"shadows.pgm", small_pgm.c_str(), "Bad shadow dimensions (129x7)"},
      {"shadows.pgm", "P5 x", "Error reading shadows"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Each case starts from only the files write_track creates plus the one bad file.
    std::filesystem::remove_all(data / "tracks");
    write_track();
    put(c.file, c.bytes);
    runtime_reset_for_tests();
    EXPECT_FALSE(load());
    EXPECT_TRUE(console_has(c.message));
    // A lighting map failure also releases the heights read before it.
    EXPECT_EQ(terrain->heights, nullptr);
  }
}

TEST_F(TerrainLoadTest, MissingRequiredFilesNameThePath) {
  // Each required file is removed in turn; the error names it with the '@' prefix and the track's
  // directory.
  for (const char *file : {"terrain.hf", "shading.ppm", "tilemap"}) {
    SCOPED_TRACE(file);
    write_track();
    std::filesystem::remove(track_path(file));
    runtime_reset_for_tests();
    EXPECT_FALSE(load());
    EXPECT_TRUE(console_has(std::string("Can't open '@tracks/t/") + file + "'"));
  }
  // Without tileinfo the older texturelist is required.
  write_track();
  std::filesystem::remove(track_path("tileinfo"));
  // The failure names texturelist, and writing a one-line texturelist below makes the same track
  // load.
  EXPECT_FALSE(load());
  EXPECT_TRUE(console_has("Can't open '@tracks/t/texturelist'"));
  put("texturelist", "dirt.png\n");
  EXPECT_TRUE(load());
}

TEST_F(TerrainLoadTest, TileMapEntriesAreClampedToTheLastTile) {
  write_track();
  put("tileinfo", "addtile\naddtile\naddtile\naddtile\naddtile\n");
  std::string map(64 * 64, '\0');
  map[0] = char(200);
  map[64 * 64 - 1] = char(3);
  put("tilemap", map);
  ASSERT_TRUE(load());
  EXPECT_EQ(terrain->tile_count, 5);
  // Five tiles make 4 the last index: entry 200 is clamped to 4 with a console note, while 3 is in
  // range and kept.
  EXPECT_EQ(terrain->tilemap[0], 4);
  EXPECT_EQ(terrain->tilemap[64 * 64 - 1], 3);
  EXPECT_TRUE(console_has("clamped"));
}

TEST_F(TerrainLoadTest, TileMapsOfTheWrongSizeAndTracksWithoutTilesAreRefused) {
  write_track();
  // The tile map must be exactly R * R = 64 * 64 = 4096 bytes; one byte short or one over is
  // refused with a message saying which.
  put("tilemap", std::string(64 * 64 - 1, '\0'));
  EXPECT_FALSE(load());
  EXPECT_TRUE(console_has("shorter than 4096 bytes"));
  put("tilemap", std::string(64 * 64 + 1, '\0'));
  EXPECT_FALSE(load());
  EXPECT_TRUE(console_has("longer than 4096 bytes"));

  // A tile being built but never stored with addtile does not count.
  put("tilemap", std::string(64 * 64, '\0'));
  put("tileinfo", "texture @dirt.png\nfriction 1 1\n");
  EXPECT_FALSE(load());
  EXPECT_TRUE(console_has("No ground tiles"));
}

TEST_F(TerrainLoadTest, RendererHooksRunInLoadOrderAndFreeRunsTheirCleanUp) {
  write_track();
  put("decals", "[ 10 10 ] 0 4 1 @skid.png\n");
  struct Calls {
    std::vector<std::string> order;
  } calls;
  TerrainRenderHooks hooks;
  hooks.context = &calls;
  hooks.texture_load = [](void *c, const char *name) {
    static_cast<Calls *>(c)->order.push_back(std::string("texture ") + name);
    return 1u;
  };
  hooks.lod_create = [](void *c, Terrain *t) {
    // The heights are there, the lighting maps are not yet.
    static_cast<Calls *>(c)->order.push_back(t->heights && !t->shading ? "lod" : "lod too late");
    return true;
  };
  hooks.ground_setup = [](void *c, Terrain *t, int method) {
    static_cast<Calls *>(c)->order.push_back("setup " + std::to_string(method));
    // ground_setup receives params.ground_method, 3 here, and may change the terrain's ground
    // settings itself.
    t->ground.method = kGroundMethodFramebuffer;
    t->ground.normal_mapped = true;
  };
  hooks.ground_create_textures = [](void *c, Terrain *t) {
    static_cast<Calls *>(c)->order.push_back(t->tilemap && t->normal_light ? "textures"
                                                                           : "textures too early");
    return true;
  };
  hooks.ground_free = [](void *c, Terrain *) { static_cast<Calls *>(c)->order.push_back("free"); };
  TerrainLoadParams params;
  params.hooks = &hooks;
  params.ground_method = 3;
  // The track path is given with the '@' prefix and a trailing slash, which the loader accepts as
  // well as the plain 'tracks/t' that load() passes.
  ASSERT_TRUE(terrain_load(terrain.get(), "@tracks/t/", params));
  terrain_free(terrain.get());
  // The load starts by clearing the terrain, before the hooks are attached,
  // so ground_free is recorded only by the final terrain_free.
  std::vector<std::string> got = calls.order;
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "free");
  got.pop_back();
  // Order: level of detail after the heights, ground set-up, each tile texture, then the ground
  // textures once the tile map and normal_light exist, and the decal's three textures last.
  std::vector<std::string> want = {"lod",
                                   "setup 3",
                                   "texture @dirt.png",
                                   "textures",
                                   "texture @skid.png",
                                   "texture @skid_tnorm.png",
                                   "texture @skid_tspec.png"};
  EXPECT_EQ(got, want);
}

TEST_F(TerrainLoadTest, FailedRendererSetUpFailsTheLoadAndFreesEverything) {
  write_track();
  TerrainRenderHooks hooks;
  // Only ground_create_textures is set; its false return fails the whole load.
  hooks.ground_create_textures = [](void *, Terrain *) { return false; };
  EXPECT_FALSE(load(&hooks));
  // Everything read so far is released: heights, tile map and tile count.
  EXPECT_EQ(terrain->heights, nullptr);
  EXPECT_EQ(terrain->tilemap, nullptr);
  EXPECT_EQ(terrain->tile_count, 0);
}

} // namespace
