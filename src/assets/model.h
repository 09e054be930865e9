// Triangle models (".jm"): reading, the model cache with its distance levels
// of detail, materials, tangents, bone weights and CPU skinning, reflective
// texture coordinates, bike model variants, normal and specular map lookup,
// POV-Ray export and the ".jm" writer for the data tools.
//
// This is the data side only: no GL here. A mesh keeps flat arrays that the
// renderer hands to glVertexPointer / glNormalPointer / glTexCoordPointer and
// glDrawElements (32-bit indices) or compiles into a display list; the
// renderer stores its list id in Mesh::display_list and is told through the
// release hook when a model is about to be freed so it can delete its lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DataFile;

// Sanity limits for what a file may declare. Counts above these are refused
// before anything is allocated.
constexpr int kModelMaxVertices = 1 << 20;  // per mesh
constexpr int kModelMaxTriangles = 1 << 21; // per mesh
constexpr int kModelMaxBones = 256;         // per file (version 2)
constexpr int kModelMaxMeshes = 4096;       // per file
constexpr size_t kModelMaxFileBytes = size_t(256) << 20;
constexpr int kModelBoneSlots = 4; // influences kept per vertex

// Shininess values with a meaning of their own.
constexpr float kShininessReflective = -1.0f; // drawn only in the reflective pass
constexpr float kShininessUnlit = -2.0f;      // drawn without lighting

struct Mesh {
  int vertex_count = 0;
  int triangle_count = 0;
  int bone_count = 0; // 0 for rigid meshes

  // Material. shininess is the specular exponent (>= 0), or one of the special
  // values above. colour is the specular colour (unlit: the ambient colour),
  // each 0..1; alpha 0..1, forced to 1 when shininess >= 0.
  float shininess = 32.0f;
  float colour[3] = {1.0f, 1.0f, 1.0f};
  float alpha = 1.0f;
  // Read from a headerless file: the renderer always compiles such a mesh.
  bool plain_format = false;

  // Per vertex, in model space (feet). uvs hold v already flipped (1 - v of
  // the file). These are what the renderer draws; for skinned meshes they
  // are overwritten by model_skin_mesh.
  std::vector<float> positions; // 3 per vertex
  std::vector<float> normals;   // 3 per vertex
  std::vector<float> tangents;  // 3 per vertex, unit length
  std::vector<float> uvs;       // 2 per vertex

  // Skinned meshes only (bone_count > 0), empty otherwise.
  std::vector<float> weights;        // 4 per vertex, summing to 1
  std::vector<int32_t> bone_indices; // 4 per vertex, 0..bone_count-1
  std::vector<float> bind_positions; // 3 per vertex
  std::vector<float> bind_normals;   // 3 per vertex
  std::vector<float> bind_tangents;  // 3 per vertex

  std::vector<uint32_t> indices; // 3 per triangle, each < vertex_count

  // GL display list id owned by the renderer; 0 = drawn from the arrays.
  unsigned display_list = 0;
};

struct Model {
  std::string name;            // as requested
  std::string skeleton;        // version 2 skeleton name (carried, no effect)
  int generation = 0;          // model generation of the last request; 0 = permanent
  int version = 0;             // 0 = headerless, 1 or 2
  bool has_reflective = false; // some mesh has shininess -1
  // Next coarser level of detail (owned), and the distance (feet, before the
  // view's scale and bias) from which this level is used; 0 for the base.
  std::unique_ptr<Model> lod_next;
  float lod_distance = 0.0f;
  std::vector<Mesh> meshes; // the first mesh is the model itself
};

// Bone pose for skinning: count bones, each with its bind centre c (3 floats),
// translation o (3 floats) and rotation R (9 floats). A bound vertex p goes to
// R·(p − c) + o with R applied as (r0·x + r3·y + r6·z, r1·x + r4·y + r7·z,
// r2·x + r5·y + r8·z), so r0..r2 is where the model's x axis goes.
struct BoneData {
  int count = 0;
  const float *centres = nullptr;      // 3 * count
  const float *translations = nullptr; // 3 * count
  const float *rotations = nullptr;    // 9 * count
};

// ---- Reading --------------------------------------------------------------

// Parses ".jm" text held in memory. name is used in messages. Returns nullptr
// (with a log line) when the first mesh does not parse.
std::unique_ptr<Model> model_parse_jm(const char *text, size_t length, const char *name);
// Reads one ".jm" file through the game data locations, without the cache.
std::unique_ptr<Model> model_read(const char *name);

// Fills tangents from positions, uvs and indices (then normalised, with a
// tangent perpendicular to the normal where the sum vanishes), and for
// skinned meshes the bind-pose copies. Data tools call it after building a
// mesh by hand; the readers call it for every mesh.
void model_mesh_compute_tangents(Mesh &mesh);
void model_mesh_finish(Mesh &mesh);
// Puts B weights of one vertex (one per bone, in bone order) into its four
// slots, keeping the strongest four and normalising them. Returns false when
// more than four were positive (the caller warns).
bool model_vertex_weights(const float *bone_weights, int bone_count, float slot_weights[4],
                          int32_t slot_bones[4]);

// ---- Cache and levels of detail -----------------------------------------

// Cached model by name, or nullptr when it cannot be read. A "@" name also
// picks up "<stem>_lod<n>" files as coarser levels at distance 2^n. The model
// lives until model_drop_stale frees it (generation not 0 and not current)
// or model_cache_reset.
Model *model_load(const char *name);
// The model generation (0 at start-up). The race session starts a new one
// before each track load, then calls model_drop_stale.
int model_generation();
int model_generation_begin();
void model_drop_stale();
// Called for every model level just before it is freed (the renderer deletes
// its display lists there). nullptr for none.
void model_set_release_hook(void (*hook)(Model *model));
// Console notices for dropped models ("deleting model ...").
void model_set_verbose(bool verbose);
// Frees every cached model and resets the generation (tests, shutdown).
void model_cache_reset();
int model_cache_count();

// The level of detail to draw at distance (feet) from the model origin, with
// the view's distance scale and bias.
const Model *model_lod_select(const Model *model, float distance, float scale, float bias);

// ---- Drawing helpers the renderer uses ------------------------------------

// Whether the renderer should compile the mesh into a display list.
bool model_mesh_wants_display_list(const Mesh &mesh, bool shaders);
// Skins the mesh on the CPU from its bind pose. False (mesh untouched) when
// the mesh is rigid or the bone count differs from the mesh's.
bool model_skin_mesh(Mesh &mesh, const BoneData &bones);
// Texture coordinates from reflection for a reflective mesh: camera is the
// camera position in model space, orientation the model's rotation into
// world axes (same layout as BoneData rotations). Writes 2 floats per vertex.
void model_reflection_uvs(const Mesh &mesh, const float camera[3], const float orientation[9], float *uv_out);

// ---- Bike variants and texture maps -----------------------------------------

// The variant name for a model and skin texture: the model up to its last
// ".", the skin's file-name text from its first "-" up to its second, ".jm".
// frame.jm with blue-red-7.png gives frame-red.jm. False when it cannot be
// built (no skin, no extension, fewer than two "-").
bool model_variant_name(const char *model_name, const char *skin_name, std::string *out);
// The variant, else the variant's file name in the skin's directory, else
// (when no variant name can be built) the model itself. Warns on the console
// when warn is set and nothing loads.
Model *model_variant_load(const char *model_name, const char *skin_name, bool warn);

// Candidate names for a skin's normal ("_norm") or specular ("_spec") map,
// in the order they are tried: the skin with its extension replaced by
// ".seq", ".png", ".ppm", then the base texture likewise. Either name may be
// null or empty.
std::vector<std::string> model_map_candidates(const char *skin_name, const char *base_name,
                                              const char *suffix);
// Loads textures through the renderer's texture loader: returns its id, 0
// when the name does not load.
using TextureLoadFn = unsigned (*)(const char *name, void *context);
// The first candidate that loads, or 0. Only meaningful with shaders on.
unsigned normal_map_for(const char *skin_name, const char *base_name, TextureLoadFn load, void *context);
unsigned specular_map_for(const char *skin_name, const char *base_name, TextureLoadFn load, void *context);

// A skin texture with its maps: the names are set by the bike code, the ids
// are filled by the renderer (0 = none).
struct ModelTextureSet {
  std::string skin; // skin texture name
  std::string base; // base texture name the maps fall back to
  unsigned texture = 0;
  unsigned normal_map = 0;
  unsigned specular_map = 0;
};
// Loads the skin and, with shaders, its normal and specular maps.
void model_texture_set_load(ModelTextureSet &set, bool shaders, TextureLoadFn load, void *context);

// ---- Export and writing -----------------------------------------------------

// The model's first mesh as a POV-Ray "mesh2" block. False for no meshes.
bool model_format_mesh2(const Model &model, std::string *out);
bool model_export_mesh2(const Model &model, DataFile *out);

// ".jm" text for a model: headerless for a single plain-format mesh, version
// 2 when meshes are skinned (all with the same bone count), else version 1.
// False when skinned and rigid meshes are mixed or bone counts differ.
bool model_format_jm(const Model &model, std::string *out);
// Writes the model to name safely (temporary file, then rename).
bool model_write_jm(const Model &model, const char *name);
