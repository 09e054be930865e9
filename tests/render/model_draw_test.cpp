// Model drawing on a real GL context (Mesa's llvmpipe under Xvfb in CI): the
// display list, vertex array and immediate paths give the same picture with
// and without shader programs; materials; the lit pass stops at the first
// reflective mesh; reflections pick the environment by direction; skinned
// meshes bend alike on the CPU and in the program; the cache's release hook
// frees display lists; texture sets choose their programs. Skipped without a
// display.
#include "render/model_draw.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/image.h"
#include "bike/bike_assets.h"
#include "bike/bike_info.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/gl_model_window.h"
#include "render/shaders.h"
#include "render/texture.h"

extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

constexpr int kSize = 128; // window and viewport, pixels

using Picture = std::vector<uint8_t>; // RGB rows, bottom up

// One axis-aligned quad in the plane z, from (x0, y0) to (x1, y1), with one
// normal for all four corners, as a ".jm" mesh (two triangles). weights: the
// bone weights of each vertex for version 2 files (empty for version 1).
std::string quad_mesh(float shininess, float alpha, float r, float g, float b, float x0, float y0, float x1,
                      float y1, float z = -5.0f, const float normal[3] = nullptr) {
  static const float kFacing[3] = {0, 0, 1};
  const float *n = normal ? normal : kFacing;
  char line[256];
  std::snprintf(line, sizeof line, "%g %g %g %g %g 4 2\n", shininess, alpha, r, g, b);
  std::string out = line;
  const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
  for (const auto &c : corners) {
    std::snprintf(line, sizeof line, "%g %g %g %g %g %g %g %g\n", c[0], c[1], z, n[0], n[1], n[2], c[2],
                  c[3]);
    out += line;
  }
  return out + "0 1 2\n0 2 3\n";
}

std::unique_ptr<Model> parse(const std::string &text, const char *name = "test.jm") {
  return model_parse_jm(text.data(), text.size(), name);
}

void release_all(Model *m) {
  for (; m; m = m->lod_next.get())
    model_release_lists(m);
}

class ModelDrawGl : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gl_model_window::open(&gl_, "Rutline model test", kSize, kSize); }
  static void TearDownTestSuite() { gl_model_window::close(&gl_); }

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    ASSERT_NE(window_, nullptr) << last_error();
    char pattern[] = "/tmp/rl_model_draw_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    const char *dirs[] = {dir_.c_str()};
    data_set_search_dirs(dirs, 1);
    runtime_reset_for_tests();
    model_cache_reset();
    model_draw_init(ModelDrawSettings{}, 0);
    model_draw_stats_reset();
    shader_use(kShaderFixed);

    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, 0, 10); // the quads sit at z = -5
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const uint8_t white_px[4] = {255, 255, 255, 255};
    white_ = texture_create(white_px, 1, 1, 4, 0);
    ASSERT_NE(white_, 0u);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
  }
  void TearDown() override {
    shader_use(kShaderFixed);
    model_cache_reset();
    texture_delete(white_);
    texture_free_all();
    data_reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Lighting that shows a +z facing surface white: light from the viewer,
  // material ambient and diffuse white.
  static void light_from_viewer() {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float dir[4] = {0, 0, 1, 0}, white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  }

  bool shaders_on() { return gl_model_window::shaders_on(caps_); }

  static Picture grab() { return gl_model_window::grab(kSize, kSize); }
  // Pixel at model coordinates (x, y) of the test projection.
  static const uint8_t *at(const Picture &px, float x, float y) {
    int col = int((x + 2) / 4 * kSize), row = int((y + 2) / 4 * kSize);
    return &px[(size_t(row) * kSize + col) * 3];
  }
  static bool lit(const Picture &px, float x, float y) {
    const uint8_t *p = at(px, x, y);
    return p[0] + p[1] + p[2] > 60;
  }
  static int coverage(const Picture &px) {
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 3)
      n += px[i] + px[i + 1] + px[i + 2] > 60;
    return n;
  }
  // Pixels that are covered in one picture and not in the other.
  static int mask_difference(const Picture &a, const Picture &b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i += 3)
      n += (a[i] + a[i + 1] + a[i + 2] > 60) != (b[i] + b[i + 1] + b[i + 2] > 60);
    return n;
  }
  void write_file(const std::string &name, const std::string &text) {
    FILE *f = std::fopen((dir_ + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  static inline gl_model_window::Window gl_;
  static inline GameWindow *&window_ = gl_.window;
  static inline GlCaps *&caps_ = gl_.caps;
  std::string dir_;
  uint32_t white_ = 0;
};

const float kCamera[3] = {0, 0, 0};

// A rigid lit mesh (compiled) and an unlit one (drawn from its arrays without
// shaders) must look the same whichever way the geometry reaches GL.
TEST_F(ModelDrawGl, EveryDrawPathGivesTheSamePicture) {
  const std::string text = "JM1\n" + quad_mesh(32, 1, 1, 1, 1, -1.5f, -1.5f, 0, 0) +
                           quad_mesh(-2, 1, 1, 1, 1, 0.25f, 0.25f, 1.5f, 1.0f);
  struct Mode {
    const char *name;
    bool vertex_arrays, immediate;
  };
  const Mode modes[] = {
      {"arrays", true, false}, {"no vertex arrays", false, false}, {"debug immediate", true, true}};
  Picture reference;
  for (const Mode &mode : modes) {
    SCOPED_TRACE(mode.name);
    glClear(GL_COLOR_BUFFER_BIT);
    model_draw_settings()->vertex_arrays = mode.vertex_arrays;
    model_draw_settings()->immediate_mode = mode.immediate;
    model_draw_stats_reset();
    std::unique_ptr<Model> m = parse(text);
    ASSERT_TRUE(m && m->meshes.size() == 2);
    model_draw(m.get(), kCamera, nullptr);
    model_draw(m.get(), kCamera, nullptr); // the second draw reuses the list
    const Picture px = grab();
    EXPECT_TRUE(lit(px, -0.75f, -0.75f));
    EXPECT_TRUE(lit(px, 1.0f, 0.5f));
    EXPECT_FALSE(lit(px, -1.0f, 1.0f));
    EXPECT_NE(m->meshes[0].display_list, 0u);
    EXPECT_TRUE(glIsList(m->meshes[0].display_list));
    EXPECT_EQ(m->meshes[1].display_list, 0u); // unlit: drawn from its arrays each time
    const ModelDrawStats &s = model_draw_stats();
    EXPECT_EQ(s.meshes, 4u);
    EXPECT_EQ(s.triangles, 8u);
    EXPECT_EQ(s.vertices, 16u);
    EXPECT_EQ(s.lists_compiled, 1u);
    EXPECT_EQ(s.list_calls, 2u);
    if (reference.empty())
      reference = px;
    else
      EXPECT_EQ(px, reference);
    const unsigned list = m->meshes[0].display_list;
    release_all(m.get());
    EXPECT_EQ(m->meshes[0].display_list, 0u);
    EXPECT_FALSE(glIsList(list));
  }

  // A headerless model is always compiled.
  const std::string plain = "3 1\n-1 -1 -5 0 0 1 0 0\n1 -1 -5 0 0 1 1 0\n0 1 -5 0 0 1 0.5 1\n0 1 2\n";
  std::unique_ptr<Model> tri = parse(plain);
  ASSERT_TRUE(tri);
  glClear(GL_COLOR_BUFFER_BIT);
  model_draw(tri.get(), kCamera, nullptr);
  EXPECT_NE(tri->meshes[0].display_list, 0u);
  EXPECT_TRUE(lit(grab(), 0, -0.5f));
  release_all(tri.get());

  // With a program bound every mesh is compiled, and the silhouette stays.
  if (!shaders_on()) GTEST_SKIP() << "no shader programs on this driver";
  model_draw_settings()->vertex_arrays = true;
  model_draw_settings()->immediate_mode = false;
  for (bool novertexarrays : {false, true}) {
    SCOPED_TRACE(novertexarrays ? "shaders, no vertex arrays" : "shaders");
    model_draw_settings()->vertex_arrays = !novertexarrays;
    light_from_viewer();
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(kShaderLit);
    std::unique_ptr<Model> m = parse(text);
    model_draw(m.get(), kCamera, nullptr);
    shader_use(kShaderFixed);
    EXPECT_NE(m->meshes[1].display_list, 0u);
    const Picture px = grab();
    EXPECT_LE(mask_difference(px, reference), 4);
    EXPECT_GT(coverage(px), 1000);
    release_all(m.get());
  }
}

TEST_F(ModelDrawGl, UnlitMeshShowsItsColourAndPutsTheTrackLightingBack) {
  light_from_viewer();
  ModelDrawSettings *s = model_draw_settings();
  const float global[4] = {0.3f, 0.3f, 0.35f, 1}, ambient[4] = {0.1f, 0.15f, 0.2f, 1};
  std::copy(global, global + 4, s->global_ambient);
  std::copy(ambient, ambient + 4, s->light_ambient);
  s->model_alpha = 0.5f;
  // Unlit on the left, facing away from the light so only the ambient shows.
  const float away[3] = {0, 0, -1};
  std::unique_ptr<Model> m = parse("JM1\n" + quad_mesh(-2, 1, 1, 0.5f, 0, -1.5f, -1.5f, 0, 0, -5, away) +
                                   quad_mesh(0, 1, 0.25f, 0.5f, 0.75f, 0.5f, 0.5f, 1.5f, 1.5f));
  ASSERT_TRUE(m);
  model_draw(m.get(), kCamera, nullptr);
  const Picture px = grab();
  const uint8_t *p = at(px, -0.75f, -0.75f);
  EXPECT_NEAR(p[0], 255, 2);
  EXPECT_NEAR(p[1], 128, 2);
  EXPECT_NEAR(p[2], 0, 2);

  float v[4];
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, v);
  for (int i = 0; i < 4; i++)
    EXPECT_FLOAT_EQ(v[i], global[i]);
  glGetLightfv(GL_LIGHT0, GL_AMBIENT, v);
  for (int i = 0; i < 4; i++)
    EXPECT_FLOAT_EQ(v[i], ambient[i]);
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
  EXPECT_FLOAT_EQ(v[0], 1);
  EXPECT_FLOAT_EQ(v[3], 0.5f); // a fading rider stays faded after an unlit mesh
  // The last (lit) mesh left its specular colour and a raised exponent.
  glGetMaterialfv(GL_FRONT, GL_SPECULAR, v);
  EXPECT_FLOAT_EQ(v[0], 0.25f);
  EXPECT_FLOAT_EQ(v[2], 0.75f);
  glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
  EXPECT_FLOAT_EQ(v[0], 0.125f);

  // An exponent past what GL takes is the sharpest it allows, not an error.
  while (glGetError() != GL_NO_ERROR) {
  }
  std::unique_ptr<Model> sharp = parse("JM1\n" + quad_mesh(500, 1, 1, 1, 1, 0, 0, 1, 1));
  model_draw(sharp.get(), kCamera, nullptr);
  glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
  EXPECT_FLOAT_EQ(v[0], 128.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  release_all(m.get());
  release_all(sharp.get());
}

TEST_F(ModelDrawGl, LitPassStopsAtTheFirstReflectiveMesh) {
  // Left lit, middle reflective, right lit again: the right one is never drawn
  // by either pass.
  std::unique_ptr<Model> m = parse("JM1\n" + quad_mesh(32, 1, 1, 1, 1, -1.8f, -0.5f, -0.8f, 0.5f) +
                                   quad_mesh(-1, 0.5f, 1, 0.5f, 0.25f, -0.5f, -0.5f, 0.5f, 0.5f) +
                                   quad_mesh(32, 1, 1, 1, 1, 0.8f, -0.5f, 1.8f, 0.5f));
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->has_reflective);
  model_draw(m.get(), kCamera, nullptr);
  Picture px = grab();
  EXPECT_TRUE(lit(px, -1.3f, 0));
  EXPECT_FALSE(lit(px, 0, 0));
  EXPECT_FALSE(lit(px, 1.3f, 0));
  EXPECT_EQ(model_draw_stats().meshes, 1u);

  glClear(GL_COLOR_BUFFER_BIT);
  model_draw_settings()->environment_texture = white_;
  glBindTexture(GL_TEXTURE_2D, 0);
  model_draw_reflective(m.get(), kCamera, nullptr, nullptr);
  px = grab();
  EXPECT_FALSE(lit(px, -1.3f, 0));
  EXPECT_FALSE(lit(px, 1.3f, 0));
  // Colour (alpha·r, alpha·g, alpha·b) on the white environment.
  const uint8_t *p = at(px, 0, 0);
  EXPECT_NEAR(p[0], 128, 2);
  EXPECT_NEAR(p[1], 64, 2);
  EXPECT_NEAR(p[2], 32, 2);
  EXPECT_EQ(model_draw_stats().meshes, 2u);
  EXPECT_EQ(m->meshes[1].display_list, 0u); // its coordinates change with the view
  release_all(m.get());
}

// The environment image is a polar map around +y: a reflection towards -x
// lands on its left half, towards +x on its right half. The CPU coordinates
// and the environment program must agree.
TEST_F(ModelDrawGl, ReflectionsPickTheEnvironmentByDirection) {
  std::vector<uint8_t> env(64 * 64 * 3);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      uint8_t *p = &env[size_t(y * 64 + x) * 3];
      p[0] = x < 32 ? 255 : 0; // red: u < 0.5
      p[1] = x < 32 ? 0 : 255; // green: u >= 0.5
      p[2] = 0;
    }
  const uint32_t env_id = texture_create(env.data(), 64, 64, 3, kTextureSingleLevel);
  ASSERT_NE(env_id, 0u);
  model_draw_settings()->environment_texture = env_id;
  const float r = 1 / std::sqrt(2.0f);
  const float toward_minus_x[3] = {-r, 0, r}, toward_plus_x[3] = {r, 0, r};
  std::unique_ptr<Model> m =
      parse("JM1\n" + quad_mesh(-1, 1, 1, 1, 1, -1.8f, -0.5f, -0.6f, 0.5f, -5, toward_minus_x) +
            quad_mesh(-1, 1, 1, 1, 1, 0.6f, -0.5f, 1.8f, 0.5f, -5, toward_plus_x));
  ASSERT_TRUE(m);

  model_draw_reflective(m.get(), kCamera, nullptr, nullptr);
  const Picture fixed = grab();
  EXPECT_GT(at(fixed, -1.2f, 0)[0], 200);
  EXPECT_LT(at(fixed, -1.2f, 0)[1], 50);
  EXPECT_GT(at(fixed, 1.2f, 0)[1], 200);
  EXPECT_LT(at(fixed, 1.2f, 0)[0], 50);

  if (shaders_on()) {
    glClear(GL_COLOR_BUFFER_BIT);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(identity);
    model_texture_set_bind_reflective(nullptr);
    EXPECT_EQ(shaders_state()->current_program, int(kShaderEnv));
    model_draw_reflective(m.get(), kCamera, nullptr, nullptr);
    model_texture_units_clear();
    EXPECT_NE(m->meshes[0].display_list, 0u); // the program makes the coordinates
    const Picture program = grab();
    EXPECT_LE(mask_difference(program, fixed), 4);
    EXPECT_GT(at(program, -1.2f, 0)[0], 200);
    EXPECT_GT(at(program, 1.2f, 0)[1], 200);
  }
  release_all(m.get());
  texture_delete(env_id);
}

// A two-bone strip: the lower half follows bone 0 (left alone), the upper half
// bone 1, which turns it a quarter turn clockwise about the origin.
TEST_F(ModelDrawGl, SkinnedMeshBendsOnTheCpuAndInTheProgramAlike) {
  std::string text = "JM2\n2 strip\n32 1 1 1 1 6 4\n";
  const float rows[3] = {-1.5f, 0.0f, 1.5f};
  for (int row = 0; row < 3; row++)
    for (float x : {-0.2f, 0.2f}) {
      char line[128];
      std::snprintf(line, sizeof line, "%g %g -5 0 0 1 0 0 %d %d\n", x, rows[row], row < 2 ? 1 : 0,
                    row < 2 ? 0 : 1);
      text += line;
    }
  text += "0 1 3\n0 3 2\n2 3 5\n2 5 4\n";
  std::unique_ptr<Model> m = parse(text, "strip.jm");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->meshes[0].bone_count, 2);

  const float centres[6] = {0, 0, 0, 0, 0, 0}, translations[6] = {0, 0, 0, 0, 0, 0};
  // Bone 1: the model's x axis goes to -y, its y axis to +x.
  const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 1, 0, 0, 0, 0, 1};
  const BoneData bent{2, centres, translations, rotations};
  const BoneData wrong_count{3, centres, translations, rotations};
  // A rigid quad drawn after the skinned mesh.
  std::unique_ptr<Model> rigid = parse("JM1\n" + quad_mesh(32, 1, 1, 1, 1, -1.8f, 1.2f, -1.2f, 1.8f));

  auto draw_both = [&](const BoneData *bones) {
    glClear(GL_COLOR_BUFFER_BIT);
    model_draw(m.get(), kCamera, bones);
    model_draw(rigid.get(), kCamera, nullptr);
    return grab();
  };
  const Picture unposed = draw_both(&wrong_count);
  EXPECT_TRUE(lit(unposed, 0, 1.0f));
  EXPECT_FALSE(lit(unposed, 1.0f, 0));
  EXPECT_EQ(model_draw_stats().cpu_skinned, 0u);
  const Picture cpu = draw_both(&bent);
  EXPECT_FALSE(lit(cpu, 0, 1.0f));
  EXPECT_TRUE(lit(cpu, 1.0f, 0));
  EXPECT_TRUE(lit(cpu, 0, -1.0f));
  EXPECT_TRUE(lit(cpu, -1.5f, 1.5f));
  EXPECT_EQ(model_draw_stats().cpu_skinned, 1u);
  EXPECT_EQ(m->meshes[0].display_list, 0u); // skinned meshes are not compiled without shaders

  if (!shaders_on()) GTEST_SKIP() << "no shader programs on this driver";
  light_from_viewer();
  // The CPU pose left in the arrays must not leak into the program's list.
  shader_use(kShaderLit);
  const Picture gpu = draw_both(&bent);
  const Picture gpu_unposed = draw_both(nullptr);
  shader_use(kShaderFixed);
  EXPECT_NE(m->meshes[0].display_list, 0u);
  EXPECT_EQ(model_draw_stats().cpu_skinned, 1u);
  EXPECT_LE(mask_difference(gpu, cpu), 8);
  EXPECT_LE(mask_difference(gpu_unposed, unposed), 8);
  EXPECT_TRUE(lit(gpu, -1.5f, 1.5f)); // the rigid quad is not bent by the last bones

  // Shaders in use but no program bound: the pose comes from the CPU.
  const Picture fallback = draw_both(&bent);
  EXPECT_EQ(model_draw_stats().cpu_skinned, 2u);
  EXPECT_LE(mask_difference(fallback, cpu), 8);
  release_all(m.get());
  release_all(rigid.get());
}

TEST_F(ModelDrawGl, ReleaseHookFreesDisplayListsWhenTheCacheDropsAModel) {
  write_file("bale.jm", "JM1\n" + quad_mesh(32, 1, 1, 1, 1, -1, -1, 1, 1));
  write_file("bale_lod5.jm", "JM1\n" + quad_mesh(32, 1, 1, 1, 1, -1, -1, 0, 0));
  model_generation_begin();
  Model *m = model_load("@bale.jm");
  ASSERT_TRUE(m && m->lod_next);
  const float near_camera[3] = {0, 0, 4}, far_camera[3] = {0, 0, 40};
  model_draw(m, near_camera, nullptr);
  model_draw(m, far_camera, nullptr);
  const unsigned base = m->meshes[0].display_list, coarse = m->lod_next->meshes[0].display_list;
  ASSERT_TRUE(base && coarse);
  EXPECT_TRUE(glIsList(base) && glIsList(coarse));
  model_generation_begin();
  model_drop_stale();
  EXPECT_EQ(model_cache_count(), 0);
  EXPECT_FALSE(glIsList(base));
  EXPECT_FALSE(glIsList(coarse));
  EXPECT_EQ(model_draw_stats().lists_deleted, 2u);

  m = model_load("@bale.jm");
  model_draw(m, near_camera, nullptr);
  const unsigned again = m->meshes[0].display_list;
  EXPECT_TRUE(glIsList(again));
  model_cache_reset();
  EXPECT_FALSE(glIsList(again));
}

TEST_F(ModelDrawGl, LevelOfDetailFollowsDistanceScaleAndBias) {
  // Base: two quads (4 triangles); from 32 ft: one quad (2 triangles).
  std::unique_ptr<Model> m =
      parse("JM1\n" + quad_mesh(32, 1, 1, 1, 1, -1, -1, 0, 0) + quad_mesh(32, 1, 1, 1, 1, 0, 0, 1, 1));
  m->lod_next = parse("JM1\n" + quad_mesh(32, 1, 1, 1, 1, -1, -1, 1, 1));
  m->lod_next->lod_distance = 32;
  struct Case {
    float distance, scale, bias;
    uint64_t triangles;
  };
  const Case cases[] = {
      {10, 1, 0, 4},   {31.9f, 1, 0, 4}, {32, 1, 0, 2}, {10, 4, 0, 2},
      {40, 1, -16, 4}, {20, 1, 16, 2},   {0, 1, 40, 2},
  };
  for (const Case &c : cases) {
    model_draw_settings()->lod_scale = c.scale;
    model_draw_settings()->lod_bias = c.bias;
    model_draw_stats_reset();
    const float camera[3] = {0, c.distance * 0.6f, c.distance * 0.8f};
    model_draw(m.get(), camera, nullptr);
    EXPECT_EQ(model_draw_stats().triangles, c.triangles)
        << "distance " << c.distance << " scale " << c.scale << " bias " << c.bias;
  }
  release_all(m.get());
}

// The size on screen only ever takes a model to a coarser level than its
// distance does: a small object on a low-resolution screen counts as farther.
TEST(ModelLevelBySize, RaisesTheDistanceForSmallObjectsOnly) {
  struct Case {
    float distance, scale, size, pixels_per_foot, pixel_feet, expected;
  };
  // 320 pixels per foot at a foot: a 640x480 view of 90 degrees.
  const Case cases[] = {
      {20, 1, 0, 320, 2560, 20},         // no size given: distance alone
      {20, 1, 5, 0, 2560, 20},           // no screen given
      {20, 1, 5, 320, 0, 20},            // the rule turned off
      {20, 1, 5, 320, 2560, 32},         // 80 px tall counts as 32 ft
      {40, 1, 5, 320, 2560, 64},         // 40 px tall counts as 64 ft
      {10, 1, 5, 320, 2560, 10},         // 160 px tall counts as 16 ft: short of the clustered levels
      {20, 1, 5, 3200, 2560, 20},        // 800 px tall: distance rules
      {20, 4, 5, 320, 2560, 80},         // a larger distance scale still rules
      {0, 1, 5, 320, 2560, 0},           // at the camera
      {20, 1, 1e-30f, 1e-30f, 2560, 20}, // a size too small to divide by
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(model_lod_distance(c.distance, c.scale, c.size, c.pixels_per_foot, c.pixel_feet),
                    c.expected)
        << "distance " << c.distance << " scale " << c.scale << " size " << c.size << " ppf "
        << c.pixels_per_foot << " pixel feet " << c.pixel_feet;
}

TEST_F(ModelDrawGl, LevelBySizeOnScreenIsNeverFinerThanByDistance) {
  std::unique_ptr<Model> m =
      parse("JM1\n" + quad_mesh(32, 1, 1, 1, 1, -1, -1, 0, 0) + quad_mesh(32, 1, 1, 1, 1, 0, 0, 1, 1));
  m->lod_next = parse("JM1\n" + quad_mesh(32, 1, 1, 1, 1, -1, -1, 1, 1));
  m->lod_next->lod_distance = 32;
  ModelDrawSettings &s = *model_draw_settings();
  struct Case {
    float distance, size, pixels_per_foot;
    uint64_t triangles;
  };
  const Case cases[] = {
      {20, 0, 320, 4},  // by distance: the base
      {20, 5, 320, 2},  // 80 px tall: the coarse level
      {16, 5, 320, 4},  // 100 px tall: still the base
      {20, 5, 1600, 4}, // a large screen keeps the base
      {40, 5, 1600, 2}, // but never finer than the distance gives
  };
  for (const Case &c : cases) {
    s.lod_object_size = c.size;
    s.pixels_per_foot = c.pixels_per_foot;
    model_draw_stats_reset();
    const float camera[3] = {0, c.distance * 0.6f, c.distance * 0.8f};
    EXPECT_EQ(model_draw_level(m.get(), camera), c.triangles == 4 ? m.get() : m->lod_next.get());
    model_draw(m.get(), camera, nullptr);
    EXPECT_EQ(model_draw_stats().triangles, c.triangles)
        << "distance " << c.distance << " size " << c.size << " ppf " << c.pixels_per_foot;
  }
  s.lod_object_size = 0;
  s.pixels_per_foot = 0;
  release_all(m.get());
}

TEST_F(ModelDrawGl, TextureSetsChooseTheirUnitsAndPrograms) {
  if (!shaders_on()) GTEST_SKIP() << "no shader programs on this driver";
  const uint8_t px[4] = {1, 2, 3, 255};
  const uint32_t skin = texture_create(px, 1, 1, 4, 0), normal = texture_create(px, 1, 1, 4, 0),
                 spec = texture_create(px, 1, 1, 4, 0);
  auto bound_on = [&](int unit) {
    caps_->procs.glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
    GLint id = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
    caps_->procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    return uint32_t(id);
  };
  struct Case {
    uint32_t normal, spec;
    int program, unit1, unit2, reflective_program;
  };
  const Case cases[] = {
      {normal, spec, kShaderNormSpecLit, int(normal), int(spec), kShaderNormEnv},
      {normal, 0, kShaderNormLit, int(normal), 0, kShaderNormEnv},
      {0, spec, kShaderLit, 0, 0, kShaderEnv}, // a specular map alone is not used
      {0, 0, kShaderLit, 0, 0, kShaderEnv},
  };
  for (const Case &c : cases) {
    ModelTextureSet set;
    set.texture = skin;
    set.normal_map = c.normal;
    set.specular_map = c.spec;
    model_texture_set_bind(set);
    EXPECT_EQ(shaders_state()->current_program, c.program);
    EXPECT_EQ(bound_on(0), skin);
    EXPECT_EQ(bound_on(1), uint32_t(c.unit1));
    EXPECT_EQ(bound_on(2), uint32_t(c.unit2));
    model_texture_set_bind_reflective(&set);
    EXPECT_EQ(shaders_state()->current_program, c.reflective_program);
  }
  model_texture_set_bind_reflective(nullptr); // number plates: no normal map
  EXPECT_EQ(shaders_state()->current_program, int(kShaderEnv));
  EXPECT_EQ(bound_on(1), 0u);
  model_texture_units_clear();
  EXPECT_EQ(shaders_state()->current_program, int(kShaderFixed));
  EXPECT_EQ(bound_on(1), 0u);
  EXPECT_EQ(bound_on(2), 0u);

  // Rebinding the same skin is not a texture change.
  model_draw_stats_reset();
  ModelTextureSet plain;
  plain.texture = skin;
  model_texture_set_bind(plain);
  const uint64_t changes = model_draw_stats().texture_changes;
  model_texture_set_bind(plain);
  EXPECT_EQ(model_draw_stats().texture_changes, changes);
  model_texture_units_clear();
  texture_delete(skin);
  texture_delete(normal);
  texture_delete(spec);
}

// One generated bike drawn the way the game does (parts at their rest
// bodies, the rider skinned by its nine bones in the bind pose), with and
// without shaders; the picture goes to /tmp for a look.
TEST_F(ModelDrawGl, GeneratedBikeDraws) {
  const std::string game = RL_GAME_DIR;
  if (!std::filesystem::exists(game + "/zzzz.saf")) GTEST_SKIP() << "no game data in " << game;
  const std::string data_dir = game + "/";
  const char *dirs[] = {dir_.c_str(), data_dir.c_str()};
  data_set_search_dirs(dirs, 2);
  runtime_reset_for_tests();
  const BikeInfo *info = bike_info_find("crf450(2013)");
  ASSERT_NE(info, nullptr);

  Picture fixed;
  for (bool shaders : {false, true}) {
    SCOPED_TRACE(shaders ? "shaders" : "fixed pipeline");
    if (shaders && !shaders_on()) break;
    BikeAssetHooks hooks;
    hooks.texture_load = model_texture_loader;
    hooks.shaders = shaders;
    BikeAssets assets;
    bike_assets_load(&assets, *info, "7", nullptr, nullptr, nullptr, nullptr, &hooks);
    ASSERT_NE(assets.frame_model, nullptr);
    ASSERT_NE(assets.body_model, nullptr);
    ASSERT_NE(assets.textures[kBikeTexBike].texture, 0u);

    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.3, 0.3, -0.3, 0.3, 0.5, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 0, 1, 0); // look at the bike's left side from -x
    glTranslatef(8, -2.5f, -3.5f);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.5f, 0.6f, 0.8f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    light_from_viewer();
    // The programs always apply the exponential fog; GL's default density
    // (1 per foot) would hide the bike. A track without fog sets 0.
    glFogf(GL_FOG_DENSITY, 0.0f);
    const float sun[4] = {-0.6f, 0.7f, 0.3f, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);

    const float camera_world[3] = {-8, 2.5f, 3.5f};
    auto draw_part = [&](Model *model, const BikeVec3 &at, int set) {
      if (!model) return;
      model_texture_set_bind(assets.textures[set]);
      glPushMatrix();
      glTranslatef(at.x, at.y, at.z);
      const float camera[3] = {camera_world[0] - at.x, camera_world[1] - at.y, camera_world[2] - at.z};
      model_draw(model, camera, nullptr);
      glPopMatrix();
    };
    draw_part(assets.frame_model, info->frame_pos, kBikeTexBike);
    draw_part(assets.fork_upper_model, info->fork_upper_pos, kBikeTexBike);
    draw_part(assets.fork_lower_model, info->fork_lower_pos, kBikeTexBike);
    draw_part(assets.swingarm_model, info->swingarm_pos, kBikeTexBike);
    draw_part(assets.front_wheel_model, info->front_axle, kBikeTexWheels);
    draw_part(assets.rear_wheel_model, info->rear_axle, kBikeTexWheels);
    // The rider in its bind pose, moved onto the rider body.
    float centres[27], translations[27], rotations[81] = {};
    for (int b = 0; b < kRiderBindBones; b++) {
      const BikeVec3 &c = info->bind_pose->centre[b];
      centres[b * 3] = c.x, centres[b * 3 + 1] = c.y, centres[b * 3 + 2] = c.z;
      translations[b * 3] = c.x + info->rider_pos.x;
      translations[b * 3 + 1] = c.y + info->rider_pos.y;
      translations[b * 3 + 2] = c.z + info->rider_pos.z;
      rotations[b * 9] = rotations[b * 9 + 4] = rotations[b * 9 + 8] = 1;
    }
    const BoneData bones{kRiderBindBones, centres, translations, rotations};
    model_texture_set_bind(assets.textures[kBikeTexBody]);
    model_draw(assets.body_model, camera_world, &bones);
    model_texture_units_clear();
    glDisable(GL_DEPTH_TEST);

    const Picture px = grab();
    if (!shaders) fixed = px;
    const std::string out = shaders ? "/tmp/rl_model_draw_bike_shaders.png" : "/tmp/rl_model_draw_bike.png";
    EXPECT_TRUE(image_write_png_rgb(out.c_str(), px.data(), kSize, kSize));
    int drawn = 0;
    for (size_t i = 0; i < px.size(); i += 3)
      drawn += std::abs(px[i] - 128) + std::abs(px[i + 1] - 153) + std::abs(px[i + 2] - 204) > 30;
    EXPECT_GT(drawn, kSize * kSize / 10) << out;
    if (shaders) {
      // Same outline, and lit alike: per-pixel lighting differs a little,
      // a dark or missing texture a lot.
      EXPECT_LE(mask_difference(px, fixed), kSize * kSize / 50);
      double sum_fixed = 0, sum_program = 0;
      for (size_t i = 0; i < px.size(); i++)
        sum_fixed += fixed[i], sum_program += px[i];
      EXPECT_NEAR(sum_program / sum_fixed, 1.0, 0.15);
    }
    EXPECT_GE(model_draw_stats().meshes, 7u);
    bike_assets_free(&assets);
    model_cache_reset();
    model_draw_settings()->shaders = false;
  }
  glClearColor(0, 0, 0, 1);
}

} // namespace
