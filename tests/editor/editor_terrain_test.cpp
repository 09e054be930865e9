// The ground tools: brushes at the middle, edges and corners of the field,
// ramps, tile painting across tile borders, and the undo ring.
#include <algorithm>
#include <cmath>

#include "editor_fixture.h"

namespace {

using editor_fixture::EditorFixture;
using editor_fixture::kDirt;
using editor_fixture::kDirtAlt;
using editor_fixture::kGrass;

class EditorTerrainTest : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    write_track();
    ASSERT_TRUE(load());
  }

  // Every pair of neighbouring cells agrees on the ground at the corners
  // they share: painting never leaves a seam.
  void expect_seamless() const {
    const int R = terrain->R;
    for (int tz = 0; tz < R; tz++)
      for (int tx = 0; tx < R; tx++) {
        const int here = tile(tx, tz);
        if (tx + 1 < R) {
          const int right = tile(tx + 1, tz);
          EXPECT_EQ(editor_tile_corner_kind(terrain.get(), here, 1),
                    editor_tile_corner_kind(terrain.get(), right, 0))
              << tx << "," << tz;
          EXPECT_EQ(editor_tile_corner_kind(terrain.get(), here, 3),
                    editor_tile_corner_kind(terrain.get(), right, 2))
              << tx << "," << tz;
        }
        if (tz + 1 < R) {
          const int below = tile(tx, tz + 1);
          EXPECT_EQ(editor_tile_corner_kind(terrain.get(), here, 2),
                    editor_tile_corner_kind(terrain.get(), below, 0))
              << tx << "," << tz;
          EXPECT_EQ(editor_tile_corner_kind(terrain.get(), here, 3),
                    editor_tile_corner_kind(terrain.get(), below, 1))
              << tx << "," << tz;
        }
      }
  }
};

TEST_F(EditorTerrainTest, TransitionTilesInAFolderKnowBothGrounds) {
  // Texture names with a folder: every transition tile names dirt and grass.
  for (int mask = 1; mask <= 14; mask++) {
    const uint32_t key = terrain->tiles[editor_fixture::kFirstTransition + mask - 1].corner_key;
    EXPECT_EQ(key, corner_key_make(kDirt, kGrass, uint32_t(mask))) << mask;
  }
  EXPECT_EQ(terrain->tiles[kDirtAlt].corner_key, corner_key_make(kDirt, kDirt, 0));
}

TEST_F(EditorTerrainTest, RaiseAndLowerMoveTheBrushAreaOnlyWithinTheField) {
  struct Case {
    const char *where;
    float x, z, radius, amount;
  };
  const Case cases[] = {
      {"middle", 64.3f, 40.7f, 6, 2.5f}, {"west edge", 0, 64, 5, 1},
      {"south edge", 64, 128, 5, -1.5f}, {"corner", 0, 0, 8, 3},
      {"far corner", 128, 128, 3, -2},   {"radius below a spacing", 20.5f, 20.5f, 0.8f, 1},
  };
  for (const Case &c : cases) {
    std::vector<float> before = heights();
    const int count_before = terrain->change_count;
    ASSERT_TRUE(editor_raise(terrain.get(), c.x, c.z, c.radius, c.amount)) << c.where;
    EXPECT_GT(terrain->change_count, count_before) << c.where;
    EXPECT_TRUE(terrain->modified);
    float largest = 0;
    for (int j = 0; j < terrain->S; j++)
      for (int i = 0; i < terrain->S; i++) {
        const float d = h(i, j) - before[size_t(j) * 129 + size_t(i)];
        const float dist = std::hypot(i - c.x, j - c.z);
        if (dist > c.radius) {
          EXPECT_EQ(d, 0.0f) << c.where << " " << i << "," << j;
        }
        // Every change has the stroke's sign and is at most its amount.
        EXPECT_GE(d * c.amount, 0.0f) << c.where;
        EXPECT_LE(std::fabs(d), std::fabs(c.amount) + 1e-4f) << c.where;
        largest = std::max(largest, std::fabs(d));
      }
    EXPECT_GT(largest, 0.0f) << c.where;
  }
  // A brush wholly outside the field changes nothing and bumps nothing.
  const std::vector<float> before = heights();
  const int count = terrain->change_count;
  EXPECT_FALSE(editor_raise(terrain.get(), -50, 64, 10, 3));
  EXPECT_FALSE(editor_raise(terrain.get(), 64, 64, NAN, 3));
  EXPECT_EQ(heights(), before);
  EXPECT_EQ(terrain->change_count, count);
}

TEST_F(EditorTerrainTest, ToolsThroughTheEditorFollowStrengthAndTime) {
  editor.brush_radius = 6;
  editor.brush_strength = 8;
  struct Case {
    EditorTool tool;
    float x, z;
    float seconds;
  };
  const Case cases[] = {{EditorTool::raise, 30, 30, 0.25f}, {EditorTool::lower, 90, 30, 0.5f}};
  for (const Case &c : cases) {
    editor.tool = c.tool;
    const float before = h(int(c.x), int(c.z));
    ASSERT_TRUE(editor_apply(&editor, c.x, c.z, c.seconds));
    // strength x time at the brush centre, with the stroke's sign
    const float expected = (c.tool == EditorTool::raise ? 1.0f : -1.0f) * 8 * c.seconds;
    EXPECT_NEAR(h(int(c.x), int(c.z)) - before, expected, 1e-4f);
  }
  // Gradient and object tools never touch the ground on a click.
  for (EditorTool tool : {EditorTool::gradient, EditorTool::objects}) {
    editor.tool = tool;
    const std::vector<float> before = heights();
    EXPECT_FALSE(editor_apply(&editor, 64, 64, 1));
    EXPECT_EQ(heights(), before);
  }
  // A frozen session refuses every change and says so.
  terrain->frozen = true;
  editor.tool = EditorTool::raise;
  EXPECT_FALSE(editor_apply(&editor, 64, 64, 1));
  EXPECT_NE(editor.message.find("cannot change"), std::string::npos);
}

TEST_F(EditorTerrainTest, SmoothAndFlattenPullTowardsTheirTargets) {
  // A spike: smoothing lowers it and raises its foot; the ground away from
  // the brush stays.
  ASSERT_TRUE(editor_raise(terrain.get(), 20, 20, 0.5f, 6));
  const float spike = h(20, 20), foot = h(21, 20), far = h(40, 20);
  ASSERT_TRUE(editor_smooth(terrain.get(), 20, 20, 4, 1));
  EXPECT_LT(h(20, 20), spike - 3);
  EXPECT_GT(h(21, 20), foot);
  EXPECT_EQ(h(40, 20), far);

  // Flatten at full pull sets the centre to the target and leaves the edge.
  const float edge = h(64, 70);
  ASSERT_TRUE(editor_flatten(terrain.get(), 64, 64, 6, 15, 1));
  EXPECT_NEAR(h(64, 64), 15, 1e-3f);
  EXPECT_NEAR(h(64, 70), edge, 1e-4f);
  // Half a pull goes half the way at the centre.
  const float now = h(64, 64);
  ASSERT_TRUE(editor_flatten(terrain.get(), 64, 64, 6, 25, 0.5f));
  EXPECT_NEAR(h(64, 64), now + 0.5f * (25 - now), 1e-3f);
  EXPECT_FALSE(editor_flatten(terrain.get(), 64, 64, 6, NAN, 1));
}

TEST_F(EditorTerrainTest, RampRunsLinearlyBetweenItsEnds) {
  ASSERT_TRUE(editor_raise(terrain.get(), 60, 20, 10, 8)); // the ramp's top end stands on a bump
  const float h0 = terrain_height(terrain.get(), 20, 20), h1 = terrain_height(terrain.get(), 60, 20);
  const float beside = h(40, 35);
  ASSERT_TRUE(editor_gradient(terrain.get(), 20, 20, 60, 20, 12));
  for (int i = 20; i <= 60; i += 5) {
    const float expected = h0 + (float(i) - 20) / 40 * (h1 - h0);
    EXPECT_NEAR(h(i, 20), expected, 1e-3f) << i;
    EXPECT_NEAR(h(i, 22), expected, 1e-3f) << i; // within the full-height half of the width
  }
  EXPECT_EQ(h(40, 35), beside);
  // A ramp shorter than a sample spacing, or with no width, is refused.
  EXPECT_FALSE(editor_gradient(terrain.get(), 20, 20, 20.5f, 20, 12));
  EXPECT_FALSE(editor_gradient(terrain.get(), 20, 20, 60, 20, 0));

  // Through the editor: two picks make a ramp, recorded for "edinfo".
  editor.brush_radius = 4;
  EXPECT_TRUE(editor_gradient_pick(&editor, 80, 80));
  EXPECT_TRUE(editor.gradients.empty());
  EXPECT_TRUE(editor_gradient_pick(&editor, 110, 100));
  ASSERT_EQ(editor.gradients.size(), 1u);
  EXPECT_EQ(editor.gradients[0].x1, 110);
  EXPECT_TRUE(editor.dirty.edinfo);
  EXPECT_TRUE(editor.dirty.terrain);
}

TEST_F(EditorTerrainTest, PaintingLaysTransitionTilesAtTheBorders) {
  struct Case {
    const char *where;
    float x, z, radius;
  };
  const Case cases[] = {
      {"middle", 64, 64, 9}, {"on a cell border", 40, 20, 4},         {"west edge", 0, 90, 6},
      {"corner", 128, 0, 7}, {"smaller than a cell", 101, 101, 0.5f},
  };
  for (const Case &c : cases) {
    const int dirty_before = textures.dirty_calls;
    ASSERT_TRUE(editor_paint(terrain.get(), kGrass, c.x, c.z, c.radius)) << c.where;
    EXPECT_GT(textures.dirty_calls, dirty_before) << c.where; // the ground textures are drawn again
    // The cell under the brush centre is grass all round.
    const int tx = std::clamp(int(c.x / 2), 0, 63), tz = std::clamp(int(c.z / 2), 0, 63);
    for (int corner = 0; corner < 4; corner++)
      EXPECT_EQ(editor_tile_corner_kind(terrain.get(), tile(tx, tz), corner), kGrass) << c.where;
    expect_seamless();
  }
  // Transition tiles were used, not plain grass squares.
  const std::vector<uint8_t> painted = tilemap();
  const long transitions = std::count_if(painted.begin(), painted.end(),
                                         [](uint8_t t) { return t >= editor_fixture::kFirstTransition; });
  EXPECT_GT(transitions, 0);

  // Painting dirt over the same places gives back a plain dirt field.
  for (const Case &c : cases)
    editor_paint(terrain.get(), kDirt, c.x, c.z, c.radius + 2);
  const std::vector<uint8_t> repainted = tilemap();
  for (uint8_t t : repainted)
    EXPECT_EQ(editor_tile_corner_kind(terrain.get(), t, 0), kDirt);
  expect_seamless();
  // Nonsense is refused.
  EXPECT_FALSE(editor_paint(terrain.get(), 99, 64, 64, 5));
  EXPECT_FALSE(editor_paint(terrain.get(), kGrass, -100, -100, 5));
}

TEST_F(EditorTerrainTest, CornerKindsFindTheirTile) {
  const int grass_north[4] = {kDirt, kDirt, kGrass, kGrass};
  const int t = editor_tile_for_corners(terrain.get(), grass_north);
  ASSERT_GE(t, 0);
  EXPECT_EQ(terrain->tiles[t].corner_key, corner_key_make(kDirt, kGrass, 3));
  const int plain[4] = {kGrass, kGrass, kGrass, kGrass};
  EXPECT_EQ(editor_tile_for_corners(terrain.get(), plain), kGrass);
  const int unknown[4] = {kDirt, kGrass, kDirtAlt, kDirt};
  EXPECT_EQ(editor_tile_for_corners(terrain.get(), unknown), -1);
  // A painted variant stays where all its corners are the variant's ground.
  ASSERT_TRUE(editor_paint(terrain.get(), kDirtAlt, 64, 64, 6));
  EXPECT_EQ(tile(32, 32), kDirtAlt);
}

TEST_F(EditorTerrainTest, UndoRingKeepsEightCopiesAndRedoUntilANewEdit) {
  editor.brush_radius = 3;
  editor.brush_strength = 4;
  std::vector<std::vector<float>> states;
  std::vector<std::vector<uint8_t>> maps;
  states.push_back(heights());
  maps.push_back(tilemap());
  // Ten edits, each a stroke of its own: raises, and one paint.
  for (int k = 0; k < 10; k++) {
    editor.tool = k == 4 ? EditorTool::paint : EditorTool::raise;
    editor.paint_tile = kGrass;
    ASSERT_TRUE(editor_apply(&editor, 10.0f + 10 * k, 30, 1));
    editor_commit(&editor);
    states.push_back(heights());
    maps.push_back(tilemap());
  }
  auto expect_state = [&](size_t k) {
    const std::vector<float> now = heights();
    for (size_t s = 0; s < now.size(); s++)
      ASSERT_NEAR(now[s], states[k][s], 1e-4f) << "state " << k << " sample " << s;
    EXPECT_EQ(tilemap(), maps[k]) << "state " << k;
  };
  // Eight copies: the newest and seven steps back.
  for (int k = 9; k >= 3; k--) {
    ASSERT_TRUE(editor_undo(&editor));
    expect_state(size_t(k));
  }
  EXPECT_FALSE(editor_undo(&editor));
  expect_state(3);
  for (int k = 4; k <= 10; k++) {
    ASSERT_TRUE(editor_redo(&editor));
    expect_state(size_t(k));
  }
  EXPECT_FALSE(editor_redo(&editor));

  // Undo twice, then a new edit: the undone copies are gone.
  ASSERT_TRUE(editor_undo(&editor));
  ASSERT_TRUE(editor_undo(&editor));
  editor.tool = EditorTool::lower;
  ASSERT_TRUE(editor_apply(&editor, 64, 100, 1));
  EXPECT_FALSE(editor_redo(&editor)); // the open stroke counts as new
  editor_commit(&editor);
  EXPECT_FALSE(editor_redo(&editor));
  ASSERT_TRUE(editor_undo(&editor));
  expect_state(8);
}

TEST_F(EditorTerrainTest, UndoPutsStatuesBackOnTheGround) {
  const Statue &statue = scenery.statues.back();
  const float x = statue.x, z = statue.z, y = statue.y;
  editor.brush_radius = 8;
  editor.brush_strength = 10;
  ASSERT_TRUE(editor_apply(&editor, x, z, 1));
  editor_commit(&editor);
  EXPECT_NEAR(scenery.statues.back().y, y + 10, 1e-3f);
  ASSERT_TRUE(editor_undo(&editor));
  EXPECT_NEAR(scenery.statues.back().y, y, 1e-3f);
}

} // namespace
