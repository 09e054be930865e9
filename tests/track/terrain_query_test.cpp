// Height, normal, average height and tile queries against small fields whose
// answers can be worked out by hand.
#include <cmath>

#include "terrain_fixture.h"

namespace {

class TerrainQueryTest : public terrain_fixture::TerrainFixture {
protected:
  // Loads a flat track with spacing 2 ft, then gives sample (i, j) the height
  // f(i, j) directly.
  void load_with(const std::function<float(int, int)> &f, float spacing = 2.0f) {
    write_track([](int, int) { return uint16_t(0); }, spacing);
    ASSERT_TRUE(load());
    for (int j = 0; j < terrain->S; j++)
      for (int i = 0; i < terrain->S; i++)
        terrain->heights[j * terrain->S + i] = f(i, j);
  }
  float h(int i, int j) const { return terrain->heights[j * terrain->S + i]; }
};

// Heights with no two samples alike, so a wrong triangle shows.
float bumpy(int i, int j) {
  return float((i * i * 7 + j * j * 3 + i * j * 5) % 23) + 0.25f * float(j % 3);
}

TEST_F(TerrainQueryTest, HeightAtASampleIsThatSample) {
  load_with(bumpy);
  for (auto [i, j] : {std::pair{0, 0}, {3, 4}, {4, 4}, {7, 2}, {128, 5}, {6, 128}, {128, 128}}) {
    EXPECT_FLOAT_EQ(terrain_height(terrain.get(), i * 2.0f, j * 2.0f), h(i, j)) << i << "," << j;
  }
}

TEST_F(TerrainQueryTest, SquareCentreFollowsTheDiagonalOfItsSplit) {
  load_with(bumpy);
  // i + j even: diagonal (i, j)-(i+1, j+1); odd: (i+1, j)-(i, j+1).
  for (auto [i, j] : {std::pair{2, 4}, {3, 4}, {10, 11}, {11, 11}}) {
    float centre = terrain_height(terrain.get(), (i + 0.5f) * 2, (j + 0.5f) * 2);
    float expect = (i + j) % 2 == 0 ? (h(i, j) + h(i + 1, j + 1)) / 2 : (h(i + 1, j) + h(i, j + 1)) / 2;
    EXPECT_NEAR(centre, expect, 1e-5f) << i << "," << j;
  }
}

TEST_F(TerrainQueryTest, EachTriangleIsThePlaneThroughItsCorners) {
  load_with(bumpy);
  struct Case {
    int i, j;
    float fu, fv;
  };
  // Two points in each triangle of an even and an odd square.
  const Case cases[] = {{4, 6, 0.7f, 0.2f}, {4, 6, 0.2f, 0.7f}, {5, 6, 0.2f, 0.3f}, {5, 6, 0.8f, 0.6f}};
  for (const Case &c : cases) {
    float h00 = h(c.i, c.j), h10 = h(c.i + 1, c.j), h01 = h(c.i, c.j + 1), h11 = h(c.i + 1, c.j + 1);
    float expect;
    if ((c.i + c.j) % 2 == 0) {
      expect = c.fv <= c.fu ? h00 + c.fu * (h10 - h00) + c.fv * (h11 - h10)
                            : h00 + c.fv * (h01 - h00) + c.fu * (h11 - h01);
    } else {
      expect = c.fu + c.fv <= 1 ? h00 + c.fu * (h10 - h00) + c.fv * (h01 - h00)
                                : h11 + (1 - c.fu) * (h01 - h11) + (1 - c.fv) * (h10 - h11);
    }
    EXPECT_NEAR(terrain_height(terrain.get(), (c.i + c.fu) * 2, (c.j + c.fv) * 2), expect, 1e-4f);

    // The face normal is perpendicular to the triangle: its slope matches the
    // height's change along x and z inside the triangle.
    TerrainVector n = terrain_face_normal(terrain.get(), (c.i + c.fu) * 2, (c.j + c.fv) * 2);
    ASSERT_GT(n.y, 0);
    float d = 0.01f;
    float x = (c.i + c.fu) * 2, z = (c.j + c.fv) * 2;
    float dhdx =
        (terrain_height(terrain.get(), x + d, z) - terrain_height(terrain.get(), x - d, z)) / (2 * d);
    float dhdz =
        (terrain_height(terrain.get(), x, z + d) - terrain_height(terrain.get(), x, z - d)) / (2 * d);
    EXPECT_NEAR(-n.x / n.y, dhdx, 2e-2f);
    EXPECT_NEAR(-n.z / n.y, dhdz, 2e-2f);
  }
}

TEST_F(TerrainQueryTest, OutsideTheFieldTheEdgeContinues) {
  load_with(bumpy);
  const float end = terrain->extent;
  EXPECT_FLOAT_EQ(terrain_height(terrain.get(), -50, 6), h(0, 3));
  EXPECT_FLOAT_EQ(terrain_height(terrain.get(), end + 50, 6), h(128, 3));
  EXPECT_FLOAT_EQ(terrain_height(terrain.get(), 8, -1e30f), h(4, 0));
  EXPECT_FLOAT_EQ(terrain_height(terrain.get(), 1e30f, 1e30f), h(128, 128));
  // Between two edge samples the edge line is interpolated.
  EXPECT_NEAR(terrain_height(terrain.get(), -3, 7), (h(0, 3) + h(0, 4)) / 2, 1e-5f);
  // Nonsense input reads the field, never outside it.
  EXPECT_FLOAT_EQ(terrain_height(terrain.get(), NAN, NAN), h(0, 0));
  EXPECT_FLOAT_EQ(terrain_height(terrain.get(), INFINITY, -INFINITY), h(128, 0));
  TerrainVector n = terrain_face_normal(terrain.get(), -100, end + 100);
  EXPECT_GE(n.y, 0);
}

TEST_F(TerrainQueryTest, SampleNormalIsUpOnFlatGroundAndTiltsWithASlope) {
  load_with([](int, int) { return 7.0f; });
  for (auto [i, j] : {std::pair{0, 0}, {64, 64}, {128, 3}}) {
    TerrainVector n = terrain_sample_normal(terrain.get(), i, j);
    EXPECT_NEAR(n.x, 0, 1e-6f);
    EXPECT_NEAR(n.y, 1, 1e-6f);
    EXPECT_NEAR(n.z, 0, 1e-6f);
  }
  // A plane rising 0.5 ft per ft along x (1 ft per 2 ft sample).
  load_with([](int i, int) { return float(i); });
  TerrainVector n = terrain_sample_normal(terrain.get(), 30, 40);
  float len = std::sqrt(1.0f + 0.25f);
  EXPECT_NEAR(n.x, -0.5f / len, 1e-5f);
  EXPECT_NEAR(n.y, 1.0f / len, 1e-5f);
  EXPECT_NEAR(n.z, 0, 1e-5f);
  // Indices outside the field are clamped; the result stays a unit vector.
  n = terrain_sample_normal(terrain.get(), -5, 9999);
  EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1, 1e-5f);
}

TEST_F(TerrainQueryTest, AverageHeightOnFlatGroundIsTheGround) {
  load_with([](int, int) { return 7.0f; });
  for (float r : {0.0f, 0.5f, 3.0f, 40.0f, 1e9f}) {
    EXPECT_FLOAT_EQ(terrain_average_height(terrain.get(), 31.3f, 12.9f, r), 7.0f) << r;
    EXPECT_FLOAT_EQ(terrain_average_height(terrain.get(), -500.0f, 1e20f, r), 7.0f) << r;
  }
}

TEST_F(TerrainQueryTest, AverageHeightWithRadiusZeroWeighsSamplesWithinOneSpacing) {
  load_with(bumpy);
  // On a sample: only that sample is closer than one spacing.
  EXPECT_FLOAT_EQ(terrain_average_height(terrain.get(), 20, 30, 0), h(10, 15));
  // Half way between two samples: each has weight 1/2, every other is too far.
  EXPECT_NEAR(terrain_average_height(terrain.get(), 21, 30, 0), (h(10, 15) + h(11, 15)) / 2, 1e-5f);
  // A quarter of the way: weights 3/4 and 1/4 ... plus the two samples across
  // at distance sqrt(0.25^2 + 1) > 1, which do not count.
  EXPECT_NEAR(terrain_average_height(terrain.get(), 20.5f, 30, 0),
              (0.75f * h(10, 15) + 0.25f * h(11, 15)) / 1.0f, 1e-5f);
}

TEST_F(TerrainQueryTest, TileLookupClampsToTheMap) {
  write_track();
  std::string map(64 * 64, '\0');
  map[0] = 1;           // (0, 0)
  map[63] = 2;          // (63, 0)
  map[5 * 64 + 9] = 3;  // (9, 5)
  map[64 * 64 - 1] = 4; // (63, 63)
  put("tilemap", map);
  put("tileinfo", "addtile\naddtile\naddtile\naddtile\naddtile\n");
  ASSERT_TRUE(load()); // spacing 1: tile cells are 2 ft
  EXPECT_EQ(terrain_tile_at(terrain.get(), 18.5f, 10.1f), 3);
  EXPECT_EQ(terrain_tile_at(terrain.get(), 19.99f, 11.99f), 3);
  EXPECT_EQ(terrain_tile_at(terrain.get(), -3, -1e30f), 1);
  EXPECT_EQ(terrain_tile_at(terrain.get(), 1e9f, 0.5f), 2);
  EXPECT_EQ(terrain_tile_at(terrain.get(), 128.0f, 128.0f), 4); // the far edge itself
  EXPECT_EQ(terrain_tile_at(terrain.get(), INFINITY, INFINITY), 4);
  EXPECT_EQ(terrain_tile_at(terrain.get(), NAN, NAN), 1);
}

} // namespace
