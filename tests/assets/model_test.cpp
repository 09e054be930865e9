// ".jm" models: the three file versions, bone weights, tangents, skinning,
// the cache with levels of detail and generations, variants, map names, the
// writer and the POV-Ray export, and damaged files.
#include "assets/model.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/runtime.h"

namespace {

namespace fs = std::filesystem;

// A fresh data directory per test, the only search directory.
class ModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/rl_model_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string search = dir_ + "/";
    const char *dirs[] = {search.c_str()};
    data_set_search_dirs(dirs, 1);
    runtime_reset_for_tests();
    model_cache_reset();
    model_set_release_hook(nullptr);
  }
  void TearDown() override {
    model_cache_reset();
    model_set_release_hook(nullptr);
    model_set_verbose(false);
    data_reset();
    fs::remove_all(dir_);
  }
  void write(const std::string &name, const std::string &text) {
    fs::path p = fs::path(dir_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Messages sent to the console since SetUp, oldest first.
  static std::vector<std::string> console_lines() {
    std::vector<std::string> lines;
    for (int back = 0; const char *line = console_recent_line(back); back++)
      lines.insert(lines.begin(), line);
    return lines;
  }
  static int console_count(const std::string &needle) {
    int n = 0;
    for (const std::string &line : console_lines())
      n += line.find(needle) != std::string::npos;
    return n;
  }
  std::string dir_;
};

std::unique_ptr<Model> parse(const std::string &text, const char *name = "test.jm") {
  return model_parse_jm(text.data(), text.size(), name);
}

// One triangle in the z = 0 plane, normal +z; file v values 1 1 0 give the
// stored (flipped) coordinates (0,0) (1,0) (0,1).
const char *kTriangleVertices = "0 0 0  0 0 1  0 1\n"
                                "1 0 0  0 0 1  1 1\n"
                                "0 1 0  0 0 1  0 0\n";

const std::string kPlainTriangle = std::string("3 1\n") + kTriangleVertices + "0 1 2\n";

// Two meshes: a lit one (alpha in the file 0.25, forced to 1) and a
// reflective one that keeps its alpha.
const std::string kTwoMeshes = std::string("JM1\n") + "16 0.25 0.5 0.6 0.7 3 1\n" + kTriangleVertices +
                               "0 1 2\n" + "-1 0.5 1 1 1 3 1\n" + kTriangleVertices + "2 1 0\n";

void expect_vec3(const float *v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v[0], x, tolerance);
  EXPECT_NEAR(v[1], y, tolerance);
  EXPECT_NEAR(v[2], z, tolerance);
}

TEST_F(ModelTest, PlainFileIsOneWhiteMeshWithFlippedV) {
  auto model = parse(kPlainTriangle);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->version, 0);
  ASSERT_EQ(model->meshes.size(), 1u);
  const Mesh &m = model->meshes[0];
  EXPECT_EQ(m.vertex_count, 3);
  EXPECT_EQ(m.triangle_count, 1);
  EXPECT_EQ(m.bone_count, 0);
  EXPECT_EQ(m.shininess, 32.0f);
  expect_vec3(m.colour, 1, 1, 1);
  EXPECT_EQ(m.alpha, 1.0f);
  EXPECT_TRUE(m.plain_format);
  EXPECT_TRUE(model_mesh_wants_display_list(m, false));
  EXPECT_EQ(m.uvs, (std::vector<float>{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_FALSE(model->has_reflective);
}

TEST_F(ModelTest, VersionOneMeshesAndMaterials) {
  auto model = parse(kTwoMeshes);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->meshes.size(), 2u);
  const Mesh &lit = model->meshes[0];
  const Mesh &shiny = model->meshes[1];
  EXPECT_EQ(lit.shininess, 16.0f);
  EXPECT_EQ(lit.alpha, 1.0f); // forced for shininess >= 0
  expect_vec3(lit.colour, 0.5f, 0.6f, 0.7f);
  EXPECT_EQ(shiny.shininess, kShininessReflective);
  EXPECT_EQ(shiny.alpha, 0.5f);
  EXPECT_TRUE(model->has_reflective);
  EXPECT_EQ(shiny.indices, (std::vector<uint32_t>{2, 1, 0}));
  // Only static lit meshes of versioned files are compiled without shaders.
  EXPECT_TRUE(model_mesh_wants_display_list(lit, false));
  EXPECT_FALSE(model_mesh_wants_display_list(shiny, false));
  EXPECT_TRUE(model_mesh_wants_display_list(shiny, true));
}

TEST_F(ModelTest, DamagedLaterMeshEndsTheList) {
  // The second mesh names vertex 3 of 3: the model keeps the first mesh only.
  std::string text = std::string("JM1\n") + "8 1 1 1 1 3 1\n" + kTriangleVertices + "0 1 2\n" +
                     "8 1 1 1 1 3 1\n" + kTriangleVertices + "0 1 3\n";
  auto model = parse(text);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->meshes.size(), 1u);
}

// Hostile or damaged files never give a model, and never allocate what the
// file cannot hold.
TEST_F(ModelTest, DamagedFilesGiveNoModel) {
  const std::string verts = kTriangleVertices;
  struct Case {
    const char *what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"vertex count over the limit", "2000000 1\n" + verts + "0 1 2\n"},
      {"vertex count beyond the file", "1000000 1\n" + verts + "0 1 2\n"},
      {"triangle count beyond the file", "3 500000\n" + verts + "0 1 2\n"},
      {"negative count", "-3 1\n" + verts + "0 1 2\n"},
      {"count overflows int", "99999999999 1\n" + verts},
      {"index past the vertices", "3 1\n" + verts + "0 1 3\n"},
      {"negative index", "3 1\n" + verts + "0 -1 2\n"},
      {"missing triangle", "3 2\n" + verts + "0 1 2\n"},
      {"NaN position", "3 1\n0 nan 0 0 0 1 0 1\n1 0 0 0 0 1 1 1\n0 1 0 0 0 1 0 0\n0 1 2\n"},
      {"infinite normal", "3 1\n0 0 0 0 0 inf 0 1\n1 0 0 0 0 1 1 1\n0 1 0 0 0 1 0 0\n0 1 2\n"},
      {"float overflow", "3 1\n0 0 1e39 0 0 1 0 1\n1 0 0 0 0 1 1 1\n0 1 0 0 0 1 0 0\n0 1 2\n"},
      {"unknown version", "JM3\n8 1 1 1 1 3 1\n" + verts + "0 1 2\n"},
      {"version without number", "JMx\n"},
      {"bone count over the limit", "JM2\n100000 skel\n8 1 1 1 1 0 0\n"},
      {"negative bone count", "JM2\n-1 skel\n8 1 1 1 1 0 0\n"},
      {"weights missing", "JM2\n2 skel\n8 1 1 1 1 3 1\n" + verts + "0 1 2\n"},
      {"first mesh header cut", "JM1\n8 1 1\n"},
      {"first mesh counts huge", "JM1\n8 1 1 1 1 1048576 2097152\n0 0 0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse(c.text), nullptr);
  }
}

TEST_F(ModelTest, FifthBoneInfluenceWarnsOncePerMeshAndKeepsFourSummingToOne) {
  // Two vertices with five influences each, one with none: one warning.
  std::string text = "JM2\n5 rider\n8 1 1 1 1 3 1\n"
                     "0 0 0 0 0 1 0 1  0.5 0.3 0.1 0.05 0.05\n"
                     "1 0 0 0 0 1 1 1  0.05 0.5 0.3 0.1 0.01\n"
                     "0 1 0 0 0 1 0 0  0 0 0 0 0\n"
                     "0 1 2\n";
  auto model = parse(text, "@rider_body.jm");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->skeleton, "rider");
  const Mesh &m = model->meshes[0];
  EXPECT_EQ(m.bone_count, 5);
  EXPECT_EQ(console_count("Warning: vertex with more than 4 bone influences in '@rider_body.jm'"), 1);

  auto weight_of = [&](int vertex, int bone) {
    float w = 0;
    for (int s = 0; s < 4; s++)
      if (m.bone_indices[vertex * 4 + s] == bone) w += m.weights[vertex * 4 + s];
    return w;
  };
  for (int v = 0; v < 3; v++) {
    float sum = 0;
    for (int s = 0; s < 4; s++)
      sum += m.weights[v * 4 + s];
    EXPECT_NEAR(sum, 1.0f, 1e-6f) << "vertex " << v;
  }
  // 0.5 0.3 0.1 0.05 0.05: the fifth ties the weakest and takes its slot.
  EXPECT_NEAR(weight_of(0, 0), 0.5f / 0.95f, 1e-6f);
  EXPECT_NEAR(weight_of(0, 1), 0.3f / 0.95f, 1e-6f);
  EXPECT_NEAR(weight_of(0, 2), 0.1f / 0.95f, 1e-6f);
  EXPECT_NEAR(weight_of(0, 4), 0.05f / 0.95f, 1e-6f);
  // A fainter fifth influence does not displace a stronger one.
  EXPECT_NEAR(weight_of(1, 0), 0.05f / 0.95f, 1e-6f);
  EXPECT_EQ(weight_of(1, 4), 0.0f);
  // No influence at all: a quarter on bone 0 in every slot.
  for (int s = 0; s < 4; s++) {
    EXPECT_EQ(m.weights[2 * 4 + s], 0.25f);
    EXPECT_EQ(m.bone_indices[2 * 4 + s], 0);
  }
  // Skinned meshes keep their bind pose and are drawn from arrays without
  // shaders.
  EXPECT_EQ(m.bind_positions, m.positions);
  EXPECT_FALSE(model_mesh_wants_display_list(m, false));
}

TEST_F(ModelTest, TangentsFollowTextureUAndStaySaneWhenDegenerate) {
  struct Case {
    const char *what;
    std::string vertices; // three vertices of the triangle 0 1 2, then one unused
    float expect[3];      // tangent of vertex 0
  };
  const Case cases[] = {
      {"u along +x", kTriangleVertices, {1, 0, 0}},
      // u mirrored: the handedness rule turns the tangent to the same side.
      {"u mirrored", "0 0 0 0 0 1 0 1\n1 0 0 0 0 1 -1 1\n0 1 0 0 0 1 0 0\n", {1, 0, 0}},
      // All texture coordinates equal: the longer edge gives the direction.
      {"degenerate uv", "0 0 0 0 0 1 0.5 0.5\n0 2 0 0 0 1 0.5 0.5\n1 0 0 0 0 1 0.5 0.5\n", {0, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fourth vertex no triangle uses has no tangent sum at all.
    std::string text = "4 1\n" + c.vertices + "5 5 5 0 1 0 0 0\n0 1 2\n";
    auto model = parse(text);
    ASSERT_NE(model, nullptr);
    const Mesh &m = model->meshes[0];
    expect_vec3(&m.tangents[0], c.expect[0], c.expect[1], c.expect[2]);
    const float *unused = &m.tangents[9];
    // A unit tangent perpendicular to the vertex normal (0, 1, 0).
    for (int k = 0; k < 3; k++)
      ASSERT_TRUE(std::isfinite(unused[k]));
    EXPECT_NEAR(unused[0] * unused[0] + unused[1] * unused[1] + unused[2] * unused[2], 1.0f, 1e-5f);
    EXPECT_NEAR(unused[1], 0.0f, 1e-6f);
  }
  // A zero-area triangle with equal texture coordinates, and two triangles
  // whose tangents cancel at their shared vertices.
  const char *cases2[] = {
      "3 1\n1 1 1 0 0 1 0 0\n1 1 1 0 0 1 0 0\n1 1 1 0 0 1 0 0\n0 1 2\n",
      "4 2\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n-1 0 0 0 0 1 0 0\n0 0 0 0 0 0 0 0\n0 1 3 3 2 0\n",
  };
  for (const char *text : cases2) {
    auto model = parse(text);
    ASSERT_NE(model, nullptr);
    for (float t : model->meshes[0].tangents)
      EXPECT_TRUE(std::isfinite(t));
  }
}

TEST_F(ModelTest, SkinningBlendsTwoBones) {
  // Vertex 0 at (1,0,0) half on bone 0 (identity) and half on bone 1 (a
  // quarter turn about z); vertex 1 at (2,0,0) fully on bone 1, whose centre
  // and translation move it.
  std::string text = "JM2\n2 s\n8 1 1 1 1 3 1\n"
                     "1 0 0  1 0 0  0 0  0.5 0.5\n"
                     "2 0 0  1 0 0  1 0  0 1\n"
                     "0 1 0  1 0 0  0 1  1 0\n"
                     "0 1 2\n";
  auto model = parse(text);
  ASSERT_NE(model, nullptr);
  Mesh &m = model->meshes[0];
  const float centres[] = {0, 0, 0, 1, 0, 0};
  const float translations[] = {0, 0, 0, 1, 0, 0};
  // Rotation rows: where the model's x, y and z axes go.
  const float rotations[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
  BoneData bones{2, centres, translations, rotations};
  ASSERT_TRUE(model_skin_mesh(m, bones));
  // Bone 1 sends (1,0,0) to R·(0,0,0) + (1,0,0): the vertex stays; bone 0 too.
  expect_vec3(&m.positions[0], 1, 0, 0);
  // (2,0,0) - centre = (1,0,0), turned to (0,1,0), plus (1,0,0).
  expect_vec3(&m.positions[3], 1, 1, 0);
  const float h = std::sqrt(0.5f);
  expect_vec3(&m.normals[0], h, h, 0);
  expect_vec3(&m.normals[3], 0, 1, 0);
  // Skinning always starts from the bind pose, so a second pose is not
  // applied on top of the first.
  const float identity[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float zero[] = {0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(model_skin_mesh(m, BoneData{2, zero, zero, identity}));
  EXPECT_EQ(m.positions, m.bind_positions);
  // A pose for another skeleton leaves the mesh alone.
  std::vector<float> before = m.positions;
  EXPECT_FALSE(model_skin_mesh(m, BoneData{1, centres, translations, rotations}));
  EXPECT_EQ(m.positions, before);
}

TEST_F(ModelTest, ReflectionCoordinatesFromThePolarMap) {
  Mesh m;
  m.positions = {0, 0, 0};
  m.normals = {0, 1, 0};
  model_mesh_finish(m);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct Case {
    float camera[3];
    float u, v;
  };
  // Straight up is the map's centre; 45 degrees up toward +x is a quarter of
  // the way to the horizon ring (radius 0.25 at 90 degrees).
  const Case cases[] = {{{0, 1, 0}, 0.5f, 0.5f}, {{-1, 1, 0}, 0.625f, 0.5f}, {{0, 1, -1}, 0.5f, 0.625f}};
  for (const Case &c : cases) {
    float uv[2];
    model_reflection_uvs(m, c.camera, identity, uv);
    EXPECT_NEAR(uv[0], c.u, 1e-5f);
    EXPECT_NEAR(uv[1], c.v, 1e-5f);
  }
  // The model turned a quarter about z: its straight-up reflection lies on
  // the world's horizon toward +x. Straight down has no direction but stays
  // finite.
  const float turned[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const float camera[3] = {0, 1, 0};
  float uv[2];
  model_reflection_uvs(m, camera, turned, uv); // reflection (0,1,0) goes to (1,0,0)
  EXPECT_NEAR(uv[0], 0.75f, 1e-5f);
  EXPECT_NEAR(uv[1], 0.5f, 1e-5f);
  const float flipped[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  model_reflection_uvs(m, camera, flipped, uv);
  EXPECT_TRUE(std::isfinite(uv[0]) && std::isfinite(uv[1]));
}

void write_gz(const std::string &path, const std::string &text) {
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  gzwrite(f, text.data(), unsigned(text.size()));
  gzclose(f);
}

TEST_F(ModelTest, LevelsOfDetailFromLodFiles) {
  write("tree.jm", kPlainTriangle);
  write("tree_lod6.jm", kPlainTriangle);
  write_gz(dir_ + "/tree_lod5.jm.gz", kPlainTriangle);
  write("tree_lodx.jm", kPlainTriangle); // no number: not a level
  write("treehouse_lod4.jm", kPlainTriangle);
  Model *tree = model_load("@tree.jm");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->lod_distance, 0.0f);
  const Model *l1 = tree->lod_next.get();
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->lod_distance, 32.0f);
  EXPECT_EQ(l1->name, "@tree_lod5.jm");
  const Model *l2 = l1->lod_next.get();
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l2->lod_distance, 64.0f);
  EXPECT_EQ(l2->lod_next, nullptr);

  struct Case {
    float distance, scale, bias;
    const Model *expect;
  };
  const Case cases[] = {
      {10, 1, 0, tree}, {31.9f, 1, 0, tree}, {32, 1, 0, l1},  {63, 1, 0, l1},  {64, 1, 0, l2},
      {1000, 1, 0, l2}, {20, 2, 0, l1},      {10, 1, 40, l1}, {24, 1, 40, l2}, {0, 1, 100, l2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " " << c.scale << " " << c.bias);
    EXPECT_EQ(model_lod_select(tree, c.distance, c.scale, c.bias), c.expect);
  }
  // A plain path looks for no levels.
  Model *plain = model_load((dir_ + "/tree.jm").c_str());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->lod_next, nullptr);
}

int g_released = 0;
void count_release(Model *) {
  g_released++;
}

TEST_F(ModelTest, CacheSharesByNameAndDropsStaleGenerations) {
  write("gate.jm", kPlainTriangle);
  write("tree.jm", kPlainTriangle);
  write("tree_lod5.jm", kPlainTriangle);
  write("rock.jm", kPlainTriangle);
  g_released = 0;
  model_set_release_hook(count_release);
  model_set_verbose(true);

  Model *gate = model_load("@gate.jm"); // generation 0: permanent
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(model_load("@gate.jm"), gate);
  EXPECT_EQ(console_count("case mismatch"), 0);
  EXPECT_EQ(model_load("@GATE.jm"), gate);
  EXPECT_EQ(console_count("Warning: case mismatch on '@GATE.jm'"), 1);
  EXPECT_EQ(model_load("@missing.jm"), nullptr);

  EXPECT_EQ(model_generation_begin(), 1);
  Model *tree = model_load("@tree.jm");
  Model *rock = model_load("@rock.jm");
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(rock, nullptr);
  EXPECT_EQ(tree->generation, 1);
  EXPECT_EQ(model_cache_count(), 3);

  // The next track asks for the rock again but not the tree.
  EXPECT_EQ(model_generation_begin(), 2);
  EXPECT_EQ(model_load("@rock.jm"), rock);
  model_drop_stale();
  EXPECT_EQ(model_cache_count(), 2);
  EXPECT_EQ(g_released, 2); // the tree and its level of detail
  EXPECT_EQ(console_count("deleting model @tree.jm"), 1);
  EXPECT_EQ(model_load("@gate.jm"), gate);
  EXPECT_EQ(rock->generation, 2);
}

TEST_F(ModelTest, VariantNames) {
  struct Case {
    const char *model, *skin;
    const char *expect; // nullptr: no variant
  };
  const Case cases[] = {
      {"frame.jm", "blue-red-7.png", "frame-red.jm"},
      {"@bikes/yz_frame.jm", "@skins/yz-alt1-x.png", "@bikes/yz_frame-alt1.jm"},
      {"@a.b/frame.jm", "c-d-e.png", "@a.b/frame-d.jm"},
      {"@bikes/frame.jm", "@skins/blue-red.png", nullptr},
      {"@bikes/frame.jm", "@sk-i-ns/blue.png", nullptr}, // "-" only in the directory
      {"@bikes.d/frame", "a-b-c.png", nullptr},          // no extension
      {"frame.jm", "", nullptr},
      {"frame.jm", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.skin ? c.skin : "(none)");
    std::string out;
    bool ok = model_variant_name(c.model, c.skin, &out);
    EXPECT_EQ(ok, c.expect != nullptr);
    if (c.expect && ok) {
      EXPECT_EQ(out, c.expect);
    }
  }
}

TEST_F(ModelTest, VariantLoadsBesideModelThenBesideSkinThenWarns) {
  write("bikes/frame.jm", kPlainTriangle);
  write("skins/frame-red.jm", kTwoMeshes);
  Model *m = model_variant_load("@bikes/frame.jm", "@skins/blue-red-7.png", true);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "@skins/frame-red.jm");
  write("bikes/frame-red.jm", kPlainTriangle);
  model_cache_reset();
  m = model_variant_load("@bikes/frame.jm", "@skins/blue-red-7.png", true);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "@bikes/frame-red.jm");

  EXPECT_EQ(model_variant_load("@bikes/frame.jm", "@skins/blue-green-7.png", false), nullptr);
  EXPECT_TRUE(console_lines().empty());
  EXPECT_EQ(model_variant_load("@bikes/frame.jm", "@skins/blue-green-7.png", true), nullptr);
  EXPECT_EQ(console_count("Warning: Can't load @bikes/frame-green.jm or @skins/frame-green.jm"), 1);
  // No variant name: the model itself.
  m = model_variant_load("@bikes/frame.jm", "@skins/plain.png", true);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "@bikes/frame.jm");
  EXPECT_EQ(model_variant_load("@bikes/none.jm", nullptr, true), nullptr);
  EXPECT_EQ(console_count("Warning: Can't load @bikes/none.jm"), 1);
}

struct FakeTextures {
  std::vector<std::string> asked;
  std::vector<std::string> present;
};

unsigned fake_load(const char *name, void *context) {
  auto *t = static_cast<FakeTextures *>(context);
  t->asked.push_back(name);
  for (size_t i = 0; i < t->present.size(); i++)
    if (t->present[i] == name) return unsigned(i + 10);
  return 0;
}

TEST_F(ModelTest, NormalAndSpecularMapsTriedInOrder) {
  FakeTextures t;
  t.present = {"@yz.png", "@generic_norm.png", "@yz-red_spec.ppm"};
  EXPECT_EQ(normal_map_for("@yz-red.png", "@generic.png", fake_load, &t), 11u);
  EXPECT_EQ(t.asked, (std::vector<std::string>{"@yz-red_norm.seq", "@yz-red_norm.png", "@yz-red_norm.ppm",
                                               "@generic_norm.seq", "@generic_norm.png"}));
  EXPECT_EQ(specular_map_for("@yz-red.png", "@generic.png", fake_load, &t), 12u);
  EXPECT_EQ(normal_map_for("@dir.v/noext", nullptr, fake_load, &t), 0u);
  EXPECT_EQ(t.asked.back(), "@dir.v/noext_norm.ppm");

  ModelTextureSet set;
  set.skin = "@yz.png";
  set.base = "@generic.png";
  model_texture_set_load(set, false, fake_load, &t);
  EXPECT_EQ(set.texture, 10u);
  EXPECT_EQ(set.normal_map, 0u); // maps only with shaders
  model_texture_set_load(set, true, fake_load, &t);
  EXPECT_EQ(set.normal_map, 11u);
  EXPECT_EQ(set.specular_map, 0u);
}

TEST_F(ModelTest, PovExportOfTinyMesh) {
  auto model = parse(kPlainTriangle);
  ASSERT_NE(model, nullptr);
  std::string text;
  ASSERT_TRUE(model_format_mesh2(*model, &text));
  EXPECT_EQ(text, "mesh2 {\n"
                  "\tvertex_vectors {\n\t\t3\n"
                  "\t\t<0.000000,0.000000,0.000000>,\n"
                  "\t\t<1.000000,0.000000,0.000000>,\n"
                  "\t\t<0.000000,1.000000,0.000000>\n"
                  "\t}\n"
                  "\tnormal_vectors {\n\t\t3\n"
                  "\t\t<0.000000,0.000000,1.000000>,\n"
                  "\t\t<0.000000,0.000000,1.000000>,\n"
                  "\t\t<0.000000,0.000000,1.000000>\n"
                  "\t}\n"
                  "\tuv_vectors {\n\t\t3\n"
                  "\t\t<0.000000,0.000000>,\n"
                  "\t\t<1.000000,0.000000>,\n"
                  "\t\t<0.000000,1.000000>\n"
                  "\t}\n"
                  "\tface_indices {\n\t\t1\n"
                  "\t\t<0,1,2>\n"
                  "\t}\n"
                  "}\n");
  // The same text through a data file.
  DataFile *out = data_open("@tree.pov", "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(model_export_mesh2(*model, out));
  data_close(out);
  std::ifstream in(dir_ + "/tree.pov", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

void expect_same_model(const Model &a, const Model &b) {
  ASSERT_EQ(a.meshes.size(), b.meshes.size());
  EXPECT_EQ(a.version, b.version);
  for (size_t i = 0; i < a.meshes.size(); i++) {
    SCOPED_TRACE(i);
    const Mesh &x = a.meshes[i], &y = b.meshes[i];
    EXPECT_EQ(x.shininess, y.shininess);
    EXPECT_EQ(x.alpha, y.alpha);
    EXPECT_EQ(std::vector<float>(x.colour, x.colour + 3), std::vector<float>(y.colour, y.colour + 3));
    EXPECT_EQ(x.bone_count, y.bone_count);
    EXPECT_EQ(x.positions, y.positions);
    EXPECT_EQ(x.normals, y.normals);
    EXPECT_EQ(x.indices, y.indices);
    EXPECT_EQ(x.bone_indices, y.bone_indices);
    ASSERT_EQ(x.uvs.size(), y.uvs.size());
    for (size_t k = 0; k < x.uvs.size(); k++)
      EXPECT_NEAR(x.uvs[k], y.uvs[k], 1e-6f);
    ASSERT_EQ(x.weights.size(), y.weights.size());
    for (size_t k = 0; k < x.weights.size(); k++)
      EXPECT_NEAR(x.weights[k], y.weights[k], 1e-6f);
  }
}

TEST_F(ModelTest, WriterRoundTrips) {
  const std::string skinned = "JM2\n3 rider\n"
                              "4 1 0.1 0.2 0.3 3 1\n"
                              "0.1 0.2 0.3  0 0 1  0.25 0.75  0.2 0.8 0\n"
                              "1.5 0 -2  0 1 0  0.5 0.125  0 0 1\n"
                              "0 1e-3 7  1 0 0  1 0  0.3 0.3 0.4\n"
                              "2 0 1\n"
                              "-2 0.75 1 0.5 0 3 1\n"
                              "0 0 0  0 0 1  0 1  1 0 0\n"
                              "1 0 0  0 0 1  1 1  1 0 0\n"
                              "0 1 0  0 0 1  0 0  0 0 1\n"
                              "0 1 2\n";
  for (const std::string &text : {kPlainTriangle, kTwoMeshes, skinned}) {
    auto model = parse(text);
    ASSERT_NE(model, nullptr);
    std::string written;
    ASSERT_TRUE(model_format_jm(*model, &written));
    auto again = parse(written);
    ASSERT_NE(again, nullptr) << written;
    expect_same_model(*model, *again);
    if (model->version == 2) {
      EXPECT_EQ(again->skeleton, "rider");
    }
  }
  // Through the data files, replacing an older file.
  write("out.jm", "garbage");
  auto model = parse(skinned);
  ASSERT_TRUE(model_write_jm(*model, "@out.jm"));
  EXPECT_FALSE(fs::exists(dir_ + "/out.jm.tmp"));
  auto back = model_read("@out.jm");
  ASSERT_NE(back, nullptr);
  expect_same_model(*model, *back);

  // Mixed rigid and skinned meshes have no file form.
  model->meshes[1].bone_count = 0;
  std::string written;
  EXPECT_FALSE(model_format_jm(*model, &written));
  // Nor has a mesh whose index runs past its vertices.
  auto bad = parse(kPlainTriangle);
  bad->meshes[0].indices[2] = 3;
  EXPECT_FALSE(model_format_jm(*bad, &written));
}

TEST_F(ModelTest, HandBuiltMeshIsFinished) {
  // Data tools fill positions, normals, uvs and indices and let the module
  // derive the rest.
  Model model;
  Mesh m;
  m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  m.uvs = {0, 0, 1, 0, 0, 1};
  m.indices = {0, 1, 2};
  m.bone_count = 1;
  model_mesh_finish(m);
  EXPECT_EQ(m.vertex_count, 3);
  EXPECT_EQ(m.triangle_count, 1);
  EXPECT_EQ(m.bind_positions, m.positions);
  EXPECT_EQ(m.weights.size(), 12u);
  expect_vec3(&m.tangents[0], 1, 0, 0);
}

} // namespace
