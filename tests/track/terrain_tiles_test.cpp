// Ground tiles: the tileinfo keywords and warnings, roost words, the older
// texturelist, corner keys from tile names, and the friction and rolling
// resistance curves.
#include <cmath>

#include "terrain_fixture.h"
#include "track/terrain_internal.h"

namespace {

// Tests here parse text directly or fill the tile tables by hand, so most need no track files.
class TerrainTilesTest : public terrain_fixture::TerrainFixture {
protected:
  // Parses a tileinfo text straight into the terrain (no files needed).
  void parse(const std::string &text) {
    // Texture names reach FakeTextures, which returns the count of names asked so far, or 0 for a
    // name containing 'missing'.
    terrain->hooks = &textures.hooks;
    // The text is passed with its length, so it needs no terminating NUL.
    tileinfo_parse(terrain.get(), text.data(), text.size());
  }
};

TEST_F(TerrainTilesTest, FrictionCurveInterpolatesInSquaredSpeed) {
  // Points are given as coefficient then speed: 0.8 at 2 ft/s and 0.5 at 10 ft/s.
  parse("friction 0.8 2\nfriction 0.5 10\naddtile\n");
  ASSERT_EQ(terrain->tile_count, 1);
  struct Case {
    float speed, expect;
  };
  // Between points the coefficient is linear in speed squared: at 6, (36 - 4) / (100 - 4) = 1/3 of
  // the way, so 0.8 - 0.3 / 3 = 0.7; below the first point and above the last the end values hold.
  const Case cases[] = {{0, 0.8f}, {1, 0.8f}, {2, 0.8f}, {6, 0.7f}, {10, 0.5f}, {20, 0.5f}, {1e30f, 0.5f}};
  for (const Case &c : cases)
    EXPECT_NEAR(tile_friction(terrain.get(), 0, c.speed * c.speed), c.expect, 1e-6f) << c.speed;
}

TEST_F(TerrainTilesTest, FrictionPointsAreSortedClampedAndSpeedZeroDoesNotEndTheCurve) {
  // Given out of order, with a speed 0 point and a negative coefficient.
  parse("friction 0.5 10\nfriction 0.9 0\nfriction -3 20\naddtile\n");
  // After parsing the points are in rising speed order: the speed 0 point moves to kMinCurveSpeed
  // so it stays a real point, and the coefficient -3 is clamped to 0.
  const FrictionPoint *p = terrain->tiles[0].friction;
  EXPECT_FLOAT_EQ(p[0].coefficient, 0.9f);
  EXPECT_FLOAT_EQ(p[0].speed, kMinCurveSpeed);
  EXPECT_FLOAT_EQ(p[1].speed, 10);
  EXPECT_FLOAT_EQ(p[2].coefficient, 0);
  EXPECT_FLOAT_EQ(p[3].speed, 0); // empty
  // The 2^-20 point still starts a curve that reaches 0.5 at 10 ft/s.
  EXPECT_NEAR(tile_friction(terrain.get(), 0, 25), 0.9f + (25 - 0) / 100.0f * (0.5f - 0.9f), 1e-5f);
  // At speed 30 (squared 900), past the last point at 20, the clamped 0 holds.
  EXPECT_FLOAT_EQ(tile_friction(terrain.get(), 0, 900), 0);
}

TEST_F(TerrainTilesTest, TilesWithoutPointsGetTheDefaultCurves) {
  parse("addtile\n");
  // A tile with no friction lines has coefficient 1 at every speed; with no roll_resist lines the
  // resistance is 5 at blend 0 and 15 at blend 1, linear between.
  EXPECT_FLOAT_EQ(tile_friction(terrain.get(), 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(tile_friction(terrain.get(), 0, 1e6f), 1.0f);
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 3, 0), 5.0f);
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 3, 1), 15.0f);
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 3, 0.5f), 10.0f);
  const GroundTile &t = terrain->tiles[0];
  EXPECT_EQ(t.roost[0].kind, kRoostNone);
  // Erosion defaults are depth 1 and on_speed 15.
  EXPECT_FLOAT_EQ(t.erode.depth, 1);
  EXPECT_FLOAT_EQ(t.erode.on_speed, 15);
  // A tile index outside the table reads tile 0.
  EXPECT_FLOAT_EQ(tile_friction(terrain.get(), -1, 0), 1.0f);
  EXPECT_FLOAT_EQ(tile_friction(terrain.get(), 9999, 0), 1.0f);
}

TEST_F(TerrainTilesTest, RollResistanceInterpolatesInSpeedThenBlends) {
  // Each roll_resist line is speed, then the low and the high resistance: 2 and 4 at 1 ft/s, 6 and
  // 20 at 5 ft/s.
  parse("roll_resist 2 4 1\nroll_resist 6 20 5\naddtile\n");
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 0.5f, 0), 2);
  // Unlike friction, this curve is linear in plain speed: 3 is half way from 1 to 5, giving low 4
  // and high 12, and blend 0.25 gives 4 + 0.25 * 8 = 6.
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 3, 0), 4);  // half way: low 2..6
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 3, 1), 12); // high 4..20
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 3, 0.25f), 6);
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 50, 1), 20);
}

TEST_F(TerrainTilesTest, NinthPointsAndFifthRoostAreIgnoredWithAWarning) {
  std::string text;
  // Nine friction points, nine roll_resist points and five roost lines exceed the limits of eight
  // points and four roosts.
  for (int k = 0; k < 9; k++)
    text += "friction 0.5 " + std::to_string(k + 1) + "\n";
  for (int k = 0; k < 9; k++)
    text += "roll_resist 1 2 " + std::to_string(k + 1) + "\n";
  for (int k = 0; k < 5; k++)
    text += "roost count=" + std::to_string(k + 1) + "\n";
  text += "addtile\n";
  parse(text);
  const GroundTile &t = terrain->tiles[0];
  // The eighth point, speed 8, is kept and the ninth is dropped; likewise the fourth roost has
  // count 4.
  EXPECT_FLOAT_EQ(t.friction[7].speed, 8);
  EXPECT_FLOAT_EQ(t.roll_resist[7].speed, 8);
  EXPECT_FLOAT_EQ(t.roost[3].count, 4);
  EXPECT_TRUE(console_has("tileinfo warning: too many friction points"));
  EXPECT_TRUE(console_has("tileinfo warning: too many roll_resist points"));
  EXPECT_TRUE(console_has("tileinfo warning: too many roost types"));
}

TEST_F(TerrainTilesTest, RoostWordsWithQuotedTextureAndSplash) {
  // Roost words are key=value pairs; a quoted value may contain a space.
  parse("roost splash=1 count=2.5 texture=\"@my roost.png\"\naddtile\n");
  const RoostType &r = terrain->tiles[0].roost[0];
  EXPECT_EQ(r.kind, kRoostSplash);
  EXPECT_FLOAT_EQ(r.count, 2.5f);
  ASSERT_FALSE(textures.requested.empty());
  EXPECT_EQ(textures.requested.back(), "@my roost.png");
  // The texture handle is what texture_load returned, here the number of names asked so far.
  EXPECT_EQ(r.texture, uint32_t(textures.requested.size()));
  // Untouched fields keep their defaults.
  EXPECT_FLOAT_EQ(r.size, 0.25f);
  EXPECT_EQ(r.fade_a, -2);
  EXPECT_EQ(terrain->tiles[0].roost[1].kind, kRoostNone);
}

TEST_F(TerrainTilesTest, RoostValuesAndTheirWarnings) {
  // count=abc and slow_angle=nan warn and leave 0; colours clamp to 0..255 and drop fractions (300
  // to 255, -5 to 0, 17.9 to 17); fade_r=1e9 becomes 127 while fade_a=-256 keeps its default -2.
  parse(
      "roost count=abc r=300 g=-5 b=17.9 fade_a=-256 fade_r=1e9 slow_angle=nan wobble=3 splash=x\naddtile\n");
  const RoostType &r = terrain->tiles[0].roost[0];
  EXPECT_EQ(r.kind, kRoostDirt); // splash without a number leaves plain roost, silently
  EXPECT_FLOAT_EQ(r.count, 0);
  EXPECT_EQ(r.r, 255);
  EXPECT_EQ(r.g, 0);
  EXPECT_EQ(r.b, 17);
  EXPECT_EQ(r.fade_a, -2);
  EXPECT_EQ(r.fade_r, 127);
  EXPECT_FLOAT_EQ(r.slow_angle, 0);
  // With no texture word the roost still asks for '@roost.png'.
  EXPECT_EQ(textures.requested.back(), "@roost.png");
  EXPECT_TRUE(console_has("tileinfo warning: bad count"));
  EXPECT_TRUE(console_has("tileinfo warning: bad slow_angle"));
  EXPECT_TRUE(console_has("tileinfo warning: unknown roost parameter 'wobble=3'"));
  EXPECT_FALSE(console_has("tileinfo warning: bad splash"));
}

TEST_F(TerrainTilesTest, KeywordsWarningsAndLineRules) {
  // Blank and whitespace-only lines are skipped, CR LF endings and leading tabs are accepted, and
  // a keyword may be followed by several spaces.
  parse("  \t\n"
        "texture @dirt.png\r\n"
        "\t erode_depth   0.5\n"
        "erode_max_slope 0.75\n"
        "erode_radius\n"
        "friction 1\n"
        "roll_resist a b c\n"
        "sparkle 3\n"
        "friction 0.6 inf\n"
        "addtile\n"
        "texture @missing.png\n"
        "addtile\n"
        "texture @never-stored.png\n");
  // The last texture line is never followed by addtile, so only two tiles are stored.
  ASSERT_EQ(terrain->tile_count, 2);
  const GroundTile &t = terrain->tiles[0];
  EXPECT_FLOAT_EQ(t.erode.depth, 0.5f);
  EXPECT_FLOAT_EQ(t.erode.max_slope, 0.75f);
  // erode_radius without a value warns and keeps the default 4.
  EXPECT_FLOAT_EQ(t.erode.radius, 4);
  EXPECT_NE(t.texture, 0u);
  EXPECT_EQ(terrain->tile_texture_names[0], "@dirt.png");
  EXPECT_EQ(terrain->tiles[1].texture, 0u);         // the texture manager could not load it
  // Both friction lines fail: one gives a single number, the other an infinite speed.
  EXPECT_FLOAT_EQ(t.friction[0].coefficient, 1.0f); // no good friction line: the default
  EXPECT_TRUE(console_has("tileinfo warning: bad erode_radius"));
  EXPECT_TRUE(console_has("tileinfo warning: bad friction parameters"));
  EXPECT_TRUE(console_has("tileinfo warning: bad roll_resist parameters"));
  EXPECT_TRUE(console_has("tileinfo warning: Unknown identifier 'sparkle'"));
}

TEST_F(TerrainTilesTest, ReadingStopsAt256Tiles) {
  std::string text;
  // Each tile gets friction coefficient k + 1, so the last stored tile shows which addtile was the
  // last accepted.
  for (int k = 0; k < 300; k++)
    text += "friction " + std::to_string(k + 1) + " 1\naddtile\n";
  parse(text);
  EXPECT_EQ(terrain->tile_count, 256);
  // Tile 255 holds the 256th line's coefficient, 256; the remaining 44 tiles are dropped.
  EXPECT_FLOAT_EQ(terrain->tiles[255].friction[0].coefficient, 256);
}

TEST_F(TerrainTilesTest, TextureListMakesOneTilePerLine) {
  terrain->hooks = &textures.hooks;
  // Three numbers before a name give friction, low and high roll resistance; empty and
  // whitespace-only lines make no tile, and the '@' prefix is added to each name.
  std::string text = "0.8 4 12 dirt.png\r\n\n   \ngrass.png\n0.5 sand.png\n";
  texturelist_parse(terrain.get(), text.data(), text.size());
  ASSERT_EQ(terrain->tile_count, 3);
  EXPECT_EQ(terrain->tile_texture_names[0], "@dirt.png");
  EXPECT_EQ(terrain->tile_texture_names[1], "@grass.png");
  EXPECT_EQ(terrain->tile_texture_names[2], "@0.5 sand.png"); // fewer than three numbers: all one name
  const GroundTile &dirt = terrain->tiles[0];
  EXPECT_FLOAT_EQ(tile_friction(terrain.get(), 0, 100), 0.8f);
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 2, 0), 4);
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 0, 2, 1), 12);
  // The friction curve built from the line has its single point at speed 1.
  EXPECT_FLOAT_EQ(dirt.friction[0].speed, 1);
  EXPECT_EQ(dirt.roost[0].kind, kRoostDirt);
  // A texturelist tile with numbers gets one dirt roost of count 10 with a texture; grass, with no
  // numbers, keeps the default curves.
  EXPECT_FLOAT_EQ(dirt.roost[0].count, 10);
  EXPECT_NE(dirt.roost[0].texture, 0u);
  EXPECT_EQ(dirt.roost[1].kind, kRoostNone);
  EXPECT_FLOAT_EQ(tile_friction(terrain.get(), 1, 100), 1.0f);
  EXPECT_FLOAT_EQ(tile_roll_resistance(terrain.get(), 1, 2, 1), 15);
}

TEST_F(TerrainTilesTest, CornerKeysFromTileNames) {
  struct Case {
    std::vector<std::string> names;
    std::vector<uint32_t> keys;
  };
  // In these cases the first two arguments are the tile indices named before and after the first
  // '-', and the third the mask read as binary digits.
  auto key = corner_key_make;
  // A plain name keys to its own index twice with mask 0; 'dirt-grass-1000' gives dirt 0, grass 1
  // and mask 8; an -altN suffix keys to the named tile's plain key.
  const Case cases[] = {
      {{"@dirt.png", "@grass.png", "@dirt-grass-1000.png", "@dirt-alt2.png"},
       {key(0, 0, 0), key(1, 1, 0), key(0, 1, 8), key(0, 0, 0)}},
      // The mask's first digit is bit 3; directories are cut at the last "/".
      {{"@dirt.png", "@grass.png", "@dirt-grass-0011.png", "@tiles/mud.png", "@other/mud-alt1.png"},
       {key(0, 0, 0), key(1, 1, 0), key(0, 1, 3), key(3, 3, 0), key(3, 3, 0)}},
      // A second name matching no tile; a bad mask; no tile before the "-".
      {{"@dirt.png", "@dirt-rock-0001.png", "@dirt.png", "@dirt-dirt-01x1.png", "@mud-dirt-1111.png"},
       {key(0, 0, 0), key(255, 255, 0), key(2, 2, 0), key(0, 0, 0), key(4, 4, 0)}},
      // Names in a folder, as the data tool writes them: the second ground
      // is found too (it once read 255 for every transition tile).
      {{"@tracks/t/dirt.png", "@tracks/t/grass.png", "@tracks/t/dirt-grass-0011.png",
        "@tracks/t/dirt-alt1.png", "@tracks/t/grass-dirt-1000.png"},
       {key(0, 0, 0), key(1, 1, 0), key(0, 1, 3), key(0, 0, 0), key(1, 0, 8)}},
      // "alt" without a digit is a second tile name; no texture at all is plain.
      {{"@dirt.png", "@alt.png", "@dirt-alt-0100.png", ""},
       {key(0, 0, 0), key(1, 1, 0), key(0, 1, 4), key(3, 3, 0)}},
  };
  // From the third case: an unknown second ground gives 255 for both indices, a repeated plain
  // name keys to its own index 2, the bad mask 01x1 falls back to the first dirt's plain key, and
  // 'mud' with no earlier mud tile keys to itself at 4.
  for (const Case &c : cases) {
    // tile_count and the names are set directly, so no texture is loaded.
    terrain->tile_count = int(c.names.size());
    for (size_t k = 0; k < c.names.size(); k++)
      terrain->tile_texture_names[k] = c.names[k];
    tiles_derive_corner_keys(terrain.get());
    for (size_t k = 0; k < c.keys.size(); k++) {
      EXPECT_EQ(terrain->tiles[k].corner_key, c.keys[k]) << c.names[k];
    }
  }
  // The name cut from a texture keeps the last '/' itself, and without a directory only the '@' is
  // removed.
  EXPECT_EQ(tile_name_from_texture("@a/b/dirt.png"), "/dirt.png");
  EXPECT_EQ(tile_name_from_texture("@dirt.png"), "dirt.png");
}

} // namespace
