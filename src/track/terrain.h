// The track's ground: one square height field with a grid of ground tiles laid
// over it, the per-sample lighting maps, and the decals.
//
// Geometry: n is log2 of the tile map size. R = 2^n tile cells a side,
// S = 2R + 1 height samples a side, `spacing` feet between samples. Sample
// (column i, row j) lies at world x = i * spacing, z = j * spacing (y up), at
// index j * S + i of every per-sample array. Each grid square with lower
// corner (i, j) is split into two triangles: along (i, j)-(i+1, j+1) when
// i + j is even, along (i+1, j)-(i, j+1) when odd. Every height and normal
// query, the ground contact and the renderer's finest level use this split.
//
// Nothing here touches GL. The texture manager and the ground renderer plug
// in through TerrainRenderHooks; without hooks the terrain loads, answers
// every query and deforms, with texture ids 0.
//
// [SECTION] Limits and tile records
// [SECTION] Decals
// [SECTION] Renderer hooks and ground texture state
// [SECTION] Terrain
// [SECTION] Loading, saving, freeing
// [SECTION] Queries (hot paths)
// [SECTION] Changes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// [SECTION] Limits and tile records
// ---------------------------------------------------------------------------

// n is accepted from 6 to 12: the ground renderer's block textures cover 128
// samples and its detail windows need at least 2^6 cells; above 12 the field
// (8193^2 samples) is no longer a track but a memory exhaustion.
constexpr int kTerrainMinN = 6;
constexpr int kTerrainMaxN = 12;
constexpr int kMaxGroundTiles = 256; // tile map entries are bytes
constexpr int kFrictionPoints = 8;
constexpr int kRollResistPoints = 8;
constexpr int kRoostTypes = 4;
constexpr int kDecalGrid = 8;     // decal regions per side
constexpr int kMaxDecals = 65536; // more is a broken file, not a track
static_assert(kMaxGroundTiles == 256, "tile map entries are one byte each");
static_assert(kTerrainMaxN <= 12, "sample indices must fit comfortably in int");

// Smallest stored curve speed: a point of speed 0 would read as empty and end
// the curve, so given speeds are raised to at least this (ft/s).
constexpr float kMinCurveSpeed = 1.0f / 1048576.0f; // 2^-20

// One point of a friction curve. An empty point has speed 0, coefficient 1.
struct FrictionPoint {
  float coefficient; // >= 0, multiplies g in the contact's friction limit
  float speed;       // sliding speed, ft/s; 0 = empty (ends the curve)
};

// One point of a rolling resistance curve. Empty points are (5, 15, 0).
struct RollResistPoint {
  float low;   // resistance at blend 0, >= 0
  float high;  // resistance at blend 1, >= 0
  float speed; // ft/s; 0 = empty
};

// Roost kinds.
constexpr int32_t kRoostNone = 0;
constexpr int32_t kRoostDirt = 1;   // thrown dirt
constexpr int32_t kRoostSplash = 2; // splash

// One kind of particle a wheel throws up from a tile. Fields in this order.
struct RoostType {
  int32_t kind;                          // kRoostNone, kRoostDirt or kRoostSplash
  uint32_t texture;                      // texture id of the particle image (default "@roost.png"), 0 = none
  float count;                           // particles per emission; the fraction is a probability (10)
  float dig;                             // (1)
  float slip_threshold;                  // ft/s: slip speed below which nothing is thrown (4)
  float slow_angle;                      // radians: spread at slow_speed (pi/2)
  float fast_angle;                      // radians: spread at fast_speed (pi/16)
  float slow_speed;                      // ft/s (0); spread interpolates in wheel speed squared
  float fast_speed;                      // ft/s (64)
  float size;                            // feet (0.25)
  float grow;                            // feet per second (4)
  float drag;                            // fraction of velocity lost per second (0.5)
  float vscale;                          // random velocity scale (1)
  float randomize;                       // random velocity jitter, ft/s (15)
  uint8_t r, g, b, a;                    // start colour (255 each)
  int8_t fade_r, fade_g, fade_b, fade_a; // colour change per simulation step (0, 0, 0, -2)
};

// Erosion parameters of a tile, used by the ground contact's rutting.
struct ErodeParams {
  float depth = 1;         // erode_depth
  float lower = 50;        // erode_lower: horizontal force (lbf) where rutting starts
  float upper = 150;       // erode_upper: force of full displacement
  float displacement = 2;  // erode_displacement, feet
  float radius = 4;        // erode_radius, feet
  float max_slope = 0.25f; // erode_max_slope: rise per foot dirt is still pushed up
  float off_speed = 10;    // erode_off_speed, ft/s
  float on_speed = 15;     // erode_on_speed, ft/s
};
static_assert(sizeof(ErodeParams) == 8 * sizeof(float), "eight erosion values in file order");

// Corner key fields: which tile covers each corner of a transition tile.
constexpr uint32_t kCornerMinXMinZ = 8; // mask bit: corner (min x, min z) is the secondary tile
constexpr uint32_t kCornerMaxXMinZ = 4;
constexpr uint32_t kCornerMinXMaxZ = 2;
constexpr uint32_t kCornerMaxXMaxZ = 1;
constexpr uint32_t corner_key_make(uint32_t primary, uint32_t secondary, uint32_t mask) {
  return (primary & 255u) << 16 | (secondary & 255u) << 8 | (mask & 15u);
}
constexpr uint32_t corner_key_primary(uint32_t key) {
  return key >> 16 & 255u;
}
constexpr uint32_t corner_key_secondary(uint32_t key) {
  return key >> 8 & 255u;
}
constexpr uint32_t corner_key_mask(uint32_t key) {
  return key & 15u;
}

// One ground tile. Fixed-size tables so the per-contact lookups in the physics
// step are plain array reads.
struct GroundTile {
  uint32_t texture;     // texture id, 0 when not loaded (or no texture manager)
  const uint8_t *image; // software ground method: RGBA pixels with mip chain,
                        // owned by the image cache; nullptr otherwise
  int image_width, image_height;
  FrictionPoint friction[kFrictionPoints];        // sorted by speed; first empty ends it
  RollResistPoint roll_resist[kRollResistPoints]; // sorted by speed; first empty ends it
  RoostType roost[kRoostTypes];                   // first of kind 0 ends the list
  ErodeParams erode;
  uint32_t corner_key; // corner_key_make(primary, secondary, mask); editor tile painting
};

// ---------------------------------------------------------------------------
// [SECTION] Decals
// ---------------------------------------------------------------------------

// A flat image laid on the ground: a rectangle `size` wide along its local z
// axis and size * aspect long along its local x axis, centred on (x, z) and
// turned by angle about the vertical axis.
struct Decal {
  const uint8_t *image = nullptr; // software method: RGBA with mip chain, owned by the image cache
  int image_width = 0, image_height = 0;
  uint32_t texture = 0;          // texture id (hardware methods)
  uint32_t normal_texture = 0;   // "_tnorm" map, normal-mapped ground only
  uint32_t specular_texture = 0; // "_tspec" map, normal-mapped ground only
  float x = 0, z = 0;            // centre, feet
  float angle = 0;               // radians about +y
  float size = 0;                // feet
  float aspect = 1;              // length / width
  float sin_angle = 0, cos_angle = 1;
  std::string name; // texture name as written in the decals file (written back on save)
};

// ---------------------------------------------------------------------------
// [SECTION] Renderer hooks and ground texture state
// ---------------------------------------------------------------------------

struct Terrain;

// Ground texture methods.
constexpr int kGroundMethodNone = 0;    // no renderer attached
constexpr int kGroundMethodTexSub = 1;  // composed in main memory (tiles and decals as images)
constexpr int kGroundMethodCopyTex = 2; // drawn with GL, copied into the texture
constexpr int kGroundMethodFramebuffer = 3;

// An image held in memory by the texture manager's image cache.
struct TerrainImage {
  const uint8_t *pixels = nullptr; // RGBA with mip chain; lives while the cache keeps it
  int width = 0, height = 0;
};

// What the terrain needs from the texture manager and the ground renderer.
// Every member may be nullptr; context is passed back unchanged. The hooks
// must outlive every terrain loaded with them.
struct TerrainRenderHooks {
  void *context = nullptr;

  // Texture manager: a texture id by name, 0 when it cannot be loaded.
  uint32_t (*texture_load)(void *context, const char *name) = nullptr;
  // Texture manager, software method: an RGBA image by name; false when it
  // cannot be loaded.
  bool (*image_load)(void *context, const char *name, TerrainImage *out) = nullptr;
  // Bytes of texture memory in use (reported in the log at load).
  unsigned long (*texture_memory)(void *context) = nullptr;

  // Load step: allocate and compute the level-of-detail error data from the
  // heights (terrain->ground.lod_tolerance is set). False fails the load.
  bool (*lod_create)(void *context, Terrain *terrain) = nullptr;
  // Load step: choose the ground texture method for the requested one (0..3),
  // report it on the console, and fill terrain->ground (method, texture_size,
  // normal_mapped). Runs before the tiles load, so they know the method.
  void (*ground_setup)(void *context, Terrain *terrain, int requested_method) = nullptr;
  // Load step, after the tiles and tile map: create the low-detail ground
  // textures and the texture caches. False fails the load.
  bool (*ground_create_textures)(void *context, Terrain *terrain) = nullptr;
  // Marks the ground textures over a sample window (inclusive, clamped to the
  // field) for refresh. Called by terrain_relight.
  void (*ground_mark_dirty)(void *context, Terrain *terrain, int first_column, int first_row, int last_column,
                            int last_row) = nullptr;
  // Releases everything the renderer keeps in terrain->ground.
  void (*ground_free)(void *context, Terrain *terrain) = nullptr;
};

// Ground texture state. The terrain only stores it; the ground renderer owns
// the meaning of everything but the first four fields.
struct TerrainGround {
  int method = kGroundMethodNone; // kGroundMethod*
  int texture_size = 128;         // ground texture side, texels
  bool normal_mapped = false;     // normal-mapped ground: normal_light is kept
  float lod_tolerance = 0.125f;   // level-of-detail tolerance, feet (0.125 / ground_detail)
  void *renderer = nullptr;       // the renderer's own data (LOD errors, caches), freed by ground_free
};

// The light of the terrain's lighting maps (from the track's "lighting").
struct TerrainLight {
  float sun[3] = {1, 1, 1};       // towards the sun (normalised by the lighting loader)
  float sun_color[3] = {1, 1, 1}; // 0..1 and above
  float ambient[3] = {0.5f, 0.5f, 0.5f};
};

// ---------------------------------------------------------------------------
// [SECTION] Terrain
// ---------------------------------------------------------------------------

struct TerrainVector {
  float x, y, z;
};

// About 150 KB with its tile tables: keep it on the heap, not on the stack.
struct Terrain {
  // Geometry.
  int n = 0;            // log2 of the tile map side, kTerrainMinN..kTerrainMaxN when loaded
  int R = 0;            // tile cells per side, 2^n
  int S = 0;            // samples per side, 2R + 1
  float spacing = 0;    // feet between samples, > 0
  float extent = 0;     // field side, feet: 2R * spacing
  float tile_cell = 0;  // tile cell side, feet: 2 * spacing
  float max_height = 0; // feet; at load the file's top height, widened by deformation
  float min_height = 0; // feet; at load the file's base height, widened by deformation
  // The file's base height, fixed while the track is loaded: recorded bike
  // states are packed over base_height .. base_height + extent.
  float base_height = 0;

  // Per-sample arrays, S * S entries each, row-major (row along z).
  float *heights = nullptr;        // feet
  uint8_t *shading = nullptr;      // RGB per sample at half scale: 128 = 1.0
  uint8_t *shadow = nullptr;       // 0 = lit .. 255 = fully shadowed
  uint8_t *normal_light = nullptr; // normal-mapped ground only: (nx, 255 - shadow, nz) biased by 128

  // Tiles.
  uint8_t *tilemap = nullptr; // R * R tile indices, row-major, each < tile_count
  int tile_count = 0;         // 1..256 when loaded
  GroundTile tiles[kMaxGroundTiles];
  std::string tile_texture_names[kMaxGroundTiles]; // as requested from the texture manager

  // Decals and the 8 x 8 grid of regions (extent / 8 a side) naming, for each
  // region, the decals whose bounding box touches it.
  std::vector<Decal> decals;
  std::vector<int> decal_grid[kDecalGrid * kDecalGrid]; // index: region_z * 8 + region_x

  // Change tracking.
  int change_count = 0;  // 1 after load, +1 for every deformation
  bool modified = false; // a deformation changed a sample: reload before the next session
  bool frozen = false;   // deformation changes nothing

  uint8_t height_digest[20] = {};            // RIPEMD-160 of the samples as read (16-bit, low byte first)
  std::string track;                         // track directory the terrain was loaded from ("tracks/x")
  TerrainLight light;                        // used by terrain_relight
  TerrainGround ground;                      // the ground renderer's state
  const TerrainRenderHooks *hooks = nullptr; // nullptr: no texture manager, no renderer
};

// ---------------------------------------------------------------------------
// [SECTION] Loading, saving, freeing
// ---------------------------------------------------------------------------

struct TerrainLoadParams {
  int ground_method = kGroundMethodNone;     // requested ground texture method, 0..3
  int log_verbosity = 0;                     // 0, 1 (--debug) or 2 (--super-debug)
  float lod_tolerance = 0.125f;              // feet
  const TerrainRenderHooks *hooks = nullptr; // must outlive the terrain
};

// Loads the ground of a track directory ("tracks/mx1", with or without a
// leading "@") through the game data locations. On failure everything is
// freed, the terrain is left empty and the reason is on the console.
bool terrain_load(Terrain *terrain, const char *track_dir, const TerrainLoadParams &params);
// Releases heights, maps, tile and decal data and the renderer's ground state.
// Leaves an empty terrain (keeps the light).
void terrain_free(Terrain *terrain);
// Writes "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm",
// "tilemap" and (with decals) "decals" into the track's directory in the home
// directory, each through a temporary file. Recomputes min/max_height from the
// samples. False (with a console line) when a file cannot be written.
bool terrain_save(Terrain *terrain);

// ---------------------------------------------------------------------------
// [SECTION] Queries (hot paths)
// ---------------------------------------------------------------------------
// All queries take any x, z (outside the field the edge heights and tiles
// continue; NaN reads as the field's lower edge) and never read out of bounds.
// They need a loaded terrain.

// Height of the triangle under (x, z), feet.
float terrain_height(const Terrain *terrain, float x, float z);
// Weighted mean of the sample heights within radius + spacing of (x, z):
// weight 1 inside radius, falling linearly to 0 one spacing further out.
// radius is clamped to 0..extent.
float terrain_average_height(const Terrain *terrain, float x, float z, float radius);
// Normal of the triangle under (x, z) in world units, not normalised, y > 0.
TerrainVector terrain_face_normal(const Terrain *terrain, float x, float z);
// Smoothed unit normal at a sample (indices clamped into the field).
TerrainVector terrain_sample_normal(const Terrain *terrain, int column, int row);
// Index of the ground tile under (x, z), 0..tile_count-1.
int terrain_tile_at(const Terrain *terrain, float x, float z);
// Friction coefficient of a tile at the given squared sliding speed (ft^2/s^2).
// A tile index outside 0..255 reads tile 0.
float tile_friction(const Terrain *terrain, int tile, float speed_squared);
// Rolling resistance of a tile at speed (ft/s): low + (high - low) * blend
// from the curve.
float tile_roll_resistance(const Terrain *terrain, int tile, float speed, float blend);

// ---------------------------------------------------------------------------
// [SECTION] Changes
// ---------------------------------------------------------------------------

// Raises (amount > 0, feet) or lowers the ground around (x, z): each sample
// within radius moves by amount * (2s^3 - 3s^2 + 1), s = distance / radius.
// Nothing happens for amount 0, non-finite arguments or while frozen;
// otherwise relights the changed square and bumps change_count.
void terrain_deform(Terrain *terrain, float x, float z, float radius, float amount);
// Recomputes shading (and normal_light) for a sample window (inclusive,
// clamped to the field) from terrain->light and marks the ground textures over
// it for refresh.
void terrain_relight(Terrain *terrain, int first_column, int first_row, int last_column, int last_row);
// Rebuilds terrain->decal_grid from terrain->decals (after decals were added,
// moved, turned or removed).
void decals_build_grid(Terrain *terrain);
// One decal made ready to draw: its picture loaded through the terrain's
// hooks, with the normal-mapped companions when the ground uses them. False
// (and out untouched) when the terrain has a loader and the picture does not
// load; without a loader the decal is kept for the simulation alone.
bool decal_make(const Terrain *terrain, float x, float z, float angle, float size, float aspect,
                const std::string &name, Decal *out);
// Rebuilds normal_light for every sample (normal-mapped ground; allocates it
// when missing). The loader calls it when the renderer chose normal mapping.
bool terrain_build_normal_light(Terrain *terrain);
