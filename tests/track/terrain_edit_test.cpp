// Changing the ground: deformation, relighting, decals and saving the track
// files back.
#include <cmath>
#include <cstring>

#include "terrain_fixture.h"
#include "track/terrain_internal.h"

namespace {

class TerrainEditTest : public terrain_fixture::TerrainFixture {
protected:
  // Heights are row-major: j selects the row and each row holds S samples.
  float h(int i, int j) const { return terrain->heights[j * terrain->S + i]; }
  std::vector<float> heights() const {
    return std::vector<float>(terrain->heights, terrain->heights + terrain->S * terrain->S);
  }
};

// The cubic 2s³ - 3s² + 1 is 1 at the centre, 0 at the radius, and flat at both ends; at half the
// radius s = 0.5 gives 0.25 - 0.75 + 1 = 0.5.
float falloff(double d, double radius) {
  if (d > radius) return 0;
  double s = d / radius;
  return float(2 * s * s * s - 3 * s * s + 1);
}

TEST_F(TerrainEditTest, DeformWithAmountZeroOrNonsenseChangesNothing) {
  write_track();
  ASSERT_TRUE(load());
  std::vector<float> before = heights();
  // An amount of 0, a NaN position, an infinite radius and a NaN amount are each ignored.
  terrain_deform(terrain.get(), 20, 20, 5, 0);
  terrain_deform(terrain.get(), NAN, 20, 5, 1);
  terrain_deform(terrain.get(), 20, 20, INFINITY, 1);
  terrain_deform(terrain.get(), 20, 20, 5, NAN);
  EXPECT_EQ(heights(), before);
  // The count stays at the 1 it had after loading, and the ground is not marked modified.
  EXPECT_EQ(terrain->change_count, 1);
  EXPECT_FALSE(terrain->modified);
}

TEST_F(TerrainEditTest, DeformWithRadiusBelowSpacingMovesTheFourSurroundingSamples) {
  write_track([](int, int) { return uint16_t(0); }, 2.0f);
  ASSERT_TRUE(load());
  std::vector<float> before = heights();
  // Point (10.5, 20.3) samples, radius 0.9 samples.
  const double u = 10.5, v = 20.3, r = 0.9;
  // Spacing is 2 ft, so sample coordinates are doubled to give feet.
  terrain_deform(terrain.get(), float(u * 2), float(v * 2), float(r * 2), 3.0f);
  int changed = 0;
  for (int j = 0; j < terrain->S; j++) {
    for (int i = 0; i < terrain->S; i++) {
      // Only the four samples around (10.5, 20.3) lie in reach: the farthest, (11, 21), is
      // hypot(0.5, 0.7) ≈ 0.86 samples away, inside 0.9.
      float w = (i == 10 || i == 11) && (j == 20 || j == 21) ? falloff(std::hypot(u - i, v - j), r) : 0.0f;
      EXPECT_NEAR(h(i, j) - before[j * terrain->S + i], 3.0f * w, 1e-5f) << i << "," << j;
      changed += h(i, j) != before[j * terrain->S + i];
    }
  }
  EXPECT_EQ(changed, 4); // all four corners of the square lie within 0.9 samples
  EXPECT_TRUE(terrain->modified);
  // One successful deform adds one to the change count.
  EXPECT_EQ(terrain->change_count, 2);
  EXPECT_FLOAT_EQ(terrain->max_height, 65535); // the header's top is still above
}

TEST_F(TerrainEditTest, DeformFollowsTheSmoothFalloffAndWidensTheExtremes) {
  write_track([](int, int) { return uint16_t(0); }, 1.0f, 0.0f, 1.0f);
  ASSERT_TRUE(load());
  // The field starts level at 0, so each height below is just the amount times the falloff.
  terrain_deform(terrain.get(), 40, 50, 4, -2.5f);
  // Distances 0, 1, √8, 3, 4 and 3 along x, 4 along z; at exactly the radius the falloff is 0.
  for (auto [i, j] : {std::pair{40, 50}, {41, 50}, {42, 52}, {43, 50}, {44, 50}, {37, 50}, {40, 46}}) {
    EXPECT_NEAR(h(i, j), -2.5f * falloff(std::hypot(40.0 - i, 50.0 - j), 4), 1e-5f) << i << "," << j;
  }
  // The minimum widens to the new low point; the maximum keeps the header's 1.
  EXPECT_FLOAT_EQ(terrain->min_height, -2.5f);
  EXPECT_FLOAT_EQ(terrain->max_height, 1.0f);
  // At the centre the interpolated height is the sample itself.
  EXPECT_NEAR(terrain_height(terrain.get(), 40, 50), -2.5f, 1e-6f);
}

TEST_F(TerrainEditTest, DeformOutsideTheFieldOrWhileFrozenChangesNothing) {
  write_track();
  ASSERT_TRUE(load());
  std::vector<float> before = heights();
  terrain_deform(terrain.get(), -100, -100, 5, 1); // outside
  EXPECT_EQ(heights(), before);
  EXPECT_FALSE(terrain->modified);
  int count = terrain->change_count;
  // While frozen, a deform inside the field changes neither heights, the flag nor the count.
  terrain->frozen = true;
  terrain_deform(terrain.get(), 20, 20, 5, 1);
  EXPECT_EQ(heights(), before);
  EXPECT_FALSE(terrain->modified);
  EXPECT_EQ(terrain->change_count, count);
  // A radius of the whole world only touches the field.
  terrain->frozen = false;
  // With a huge radius s is about 0 everywhere, so each sample rises by nearly the full amount.
  terrain_deform(terrain.get(), 64, 64, 1e30f, 1);
  EXPECT_TRUE(terrain->modified);
  EXPECT_NEAR(h(0, 0), 1.0f, 1e-4f);
}

TEST_F(TerrainEditTest, RelightRecomputesOnlyTheWindowAndMarksItDirty) {
  write_track([](int i, int) { return uint16_t(128 - i); }); // falling 1 ft per ft along x, towards the sun
  // Column 5 is the only shadowed one and falls inside the relit window, so the shadow term is
  // exercised.
  put("shadows.pgm", terrain_fixture::pgm(129, 129, [](int i, int) { return uint8_t(i == 5 ? 55 : 255); }));
  ASSERT_TRUE(load(&textures.hooks));
  terrain->light.sun[0] = 0.6f;
  terrain->light.sun[1] = 0.8f;
  terrain->light.sun[2] = 0;
  terrain->light.sun_color[0] = 1.0f;
  terrain->light.sun_color[1] = 0.5f;
  terrain->light.sun_color[2] = 2.0f;
  terrain->light.ambient[0] = terrain->light.ambient[1] = terrain->light.ambient[2] = 0.25f;
  std::vector<uint8_t> before(terrain->shading, terrain->shading + 129 * 129 * 3);
  // The window is given as x0, z0, x1, z1 and both ends are included.
  terrain_relight(terrain.get(), 3, 7, 6, 9);
  for (int j = 0; j < 129; j++) {
    for (int i = 0; i < 129; i++) {
      const uint8_t *px = &terrain->shading[(j * 129 + i) * 3];
      if (i < 3 || i > 6 || j < 7 || j > 9) {
        EXPECT_EQ(0, memcmp(px, &before[(j * 129 + i) * 3], 3)) << i << "," << j;
        continue;
      }
      TerrainVector n = terrain_sample_normal(terrain.get(), i, j);
      // Diffuse light is the normal dotted with the sun (z is 0 here), clamped to 0..1.
      float d = std::clamp(0.6f * n.x + 0.8f * n.y, 0.0f, 1.0f);
      float lit = d * (1 - terrain->shadow[j * 129 + i] / 255.0f);
      const float colour[3] = {1.0f, 0.5f, 2.0f};
      for (int c = 0; c < 3; c++) {
        // Half the light is stored: a colour of 2 at full light gives (2 + 0.25) × 127.5 ≈ 287,
        // clamped to 255, and 0.5 with no light gives 0.25 × 127.5 = 31.875, truncated to 31.
        float value = std::clamp(std::trunc((colour[c] * lit + 0.25f) * 0.5f * 255), 0.0f, 255.0f);
        EXPECT_EQ(px[c], uint8_t(value)) << i << "," << j << " channel " << c;
      }
    }
  }
  // The relit window is reported through the texture hooks.
  EXPECT_EQ(textures.dirty_window, (std::vector<int>{3, 7, 6, 9}));
  // The window is clamped to the field; a window entirely outside does nothing.
  terrain_relight(terrain.get(), -10, 120, 5, 500);
  // -10 clamps to 0 and 500 to 128, the last sample.
  EXPECT_EQ(textures.dirty_window, (std::vector<int>{0, 120, 5, 128}));
  int calls = textures.dirty_calls;
  terrain_relight(terrain.get(), 200, 0, 300, 5);
  // A window wholly outside the field reports nothing.
  EXPECT_EQ(textures.dirty_calls, calls);
}

TEST_F(TerrainEditTest, NormalLightHoldsTheNormalAndTheLightAmount) {
  write_track([](int i, int) { return uint16_t(i * 2); }); // rising 2 ft per ft along x
  put("shadows.pgm", terrain_fixture::pgm(129, 129, [](int, int) { return uint8_t(200); }));
  ASSERT_TRUE(load());
  ASSERT_TRUE(terrain_build_normal_light(terrain.get()));
  TerrainVector n = terrain_sample_normal(terrain.get(), 50, 50);
  const uint8_t *texel = &terrain->normal_light[(50 * 129 + 50) * 3];
  // x is stored as n.x × 127 truncated, plus 128; z is 128 because the normal has no z on this
  // slope.
  EXPECT_EQ(texel[0], uint8_t(int(std::trunc(n.x * 127)) + 128));
  EXPECT_EQ(texel[1], 200); // 255 - shadow, shadow = 255 - 200
  EXPECT_EQ(texel[2], 128);
}

TEST_F(TerrainEditTest, DecalsParseUntilABadRecordAndFillTheGrid) {
  write_track(); // spacing 1: extent 128, regions of 16 ft
  // A record is [x z], angle, size, aspect, name; records are split by blanks, so b's line runs
  // into the next record.
  put("decals",
      "[ 8 8 ] 0 4 1 @a.png\n"
      "[30.5 100] 1.5707964 10 3 @b.png  " // turned a quarter: 30 along z, 10 along x
      "[ 5 nan ] 0 1 1 @nan.png\n"
      "[ 500 500 ] 0 4 1 @off-field.png\n"
      "[ 60 60 ] 0 2 1 @missing.png\n"
      "[ 1 2 ] 3 broken.png\n"
      "[ 9 9 ] 0 4 1 @never.png\n");
  ASSERT_TRUE(load(&textures.hooks));
  // The decal off the field is kept, but in no region.
  ASSERT_EQ(terrain->decals.size(), 3u); // nan dropped, missing texture dropped, stops at "broken"
  EXPECT_EQ(terrain->decals[0].name, "@a.png");
  EXPECT_EQ(terrain->decals[1].name, "@b.png");
  EXPECT_EQ(terrain->decals[2].name, "@off-field.png");
  EXPECT_NEAR(terrain->decals[1].sin_angle, 1, 1e-6f);
  EXPECT_TRUE(console_has("not finite"));
  auto region = [&](int rx, int rz) { return terrain->decal_grid[rz * kDecalGrid + rx]; };
  // a spans x and z 6..10, all inside region 0.
  EXPECT_EQ(region(0, 0), std::vector<int>{0});
  // b: x 25.5..35.5 -> regions 1..2; z 85..115 -> regions 5..7.
  for (int rz = 0; rz < 8; rz++) {
    for (int rx = 0; rx < 8; rx++) {
      bool has_b = rx >= 1 && rx <= 2 && rz >= 5 && rz <= 7;
      const std::vector<int> &list = region(rx, rz);
      EXPECT_EQ(std::count(list.begin(), list.end(), 1), has_b ? 1 : 0) << rx << "," << rz;
      EXPECT_EQ(std::count(list.begin(), list.end(), 2), 0); // off the field: in no region
    }
  }
}

TEST_F(TerrainEditTest, SaveAndLoadRoundTrip) {
  // Spacing 1.5 and a header range of 2 to 60 ft, with varied samples so quantisation errors would
  // show.
  write_track([](int i, int j) { return uint16_t((i * 97 + j * 31) % 4000); }, 1.5f, 2.0f, 60.0f);
  put("shading.ppm",
      terrain_fixture::ppm(129, 129, [](int i, int j, int c) { return uint8_t((i + j + c) * 3); }));
  put("decals", "[ 8 8 ] 0.5 4 2 @a.png\n");
  std::string map(64 * 64, '\0');
  for (size_t k = 0; k < map.size(); k++)
    map[k] = char(k % 3);
  put("tilemap", map);
  put("tileinfo", "addtile\naddtile\naddtile\n");
  ASSERT_TRUE(load());
  terrain_deform(terrain.get(), 30, 40, 6, 5.0f);
  std::vector<float> saved_heights = heights();
  std::vector<uint8_t> saved_shading(terrain->shading, terrain->shading + 129 * 129 * 3);
  ASSERT_TRUE(terrain_save(terrain.get()));
  float lo = terrain->min_height, hi = terrain->max_height;
  // After saving, the extremes are the true ones found in the samples, not the header's.
  EXPECT_LT(hi, 60.0f); // the true extremes, not the header's
  // Written to the home directory, which is searched first.
  EXPECT_TRUE(std::filesystem::exists(home / "tracks/t/terrain.png"));
  // No temporary height file remains after the save.
  EXPECT_FALSE(std::filesystem::exists(home / "tracks/t/terrain.hf.tmp"));

  ASSERT_TRUE(load());
  EXPECT_FLOAT_EQ(terrain->spacing, 1.5f);
  EXPECT_NEAR(terrain->min_height, lo, 1e-4f);
  EXPECT_NEAR(terrain->max_height, hi, 1e-4f);
  for (int k = 0; k < 129 * 129; k++) {
    // The tolerance is one step of the 16-bit samples across the saved range.
    ASSERT_NEAR(terrain->heights[k], saved_heights[k], (hi - lo) / 65535.0f) << k;
  }
  EXPECT_EQ(0, memcmp(terrain->shading, saved_shading.data(), saved_shading.size()));
  EXPECT_EQ(0, memcmp(terrain->tilemap, map.data(), map.size()));
  ASSERT_EQ(terrain->decals.size(), 1u);
  EXPECT_FLOAT_EQ(terrain->decals[0].aspect, 2);
  EXPECT_EQ(terrain->decals[0].name, "@a.png");
  // shading.ppm holds twice the stored light, saturating.
  std::ifstream ppm(home / "tracks/t/shading.ppm", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(ppm)), std::istreambuf_iterator<char>());
  std::string header = "P6\n129 129\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + saved_shading.size());
  for (size_t k = 0; k < saved_shading.size(); k++) {
    // Each stored byte is doubled and saturates: 127 gives 254, 128 and above give 255.
    ASSERT_EQ(uint8_t(bytes[header.size() + k]), saved_shading[k] >= 128 ? 255 : saved_shading[k] * 2) << k;
  }
}

TEST_F(TerrainEditTest, SavingAFlatFieldWritesZeroSamples) {
  write_track([](int, int) { return uint16_t(0); }, 1.0f, 9.0f, 20.0f);
  ASSERT_TRUE(load());
  ASSERT_TRUE(terrain_save(terrain.get()));
  // With every sample at 9 the saved range is zero, so each stored sample is 0 and reloads to
  // exactly 9.
  EXPECT_FLOAT_EQ(terrain->min_height, 9.0f);
  EXPECT_FLOAT_EQ(terrain->max_height, 9.0f);
  ASSERT_TRUE(load());
  for (int k = 0; k < 129 * 129; k++)
    ASSERT_EQ(terrain->heights[k], 9.0f) << k;
}

} // namespace
