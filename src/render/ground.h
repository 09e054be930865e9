// The ground renderer: a view-dependent level of detail over the height
// field that is recomputed incrementally when the ground ruts, and ground
// textures composed at run time from the tile map, the tiles, the decals and
// the lighting maps (sharp textures in rings round the camera, one coarse
// texture per 128-sample block further out).
//
// Four pieces:
//   - the level-of-detail tree (ground_lod.cpp): a squared split distance
//     per node in two arrays, one complete (drawn with) and one being
//     computed; a pass recomputes only the nodes over ground that changed;
//   - the split set, rebuilt every frame from the camera (ground_lod.cpp);
//   - the texture caches and their three composition methods
//     (ground_textures.cpp): in main memory (TexSubImage), drawn with GL and
//     copied (CopyTexSubImage), drawn into the texture (framebuffer object);
//   - drawing, back to front (ground_draw.cpp).
//
// The state lives in Terrain::ground.renderer and is freed with the terrain.
// The LOD functions touch no GL; everything else needs the context current.
#pragma once

#include <cstdint>
#include <vector>

#include "track/terrain.h"

// ---------------------------------------------------------------------------
// Settings (process-wide, set at start-up).

constexpr int kGroundDetailLevels = 6;   // detail texture levels 0..5
constexpr int kGroundWindowCells = 4;    // a detail window is 4 x 4 cells
constexpr int kGroundBlockSamples = 128; // samples a side of a block texture
constexpr int kGroundLodBudget = 8000;   // LOD work per frame

struct GroundSettings {
  int first_detail_level = 1;  // finest detail level used, 0..6 (6: block textures only)
  int texture_size = 128;      // configured ground texture side (32..1024)
  bool mipmaps = false;        // mipmapped ground textures
  bool immediate_mode = false; // fans with glBegin instead of vertex arrays
  int log_verbosity = 0;
};
void ground_configure(const GroundSettings &settings);
const GroundSettings &ground_settings();

struct Lighting;

// The hooks the terrain loader calls (texture manager and ground renderer).
// Needs a GL context whenever a terrain loads with them. lighting is the
// track lighting the loads read before the ground (its dynamic_lighting
// allows normal-mapped ground); it must outlive every load through the hooks
// (nullptr: the ground is never normal-mapped). One set of hooks serves the
// process: each call replaces the lighting the earlier ones named.
const TerrainRenderHooks *ground_terrain_hooks(const Lighting *lighting = nullptr);

// Whether the ground is drawn normal-mapped: the ground shader programs are
// in use (GlCaps::terrain_shaders_on with the programs built), the textures
// are composed with GL (methods 2 and 3) and the track's lighting allows it.
bool ground_normal_mapped(bool terrain_shaders, int method, bool dynamic_lighting);

// ---------------------------------------------------------------------------
// Level-of-detail tree (no GL).

// offset(L) = (4^L - 1) / 3: index of the first node of level L.
constexpr int64_t ground_level_offset(int level) {
  return ((int64_t(1) << (2 * level)) - 1) / 3;
}

struct GroundLod {
  int n = 0;                   // finest level (the terrain's n)
  int64_t node_count = 0;      // offset(n + 1)
  std::vector<float> complete; // squared split distance per node (drawn with)
  std::vector<float> work;     // the pass in progress writes here
  std::vector<uint8_t> split;  // split set: 1 = marked, rebuilt every frame

  int generation = 0;      // change_count the complete set was computed for
  bool running = false;    // a pass is under way
  int pass_generation = 0; // change_count at the start of the running pass
  int pass_level = 0;      // level and node row the pass resumes at
  int pass_row = 0;
  int pass_window[4] = {};     // samples the running pass recomputes over (i0, j0, i1, j1)
  int dirty[4] = {1, 1, 0, 0}; // samples changed since the running pass began (empty when i0 > i1)

  int64_t nodes_recomputed = 0; // nodes whose value a pass computed, since load
  int passes_completed = 0;
};

// Allocates and computes the whole tree for the terrain's heights.
bool ground_lod_build(GroundLod *lod, const Terrain *terrain);
// Samples (inclusive window) whose heights changed: the next pass recomputes
// the nodes over them.
void ground_lod_mark_changed(GroundLod *lod, int i0, int j0, int i1, int j1);
// Runs the incremental pass with a work budget (< 0: unlimited). Starts a
// pass when terrain->change_count differs from the complete set's. Returns
// true when the complete set is up to date afterwards.
bool ground_lod_step(GroundLod *lod, const Terrain *terrain, int budget);
// Rebuilds the split set for a camera at sample position (cam_i, cam_j) and
// world position (x, z).
void ground_lod_select(GroundLod *lod, const Terrain *terrain, int cam_i, int cam_j, float x, float z);
// Node index of (level, x, z).
inline int64_t ground_node_index(int level, int x, int z) {
  return ground_level_offset(level) + (int64_t(z) << level) + x;
}

// ---------------------------------------------------------------------------
// Per-frame operations.

struct GroundStats {
  int64_t fan_vertices = 0;  // vertices of drawn triangles this frame
  int tiles_composed = 0;    // tile quads composed this frame
  int decals_composed = 0;   // decals composed this frame
  int textures_composed = 0; // ground textures composed this frame
  int draw_calls = 0;
};
const GroundStats &ground_stats();
void ground_stats_reset();

// The camera of the frame about to be drawn: position and forward direction
// (unit), both in world feet.
void ground_set_camera(Terrain *terrain, const float position[3], const float forward[3]);
// Once per frame: LOD pass with the frame's budget, one low-detail texture.
void ground_update(Terrain *terrain);
// Completes the LOD pass at once, refreshes one low-detail texture and forces
// every detail window to be treated as moved.
void ground_update_all(Terrain *terrain);
// Once per frame before drawing: rebuilds stale ground textures.
void ground_refresh_textures(Terrain *terrain);
// Draws the ground for the camera (depth test GL_ALWAYS set by the caller).
void ground_draw(Terrain *terrain);
// Marks the textures (and LOD nodes) over a sample window for refresh.
void ground_mark_dirty(Terrain *terrain, int i0, int j0, int i1, int j1);

// The triangles ground_draw would draw for this camera, without GL: three
// sample (column, row) pairs per triangle, in drawing order. Rebuilds the
// split set.
void ground_collect_triangles(Terrain *terrain, GroundLod *lod, const float camera[3], const float forward[3],
                              std::vector<int> *out);

// The renderer's LOD record of a loaded terrain (nullptr without one).
GroundLod *ground_lod_of(Terrain *terrain);

// Detail window origin (in cells) of level d for a camera sample position:
// ((cam - 2^d) >> (d + 1)) - 1, kept inside 0..cells - 4 and at 0 when the
// field has fewer than four cells.
int ground_window_origin(int cam_sample, int level, int n);
