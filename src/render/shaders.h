// The shader programs: seven GLSL programs in fixed slots, switched through
// shader_use so that redundant switches are skipped and real ones counted.
//
// Slot 0 is the fixed pipeline. The programs are created once at start-up
// (gl_setup_modes) when the settings and the driver allow it and live until
// shaders_destroy. A program that fails to compile or link is logged with the
// driver's message and leaves every slot empty; the game then draws with the
// fixed pipeline. Every function here is safe to call when no programs exist:
// it then does nothing (shader_use keeps slot 0).
//
// The state is process-wide, like the GL context it belongs to.
//
// Vertex inputs of the model programs (slots 1-5): position, normal, texture
// coordinate set 0 (texture), set 1 (tangent xyz, slots 3-5), set 2 (four
// bone weights), set 3 (four bone indices as floats). Samplers: "tex" on
// unit 0 everywhere; "nmap" on unit 1 (slots 3, 4, 5, 7); "smap" on unit 2
// (slots 5, 7); "base" on unit 1 (slot 6).
#pragma once

#include <cstdint>

#include "render/gl_caps.h"

enum ShaderSlot : int {
  kShaderFixed = 0,          // fixed pipeline, no program
  kShaderLit = 1,            // "lit": textured models with per-pixel lighting
  kShaderEnv = 2,            // "env": reflective meshes (environment map)
  kShaderNormLit = 3,        // "norm_lit": models with a normal map
  kShaderNormEnv = 4,        // "norm_env": reflective meshes with a normal map
  kShaderNormSpecLit = 5,    // "norm_spec_lit": models with normal and specular maps
  kShaderTerrainNormals = 6, // "terrain_normals": composes the ground normal-map texture
  kShaderTerrain = 7,        // "terrain": draws normal-mapped ground
};
constexpr int kShaderSlots = 8;    // slot 0 plus seven programs
constexpr int kShaderPrograms = 7; // slots 1..7
// Bones the vertex programs can skin with (MAX_BONE in the sources); a pose
// with more is cut to this many.
constexpr int kShaderMaxBones = 10;

// The GLSL text of one program.
struct ShaderSource {
  const char *name;     // "lit", "env", ...
  const char *vertex;   // GLSL 1.10 vertex shader
  const char *fragment; // GLSL 1.10 fragment shader
};
// The built-in programs of slots 1..7 (index 0 is slot 1).
extern const ShaderSource kShaderSources[kShaderPrograms];

// One program slot. Uniform locations are -1 until looked up (and stay -1
// when the program has no such uniform; the looked-up flags stop a second
// lookup either way).
struct ShaderProgram {
  const char *name = nullptr;
  GLhandleARB program = 0;
  GLhandleARB vertex = 0;
  GLhandleARB fragment = 0;
  GLint nbones = -1; // int
  GLint bone_c = -1; // vec3[MAX_BONE]: bind centres
  GLint bone_t = -1; // vec3[MAX_BONE]: translations
  GLint bone_r = -1; // mat3[MAX_BONE]: rotations
  bool bones_looked_up = false;
  GLint envmat = -1; // mat3, slots 2 and 4 only
  bool envmat_looked_up = false;
};

struct ShaderState {
  const GlProcs *gl = nullptr;          // entry points of the record the programs were made with
  ShaderProgram programs[kShaderSlots]; // [0] is the fixed pipeline and stays empty
  bool created = false;                 // all seven programs exist
  int current_program = 0;              // slot in use, 0..7
  uint64_t program_switches = 0;        // real program changes since the last reset
  uint64_t uniform_lookups = 0;         // glGetUniformLocationARB calls made for the caches
};

// Compiles and links the seven built-in programs. Requires has_fragment_shader
// and has_vertex_shader; false (with nothing left behind) otherwise or on any
// failure. Existing programs are destroyed first. caps must outlive the
// programs (its entry point table is used until shaders_destroy).
bool shaders_create(const GlCaps *caps);
// The same with other sources (same slots, same sampler set-up); for tests and
// tools. sources holds kShaderPrograms entries.
bool shaders_create_from(const GlCaps *caps, const ShaderSource *sources);
// Returns to the fixed pipeline, detaches and deletes every program and shader
// object. Does nothing when none exist.
void shaders_destroy();
// True while the seven programs exist.
bool shaders_ready();

// Binds the slot's program (0 = fixed pipeline) when it differs from the
// current one and counts the switch. Slots outside 0..7 are ignored.
void shader_use(int slot);
// The program object of slot 1..7, 0 when there is none.
GLhandleARB shader_program_of(int slot);
// Sets `envmat` in slots 2 and 4 to the camera-to-world rotation, then
// returns to slot 0. rotation holds 9 floats with m[0..2] where the camera's
// x axis points in world coordinates, m[3..5] its y axis, m[6..8] its z axis.
void shader_set_envmat(const float rotation[9]);
// Sets the bone uniforms of the current program (nothing in slot 0): `nbones`
// always, and with count > 0 the centres (3 floats each), translations
// (3 each) and rotations (9 each, r0..r2 where the model's x axis goes,
// uploaded untransposed). count is cut to 0..kShaderMaxBones; missing arrays
// count as no bones.
void shader_set_bones(int count, const float *centres, const float *translations, const float *rotations);

// Program switches counted since the last reset (render statistics).
uint64_t shader_program_switches();
void shader_program_switches_reset();
// The whole state, read only (tests and statistics).
const ShaderState *shaders_state();
