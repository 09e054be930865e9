// The object tools: picking, moving, turning, deleting and placing statues,
// billboards, decals, starting gates and checkpoints.
#include <cmath>

#include "editor_fixture.h"

namespace {

using editor_fixture::EditorFixture;

class EditorObjectsTest : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    write_track();
    ASSERT_TRUE(load());
  }
  int file_statue(int k) const {
    int seen = 0;
    for (size_t i = 0; i < scenery.statues.size(); i++)
      if (!scenery.statues[i].starting_gate && seen++ == k) return int(i);
    return -1;
  }
};

TEST_F(EditorObjectsTest, PickFindsTheNearestObjectOfEveryKind) {
  struct Case {
    float x, z;
    EditorObjectKind kind;
  };
  const Case cases[] = {
      {41, 89, EditorObjectKind::statue},     {11, 9, EditorObjectKind::billboard},
      {29, 31, EditorObjectKind::decal},      {60.5f, 110, EditorObjectKind::starting_gate},
      {64, 99, EditorObjectKind::checkpoint}, {120, 120, EditorObjectKind::none},
  };
  for (const Case &c : cases) {
    const EditorObjectRef ref = editor_pick(&editor, c.x, c.z, 4);
    EXPECT_EQ(ref.kind, c.kind) << c.x << "," << c.z;
    if (ref.kind == EditorObjectKind::none) continue;
    float x, z;
    ASSERT_TRUE(editor_object_position(&editor, ref, &x, &z));
    EXPECT_LE(std::hypot(x - c.x, z - c.z), 4.0f);
  }
  // The starting gate's own statue is not picked as a statue.
  const EditorObjectRef gate = editor_pick(&editor, 60, 107, 4);
  EXPECT_EQ(gate.kind, EditorObjectKind::starting_gate);
}

TEST_F(EditorObjectsTest, MovingAndTurningKeepsObjectsOnTheGround) {
  // Statue: new place, on the ground there, still at its height above it.
  const int s = file_statue(1);
  ASSERT_GE(s, 0);
  ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::statue, s}, 64, 64));
  EXPECT_NEAR(scenery.statues[size_t(s)].y, terrain_height(terrain.get(), 64, 64) + 1, 1e-4f);
  ASSERT_TRUE(editor_rotate(&editor, {EditorObjectKind::statue, s}, 0.25f));
  EXPECT_NEAR(scenery.statues[size_t(s)].angle, 0.75f, 1e-5f);
  EXPECT_TRUE(editor.dirty.statues);

  // Billboard: moved onto the hill, its foot 2 ft above the ground.
  const int b = scenery.first_billboard + 1;
  ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::billboard, b}, 64, 60));
  EXPECT_NEAR(scenery.sprites[size_t(b)].y, terrain_height(terrain.get(), 64, 60) + 2, 1e-4f);
  EXPECT_FALSE(editor_rotate(&editor, {EditorObjectKind::billboard, b}, 1));

  // Decal: moved and turned, its grid follows, the ground is drawn again.
  const int dirty = textures.dirty_calls;
  ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::decal, 0}, 100, 100));
  ASSERT_TRUE(editor_rotate(&editor, {EditorObjectKind::decal, 0}, 1));
  EXPECT_GT(textures.dirty_calls, dirty);
  EXPECT_NEAR(terrain->decals[0].sin_angle, std::sin(1.5f), 1e-5f);
  bool in_grid = false;
  for (int r : terrain->decal_grid[6 * kDecalGrid + 6]) // 16 ft regions
    in_grid |= r == 0;
  EXPECT_TRUE(in_grid);

  // Starting gate: the gate's statue stands 3 ft behind the new place.
  ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::starting_gate, 0}, 50, 100));
  ASSERT_TRUE(editor_rotate(&editor, {EditorObjectKind::starting_gate, 0}, 0.5f));
  const StartingGate &gate = gates.starting_gates[0];
  const Statue &shown = scenery.statues[size_t(gate.statue)];
  EXPECT_NEAR(shown.x, 50 - 3 * std::sin(0.5f), 1e-4f);
  EXPECT_NEAR(shown.z, 100 - 3 * std::cos(0.5f), 1e-4f);
  EXPECT_FLOAT_EQ(shown.angle, 0.5f);

  // Checkpoint: the pass test sees it at the new place, facing the new way.
  ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::checkpoint, 0}, 70, 90));
  ASSERT_TRUE(editor_rotate(&editor, {EditorObjectKind::checkpoint, 0}, float(M_PI)));
  EXPECT_NEAR(gates.checkpoints[0].direction[2], 1, 1e-5f);
  GateProgress progress;
  EXPECT_FALSE(gates_check_pass(&gates, &progress, 70, 85, 1, false).passed); // behind its new facing
  EXPECT_TRUE(gates_check_pass(&gates, &progress, 70, 95, 2, false).passed);
  EXPECT_TRUE(editor.dirty.gates);

  // Stale references are refused.
  EXPECT_FALSE(editor_move(&editor, {EditorObjectKind::statue, 999}, 1, 1));
  EXPECT_FALSE(editor_move(&editor, {EditorObjectKind::billboard, 0}, 1, 1)); // a particle, not a billboard
  EXPECT_FALSE(editor_move(&editor, {EditorObjectKind::checkpoint, 0}, NAN, 1));
}

TEST_F(EditorObjectsTest, DeletingACheckpointRenumbersLapsAndMarkers) {
  GateMarker marker;
  marker.checkpoints[0] = 0;
  marker.checkpoints[1] = 1;
  marker.checkpoints[2] = 2;
  scenery.flaggers.markers.push_back(marker);
  ASSERT_TRUE(editor_delete(&editor, {EditorObjectKind::checkpoint, 1}));
  ASSERT_EQ(gates.checkpoints.size(), 2u);
  EXPECT_EQ(gates.first_lap, (std::vector<int>{0, 1}));
  EXPECT_EQ(gates.normal_lap, (std::vector<int>{0, kLapEntryFlag + 1}));
  EXPECT_EQ(gates.first_lap_counted, 2);
  EXPECT_EQ(gates.normal_lap_counted, 1);
  const GateMarker &m = scenery.flaggers.markers.back();
  EXPECT_EQ(m.checkpoints[0], 0);
  EXPECT_EQ(m.checkpoints[1], -1);
  EXPECT_EQ(m.checkpoints[2], 1);
  EXPECT_TRUE(editor.dirty.laps);
  // The normal lap's only counted gate stays: without it the track loses its timing.
  EXPECT_FALSE(editor_delete(&editor, {EditorObjectKind::checkpoint, 0}));
  EXPECT_EQ(gates.checkpoints.size(), 2u);
}

TEST_F(EditorObjectsTest, DeletingKeepsTheTablesConsistent) {
  // A file statue: the gates' statues keep their numbers.
  const size_t statues = scenery.statues.size();
  const int s = file_statue(0);
  EXPECT_TRUE(editor_delete(&editor, {EditorObjectKind::statue, s}));
  EXPECT_EQ(scenery.statues.size(), statues - 1);
  for (const StartingGate &gate : gates.starting_gates)
    EXPECT_TRUE(scenery.statues[size_t(gate.statue)].starting_gate);
  // A gate's statue is deleted with the gate, never alone.
  EXPECT_FALSE(editor_delete(&editor, {EditorObjectKind::statue, gates.starting_gates[0].statue}));
  // A starting gate: its statue goes, the other gate points at its own.
  ASSERT_TRUE(editor_delete(&editor, {EditorObjectKind::starting_gate, 0}));
  ASSERT_EQ(gates.starting_gates.size(), 1u);
  const Statue &left = scenery.statues[size_t(gates.starting_gates[0].statue)];
  EXPECT_TRUE(left.starting_gate);
  EXPECT_NEAR(left.x, 66, 1e-4f);
  // The last starting gate stays.
  EXPECT_FALSE(editor_delete(&editor, {EditorObjectKind::starting_gate, 0}));
  // Billboards and decals.
  const size_t sprites = scenery.sprites.size();
  EXPECT_TRUE(editor_delete(&editor, {EditorObjectKind::billboard, scenery.first_billboard}));
  EXPECT_EQ(scenery.sprites.size(), sprites - 1);
  EXPECT_EQ(scenery.sprite_texture_names.size(), scenery.sprites.size());
  EXPECT_TRUE(editor_delete(&editor, {EditorObjectKind::decal, 0}));
  EXPECT_TRUE(terrain->decals.empty());
  for (const auto &region : terrain->decal_grid)
    EXPECT_TRUE(region.empty());
}

TEST_F(EditorObjectsTest, PlacingCopiesTheSelectedObject) {
  editor.selected = {EditorObjectKind::statue, file_statue(1)};
  const EditorObjectRef st = editor_place(&editor, EditorObjectKind::statue, 20, 100);
  ASSERT_EQ(st.kind, EditorObjectKind::statue);
  EXPECT_FLOAT_EQ(scenery.statues[size_t(st.index)].angle, 0.5f);
  EXPECT_FLOAT_EQ(scenery.statues[size_t(st.index)].y_offset, 1);
  EXPECT_FALSE(scenery.statues[size_t(st.index)].starting_gate);

  const EditorObjectRef bb = editor_place(&editor, EditorObjectKind::billboard, 5, 5);
  ASSERT_EQ(bb.kind, EditorObjectKind::billboard);
  EXPECT_EQ(scenery.sprite_texture_names[size_t(bb.index)], "tree.png");

  const EditorObjectRef dc = editor_place(&editor, EditorObjectKind::decal, 80, 20);
  ASSERT_EQ(dc.kind, EditorObjectKind::decal);
  EXPECT_EQ(terrain->decals[size_t(dc.index)].name, terrain->decals[0].name);

  const EditorObjectRef gt = editor_place(&editor, EditorObjectKind::starting_gate, 72, 110);
  ASSERT_EQ(gt.kind, EditorObjectKind::starting_gate);
  EXPECT_TRUE(scenery.statues[size_t(gates.starting_gates[size_t(gt.index)].statue)].starting_gate);

  // A new checkpoint ends both laps, facing away from the last one.
  const EditorObjectRef cp = editor_place(&editor, EditorObjectKind::checkpoint, 100, 100);
  ASSERT_EQ(cp.kind, EditorObjectKind::checkpoint);
  EXPECT_EQ(gates.first_lap.back(), cp.index);
  EXPECT_EQ(gates.normal_lap.back(), cp.index);
  EXPECT_EQ(gates.normal_lap_counted, 3);
  EXPECT_NEAR(gates.checkpoints[size_t(cp.index)].direction[2], 1, 1e-5f);
  EXPECT_TRUE(gates_have_timing(&gates));
}

TEST_F(EditorObjectsTest, ATrackWithoutBillboardsOrDecalsGetsItsFirstOnes) {
  while (scenery.first_billboard < int(scenery.sprites.size()))
    ASSERT_TRUE(editor_delete(&editor, {EditorObjectKind::billboard, scenery.first_billboard}));
  while (!terrain->decals.empty())
    ASSERT_TRUE(editor_delete(&editor, {EditorObjectKind::decal, 0}));
  editor.selected = {};

  const EditorObjectRef bb = editor_place(&editor, EditorObjectKind::billboard, 40, 60);
  ASSERT_EQ(bb.kind, EditorObjectKind::billboard);
  const Sprite &tree = scenery.sprites[size_t(bb.index)];
  EXPECT_EQ(scenery.sprite_texture_names[size_t(bb.index)], "@tree_pine.png");
  EXPECT_NE(tree.texture, 0u); // drawn at once, not only after the track is loaded again
  EXPECT_GT(tree.height, 10.0f);
  EXPECT_NEAR(tree.y, terrain_height(terrain.get(), 40, 60) + tree.y_offset, 1e-4f);
  EXPECT_TRUE(editor.dirty.billboards);

  const int dirty = textures.dirty_calls;
  const EditorObjectRef dc = editor_place(&editor, EditorObjectKind::decal, 30, 30);
  ASSERT_EQ(dc.kind, EditorObjectKind::decal);
  const Decal &patch = terrain->decals[size_t(dc.index)];
  EXPECT_EQ(patch.name, "@decal_wet.png");
  EXPECT_NE(patch.texture, 0u);
  EXPECT_GT(patch.size, 0.0f);
  EXPECT_GT(textures.dirty_calls, dirty); // the ground under it is drawn again
  EXPECT_EQ(editor_pick(&editor, 30, 30, 2).kind, EditorObjectKind::decal);
}

} // namespace
