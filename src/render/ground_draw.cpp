// Drawing the ground: the split set's leaves as triangle fans round their
// centre samples, back to front from the camera (the ground is drawn with
// the depth test passing always, so order alone resolves overlaps), each with
// the sharpest ready texture that holds it. Also the per-frame update and
// the hooks the terrain loader calls.
#include <algorithm>
#include <cmath>
#include <new>

#include "core/runtime.h"
#include "render/gl_caps.h"
#include "render/ground_internal.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "track/scenery.h"

namespace {

// Ring positions round a node's centre, counter-clockwise seen from above:
// E, NE, N, NW, W, SW, S, SE (N is toward -z). Corners sit at odd positions.
constexpr int kRingDi[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kRingDj[8] = {0, -1, -1, -1, 0, 1, 1, 1};
// Child (x, z offsets) whose quadrant holds each corner position.
constexpr int kCornerChild[8][2] = {{0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {0, 0}, {1, 1}};
// Neighbour across the edge of each midpoint position (E, N, W, S).
constexpr int kEdgeDx[8] = {1, 0, 0, 0, -1, 0, 0, 0};
constexpr int kEdgeDz[8] = {0, 0, -1, 0, 0, 0, 1, 0};

// Back-to-front child orders by the camera's quadrant (low/high x, low/high z).
constexpr int kOrder[4][4][2] = {
    {{1, 1}, {0, 1}, {1, 0}, {0, 0}}, // camera in (low, low)
    {{0, 1}, {0, 0}, {1, 1}, {1, 0}}, // (high, low)
    {{1, 0}, {1, 1}, {0, 0}, {0, 1}}, // (low, high)
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, // (high, high)
};

struct Vertex {
  float x, y, z, s, t;
};

struct Drawer {
  Terrain *t;
  GroundState *g;
  const uint8_t *split;
  int n;
  float cam[3], dir[3];
  std::vector<Vertex> batch;
  GLuint bound = ~0u;
  // The texture of the node being emitted and the area it covers.
  int area_i = 0, area_j = 0;
  float area_inv = 1;
  std::vector<int> *collect = nullptr; // without GL: sample (i, j) per vertex

  void flush() {
    if (batch.empty() || collect) return;
    GroundStats &stats = ground_stats_mutable();
    stats.fan_vertices += int64_t(batch.size());
    stats.draw_calls++;
    if (ground_settings().immediate_mode) {
      glBegin(GL_TRIANGLES);
      for (const Vertex &v : batch) {
        glTexCoord2f(v.s, v.t);
        glVertex3f(v.x, v.y, v.z);
      }
      glEnd();
    } else {
      glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &batch[0].x);
      glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &batch[0].s);
      glDrawArrays(GL_TRIANGLES, 0, GLsizei(batch.size()));
    }
    batch.clear();
  }

  // Normal-mapped ground: the normal and specular textures go on units 1
  // and 2 beside the colour.
  bool normal_mapped = false;

  void use_texture(const GroundTargets &tex) {
    if (tex.colour == bound) return;
    flush();
    if (normal_mapped) {
      const GlProcs &gl = gl_caps()->procs;
      gl.glActiveTextureARB(GL_TEXTURE1_ARB);
      glBindTexture(GL_TEXTURE_2D, tex.normal);
      gl.glActiveTextureARB(GL_TEXTURE2_ARB);
      glBindTexture(GL_TEXTURE_2D, tex.specular);
      gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, tex.colour);
    bound = tex.colour;
  }

  // The sharpest ready texture holding the node whose corner sample is
  // (i0, j0) and side `side` samples.
  void choose_texture(int i0, int j0, int side) {
    if (!g) return;
    for (int d = ground_settings().first_detail_level; d < kGroundDetailLevels; d++) {
      if (side > (2 << d)) continue;
      const int cx = i0 >> (d + 1), cz = j0 >> (d + 1);
      const int wx = g->window[d][0], wz = g->window[d][1];
      if (cx < wx || cz < wz || cx >= wx + kGroundWindowCells || cz >= wz + kGroundWindowCells) continue;
      const GroundSlot &slot = g->slots[d][(cz & 3) * 4 + (cx & 3)];
      if (!slot.ready || slot.cell_x != cx || slot.cell_z != cz) continue;
      use_texture(slot_targets(slot));
      area_i = cx << (d + 1), area_j = cz << (d + 1);
      area_inv = 1.0f / float(2 << d);
      return;
    }
    const int bx = std::min(i0 / kGroundBlockSamples, g->blocks - 1);
    const int bz = std::min(j0 / kGroundBlockSamples, g->blocks - 1);
    use_texture(block_targets(g, bz * g->blocks + bx));
    area_i = bx * kGroundBlockSamples, area_j = bz * kGroundBlockSamples;
    area_inv = 1.0f / kGroundBlockSamples;
  }

  void vertex(int i, int j) {
    if (collect) {
      collect->push_back(i);
      collect->push_back(j);
      return;
    }
    const float h = t->heights[size_t(j) * t->S + i];
    batch.push_back({i * t->spacing, h, j * t->spacing, (i - area_i) * area_inv, (j - area_j) * area_inv});
  }

  void triangle(int ci, int cj, int f, int a, int b) {
    vertex(ci, cj);
    vertex(ci + kRingDi[a] * f, cj + kRingDj[a] * f);
    vertex(ci + kRingDi[b] * f, cj + kRingDj[b] * f);
  }

  bool marked(int level, int x, int z) const {
    const int count = 1 << level;
    if (x < 0 || z < 0 || x >= count || z >= count) return true; // outside the field
    return split[ground_node_index(level, x, z)] != 0;
  }

  void node(int L, int x, int z) {
    const int f = 1 << (n - L);
    const int i0 = 2 * x * f, j0 = 2 * z * f;
    const float sp = t->spacing;
    // Cull by the corner farthest along the view direction.
    const float fx = (dir[0] >= 0 ? i0 + 2 * f : i0) * sp, fz = (dir[2] >= 0 ? j0 + 2 * f : j0) * sp;
    const float fy = dir[1] >= 0 ? t->max_height : t->min_height;
    if ((fx - cam[0]) * dir[0] + (fy - cam[1]) * dir[1] + (fz - cam[2]) * dir[2] < 0) return;

    bool child[2][2] = {{false, false}, {false, false}}; // [x][z]
    bool any = false;
    if (L < n)
      for (int k = 0; k < 4; k++) {
        child[k & 1][k >> 1] = split[ground_node_index(L + 1, 2 * x + (k & 1), 2 * z + (k >> 1))] != 0;
        any = any || child[k & 1][k >> 1];
      }
    const int ci = i0 + f, cj = j0 + f;
    // Which ring midpoints are present: the neighbour across the edge is
    // split or outside the field, or a child next to it is drawn finer.
    bool mid[8] = {};
    for (int k = 0; k < 8; k += 2) {
      mid[k] = marked(L, x + kEdgeDx[k], z + kEdgeDz[k]);
      if (any) {
        const int *a = kCornerChild[(k + 7) & 7], *b = kCornerChild[(k + 1) & 7];
        mid[k] = mid[k] || child[a[0]][a[1]] || child[b[0]][b[1]];
      }
    }
    if (!any) {
      choose_texture(i0, j0, 2 * f);
      int ring[8], count = 0;
      for (int k = 1; k <= 8; k++)
        if ((k & 1) || mid[k & 7]) ring[count++] = k & 7;
      for (int a = 0; a < count; a++)
        triangle(ci, cj, f, ring[a], ring[(a + 1) % count]);
      return;
    }
    const int q = (cam[0] >= ci * sp ? 1 : 0) + (cam[2] >= cj * sp ? 2 : 0);
    bool span_done[8] = {};
    for (const auto &c : kOrder[q]) {
      if (child[c[0]][c[1]]) {
        node(L + 1, 2 * x + c[0], 2 * z + c[1]);
        continue;
      }
      choose_texture(i0, j0, 2 * f);
      // The quadrant's corner position and its two sides.
      int kc = 1;
      for (int k = 1; k < 8; k += 2)
        if (kCornerChild[k][0] == c[0] && kCornerChild[k][1] == c[1]) kc = k;
      const int before = (kc + 7) & 7, after = (kc + 1) & 7;
      if (mid[before]) {
        triangle(ci, cj, f, before, kc);
      } else if (!span_done[before]) {
        span_done[before] = true;
        triangle(ci, cj, f, (kc + 6) & 7, kc);
      }
      if (mid[after]) {
        triangle(ci, cj, f, kc, after);
      } else if (!span_done[after]) {
        span_done[after] = true;
        triangle(ci, cj, f, kc, (kc + 2) & 7);
      }
    }
  }
};

// ---------------------------------------------------------------------------
// Terrain loader hooks.

uint32_t hook_texture_load(void *, const char *name) {
  return texture_load(name);
}

bool hook_image_load(void *, const char *name, TerrainImage *out) {
  const Image *image = image_load(name);
  if (!image || image->channels != 4) return false;
  out->pixels = image->pixels.data();
  out->width = image->width;
  out->height = image->height;
  return true;
}

unsigned long hook_texture_memory(void *) {
  return (unsigned long)texture_memory();
}

bool hook_lod_create(void *, Terrain *t) {
  auto *g = new (std::nothrow) GroundState;
  if (!g) return false;
  t->ground.renderer = g;
  return ground_lod_build(&g->lod, t);
}

void hook_ground_setup(void *context, Terrain *t, int requested) {
  GroundState *g = ground_state_of(t);
  const Lighting *lighting = static_cast<const Lighting *>(context);
  if (g) ground_choose_method(t, g, requested, lighting && lighting->dynamic_lighting);
}

bool hook_create_textures(void *, Terrain *t) {
  GroundState *g = ground_state_of(t);
  return g && ground_textures_create(t, g);
}

void hook_mark_dirty(void *, Terrain *t, int i0, int j0, int i1, int j1) {
  ground_mark_dirty(t, i0, j0, i1, j1);
}

void hook_free(void *, Terrain *t) {
  GroundState *g = ground_state_of(t);
  if (!g) return;
  ground_textures_free(g);
  delete g;
  t->ground.renderer = nullptr;
}

TerrainRenderHooks g_hooks = [] {
  TerrainRenderHooks h;
  h.texture_load = hook_texture_load;
  h.image_load = hook_image_load;
  h.texture_memory = hook_texture_memory;
  h.lod_create = hook_lod_create;
  h.ground_setup = hook_ground_setup;
  h.ground_create_textures = hook_create_textures;
  h.ground_mark_dirty = hook_mark_dirty;
  h.ground_free = hook_free;
  return h;
}();

} // namespace

const TerrainRenderHooks *ground_terrain_hooks(const Lighting *lighting) {
  g_hooks.context = const_cast<Lighting *>(lighting);
  return &g_hooks;
}

void ground_set_camera(Terrain *t, const float position[3], const float forward[3]) {
  GroundState *g = ground_state_of(t);
  if (!g || t->spacing <= 0) return;
  for (int k = 0; k < 3; k++) {
    g->camera[k] = position[k];
    g->forward[k] = forward[k];
  }
  // Far outside the field (or not a number) the windows simply clamp.
  auto sample = [t](float c) {
    const float v = c / t->spacing;
    return std::isfinite(v) ? int(std::floor(std::clamp(v, -1e9f, 1e9f))) : -1000000000;
  };
  g->camera_sample[0] = sample(position[0]);
  g->camera_sample[1] = sample(position[2]);
}

void ground_update(Terrain *t) {
  GroundState *g = ground_state_of(t);
  if (!g) return;
  ground_lod_step(&g->lod, t, kGroundLodBudget);
  ground_low_detail_refresh_one(t, g);
}

void ground_update_all(Terrain *t) {
  GroundState *g = ground_state_of(t);
  if (!g) return;
  ground_lod_step(&g->lod, t, -1);
  ground_low_detail_refresh_one(t, g);
  g->camera_sample[0] = g->camera_sample[1] = -1000000;
  for (auto &level : g->slots)
    for (GroundSlot &slot : level)
      slot.ready = false;
}

void ground_collect_triangles(Terrain *t, GroundLod *lod, const float camera[3], const float forward[3],
                              std::vector<int> *out) {
  out->clear();
  if (!lod || lod->node_count == 0 || t->spacing <= 0) return;
  const int ci = int(std::floor(camera[0] / t->spacing)), cj = int(std::floor(camera[2] / t->spacing));
  ground_lod_select(lod, t, ci, cj, camera[0], camera[2]);
  Drawer d{t, nullptr, lod->split.data(), t->n, {}, {}, {}};
  for (int k = 0; k < 3; k++) {
    d.cam[k] = camera[k];
    d.dir[k] = forward[k];
  }
  d.collect = out;
  d.node(0, 0, 0);
}

void ground_draw(Terrain *t) {
  GroundState *g = ground_state_of(t);
  if (!g || g->block_textures.empty()) return;
  ground_lod_select(&g->lod, t, g->camera_sample[0], g->camera_sample[1], g->camera[0], g->camera[2]);
  Drawer d{t, g, g->lod.split.data(), t->n, {}, {}, {}};
  for (int k = 0; k < 3; k++) {
    d.cam[k] = g->camera[k];
    d.dir[k] = g->forward[k];
  }
  d.batch.reserve(4096);
  d.normal_mapped = g->normal_mapped && shaders_ready();
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glColor4f(1, 1, 1, 1);
  if (d.normal_mapped) {
    // The ground program lights the ground itself with light 0 and a white
    // material (what the models left behind must not tint it).
    const float white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    shader_use(kShaderTerrain);
  }
  const bool arrays = !ground_settings().immediate_mode;
  if (arrays) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  d.node(0, 0, 0);
  d.flush();
  if (arrays) {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (d.normal_mapped) {
    d.use_texture(GroundTargets{});
    shader_use(kShaderFixed);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  g->frame = g->frame >= 0x3fffffff ? 1 : g->frame + 1;
}
