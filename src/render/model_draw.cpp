// Model drawing. Contents:
//   [state]     module record, settings, statistics
//   [geometry]  issuing one mesh: arrays, immediate mode, display lists
//   [passes]    level choice, materials, skinning, lit and reflective passes
//   [textures]  texture set binding for the two passes
#include "render/model_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/gl_caps.h"
#include "render/shaders.h"
#include "render/texture.h"

namespace {

// ---- [state] ---------------------------------------------------------------

constexpr int kTrackedUnits = 3; // skin, normal map, specular map

struct ModelDrawState {
  ModelDrawSettings settings;
  ModelDrawStats stats;
  // Reflection texture coordinates of the mesh being drawn (2 per vertex).
  std::vector<float> reflection_uvs;
  // Texture last bound on units 0..2 by the set helpers; -1 = unknown.
  int64_t bound[kTrackedUnits] = {-1, -1, -1};
};

ModelDrawState g_draw;

// Where one mesh's vertex data come from for this draw.
struct MeshArrays {
  const float *positions;
  const float *normals;
  const float *tangents; // null: none sent
  const float *uvs;
  const float *weights;        // null unless skinned in the program
  const int32_t *bone_indices; // null unless skinned in the program
};

// A mesh whose arrays disagree with its counts (a hand-built mesh not yet
// finished, say) is not drawn: GL would read past the vectors.
bool mesh_drawable(const Mesh &mesh) {
  const size_t nv = size_t(std::max(mesh.vertex_count, 0));
  return mesh.vertex_count > 0 && mesh.triangle_count > 0 && mesh.positions.size() >= nv * 3 &&
         mesh.normals.size() >= nv * 3 && mesh.uvs.size() >= nv * 2 &&
         mesh.indices.size() >= size_t(mesh.triangle_count) * 3;
}

bool skinned_arrays_ok(const Mesh &mesh) {
  const size_t nv = size_t(mesh.vertex_count);
  return mesh.bone_count > 0 && mesh.weights.size() >= nv * 4 && mesh.bone_indices.size() >= nv * 4;
}

// The extra vertex inputs of the model programs travel in texture sets 1..3,
// which needs multitexture with four units (shaders imply it).
bool extra_sets_available() {
  const GlCaps *caps = gl_caps();
  return caps->has_multitexture && caps->texture_units >= 4;
}

// The data a mesh is drawn from. With shaders the tangents go along for the
// normal-mapped programs; a mesh the bound program skins is sent in its bind
// pose with weights and indices; otherwise its current (possibly CPU-skinned)
// arrays.
MeshArrays mesh_arrays(const Mesh &mesh, bool program_skins, const float *uv_override) {
  const size_t nv = size_t(mesh.vertex_count);
  MeshArrays a{mesh.positions.data(),
               mesh.normals.data(),
               nullptr,
               uv_override ? uv_override : mesh.uvs.data(),
               nullptr,
               nullptr};
  if (!g_draw.settings.shaders || !extra_sets_available()) return a;
  if (mesh.tangents.size() >= nv * 3) a.tangents = mesh.tangents.data();
  if (program_skins && skinned_arrays_ok(mesh)) {
    if (mesh.bind_positions.size() >= nv * 3 && mesh.bind_normals.size() >= nv * 3) {
      a.positions = mesh.bind_positions.data();
      a.normals = mesh.bind_normals.data();
      if (mesh.bind_tangents.size() >= nv * 3) a.tangents = mesh.bind_tangents.data();
    }
    a.weights = mesh.weights.data();
    a.bone_indices = mesh.bone_indices.data();
  }
  return a;
}

void count_mesh(const Mesh &mesh) {
  g_draw.stats.meshes++;
  g_draw.stats.triangles += uint64_t(mesh.triangle_count);
  g_draw.stats.vertices += uint64_t(mesh.vertex_count);
}

// ---- [geometry] ------------------------------------------------------------

void set_client_unit(GLenum unit) {
  const GlCaps *caps = gl_caps();
  if (caps->has_multitexture) caps->procs.glClientActiveTextureARB(unit);
}

void issue_arrays(const Mesh &mesh, const MeshArrays &a) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, a.positions);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, a.normals);
  set_client_unit(GL_TEXTURE0_ARB);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, a.uvs);
  if (a.tangents) {
    set_client_unit(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, a.tangents);
  }
  if (a.weights) {
    set_client_unit(GL_TEXTURE2_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(4, GL_FLOAT, 0, a.weights);
    set_client_unit(GL_TEXTURE3_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(4, GL_INT, 0, a.bone_indices); // converted to float, as the programs read them
  }

  glDrawElements(GL_TRIANGLES, GLsizei(mesh.triangle_count) * 3, GL_UNSIGNED_INT, mesh.indices.data());

  if (a.weights) {
    set_client_unit(GL_TEXTURE3_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    set_client_unit(GL_TEXTURE2_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (a.tangents) {
    set_client_unit(GL_TEXTURE1_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  set_client_unit(GL_TEXTURE0_ARB);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void issue_immediate(const Mesh &mesh, const MeshArrays &a) {
  const GlProcs &gl = gl_caps()->procs;
  const uint32_t nv = uint32_t(mesh.vertex_count);
  glBegin(GL_TRIANGLES);
  for (size_t k = 0; k < size_t(mesh.triangle_count) * 3; k++) {
    const uint32_t i = mesh.indices[k];
    if (i >= nv) continue; // the reader refuses these; a hand-built mesh might not
    if (a.tangents) gl.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, &a.tangents[i * 3]);
    if (a.weights) {
      gl.glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, &a.weights[i * 4]);
      const int32_t *b = &a.bone_indices[i * 4];
      gl.glMultiTexCoord4fARB(GL_TEXTURE3_ARB, float(b[0]), float(b[1]), float(b[2]), float(b[3]));
    }
    glNormal3fv(&a.normals[i * 3]);
    glTexCoord2fv(&a.uvs[i * 2]);
    glVertex3fv(&a.positions[i * 3]);
  }
  glEnd();
}

void issue(const Mesh &mesh, const MeshArrays &a, bool immediate) {
  if (immediate)
    issue_immediate(mesh, a);
  else
    issue_arrays(mesh, a);
}

bool immediate_for_arrays() {
  return !g_draw.settings.vertex_arrays || g_draw.settings.immediate_mode;
}

// Compiles the mesh into a display list (drawing it as it is compiled would
// issue the data twice). False when GL gives no list id.
bool compile_list(Mesh &mesh) {
  const GLuint id = glGenLists(1);
  if (id == 0) return false;
  glNewList(id, GL_COMPILE);
  // Lists exist without shaders only for rigid meshes; with shaders a skinned
  // mesh's list holds the bind pose for the program to bend.
  issue(mesh, mesh_arrays(mesh, g_draw.settings.shaders, nullptr), !g_draw.settings.vertex_arrays);
  glEndList();
  mesh.display_list = id;
  g_draw.stats.lists_compiled++;
  return true;
}

// Draws a mesh from its list when it wants one (compiling on first use),
// else from arrays. uv_override replaces the texture coordinates and forces
// the arrays. gpu: the bound program skins (bind-pose data with weights).
void draw_geometry(Mesh &mesh, const float *uv_override, bool gpu) {
  if (!mesh_drawable(mesh)) return;
  count_mesh(mesh);
  if (!uv_override && model_mesh_wants_display_list(mesh, g_draw.settings.shaders) &&
      (gpu || mesh.bone_count == 0 || !g_draw.settings.shaders)) {
    if (mesh.display_list != 0 || compile_list(mesh)) {
      glCallList(mesh.display_list);
      g_draw.stats.list_calls++;
      return;
    }
  }
  issue(mesh, mesh_arrays(mesh, gpu, uv_override), immediate_for_arrays());
}

// ---- [passes] ---------------------------------------------------------------

float length3(const float *v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

const Model *choose_level(const Model *model, const float camera[3]) {
  const ModelDrawSettings &s = g_draw.settings;
  const float distance = camera ? length3(camera) : 0.0f;
  const float scale = std::clamp(s.lod_scale, 1e-6f, 1e6f);
  // The scale is already in the distance.
  return model_lod_select(
      model, model_lod_distance(distance, scale, s.lod_object_size, s.pixels_per_foot, s.lod_pixel_feet),
      1.0f, s.lod_bias);
}

// A program is bound that does the model work (skinning, reflections).
bool program_bound() {
  return g_draw.settings.shaders && shaders_ready() && shaders_state()->current_program != kShaderFixed;
}

bool bones_fit(const Mesh &mesh, const BoneData *bones) {
  return bones && mesh.bone_count > 0 && bones->count == mesh.bone_count && bones->centres &&
         bones->translations && bones->rotations;
}

// Skinning for one mesh: returns whether the program does it. Otherwise the
// mesh is skinned on the CPU when the bones fit. The program always gets a
// bone count, so a rigid mesh after a skinned one is not bent by stale bones.
bool prepare_skinning(Mesh &mesh, const BoneData *bones) {
  const bool fit = bones_fit(mesh, bones);
  if (program_bound()) {
    if (fit && mesh.bone_count <= kShaderMaxBones) {
      shader_set_bones(bones->count, bones->centres, bones->translations, bones->rotations);
      return true;
    }
    shader_set_bones(0, nullptr, nullptr, nullptr);
    // No pose: the program draws the bind pose (nbones 0 keeps it unbent).
    if (!fit) return mesh.bone_count > 0;
    // More bones than the program holds: skinned on the CPU below and drawn
    // through the program unbent.
  }
  if (fit && model_skin_mesh(mesh, *bones)) g_draw.stats.cpu_skinned++;
  return false;
}

void set_unlit_material(const Mesh &mesh) {
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float colour[4] = {mesh.colour[0], mesh.colour[1], mesh.colour[2], mesh.alpha};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
}

void restore_after_unlit() {
  const ModelDrawSettings &s = g_draw.settings;
  const float diffuse[4] = {1.0f, 1.0f, 1.0f, s.model_alpha};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, s.global_ambient);
  glLightfv(GL_LIGHT0, GL_AMBIENT, s.light_ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
}

void set_lit_material(const Mesh &mesh) {
  const float specular[4] = {mesh.colour[0], mesh.colour[1], mesh.colour[2], mesh.alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  // GL refuses exponents above 128 (and the call with them); such a file
  // gets the sharpest highlight GL allows.
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(mesh.shininess, 0.125f, 128.0f));
}

} // namespace

float model_lod_distance(float distance, float scale, float size_feet, float pixels_per_foot,
                         float pixel_feet) {
  const float scaled = scale * distance;
  if (!(size_feet > 0) || !(pixels_per_foot > 0) || !(pixel_feet > 0) || !std::isfinite(scaled))
    return scaled;
  // Height on screen h = size * ppf / d; the level's distance is met when
  // pixel_feet / h reaches it.
  const float by_size = pixel_feet * distance / (size_feet * pixels_per_foot);
  return std::isfinite(by_size) && by_size >= kLodSizeFromFeet ? std::max(scaled, by_size) : scaled;
}

const Model *model_draw_level(const Model *model, const float camera[3]) {
  return model ? choose_level(model, camera) : nullptr;
}

void model_draw_init(const ModelDrawSettings &settings, int log_verbosity) {
  g_draw.settings = settings;
  model_set_release_hook(model_release_lists);
  model_set_verbose(log_verbosity >= 1);
}

void model_draw_shutdown() {
  model_set_release_hook(nullptr);
}

ModelDrawSettings *model_draw_settings() {
  return &g_draw.settings;
}

const ModelDrawStats &model_draw_stats() {
  return g_draw.stats;
}

void model_draw_stats_reset() {
  g_draw.stats = ModelDrawStats{};
  for (int64_t &b : g_draw.bound)
    b = -1;
}

void model_draw_mesh_list(Mesh &mesh) {
  draw_geometry(mesh, nullptr, program_bound());
}

void model_draw(Model *model, const float camera[3], const BoneData *bones) {
  if (!model) return;
  Model *level = const_cast<Model *>(choose_level(model, camera));
  for (Mesh &mesh : level->meshes) {
    if (mesh.shininess == kShininessReflective) break; // the rest belong to the reflective pass
    const bool unlit = mesh.shininess == kShininessUnlit;
    if (unlit)
      set_unlit_material(mesh);
    else
      set_lit_material(mesh);
    const bool gpu = prepare_skinning(mesh, bones);
    draw_geometry(mesh, nullptr, gpu);
    if (unlit) restore_after_unlit();
  }
}

void model_draw_reflective(Model *model, const float camera[3], const float orientation[9],
                           const BoneData *bones) {
  if (!model) return;
  Model *level = const_cast<Model *>(choose_level(model, camera));
  const GlCaps *caps = gl_caps();
  if (g_draw.settings.environment_texture != 0) {
    if (caps->has_multitexture) caps->procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, g_draw.settings.environment_texture);
  }
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static const float kOrigin[3] = {0, 0, 0};
  for (Mesh &mesh : level->meshes) {
    if (mesh.shininess != kShininessReflective) continue;
    glColor4f(mesh.alpha * mesh.colour[0], mesh.alpha * mesh.colour[1], mesh.alpha * mesh.colour[2], 1.0f);
    const bool gpu = prepare_skinning(mesh, bones);
    if (program_bound()) {
      draw_geometry(mesh, nullptr, gpu);
      continue;
    }
    if (!mesh_drawable(mesh)) continue;
    g_draw.reflection_uvs.resize(size_t(mesh.vertex_count) * 2);
    model_reflection_uvs(mesh, camera ? camera : kOrigin, orientation ? orientation : kIdentity,
                         g_draw.reflection_uvs.data());
    draw_geometry(mesh, g_draw.reflection_uvs.data(), false);
  }
}

void model_release_lists(Model *model) {
  if (!model) return;
  for (Mesh &mesh : model->meshes) {
    if (mesh.display_list == 0) continue;
    glDeleteLists(mesh.display_list, 1);
    mesh.display_list = 0;
    g_draw.stats.lists_deleted++;
  }
}

// ---- [textures] --------------------------------------------------------------

namespace {

void bind_unit(int unit, uint32_t id) {
  const GlCaps *caps = gl_caps();
  if (unit > 0 && !caps->has_multitexture) return;
  if (caps->has_multitexture) caps->procs.glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
  glBindTexture(GL_TEXTURE_2D, id);
  if (unit < kTrackedUnits && g_draw.bound[unit] != int64_t(id)) {
    if (g_draw.bound[unit] >= 0 || id != 0) g_draw.stats.texture_changes++;
    g_draw.bound[unit] = id;
  }
}

// A unit with nothing on it: texture 0 and texturing off for the fixed
// pipeline.
void empty_unit(int unit) {
  const GlCaps *caps = gl_caps();
  if (!caps->has_multitexture || unit >= caps->texture_units) return;
  bind_unit(unit, 0);
  glDisable(GL_TEXTURE_2D);
}

void select_unit0() {
  const GlCaps *caps = gl_caps();
  if (caps->has_multitexture) caps->procs.glActiveTextureARB(GL_TEXTURE0_ARB);
}

} // namespace

unsigned model_texture_loader(const char *name, void *) {
  return name && name[0] ? texture_load(name) : 0;
}

void model_texture_set_bind(const ModelTextureSet &set) {
  const bool shaders = g_draw.settings.shaders && shaders_ready();
  if (shaders) {
    if (set.normal_map)
      bind_unit(1, set.normal_map);
    else
      empty_unit(1);
    if (set.normal_map && set.specular_map)
      bind_unit(2, set.specular_map);
    else
      empty_unit(2);
    shader_use(set.normal_map && set.specular_map ? kShaderNormSpecLit
               : set.normal_map                   ? kShaderNormLit
                                                  : kShaderLit);
  }
  bind_unit(0, set.texture);
}

void model_texture_set_bind_reflective(const ModelTextureSet *set) {
  if (!(g_draw.settings.shaders && shaders_ready())) return;
  const uint32_t normal = set ? set->normal_map : 0;
  if (normal)
    bind_unit(1, normal);
  else
    empty_unit(1);
  shader_use(normal ? kShaderNormEnv : kShaderEnv);
  select_unit0();
}

void model_texture_units_clear() {
  empty_unit(2);
  empty_unit(1);
  select_unit0();
  if (shaders_ready()) shader_use(kShaderFixed);
}
