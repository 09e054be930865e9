// The shader programs on a real GL context (Mesa's llvmpipe under Xvfb in
// CI). Skipped without a display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "core/log.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/shaders.h"

// SDL unloads libdbus without shutting it down, so LeakSanitizer counts the
// library's own connection buffers as lost. Weak, in case another test file
// of this binary says the same.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace {

void *sdl_loader(const char *name) {
  return SDL_GL_GetProcAddress(name);
}

constexpr int kSize = 64; // window and viewport, pixels

class ShadersGl : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY")) return;
    WindowParams params;
    params.title = "Rutline shader test";
    params.width = kSize;
    params.height = kSize;
    params.flags = 24;
    window_ = window_create(&params);
  }
  static void TearDownTestSuite() {
    shaders_destroy();
    window_destroy(window_);
    window_ = nullptr;
  }

  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    ASSERT_NE(window_, nullptr) << last_error();
    log_reset_for_tests();
    char pattern[] = "/tmp/rl_shaders_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_path_ = dir_ + "/lastlog.txt";
    log_print("KOBL_LOGFILE=%s", log_path_.c_str());
    log_print("\x13"
              "FLUSH"); // every line reaches the file at once
    caps_ = gl_probe(sdl_loader);
    ASSERT_TRUE(caps_->has_vertex_shader && caps_->has_fragment_shader && caps_->has_multitexture)
        << "driver without shader support: " << caps_->renderer;
  }
  void TearDown() override {
    shaders_destroy();
    log_print(nullptr);
    log_reset_for_tests();
    remove(log_path_.c_str());
    remove(dir_.c_str());
  }

  std::string logged() {
    std::ifstream in(log_path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The program GL has bound right now.
  GLhandleARB bound_program() {
    auto get_handle = reinterpret_cast<PFNGLGETHANDLEARBPROC>(SDL_GL_GetProcAddress("glGetHandleARB"));
    return get_handle(GL_PROGRAM_OBJECT_ARB);
  }
  GLint uniform_int(int slot, const char *name) {
    auto get = reinterpret_cast<PFNGLGETUNIFORMIVARBPROC>(SDL_GL_GetProcAddress("glGetUniformivARB"));
    GLhandleARB program = shader_program_of(slot);
    GLint value = -12345;
    get(program, caps_->procs.glGetUniformLocationARB(program, name), &value);
    return value;
  }
  void uniform_floats(int slot, const char *name, float *out) {
    auto get = reinterpret_cast<PFNGLGETUNIFORMFVARBPROC>(SDL_GL_GetProcAddress("glGetUniformfvARB"));
    GLhandleARB program = shader_program_of(slot);
    get(program, caps_->procs.glGetUniformLocationARB(program, name), out);
  }

  static GameWindow *window_;
  GlCaps *caps_ = nullptr;
  std::string dir_;
  std::string log_path_;
};
GameWindow *ShadersGl::window_ = nullptr;

TEST_F(ShadersGl, AllSevenProgramsBuildWithTheirSamplerUnits) {
  EXPECT_GT(caps_->texture_units, 3);
  EXPECT_GE(caps_->version_major, 2);
  ASSERT_TRUE(gl_setup_modes(caps_, true, "Shaders/Direct"));
  EXPECT_TRUE(caps_->shaders_on);
  EXPECT_TRUE(caps_->terrain_shaders_on);
  EXPECT_TRUE(shaders_ready());
  for (int slot = 1; slot < kShaderSlots; slot++) {
    EXPECT_NE(shader_program_of(slot), 0u) << slot;
    for (int other = 1; other < slot; other++)
      EXPECT_NE(shader_program_of(slot), shader_program_of(other));
  }
  EXPECT_EQ(shader_program_of(0), 0u);
  EXPECT_EQ(bound_program(), 0u) << "set-up leaves the fixed pipeline bound";

  struct Sampler {
    int slot;
    const char *name;
    int unit;
  } samplers[] = {
      {1, "tex", 0},  {2, "tex", 0}, {3, "tex", 0},  {3, "nmap", 1}, {4, "tex", 0},
      {4, "nmap", 1}, {5, "tex", 0}, {5, "nmap", 1}, {5, "smap", 2}, {6, "tex", 0},
      {6, "base", 1}, {7, "tex", 0}, {7, "nmap", 1}, {7, "smap", 2},
  };
  for (const Sampler &s : samplers)
    EXPECT_EQ(uniform_int(s.slot, s.name), s.unit) << "slot " << s.slot << " " << s.name;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Ground drawn by the fixed pipeline while the models keep their programs.
  ASSERT_TRUE(gl_setup_modes(caps_, true, "Hardware/Direct"));
  EXPECT_TRUE(caps_->shaders_on);
  EXPECT_FALSE(caps_->terrain_shaders_on);

  // Switching shaders off in the settings drops the programs.
  EXPECT_FALSE(gl_setup_modes(caps_, false, "Shaders/Direct"));
  EXPECT_FALSE(shaders_ready());
  EXPECT_EQ(shader_program_of(1), 0u);
}

TEST_F(ShadersGl, ABrokenProgramIsLoggedAndLeavesEverySlotEmpty) {
  struct Case {
    int slot;                // 1..7, the program that is broken
    bool vertex;             // break the vertex shader (else the fragment shader)
    const char *source;      // replacement source
    const char *log_heading; // what the log must say
  } cases[] = {
      {3, false, "void main() { gl_FragColor = undefined_thing; }\n",
       "fragment shader status for norm_lit:\n"},
      {1, true, "void main() { gl_Position = 1.0 +; }\n", "vertex shader status for lit:\n"},
      // Both compile, but the fragment shader reads a varying the vertex
      // shader never writes: only the link can tell.
      {7, false, "varying vec3 never_written; void main() { gl_FragColor = vec4(never_written, 1.0); }\n",
       "link status for terrain:\n"},
  };
  for (const Case &c : cases) {
    ShaderSource sources[kShaderPrograms];
    for (int i = 0; i < kShaderPrograms; i++)
      sources[i] = kShaderSources[i];
    if (c.vertex)
      sources[c.slot - 1].vertex = c.source;
    else
      sources[c.slot - 1].fragment = c.source;

    EXPECT_FALSE(shaders_create_from(caps_, sources)) << c.log_heading;
    EXPECT_FALSE(shaders_ready());
    for (int slot = 0; slot < kShaderSlots; slot++)
      EXPECT_EQ(shader_program_of(slot), 0u) << c.log_heading << slot;
    EXPECT_EQ(bound_program(), 0u);
    shader_use(kShaderLit); // the game goes on with the fixed pipeline
    EXPECT_EQ(shaders_state()->current_program, 0);
    EXPECT_EQ(bound_program(), 0u);

    std::string log = logged();
    size_t at = log.find(c.log_heading);
    ASSERT_NE(at, std::string::npos) << log;
    // The driver's own message follows the heading.
    EXPECT_GT(log.size(), at + strlen(c.log_heading) + 2) << log;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // After the failures the real programs still build.
  EXPECT_TRUE(shaders_create(caps_));
}

TEST_F(ShadersGl, ShaderUseSwitchesOnlyOnChangesAndCountsThem) {
  ASSERT_TRUE(shaders_create(caps_));
  shader_program_switches_reset();
  shader_use(kShaderLit);
  shader_use(kShaderLit);
  shader_use(kShaderLit);
  EXPECT_EQ(shader_program_switches(), 1u);
  EXPECT_EQ(bound_program(), shader_program_of(kShaderLit));
  shader_use(kShaderNormSpecLit);
  EXPECT_EQ(bound_program(), shader_program_of(kShaderNormSpecLit));
  shader_use(kShaderFixed);
  shader_use(kShaderFixed);
  EXPECT_EQ(shader_program_switches(), 3u);
  EXPECT_EQ(bound_program(), 0u);
  EXPECT_EQ(shaders_state()->current_program, 0);

  // The environment matrix goes through slots 2 and 4 and back to 0.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  shader_set_envmat(identity);
  EXPECT_EQ(shader_program_switches(), 6u);
  EXPECT_EQ(bound_program(), 0u);

  shader_program_switches_reset();
  EXPECT_EQ(shader_program_switches(), 0u);
  // Destroying while a program is bound unbinds it.
  shader_use(kShaderTerrain);
  shaders_destroy();
  EXPECT_EQ(bound_program(), 0u);
  EXPECT_EQ(shaders_state()->current_program, 0);
}

TEST_F(ShadersGl, UniformLocationsAreLookedUpOncePerProgramAndValuesLand) {
  ASSERT_TRUE(shaders_create(caps_));
  float centres[3 * 12], translations[3 * 12], rotations[9 * 12];
  for (int i = 0; i < 3 * 12; i++) {
    centres[i] = 0.5f * i;
    translations[i] = -1.0f * i;
  }
  for (int i = 0; i < 9 * 12; i++)
    rotations[i] = 0.25f * i;

  uint64_t before = shaders_state()->uniform_lookups;
  shader_set_bones(9, centres, translations, rotations); // slot 0: nothing
  EXPECT_EQ(shaders_state()->uniform_lookups, before);

  shader_use(kShaderLit);
  shader_set_bones(9, centres, translations, rotations);
  EXPECT_EQ(shaders_state()->uniform_lookups, before + 4);
  shader_set_bones(9, centres, translations, rotations);
  shader_set_bones(0, nullptr, nullptr, nullptr);
  EXPECT_EQ(shaders_state()->uniform_lookups, before + 4) << "cached after the first use";
  const ShaderProgram &lit = shaders_state()->programs[kShaderLit];
  EXPECT_GE(lit.nbones, 0);
  EXPECT_GE(lit.bone_c, 0);
  EXPECT_GE(lit.bone_t, 0);
  EXPECT_GE(lit.bone_r, 0);
  EXPECT_EQ(uniform_int(kShaderLit, "nbones"), 0);

  shader_set_bones(9, centres, translations, rotations);
  EXPECT_EQ(uniform_int(kShaderLit, "nbones"), 9);
  float v[9];
  uniform_floats(kShaderLit, "bone_c[8]", v);
  EXPECT_FLOAT_EQ(v[0], 12.0f);
  EXPECT_FLOAT_EQ(v[2], 13.0f);
  uniform_floats(kShaderLit, "bone_t[1]", v);
  EXPECT_FLOAT_EQ(v[1], -4.0f);
  // Rotations go up untransposed: element k of bone r is rotations[9r + k].
  uniform_floats(kShaderLit, "bone_r[2]", v);
  for (int k = 0; k < 9; k++)
    EXPECT_FLOAT_EQ(v[k], 0.25f * (18 + k)) << k;

  // More bones than the arrays hold are cut to the limit, not written past.
  shader_set_bones(12, centres, translations, rotations);
  EXPECT_EQ(uniform_int(kShaderLit, "nbones"), kShaderMaxBones);
  // Missing arrays mean no bones.
  shader_set_bones(5, centres, nullptr, rotations);
  EXPECT_EQ(uniform_int(kShaderLit, "nbones"), 0);

  // Another program has its own cache.
  shader_use(kShaderNormLit);
  shader_set_bones(1, centres, translations, rotations);
  EXPECT_EQ(shaders_state()->uniform_lookups, before + 8);
  EXPECT_EQ(uniform_int(kShaderNormLit, "nbones"), 1);

  // A program without bone uniforms is looked up once too, and nothing breaks.
  shader_use(kShaderTerrain);
  shader_set_bones(1, centres, translations, rotations);
  shader_set_bones(1, centres, translations, rotations);
  EXPECT_EQ(shaders_state()->uniform_lookups, before + 12);
  EXPECT_EQ(shaders_state()->programs[kShaderTerrain].nbones, -1);

  const float m[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  shader_set_envmat(m);
  shader_set_envmat(m);
  EXPECT_EQ(shaders_state()->uniform_lookups, before + 14);
  for (int slot : {int(kShaderEnv), int(kShaderNormEnv)}) {
    uniform_floats(slot, "envmat", v);
    for (int k = 0; k < 9; k++)
      EXPECT_FLOAT_EQ(v[k], m[k]) << slot << " " << k;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---------------------------------------------------------------------------
// What the programs draw: one full-viewport quad facing the camera at eye
// depth 1 under an orthographic projection, read back at the centre.

GLuint make_texture(int unit, const unsigned char rgba[4]) {
  GLuint id = 0;
  gl_caps()->procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl_caps()->procs.glActiveTextureARB(GL_TEXTURE0_ARB);
  return id;
}

// Light 0 directional along (1, 0, 1) in eye space; no fog.
void set_scene(float diffuse, float specular, float shininess) {
  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 0.5, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const float position[4] = {1, 0, 1, 0};
  const float zero[4] = {0, 0, 0, 1};
  const float d[4] = {diffuse, diffuse, diffuse, 1};
  const float s[4] = {specular, specular, specular, 1};
  const float one[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, d);
  glLightfv(GL_LIGHT0, GL_SPECULAR, s);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, one);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
  glFogf(GL_FOG_DENSITY, 0.0f);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Texture coordinates of the quad's corners (-1,-1), (1,-1), (1,1), (-1,1).
using QuadCoords = float[4][2];
constexpr QuadCoords kCentreCoords = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};

// Draws the quad with normal +z, tangent +x and vertex colour 0.5 grey;
// returns the centre pixel, 0..1.
void draw_and_read(float out[3], const QuadCoords &st = kCentreCoords) {
#if defined(__SANITIZE_ADDRESS__)
  // llvmpipe keeps a few blocks per drawn state past the context's end, inside
  // a driver library that is unloaded by then; they are not ours to free.
  __lsan_disable();
#endif
  const GlProcs &gl = gl_caps()->procs;
  glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
  glNormal3f(0, 0, 1);
  gl.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, 1, 0, 0);
  gl.glMultiTexCoord4fARB(GL_TEXTURE2_ARB, 0, 0, 0, 0);
  gl.glMultiTexCoord4fARB(GL_TEXTURE3_ARB, 0, 0, 0, 0);
  glBegin(GL_QUADS);
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; i++) {
    gl.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, st[i][0], st[i][1]);
    glVertex3f(corners[i][0], corners[i][1], -1);
  }
  glEnd();
  unsigned char pixel[4] = {};
  glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  for (int i = 0; i < 3; i++)
    out[i] = pixel[i] / 255.0f;
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
}

TEST_F(ShadersGl, LitProgramsShadeLikeTheDescribedLighting) {
  ASSERT_TRUE(shaders_create(caps_));
  const float c = std::sqrt(0.5f); // n.l and r.l for this scene
  const unsigned char grey[4] = {200, 200, 200, 255};
  const unsigned char flat_normal[4] = {128, 128, 255, 255};
  GLuint skin = make_texture(0, grey);
  GLuint normals = make_texture(1, flat_normal);
  float rgb[3];

  // Lit: diffuse 0.5 at 45 degrees times the texture, plus specular
  // 0.25 * 1 * (r.l)^1.
  set_scene(0.5f, 0.25f, 1.0f);
  shader_use(kShaderLit);
  shader_set_bones(0, nullptr, nullptr, nullptr);
  draw_and_read(rgb);
  EXPECT_NEAR(rgb[0], 0.5f * c * 200 / 255 + 0.25f * c, 0.02f);

  // Specular map alpha 1 uses the material shininess (1 here): a broad
  // highlight; alpha 0.5 gives exponent 64.125, which leaves none at 45
  // degrees.
  struct Case {
    unsigned char alpha;
    float highlight;
  } cases[] = {{255, 0.25f * c}, {128, 0.0f}};
  for (const Case &k : cases) {
    const unsigned char spec[4] = {255, 255, 255, k.alpha};
    GLuint specular = make_texture(2, spec);
    set_scene(0.5f, 0.25f, 1.0f);
    shader_use(kShaderNormSpecLit);
    shader_set_bones(0, nullptr, nullptr, nullptr);
    draw_and_read(rgb);
    EXPECT_NEAR(rgb[1], 0.5f * c * 200 / 255 + k.highlight, 0.02f) << "specular alpha " << int(k.alpha);
    glDeleteTextures(1, &specular);
  }

  // A normal map tilted toward the light brightens the diffuse term: the
  // normal (1, 0, 1)/sqrt2 faces the light straight on.
  const unsigned char tilted[4] = {218, 128, 218, 255};
  GLuint tilted_map = make_texture(1, tilted);
  set_scene(0.5f, 0.0f, 1.0f);
  shader_use(kShaderNormLit);
  shader_set_bones(0, nullptr, nullptr, nullptr);
  draw_and_read(rgb);
  EXPECT_NEAR(rgb[2], 0.5f * 200 / 255, 0.03f);

  shader_use(kShaderFixed);
  glDeleteTextures(1, &tilted_map);
  glDeleteTextures(1, &normals);
  glDeleteTextures(1, &skin);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShadersGl, EnvironmentProgramLooksUpTheReflectionInWorldSpace) {
  ASSERT_TRUE(shaders_create(caps_));
  // A 2 x 2 environment image, one colour per quadrant.
  const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
  GLuint env = 0;
  glGenTextures(1, &env);
  glBindTexture(GL_TEXTURE_2D, env);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);

  // The view looks down -z; the reflection off the quad points back along
  // +z in eye space. The camera is turned 45 degrees about y, so in the world
  // that is (sin 45, 0, cos 45): texture coordinate (0.677, 0.677), the
  // yellow texel. A transposed matrix would give (-sin 45, 0, cos 45), blue.
  const float s = std::sqrt(0.5f);
  const float camera_to_world[9] = {s, 0, -s, 0, 1, 0, s, 0, s};
  shader_set_envmat(camera_to_world);
  set_scene(0.5f, 0.0f, 1.0f);
  shader_use(kShaderEnv);
  shader_set_bones(0, nullptr, nullptr, nullptr);
  float rgb[3];
  draw_and_read(rgb); // vertex colour 0.5
  EXPECT_NEAR(rgb[0], 0.5f, 0.02f);
  EXPECT_NEAR(rgb[1], 0.5f, 0.02f);
  EXPECT_NEAR(rgb[2], 0.0f, 0.02f);
  shader_use(kShaderFixed);
  glDeleteTextures(1, &env);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShadersGl, GroundNormalCompositionTurnsTileNormalsOntoTheGround) {
  ASSERT_TRUE(shaders_create(caps_));
  set_scene(0.5f, 0.0f, 1.0f);
  // "base" is read through texture matrix 1: identity here, and the base
  // image is one texel, so every position reads it.
  const GlProcs &gl = caps_->procs;
  gl.glActiveTextureARB(GL_TEXTURE1_ARB);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  gl.glActiveTextureARB(GL_TEXTURE0_ARB);

  // The tile's s axis along screen x, or reversed (a tile turned half round).
  const QuadCoords along = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const QuadCoords reversed = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  const float lean = std::sqrt(0.5f);
  // Normals as stored: tile x, z, y in r, g, b; ground x, light, z.
  struct Case {
    const char *what;
    unsigned char tile[4];
    unsigned char ground[4];
    const QuadCoords *coords;
    float r, g, b; // expected output
    float tolerance;
  } cases[] = {
      {"flat on flat keeps the ground light",
       {128, 128, 255, 255},
       {128, 200, 128, 255},
       &along,
       0.5f,
       200 / 255.0f,
       0.5f,
       0.01f},
      // Tile x runs against s: a tile normal leaning to +x in the image leans
      // to -x on the ground, and back to +x when the tile is turned round.
      {"tilted tile",
       {218, 128, 218, 255},
       {128, 90, 128, 255},
       &along,
       (1 - lean) / 2,
       90 / 255.0f,
       0.5f,
       0.015f},
      {"tilted tile turned round",
       {218, 128, 218, 255},
       {128, 90, 128, 255},
       &reversed,
       (1 + lean) / 2,
       90 / 255.0f,
       0.5f,
       0.015f},
      // A flat tile on sloping ground follows the ground.
      {"flat tile on a slope",
       {128, 128, 255, 255},
       {218, 255, 128, 255},
       &along,
       (1 + 90 / 127.5f) / 2,
       1.0f,
       0.5f,
       0.015f},
      // Tile and ground both leaning the same way: the horizontal part is cut
      // to 126/128 so that the reader can rebuild y.
      {"steep result is cut",
       {38, 128, 218, 255},
       {218, 255, 128, 255},
       &along,
       (1 + 126 / 128.0f) / 2,
       1.0f,
       0.5f,
       0.003f},
  };
  for (const Case &c : cases) {
    GLuint tile = make_texture(0, c.tile);
    GLuint ground = make_texture(1, c.ground);
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(kShaderTerrainNormals);
    float rgb[3];
    draw_and_read(rgb, *c.coords);
    EXPECT_NEAR(rgb[0], c.r, c.tolerance) << c.what;
    EXPECT_NEAR(rgb[1], c.g, 0.01f) << c.what;
    EXPECT_NEAR(rgb[2], c.b, 0.01f) << c.what;
    shader_use(kShaderFixed);
    glDeleteTextures(1, &tile);
    glDeleteTextures(1, &ground);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShadersGl, GroundShadingScalesDiffuseAndHighlightByTheLightAmount) {
  ASSERT_TRUE(shaders_create(caps_));
  const unsigned char grey[4] = {200, 200, 200, 255};
  const unsigned char half_light[4] = {128, 128, 128, 255}; // flat, light amount 0.5
  GLuint colour = make_texture(0, grey);
  GLuint normals = make_texture(1, half_light);
  const float c = std::sqrt(0.5f);
  const float tex = 200 / 255.0f, light = 128 / 255.0f;

  // Light from up and behind, (0, 1, -1)/sqrt2: n.l = r.l = sqrt(1/2) for
  // the view straight down -z onto ground facing +y. The light-model ambient
  // (0.3) must not be added.
  auto draw = [&](unsigned char specular_red) {
    const unsigned char spec[4] = {specular_red, 0, 0, 255}; // exponent 0.125
    GLuint specular = make_texture(2, spec);
    set_scene(0.5f, 0.2f, 1.0f);
    const float position[4] = {0, 1, -1, 0};
    const float ambient[4] = {0.1f, 0.1f, 0.1f, 1};
    const float model_ambient[4] = {0.3f, 0.3f, 0.3f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    shader_use(kShaderTerrain);
    float rgb[3];
    draw_and_read(rgb);
    shader_use(kShaderFixed);
    glDeleteTextures(1, &specular);
    return rgb[0];
  };
  float plain = draw(0);
  EXPECT_NEAR(plain, (0.1f + 0.5f * c * light) * tex, 0.02f);
  float shiny = draw(255);
  EXPECT_NEAR(shiny - plain, 0.2f * std::pow(c, 0.125f) * light, 0.02f);

  glDeleteTextures(1, &normals);
  glDeleteTextures(1, &colour);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
