// Drawing ".jm" models with GL: display lists or client vertex arrays built
// from the mesh arrays of assets/model.h, the per-mesh materials, the level
// of detail for the camera distance, skinning (on the CPU with the fixed
// pipeline, in the vertex program with shaders), reflective meshes with
// environment mapping, texture sets with their normal and specular maps, and
// the model counters of the render statistics.
//
// Main thread only (it owns the GL context). The module keeps one state
// record: its settings, the statistics and a scratch buffer for reflection
// texture coordinates.
//
// Display lists are compiled lazily, the first time a mesh that wants one is
// drawn, and stored in Mesh::display_list. They hold the arrays of the
// moment: with shaders the tangent (texture set 1), bone weights (set 2) and
// bone indices (set 3) as well, so a change of the shader mode needs fresh
// lists (model_release_lists on every model, e.g. through model_cache_reset).
#pragma once

#include <cstdint>

#include "assets/model.h"

// Pixels times feet: an object is drawn from the level whose distance is
// reached by this over its height on screen in pixels (a bike and rider
// 40 px tall counts as 64 ft away), so small far objects take coarse levels
// at low resolutions.
constexpr float kLodPixelFeet = 2560.0f;
// The size on screen only chooses among the levels used from this distance
// on (the clustered copies): a bike 80 px tall or more keeps the levels its
// distance gives, whose tyre tread and rounded tubes still show.
constexpr float kLodSizeFromFeet = 32.0f;

struct ModelDrawSettings {
  // Client vertex arrays may be used (off with "--novertexarrays": meshes and
  // display lists are then issued with glBegin/glEnd).
  bool vertex_arrays = true;
  // Debug immediate mode: meshes drawn each time (not from a list) go
  // through glBegin/glEnd even when vertex arrays are allowed.
  bool immediate_mode = false;
  // The shader programs are in use (GlCaps::shaders_on).
  bool shaders = false;
  // Level of detail: distance scale s (1e-6..1e6) and bias b (feet).
  float lod_scale = 1.0f;
  float lod_bias = 0.0f;
  // Level of detail by size on screen: the pixels one foot covers at one
  // foot's distance (viewport height / (2 tan_y)), set by the world view each
  // frame; 0 leaves the choice to distance alone.
  float pixels_per_foot = 0.0f;
  // The height (feet) of the object being drawn, for the size on screen; a
  // caller drawing an object of several models (a bike and its rider) sets it
  // around them so that all its parts agree. 0: distance alone.
  float lod_object_size = 0.0f;
  // The pixels-times-feet constant of that choice (0 turns it off).
  float lod_pixel_feet = kLodPixelFeet;
  // The track lighting that an unlit mesh temporarily replaces: the light
  // model ambient and light 0's ambient (RGBA, 0..1). GL's defaults until a
  // track sets them.
  float global_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  float light_ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Global model alpha 0..1 (fading riders): the material diffuse alpha put
  // back after an unlit mesh.
  float model_alpha = 1.0f;
  // The track's environment texture; model_draw_reflective binds it on unit
  // 0 when non-zero (0 leaves the caller's binding alone).
  uint32_t environment_texture = 0;
};

// Model counters of the render statistics since the last reset.
struct ModelDrawStats {
  uint64_t meshes = 0;          // meshes drawn
  uint64_t triangles = 0;       // their triangles ("Model polygons")
  uint64_t vertices = 0;        // their vertices
  uint64_t list_calls = 0;      // meshes drawn from a display list
  uint64_t lists_compiled = 0;  // display lists built
  uint64_t lists_deleted = 0;   // display lists freed
  uint64_t cpu_skinned = 0;     // meshes skinned on the CPU
  uint64_t texture_changes = 0; // binds through the texture set helpers that changed a unit's texture
};

// Takes the settings, installs the release hook that frees display lists
// when the model cache drops a model, and passes the log verbosity (0..2) on
// to the model cache's notices. Call once the GL context exists.
void model_draw_init(const ModelDrawSettings &settings, int log_verbosity);
// Removes the release hook. Free the cached models (model_cache_reset) before
// this while the context still exists, so that their lists are deleted.
void model_draw_shutdown();
// The settings in use, for the world view to update per frame (lod, track
// lighting, model alpha, environment texture). Lives for the process.
ModelDrawSettings *model_draw_settings();

const ModelDrawStats &model_draw_stats();
// Zeroes the counters and forgets the texture units' bindings (the next bind
// of each unit counts as a change).
void model_draw_stats_reset();

// The distance the level choice works with: the camera distance times the
// view's scale, raised (never lowered) to pixel_feet / (the object's height
// on screen) when that reaches kLodSizeFromFeet. Any of size_feet,
// pixels_per_foot or pixel_feet 0: the scaled distance alone.
float model_lod_distance(float distance, float scale, float size_feet, float pixels_per_foot,
                         float pixel_feet = kLodPixelFeet);

// The level of detail model_draw and model_draw_reflective draw for camera
// (in the model's coordinates) with the present settings. model may be null.
const Model *model_draw_level(const Model *model, const float camera[3]);

// Lit pass: chooses the level of detail for camera (the camera position in
// the model's coordinates; the distance is taken to the model origin), then
// draws that level's meshes in order with their materials, stopping at the
// first reflective mesh (shininess -1). bones may be null; when its count
// equals a mesh's bone count the mesh is skinned: on the CPU without shaders
// (or when no program is bound), else in the bound program. The caller sets
// up lighting, blending, texturing and the program. model may be null.
void model_draw(Model *model, const float camera[3], const BoneData *bones);

// Reflective pass: draws only the shininess -1 meshes of the level chosen as
// above, coloured (alpha·r, alpha·g, alpha·b, 1). Without a bound program the
// texture coordinates come from the reflection of the view about each vertex
// normal; orientation is the model's rotation into world axes (nine floats,
// the BoneData layout; null = identity). The caller turns lighting off and
// sets blending (one, one); a program (2 or 4) is expected to have its
// `envmat` set.
void model_draw_reflective(Model *model, const float camera[3], const float orientation[9],
                           const BoneData *bones);

// Draws one mesh's geometry as it stands: from its display list (compiling it
// first) when it wants one, else from its arrays (or immediate mode). No
// material, skinning or level choice. Counts it in the statistics.
void model_draw_mesh_list(Mesh &mesh);

// Deletes the display lists of one model level (not its coarser levels) and
// zeroes the ids. The release hook installed by model_draw_init; callers of
// model_read call it for each level of a model they free themselves.
void model_release_lists(Model *model);

// ---- Texture sets ---------------------------------------------------------

// texture_load in the shape the model loaders take (context unused).
unsigned model_texture_loader(const char *name, void *context);

// Lit pass: the skin on unit 0; with shaders the normal map on unit 1
// (texturing off there when none), the specular map on unit 2 only when
// both maps exist, and program 5 with both, 3 with a normal map, 1 otherwise.
void model_texture_set_bind(const ModelTextureSet &set);
// Reflective pass, with shaders only: the set's normal map on unit 1 and
// program 4, or program 2 when there is none (set null: number plates,
// which use no normal map). Unit 0 keeps the environment texture.
void model_texture_set_bind_reflective(const ModelTextureSet *set);
// After the passes: units 1 and 2 emptied, unit 0 active, program 0.
void model_texture_units_clear();
