// The editor's files: saving every changed file and loading it back, the
// backup of the first save, saves that fail or are killed half way, edinfo,
// new track names and tracks, and the POV-Ray export.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "editor_fixture.h"

namespace {

using editor_fixture::EditorFixture;
using editor_fixture::kGrass;
using editor_fixture::read_bytes;

class EditorFilesTest : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    write_track();
    ASSERT_TRUE(load());
  }

  // One edit of every kind the editor saves.
  void edit_everything() {
    editor.brush_radius = 8;
    editor.brush_strength = 5;
    editor.tool = EditorTool::raise;
    ASSERT_TRUE(editor_apply(&editor, 30, 90, 1));
    editor.tool = EditorTool::paint;
    editor.paint_tile = kGrass;
    ASSERT_TRUE(editor_apply(&editor, 90, 90, 1));
    editor_commit(&editor);
    ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::decal, 0}, 40, 20));
    ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::billboard, scenery.first_billboard}, 12, 14));
    ASSERT_TRUE(editor_rotate(&editor, {EditorObjectKind::statue, int(scenery.statues.size()) - 1}, 1));
    ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::checkpoint, 1}, 25, 60));
    ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::starting_gate, 1}, 70, 112));
    ASSERT_TRUE(editor_gradient_pick(&editor, 100, 20));
    ASSERT_TRUE(editor_gradient_pick(&editor, 120, 40));
  }
};

TEST_F(EditorFilesTest, EverySavedFileLoadsBackAsEdited) {
  edit_everything();
  const std::vector<float> edited = heights();
  const std::vector<uint8_t> map = tilemap();
  const std::string statue_model = scenery.statues.back().model_name;
  const float statue_angle = scenery.statues.back().angle;
  ASSERT_TRUE(editor_save(&editor));
  EXPECT_FALSE(editor_unsaved(&editor));
  for (const char *file : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals",
                           "billboards", "statues", "timing_gates", "edinfo"})
    EXPECT_TRUE(std::filesystem::exists(home_file(file))) << file;

  reload();
  // Heights go through 16 bits over the field's range.
  const float step = (terrain->max_height - terrain->min_height) / 65535.0f;
  const std::vector<float> now = heights();
  for (size_t k = 0; k < now.size(); k++)
    ASSERT_NEAR(now[k], edited[k], step) << k;
  EXPECT_EQ(tilemap(), map);
  ASSERT_EQ(terrain->decals.size(), 1u);
  EXPECT_FLOAT_EQ(terrain->decals[0].x, 40);
  EXPECT_EQ(scenery.sprites[size_t(scenery.first_billboard)].x, 12);
  EXPECT_EQ(scenery.sprites.size() - size_t(scenery.first_billboard), 2u);
  EXPECT_EQ(scenery.statues.back().model_name, statue_model);
  EXPECT_NEAR(scenery.statues.back().angle, statue_angle, 1e-5f);
  EXPECT_FLOAT_EQ(gates.checkpoints[1].centre[0], 25);
  EXPECT_FLOAT_EQ(gates.starting_gates[1].position[0], 70);
  EXPECT_EQ(gates.normal_lap, (std::vector<int>{0, 1, kLapEntryFlag + 2}));
  ASSERT_EQ(editor.gradients.size(), 1u);
  EXPECT_FLOAT_EQ(editor.gradients[0].x1, 120);
}

TEST_F(EditorFilesTest, FirstSaveOfASessionBacksUpTheOldFiles) {
  const std::string old_tilemap = read_bytes(data_file("tilemap"));
  const std::string old_gates = read_bytes(data_file("timing_gates"));
  edit_everything();
  ASSERT_TRUE(editor_save(&editor));
  const std::filesystem::path backup = home / "tracks" / "t" / "backup001";
  EXPECT_EQ(read_bytes(backup / "tilemap.bak"), old_tilemap);
  EXPECT_EQ(read_bytes(backup / "timing_gates.bak"), old_gates);
  EXPECT_FALSE(std::filesystem::exists(backup / "terrain.png.bak")); // the track had none
  // The second save of the session keeps the first backup and makes none.
  ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::checkpoint, 2}, 90, 60));
  ASSERT_TRUE(editor_save(&editor));
  EXPECT_FALSE(std::filesystem::exists(home / "tracks" / "t" / "backup002"));
  // A new session backs up what the last one saved.
  const std::string saved_gates = read_bytes(home_file("timing_gates"));
  reload();
  ASSERT_TRUE(editor_move(&editor, {EditorObjectKind::checkpoint, 2}, 95, 60));
  ASSERT_TRUE(editor_save(&editor));
  EXPECT_EQ(read_bytes(home / "tracks" / "t" / "backup002" / "timing_gates.bak"), saved_gates);
}

TEST_F(EditorFilesTest, AGroundSaveThatFailsHalfWayReplacesNothing) {
  // A first save puts every ground file in the home directory.
  ASSERT_TRUE(editor_apply(&editor, 30, 30, 1));
  ASSERT_TRUE(editor_save(&editor));
  std::vector<std::string> before;
  const char *ground[] = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap"};
  for (const char *f : ground)
    before.push_back(read_bytes(home_file(f)));
  // The tile map's temporary name is taken by a folder (in both search
  // places, or the write would go to the next): that file cannot be
  // written, after the samples and the shading already were.
  std::filesystem::create_directories(home_file("tilemap.tmp"));
  std::filesystem::create_directories(data_file("tilemap.tmp"));
  editor.brush_strength = 20;
  ASSERT_TRUE(editor_apply(&editor, 60, 60, 1));
  EXPECT_FALSE(editor_save(&editor));
  EXPECT_TRUE(editor_unsaved(&editor));
  for (size_t k = 0; k < before.size(); k++)
    EXPECT_TRUE(read_bytes(home_file(ground[k])) == before[k]) << ground[k];
}

TEST_F(EditorFilesTest, ASaveKilledHalfWayLeavesWholeFiles) {
  // The parent keeps the old and the new heights; a child saves the new
  // ones over and over until it is killed at some moment of its writing.
  ASSERT_TRUE(editor_apply(&editor, 30, 30, 1));
  ASSERT_TRUE(editor_save(&editor));
  const std::vector<float> old_heights = heights();
  editor.brush_strength = 30;
  ASSERT_TRUE(editor_apply(&editor, 64, 64, 1));
  editor_commit(&editor);
  const std::vector<float> new_heights = heights();
  for (int attempt = 0; attempt < 6; attempt++) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        editor.dirty.terrain = true;
        editor_save(&editor);
      }
    }
    usleep(useconds_t(20000 + attempt * 37000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Whatever moment it died at, the saved field is the old one or the new
    // one, never a mixture or a field scaled by the other's range.
    std::unique_ptr<Terrain> loaded = std::make_unique<Terrain>();
    data_reset();
    const std::string h = home.string() + "/", d = data.string() + "/";
    const char *dirs[] = {h.c_str(), d.c_str()};
    data_set_search_dirs(dirs, 2);
    ASSERT_TRUE(terrain_load(loaded.get(), "tracks/t", TerrainLoadParams())) << attempt;
    const float tolerance = (loaded->max_height - loaded->min_height) / 65535.0f + 1e-4f;
    bool is_old = true, is_new = true;
    for (size_t k = 0; k < old_heights.size(); k++) {
      is_old &= std::fabs(loaded->heights[k] - old_heights[k]) <= tolerance;
      is_new &= std::fabs(loaded->heights[k] - new_heights[k]) <= tolerance;
    }
    EXPECT_TRUE(is_old || is_new) << "attempt " << attempt;
    terrain_free(loaded.get());
  }
}

TEST_F(EditorFilesTest, EdinfoKeepsGradientsAndPoints) {
  const std::vector<EditorGradient> g = {{1.5f, 2, 30, 40.25f}, {-3, 0, 7, 8}};
  const std::vector<EditorPoint> p = {{0, 10, 20}, {5, 1.5f, 2.5f}};
  const std::string text = edinfo_format(g, p);
  EXPECT_NE(text.find("add_gradient 1.500000 2.000000 30.000000 40.250000\n"), std::string::npos);
  EXPECT_NE(text.find("add_point 5 1.500000 2.500000\n"), std::string::npos);
  std::vector<EditorGradient> g2;
  std::vector<EditorPoint> p2;
  edinfo_parse(text, &g2, &p2);
  ASSERT_EQ(g2.size(), 2u);
  ASSERT_EQ(p2.size(), 2u);
  EXPECT_EQ(g2[0].z1, 40.25f);
  EXPECT_EQ(p2[1].number, 5);
  // Bad and foreign lines are skipped; a repeated point number moves it.
  edinfo_parse("add_gradient 1 2 3\nadd_gradient nan 1 2 3\nadd_point 0 1 1\nfoo 1 2\n"
               "add_point 0 4 5\r\nadd_gradient 1 2 3 4",
               &g2, &p2);
  ASSERT_EQ(g2.size(), 1u);
  ASSERT_EQ(p2.size(), 1u);
  EXPECT_EQ(p2[0].x, 4);
}

TEST(TrackNames, OnlyPlainNamesMakeATrack) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"Rabbit Hill 2", true},
      {"my_track-1.0", true},
      {"", false},
      {"../evil", false},
      {"a/b", false},
      {"a\\b", false},
      {"c:x", false},
      {".hidden", false},
      {"two..dots", false},
      {" lead", false},
      {"trail.", false},
      {"tab\tname", false},
      {"caf\xc3\xa9", false},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
  };
  for (const Case &c : cases) {
    std::string why;
    EXPECT_EQ(track_name_valid(c.name, &why), c.ok) << "'" << c.name << "'";
    EXPECT_EQ(why.empty(), c.ok) << c.name;
  }
}

TEST_F(EditorFilesTest, ANewTrackIsFlatAndRaceable) {
  std::string why;
  EXPECT_EQ(editor_new_track("../x", "tracks/t", 6, 2, &why), "");
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(editor_new_track("t", "tracks/t", 6, 2, &why), "");       // exists already
  EXPECT_EQ(editor_new_track("flat", "tracks/none", 6, 2, &why), ""); // no tiles to copy
  const std::string dir = editor_new_track("flat", "tracks/t", 6, 2, &why);
  ASSERT_EQ(dir, "tracks/flat") << why;

  auto t = std::make_unique<Terrain>();
  Scenery s;
  TimingGates g;
  uint8_t digest[20];
  ASSERT_TRUE(track_scenery_load(dir.c_str(), TerrainLoadParams(), t.get(), &s, &g, digest));
  EXPECT_EQ(t->S, 129);
  EXPECT_FLOAT_EQ(t->spacing, 2);
  for (int k = 0; k < t->S * t->S; k++)
    ASSERT_EQ(t->heights[k], 0.0f);
  EXPECT_EQ(t->tile_count, terrain->tile_count);
  EXPECT_EQ(g.starting_gates.size(), 4u);
  EXPECT_TRUE(gates_have_timing(&g));
  EXPECT_EQ(read_bytes(home / "tracks" / "flat" / "desc"), "flat\n");
  // The lit flat ground matches what relighting it gives.
  const std::vector<uint8_t> shading(t->shading, t->shading + 3);
  terrain_relight(t.get(), 0, 0, 2, 2);
  EXPECT_EQ(std::vector<uint8_t>(t->shading, t->shading + 3), shading);
  scenery_free(&s);
  gates_free(&g);
  terrain_free(t.get());
}

TEST_F(EditorFilesTest, PovSceneHoldsTheGroundAndTheStatueModels) {
  // A one-triangle model for the statue.
  put("rock.jm", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
  ASSERT_GE(statue_add(&scenery, terrain.get(), 64, 0, 64, 0.5f, "@tracks/t/rock.jm", nullptr, nullptr), 0);
  ASSERT_GE(statue_add(&scenery, terrain.get(), 70, 0, 64, 1.0f, "@tracks/t/rock.jm", nullptr, nullptr), 0);
  const std::string pov = editor_pov_scene(terrain.get(), &scenery);
  EXPECT_NE(pov.find("vertex_vectors {\n\t\t16641,"), std::string::npos);
  EXPECT_NE(pov.find("face_indices {\n\t\t32768,"), std::string::npos);
  // The model is declared once and placed twice.
  size_t declared = 0, placed = 0;
  for (size_t at = 0; (at = pov.find("#declare Model", at)) != std::string::npos; at++)
    declared++;
  for (size_t at = 0; (at = pov.find("object { Model0", at)) != std::string::npos; at++)
    placed++;
  EXPECT_EQ(declared, 1u);
  EXPECT_EQ(placed, 2u);
  EXPECT_EQ(pov.find(",\n\t}"), std::string::npos); // no comma after a list's last item
  EXPECT_NE(pov.find("scale <1,1,-1>"), std::string::npos);
  ASSERT_TRUE(editor_export_pov(&editor));
  EXPECT_EQ(read_bytes(home_file("track.pov")), pov);
}

TEST_F(EditorFilesTest, TheCameraRayFindsTheGroundUnderTheCursor) {
  EditorCamera camera;
  camera.position[0] = 64;
  camera.position[1] = 80;
  camera.position[2] = 64;
  camera.pitch = -1.5f;
  float d[3];
  editor_pixel_ray(&camera, 399, 299, 800, 600, 1, 0.75f, d); // the middle pixel looks straight on
  float f[3], R[9];
  editor_camera_matrix(&camera, R);
  for (int k = 0; k < 3; k++)
    f[k] = -R[6 + k];
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(d[k], f[k], 2e-3f);
  float hit[3];
  ASSERT_TRUE(editor_ray_ground(terrain.get(), camera.position, d, 500, hit));
  EXPECT_NEAR(hit[1], terrain_height(terrain.get(), hit[0], hit[2]), 1e-3f);
  EXPECT_GT(hit[1], 20); // near the hill top
  // Looking up, or from below the ground, finds nothing.
  const float up[3] = {0, 1, 0};
  EXPECT_FALSE(editor_ray_ground(terrain.get(), camera.position, up, 500, hit));
  const float under[3] = {64, 0, 64};
  EXPECT_FALSE(editor_ray_ground(terrain.get(), under, d, 500, hit));
  // The camera never goes below the ground or far off the field.
  editor_camera_move(&camera, terrain.get(), 0, 0, -500);
  EXPECT_GE(camera.position[1], terrain_height(terrain.get(), 64, 64));
  editor_camera_move(&camera, terrain.get(), 1e6f, 0, 0);
  EXPECT_LE(std::fabs(camera.position[2] - 64), 300);
}

} // namespace
