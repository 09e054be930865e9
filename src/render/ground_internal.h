// The ground renderer's own state, kept in Terrain::ground.renderer.
#pragma once

#include <GL/gl.h>

#include <vector>

#include "render/ground.h"

// One detail texture slot. Slot (cx & 3, cz & 3) of a level holds cell
// (cx, cz) of that level's window, so a moving window keeps the slots whose
// cells stay inside it.
struct GroundSlot {
  GLuint texture = 0;           // colour
  GLuint normal = 0;            // normal-mapped ground: normal and light amount
  GLuint specular = 0;          // normal-mapped ground: highlight strength and exponent
  int cell_x = -1, cell_z = -1; // cell composed into it, -1 = placeholder
  bool ready = false;           // holds its cell's texture
  int dirty = 0;                // 0 clean, t > 0 dirty since draw frame t
};

struct GroundState {
  GroundLod lod;

  // Camera.
  float camera[3] = {0, 0, 0};
  float forward[3] = {0, 0, -1};
  int camera_sample[2] = {-1000000, -1000000};

  // Textures.
  int method = kGroundMethodTexSub;
  int size = 128;             // M, texels a side
  bool normal_mapped = false; // colour, normal and specular textures, drawn by program 7
  GLuint framebuffer = 0;
  GroundSlot slots[kGroundDetailLevels][kGroundWindowCells * kGroundWindowCells];
  int window[kGroundDetailLevels][2] = {}; // origin in cells
  int blocks = 0;                          // blocks a side (R / 64)
  std::vector<GLuint> block_textures;
  std::vector<GLuint> block_normals, block_speculars; // normal-mapped ground only
  // Normal-mapped ground: each tile's "_tnorm" and "_tspec" maps (0 = none),
  // owned by the texture cache.
  GLuint tile_normals[kMaxGroundTiles] = {};
  GLuint tile_speculars[kMaxGroundTiles] = {};
  std::vector<int> block_state; // -1 needs rebuild, 0 clean, t > 0 dirty since frame t
  int low_count = 0;            // V: low-detail textures a side
  int low_last_size = 512;      // K: side of the last texture of a row or column
  std::vector<GLuint> low_textures;
  // Per low-detail texture, the samples changed since its last refresh
  // (i0, j0, i1, j1; empty when i0 > i1).
  struct LowDirty {
    int i0 = 1, j0 = 1, i1 = 0, j1 = 0;
  };
  std::vector<LowDirty> low_dirty;
  int low_next = 0;
  int frame = 1;                // draw frame counter, wraps to 1
  std::vector<uint8_t> scratch; // software composition buffer
};

GroundState *ground_state_of(Terrain *terrain);

// The textures one cache entry (detail slot or block) is composed into and
// drawn with; normal and specular are 0 unless the ground is normal-mapped.
struct GroundTargets {
  GLuint colour = 0, normal = 0, specular = 0;
};
inline GroundTargets slot_targets(const GroundSlot &slot) {
  return {slot.texture, slot.normal, slot.specular};
}
inline GroundTargets block_targets(const GroundState *g, int block) {
  const size_t b = size_t(block);
  return {g->block_textures[b], b < g->block_normals.size() ? g->block_normals[b] : 0u,
          b < g->block_speculars.size() ? g->block_speculars[b] : 0u};
}

// Texture caches (ground_textures.cpp).
GroundStats &ground_stats_mutable();
// Chooses the composition method for the requested one and reports it, and
// whether the ground is normal-mapped (dynamic_lighting: the track's lighting
// allows it).
void ground_choose_method(Terrain *terrain, GroundState *g, int requested, bool dynamic_lighting);
bool ground_textures_create(Terrain *terrain, GroundState *g);
void ground_textures_free(GroundState *g);
void ground_low_detail_refresh_one(Terrain *terrain, GroundState *g);
// Side of the low-detail texture (i) of a row or column.
inline int ground_low_size(const GroundState *g, int i) {
  return i == g->low_count - 1 ? g->low_last_size : 512;
}
