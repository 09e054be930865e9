// The world view drawn on a real GL context (Mesa's llvmpipe under Xvfb in
// CI) from a small track the test writes: each ground texture method gives
// the picture of the stored reference within a tolerance, --fugly shows the
// clear colour in place of the sky, and a rut in view changes the drawn
// ground after recomputing only the nodes over it. Skipped without a display.
#include <gtest/gtest.h>

#include "gl_test_support.h"

#include <SDL.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/ground.h"
#include "render/model_draw.h"
#include "render/texture.h"
#include "render/world.h"
#include "track/gates.h"

extern "C" const char *__lsan_default_suppressions() {
  return RL_GL_TEST_LEAK_SUPPRESSIONS;
}

namespace fs = std::filesystem;

namespace {

constexpr int kW = 64, kH = 48;
using Picture = std::vector<uint8_t>; // RGB rows, bottom up

void *sdl_loader(const char *name) {
  return SDL_GL_GetProcAddress(name);
}

void write(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ppm(int w, int h, uint8_t (*value)(int i, int j, int c)) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++)
      for (int c = 0; c < 3; c++)
        s += char(value(i, j, c));
  return s;
}

// A 129 x 129 sample field of hills 2 ft apart, two ground tiles in stripes,
// a sky of plain colours, one red billboard.
void write_track(const fs::path &data) {
  const fs::path t = data / "tracks" / "t";
  std::string hf = "6 2 0 40 :";
  for (int j = 0; j < 129; j++)
    for (int i = 0; i < 129; i++) {
      const double h = 0.5 + 0.25 * std::sin(i * 0.09) * std::cos(j * 0.07);
      const auto u = uint16_t(h * 65535 / 1.0 * 0.5);
      hf += char(u & 255);
      hf += char(u >> 8);
    }
  write(t / "terrain.hf", hf);
  write(t / "shading.ppm", ppm(129, 129, [](int i, int, int) { return uint8_t(160 + (i % 32)); }));
  write(t / "tileinfo", "texture @dirt.ppm\naddtile\ntexture @grass.ppm\naddtile\n");
  std::string map(64 * 64, '\0');
  for (int j = 0; j < 64; j++)
    for (int i = 0; i < 64; i++)
      map[size_t(j) * 64 + i] = char(((i / 8) + (j / 8)) % 2);
  write(t / "tilemap", map);
  write(t / "lighting", "sun_vector [ 1 2 1 ]\ndynamic_lighting 1\nsky_n @sky.ppm\nsky_e @sky.ppm\nsky_s "
                        "@sky.ppm\nsky_w @sky.ppm\n"
                        "sky_u @sky.ppm\nsky_env @sky.ppm\n");
  write(t / "billboards", "[ 90 0 90 ] 20 0.5 @red.ppm\n");
  write(data / "dirt.ppm", ppm(16, 16, [](int i, int j, int c) {
          return uint8_t(c == 0 ? 150 + (i + j) % 3 * 10 : c == 1 ? 110 : 70);
        }));
  write(data / "grass.ppm", ppm(16, 16, [](int, int, int c) { return uint8_t(c == 1 ? 140 : 60); }));
  // The dirt's surface: ridges along z whose faces lean strongly toward -x
  // and +x in turn (red is (1 - x) / 2, green (z + 1) / 2, blue (y + 1) / 2),
  // and a strong, broad highlight.
  write(data / "dirt_tnorm.ppm", ppm(16, 16, [](int i, int, int c) {
          const bool toward_minus_x = (i / 4) % 2 == 0;
          return uint8_t(c == 0 ? (toward_minus_x ? 218 : 37) : c == 1 ? 128 : 218);
        }));
  write(data / "dirt_tspec.ppm", ppm(16, 16, [](int, int, int c) {
          return uint8_t(c == 0 ? 200 : c == 1 ? 4 : 0);
        }));
  write(data / "sky.ppm", ppm(8, 8, [](int, int, int c) {
          return uint8_t(c == 2 ? 230 : c == 1 ? 170 : 90);
        }));
  write(data / "red.ppm", ppm(8, 8, [](int, int, int c) { return uint8_t(c == 0 ? 220 : 20); }));
}

double mean_difference(const Picture &a, const Picture &b) {
  double sum = 0;
  for (size_t k = 0; k < a.size() && k < b.size(); k++)
    sum += std::abs(int(a[k]) - int(b[k]));
  return sum / double(a.size());
}

class WorldGl : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    gl_test_pin_driver();
    WindowParams params;
    params.title = "Rutline world test";
    params.width = kW;
    params.height = kH;
    params.flags = 24;
    window_ = window_create(&params);
    if (window_) gl_probe(sdl_loader);
  }
  static void TearDownTestSuite() {
    texture_free_all();
    window_destroy(window_);
    window_ = nullptr;
  }

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    ASSERT_NE(window_, nullptr) << last_error();
    char pattern[] = "/tmp/rl_world_gl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    write_track(root_);
    const std::string dir = root_.string() + "/";
    const char *dirs[] = {dir.c_str()};
    data_set_search_dirs(dirs, 1);
    runtime_reset_for_tests();
    model_draw_init(ModelDrawSettings{}, 0);
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    world_settings() = WorldSettings{};
  }
  void TearDown() override {
    if (session_) {
      terrain_free(session_->terrain.get());
      scenery_free(&session_->scenery);
      gates_free(&session_->gates);
    }
    session_.reset();
    model_draw_shutdown();
    texture_drop_stale();
    data_reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  void load(int method, bool with_lighting = false) {
    GroundSettings g;
    g.first_detail_level = 1;
    g.texture_size = 64;
    ground_configure(g);
    session_ = std::make_unique<RaceSession>();
    TerrainLoadParams params;
    params.hooks = ground_terrain_hooks(with_lighting ? &session_->scenery.lighting : nullptr);
    params.ground_method = method;
    params.lod_tolerance = 0.125f / 70;
    uint8_t digest[20];
    ASSERT_TRUE(track_scenery_load("tracks/t", params, session_->terrain.get(), &session_->scenery,
                                   &session_->gates, digest));
    ASSERT_EQ(session_->terrain->ground.method, method);
    session_->track_loaded = true;
    SceneryTextureLoader loader;
    loader.load = [](void *, const char *name) { return texture_load(name); };
    scenery_resolve_textures(&session_->scenery, loader);
    particles_reset(&session_->scenery);
    ground_update_all(session_->terrain.get());
  }

  // Draws frames from the corner of the field toward its middle until the
  // ground textures are all composed, and reads the last one.
  Picture draw(int frames = 90) {
    const double eye[3] = {30, 45, 30}, target[3] = {128, 8, 128};
    float R[9];
    camera_look_at(eye, target, R);
    const float pos[3] = {30, 45, 30};
    for (int f = 0; f < frames; f++) {
      glViewport(0, 0, kW, kH);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      view_set_projection(kW, kH, 90, 0.25f, 5000);
      world_draw(session_.get(), pos, R, 90, -1);
      ground_update(session_->terrain.get());
    }
    Picture p(size_t(kW) * kH * 3);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, p.data());
    return p;
  }

  // Distance along the view axis of what was drawn at a pixel, feet.
  float depth_at(int x, int y) {
    float z = 0;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
    const float n = 0.25f, f = 5000;
    return n * f / (f - (f - n) * z);
  }

  // Reads a 64 x 48 reference picture (top to bottom in the file), writing
  // `drawn` there first when RL_UPDATE_REFERENCE is set.
  static Picture reference(const char *name, const Picture &drawn) {
    const fs::path path = fs::path(RL_TEST_DATA_DIR) / "render" / name;
    const std::string header = "P6\n64 48\n255\n";
    if (getenv("RL_UPDATE_REFERENCE")) {
      std::string out = header;
      for (int y = kH - 1; y >= 0; y--)
        out.append(reinterpret_cast<const char *>(&drawn[size_t(y) * kW * 3]), kW * 3);
      write(path, out);
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture p;
    if (text.compare(0, header.size(), header) != 0 || text.size() != header.size() + size_t(kW) * kH * 3)
      return p;
    p.resize(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; y++)
      std::copy_n(text.data() + header.size() + size_t(kH - 1 - y) * kW * 3, kW * 3, &p[size_t(y) * kW * 3]);
    return p;
  }

  static GameWindow *window_;
  fs::path root_;
  std::unique_ptr<RaceSession> session_;
};
GameWindow *WorldGl::window_ = nullptr;

// The reference is the framebuffer method's frame, looked at by eye: sky at
// the top, the striped hills below, the red billboard in the middle.
// RL_UPDATE_REFERENCE=1 rewrites it.
TEST_F(WorldGl, EveryGroundMethodDrawsTheReferenceFrame) {
  const fs::path ref_path = fs::path(RL_TEST_DATA_DIR) / "render" / "world_64x48.ppm";
  Picture pictures[3];
  for (int method : {kGroundMethodTexSub, kGroundMethodCopyTex, kGroundMethodFramebuffer}) {
    load(method);
    pictures[method - 1] = draw();
    if (method == kGroundMethodCopyTex) // composed inside the 64 x 48 frame buffer
      EXPECT_EQ(session_->terrain->ground.texture_size, 32);
    else
      EXPECT_EQ(session_->terrain->ground.texture_size, 64);
    EXPECT_GT(ground_stats().fan_vertices, 0);
    TearDown();
    SetUp();
  }
  if (getenv("RL_UPDATE_REFERENCE")) {
    std::string out = "P6\n64 48\n255\n";
    for (int y = kH - 1; y >= 0; y--)
      out.append(reinterpret_cast<const char *>(&pictures[2][size_t(y) * kW * 3]), kW * 3);
    write(ref_path, out);
  }
  std::ifstream in(ref_path, std::ios::binary);
  ASSERT_TRUE(in) << ref_path;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n64 48\n255\n";
  ASSERT_EQ(text.compare(0, header.size(), header), 0);
  ASSERT_EQ(text.size(), header.size() + size_t(kW) * kH * 3);
  Picture reference(size_t(kW) * kH * 3);
  for (int y = 0; y < kH; y++) // the file runs top to bottom
    std::copy_n(text.data() + header.size() + size_t(kH - 1 - y) * kW * 3, kW * 3,
                &reference[size_t(y) * kW * 3]);
  const char *names[3] = {"TexSubImage", "CopyTexSubImage", "framebuffer objects"};
  for (int m = 0; m < 3; m++)
    EXPECT_LT(mean_difference(pictures[m], reference), m == 2 ? 2.0 : 8.0) << names[m];
  // The frame is not uniform: sky above, the red billboard, ground below.
  const uint8_t *top = &reference[size_t(kH - 2) * kW * 3 + kW / 2 * 3];
  const uint8_t *bottom = &reference[size_t(1) * kW * 3 + kW / 2 * 3];
  EXPECT_GT(top[2], top[0] + 60) << "blue sky at the top";
  EXPECT_LT(bottom[2], bottom[1]) << "ground at the bottom";
}

TEST_F(WorldGl, FuglyShowsTheClearColourForTheSky) {
  load(kGroundMethodFramebuffer);
  world_settings().fugly = true;
  const Picture p = draw(3);
  const uint8_t *top = &p[size_t(kH - 1) * kW * 3];
  EXPECT_NEAR(top[0], 50, 1);
  EXPECT_NEAR(top[1], 153, 1);
  EXPECT_NEAR(top[2], 204, 1);
}

int white_pixels(const Picture &p) {
  int count = 0;
  for (size_t k = 0; k + 2 < p.size(); k += 3)
    count += p[k] > 235 && p[k + 1] > 235 && p[k + 2] > 235;
  return count;
}

TEST_F(WorldGl, DebugOverlayDrawsOnlyWithSuperDebug) {
  load(kGroundMethodFramebuffer);
  // Across the view 8 ft ahead, where the fading leaves it nearly opaque.
  static const float kPath[] = {34.1f, 43, 36.9f, 0,  0,     35.5f, 43, 35.5f,
                                0,     0,  36.9f, 43, 34.1f, 0,     0}; // x, y, z and two more
  world_settings().debug_overlay = [](void *) { world_overlay_strip(kPath, 3, 5); };
  world_settings().log_verbosity = 1;
  EXPECT_EQ(white_pixels(draw(3)), 0);
  world_settings().log_verbosity = 2;
  const Picture p = draw(3);
  EXPECT_GT(white_pixels(p), 10);
}

TEST_F(WorldGl, DrawnGroundFollowsARut) {
  load(kGroundMethodFramebuffer);
  draw(5);
  // The ground point in the middle of the view.
  const float before = depth_at(kW / 2, kH / 2);
  GroundLod *lod = ground_lod_of(session_->terrain.get());
  ASSERT_NE(lod, nullptr);
  const int64_t computed = lod->nodes_recomputed;
  // Dig a wide rut where the view's centre meets the ground.
  for (int k = 0; k < 12; k++)
    terrain_deform(session_->terrain.get(), 116.0f + k, 116.0f + k, 8.0f, -2.0f);
  draw(40);
  const float after = depth_at(kW / 2, kH / 2);
  EXPECT_GT(after, before + 1.0f) << "the ground there is now farther from the camera";
  EXPECT_EQ(lod->generation, session_->terrain->change_count);
  const int64_t recomputed = lod->nodes_recomputed - computed;
  EXPECT_GT(recomputed, 0);
  EXPECT_LT(recomputed, lod->node_count / 10) << recomputed << " of " << lod->node_count;
}

// Normal-mapped ground: the shader programs on, the ground method asking for
// them and the track's lighting allowing it. The ground is then composed
// unlit, with normal and specular textures beside the colour, and drawn lit
// per pixel by the ground program. The reference is that frame looked at by
// eye: the same view as the other methods with the dirt stripes ridged by
// their normal map.
class NormalMappedGround : public WorldGl {
protected:
  void SetUp() override {
    WorldGl::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    caps_ = gl_probe(sdl_loader);
    if (!gl_setup_modes(caps_, true, "Shaders/Direct") || !caps_->has_fbo)
      GTEST_SKIP() << "no shader programs or framebuffer objects on this driver";
    world_settings().shaders = true;
    model_draw_settings()->shaders = true;
  }
  void TearDown() override {
    if (caps_) gl_setup_modes(caps_, false, "Hardware/Direct");
    WorldGl::TearDown();
  }
  // The ground's share of a frame: the lower rows, below the billboard.
  static Picture ground_rows(const Picture &p) {
    return Picture(p.begin(), p.begin() + ptrdiff_t(kW) * 16 * 3);
  }
  GlCaps *caps_ = nullptr;
};

TEST_F(NormalMappedGround, DrawsTheReferenceFrame) {
  load(kGroundMethodFramebuffer, true);
  const Terrain *t = session_->terrain.get();
  ASSERT_TRUE(t->ground.normal_mapped);
  ASSERT_NE(t->normal_light, nullptr) << "the ground's normals are kept for the ground program";
  const Picture lit = draw();
  EXPECT_GT(view_state().stats.program_changes, 0) << "drawn through the ground program";
  const Picture ref = reference("world_normal_64x48.ppm", lit);
  ASSERT_FALSE(ref.empty());
  EXPECT_LT(mean_difference(lit, ref), 2.0);
}

TEST_F(NormalMappedGround, TileNormalsAndTheSunShapeTheGround) {
  // The same ground without the dirt's normal and specular maps: flat tiles.
  load(kGroundMethodFramebuffer, true);
  const Picture ridged = draw();
  TearDown();
  texture_free_all(); // the cache would keep the maps removed below
  SetUp();
  fs::remove(root_ / "dirt_tnorm.ppm");
  fs::remove(root_ / "dirt_tspec.ppm");
  load(kGroundMethodFramebuffer, true);
  const Picture flat = draw();
  EXPECT_GT(mean_difference(ground_rows(ridged), ground_rows(flat)), 4.0)
      << "the tile normal maps change how the ground takes the light";

  // The sun moved below the horizon on the other side: the ground loses its
  // direct light and only the ambient is left.
  session_->scenery.lighting.sun_vector[0] = -1;
  session_->scenery.lighting.sun_vector[1] = -0.2f;
  session_->scenery.lighting.sun_vector[2] = -1;
  const Picture dark = draw(3);
  double before = 0, after = 0;
  const Picture a = ground_rows(flat), b = ground_rows(dark);
  for (size_t k = 0; k < a.size(); k++)
    before += a[k], after += b[k];
  EXPECT_LT(after, before * 0.8) << "the ground is lit per pixel by the frame's sun";
}

TEST_F(NormalMappedGround, NeedsTheTracksLightingAndAGlMethod) {
  load(kGroundMethodFramebuffer, false); // hooks without the track lighting
  EXPECT_FALSE(session_->terrain->ground.normal_mapped);
  EXPECT_EQ(session_->terrain->normal_light, nullptr);
  TearDown();
  SetUp();
  load(kGroundMethodTexSub, true);
  EXPECT_FALSE(session_->terrain->ground.normal_mapped) << "composed in main memory: no normal textures";
}

} // namespace
