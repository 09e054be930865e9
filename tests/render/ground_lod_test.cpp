// The ground's level of detail without GL: the incremental pass after the
// ground ruts recomputes only the nodes over the change and ends with the
// same set as a full rebuild; a budgeted pass keeps the old set for drawing
// until it completes; detail windows stay inside small fields; the drawn
// triangles cover the field without cracks, back to front.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "render/ground.h"
#include "test_terrain.h"

namespace {

// Terrain hooks that feed changed windows to a level-of-detail record, as
// the renderer's do.
struct LodHooks {
  TerrainRenderHooks hooks;
  explicit LodHooks(GroundLod *lod) {
    hooks.context = lod;
    hooks.ground_mark_dirty = [](void *ctx, Terrain *, int i0, int j0, int i1, int j1) {
      ground_lod_mark_changed(static_cast<GroundLod *>(ctx), i0, j0, i1, j1);
    };
  }
};

class GroundLodTest : public ::testing::Test {
protected:
  void SetUp() override {
    terrain = make_test_terrain(8, 2.0f, test_hills);
    ASSERT_TRUE(ground_lod_build(&lod, terrain.get()));
    terrain->hooks = &hooks.hooks;
  }
  void TearDown() override { terrain_free(terrain.get()); }

  std::vector<float> full_rebuild() {
    GroundLod fresh;
    EXPECT_TRUE(ground_lod_build(&fresh, terrain.get()));
    return fresh.complete;
  }

  GroundLod lod;
  LodHooks hooks{&lod};
  std::unique_ptr<Terrain> terrain;
};

TEST_F(GroundLodTest, RutRecomputesOnlyNodesOverItAndMatchesFullRebuild) {
  const int64_t before = lod.nodes_recomputed;
  EXPECT_EQ(before, lod.node_count); // the load computes every node once
  terrain_deform(terrain.get(), 300.0f, 410.0f, 4.0f, -0.75f);
  ASSERT_EQ(terrain->change_count, 2);
  EXPECT_TRUE(ground_lod_step(&lod, terrain.get(), -1));
  const int64_t recomputed = lod.nodes_recomputed - before;
  EXPECT_GT(recomputed, 0);
  // Per level a handful of nodes round the rut: far below 1% of the tree.
  EXPECT_LT(recomputed, lod.node_count / 100) << recomputed << " of " << lod.node_count;
  EXPECT_EQ(lod.complete, full_rebuild());
}

TEST_F(GroundLodTest, BudgetedPassDrawsWithTheOldSetUntilComplete) {
  std::vector<float> drawn = lod.complete;
  int passes = lod.passes_completed;
  terrain_deform(terrain.get(), 100.0f, 100.0f, 6.0f, 1.5f);
  int frames = 0;
  while (!ground_lod_step(&lod, terrain.get(), kGroundLodBudget)) {
    ASSERT_LT(++frames, 100000);
    if (lod.passes_completed == passes) {
      ASSERT_EQ(lod.complete, drawn) << "frame " << frames;
    } else {
      drawn = lod.complete;
      passes = lod.passes_completed;
    }
    // Ruts keep coming while the pass runs: they go to the next pass.
    if (frames == 2) terrain_deform(terrain.get(), 400.0f, 200.0f, 4.0f, -0.5f);
  }
  EXPECT_EQ(lod.passes_completed, 3); // the load, the first rut, the ruts made during it
  EXPECT_GT(frames, 2);
  EXPECT_EQ(lod.generation, terrain->change_count);
  EXPECT_EQ(lod.complete, full_rebuild());
}

TEST(GroundWindow, OriginStaysInsideTheField) {
  struct Case {
    int cam, level, n, origin;
  } cases[] = {
      {100, 0, 8, 48},     // ((100 - 1) >> 1) - 1
      {-1000000, 3, 8, 0}, // camera far outside: clamped to the edge
      {1000000, 3, 8, 28}, // 2^(8-3) - 4
      {64, 5, 6, 0},       // two cells a side: no room for four, stays at 0
      {1000000, 5, 6, 0},  // (the clamp range would be empty)
      {1000000, 4, 6, 0},  // exactly four cells
      {300, 2, 9, 36},     // ((300 - 4) >> 3) - 1
  };
  for (const Case &c : cases)
    EXPECT_EQ(ground_window_origin(c.cam, c.level, c.n), c.origin) << c.cam << " " << c.level << " " << c.n;
}

// Every triangle edge against every vertex: a vertex lying inside another
// triangle's edge is a crack.
TEST(GroundTriangles, CoverTheFieldWithoutCracksBackToFront) {
  for (int camera_case = 0; camera_case < 3; camera_case++) {
    auto terrain = make_test_terrain(6, 1.0f, test_hills);
    GroundLod lod;
    ASSERT_TRUE(ground_lod_build(&lod, terrain.get()));
    const float spots[3][2] = {{64, 64}, {5, 120}, {-300, 40}}; // middle, near an edge, outside the field
    const float cam[3] = {spots[camera_case][0], terrain->max_height + 3, spots[camera_case][1]};
    const float down[3] = {0, -1, 0}; // nothing is behind the camera
    std::vector<int> tri;
    ground_collect_triangles(terrain.get(), &lod, cam, down, &tri);
    ASSERT_FALSE(tri.empty());
    ASSERT_EQ(tri.size() % 6, 0u);
    std::set<std::pair<int, int>> vertices;
    for (size_t k = 0; k < tri.size(); k += 2)
      vertices.insert({tri[k], tri[k + 1]});
    double area = 0;
    size_t cracks = 0;
    for (size_t t = 0; t < tri.size(); t += 6) {
      const int *v = &tri[t];
      const long cross = long(v[2] - v[0]) * (v[5] - v[1]) - long(v[3] - v[1]) * (v[4] - v[0]);
      ASSERT_LT(cross, 0) << "every triangle faces up, counter-clockwise from above";
      area += -0.5 * double(cross);
      for (int e = 0; e < 3; e++) {
        const int ax = v[2 * e], az = v[2 * e + 1], bx = v[(2 * e + 2) % 6], bz = v[(2 * e + 3) % 6];
        const int dx = bx - ax, dz = bz - az, g = std::gcd(std::abs(dx), std::abs(dz));
        for (int s = 1; s < g; s++)
          cracks += vertices.count({ax + dx / g * s, az + dz / g * s});
      }
    }
    const int side = terrain->S - 1;
    EXPECT_DOUBLE_EQ(area, double(side) * side) << "camera case " << camera_case;
    EXPECT_EQ(cracks, 0u) << "camera case " << camera_case;
    if (camera_case == 0) {
      // The camera's own corner of the field comes last, the far side first.
      auto distance = [&](size_t t) {
        const double x = (tri[t] + tri[t + 2] + tri[t + 4]) / 3.0 - cam[0];
        const double z = (tri[t + 1] + tri[t + 3] + tri[t + 5]) / 3.0 - cam[2];
        return std::sqrt(x * x + z * z);
      };
      EXPECT_GT(distance(0), 40);
      EXPECT_LT(distance(tri.size() - 6), 3);
      // Full detail under the camera: the finest triangles there.
      EXPECT_EQ(lod.split[size_t(ground_node_index(6, 32, 32))], 1);
    }
    terrain_free(terrain.get());
  }
}

TEST(GroundTriangles, FlatDistantGroundStaysCoarse) {
  auto flat = make_test_terrain(8, 1.0f, [](int, int) { return 0.0f; });
  auto hilly = make_test_terrain(8, 1.0f, test_hills);
  const float cam[3] = {20, 10, 20}, forward[3] = {0.7071f, 0, 0.7071f};
  size_t counts[2];
  int k = 0;
  for (Terrain *t : {flat.get(), hilly.get()}) {
    t->ground.lod_tolerance = 0.125f / 70; // the default ground detail
    GroundLod lod;
    ASSERT_TRUE(ground_lod_build(&lod, t));
    std::vector<int> tri;
    ground_collect_triangles(t, &lod, cam, forward, &tri);
    counts[k++] = tri.size() / 6;
    // A far corner node of the finest level is not split on either field.
    EXPECT_EQ(lod.split[size_t(ground_node_index(8, 250, 250))], 0);
    terrain_free(t);
  }
  EXPECT_LT(counts[0] * 2, counts[1]) << counts[0] << " flat, " << counts[1] << " hilly";
}

// Normal-mapped ground needs the ground programs, a method that composes
// with GL (the software method has no normal textures) and a track whose
// lighting allows it; shaders for the models alone ("Hardware/Direct") leave
// the ground to the fixed pipeline.
TEST(GroundNormalMapped, NeedsProgramsAGlMethodAndTheTracksLighting) {
  struct Case {
    bool terrain_shaders;
    int method;
    bool dynamic_lighting;
    bool normal_mapped;
  } cases[] = {
      {true, kGroundMethodFramebuffer, true, true},   {true, kGroundMethodCopyTex, true, true},
      {true, kGroundMethodTexSub, true, false},       {false, kGroundMethodFramebuffer, true, false},
      {true, kGroundMethodFramebuffer, false, false}, {true, kGroundMethodNone, true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ground_normal_mapped(c.terrain_shaders, c.method, c.dynamic_lighting), c.normal_mapped)
        << c.terrain_shaders << " " << c.method << " " << c.dynamic_lighting;
}

} // namespace
