// The ground's level-of-detail tree: per node the squared horizontal
// distance inside which it splits, computed from how far the heights stray
// from the node's two triangles, raised so that a node splits whenever one of
// its children or their neighbours needs it. Recomputed incrementally (only
// the nodes over changed ground) into a second array, swapped when complete,
// so drawing always uses a whole set.
#include <algorithm>
#include <cmath>

#include "render/ground.h"

namespace {

// Largest deviation of the samples of node (L, x, z) from its two triangles.
// The diagonal follows the field's own rule at the node's scale: by the
// parity of x + z.
float node_deviation(const Terrain *t, int level, int x, int z) {
  const int f = 1 << (t->n - level); // half side, samples
  const int side = 2 * f;
  const int i0 = 2 * x * f, j0 = 2 * z * f;
  const int S = t->S;
  const float *h = t->heights;
  const float h00 = h[j0 * S + i0], h10 = h[j0 * S + i0 + side];
  const float h01 = h[(j0 + side) * S + i0], h11 = h[(j0 + side) * S + i0 + side];
  const bool even = ((x + z) & 1) == 0;
  const float inv = 1.0f / float(side);
  float worst = 0;
  for (int b = 0; b <= side; b++) {
    const float *row = h + size_t(j0 + b) * S + i0;
    const float v = float(b) * inv;
    for (int a = 0; a <= side; a++) {
      const float u = float(a) * inv;
      float plane;
      if (even) {
        plane = a >= b ? h00 + (h10 - h00) * u + (h11 - h10) * v : h00 + (h11 - h01) * u + (h01 - h00) * v;
      } else {
        plane = a + b <= side ? h00 + (h10 - h00) * u + (h01 - h00) * v
                              : h11 + (h01 - h11) * (1 - u) + (h10 - h11) * (1 - v);
      }
      worst = std::max(worst, std::fabs(row[a] - plane));
    }
  }
  return worst;
}

// The value of node (L, x, z) from the heights and, below the finest level,
// the children's values already in `values`.
float node_value(const GroundLod *lod, const Terrain *t, const float *values, int level, int x, int z) {
  const float tolerance = t->ground.lod_tolerance > 0 ? t->ground.lod_tolerance : 0.125f;
  const float scale = std::ldexp(1.0f, -level);
  float e = node_deviation(t, level, x, z) / tolerance + t->extent * 0.70710678f * scale;
  float value = e * e;
  if (level < lod->n) {
    const int cl = level + 1, cn = 1 << cl;
    const int cx = 2 * x, cz = 2 * z;
    // The eight child-level nodes round the 2 x 2 children, two per side.
    const int ring[8][2] = {{cx - 1, cz}, {cx - 1, cz + 1}, {cx + 2, cz}, {cx + 2, cz + 1},
                            {cx, cz - 1}, {cx + 1, cz - 1}, {cx, cz + 2}, {cx + 1, cz + 2}};
    float outer = 0;
    for (const auto &r : ring) {
      if (r[0] < 0 || r[1] < 0 || r[0] >= cn || r[1] >= cn) continue;
      outer = std::max(outer, values[ground_node_index(cl, r[0], r[1])]);
    }
    const float p = std::sqrt(outer) + t->extent * scale * 3.1622777f * 0.50048828125f;
    value = std::max(value, p * p);
    for (int k = 0; k < 4; k++)
      value = std::max(value, values[ground_node_index(cl, cx + (k & 1), cz + (k >> 1))]);
  }
  return value;
}

// Node range of level L (inclusive) whose value can depend on samples in the
// window: a node reads its own samples and, through its children's
// neighbours (and theirs), less than one node side beyond them.
void affected_nodes(const GroundLod *lod, const int w[4], int level, int out[4]) {
  const int side = 2 << (lod->n - level); // samples a side
  const int last = (1 << level) - 1;
  out[0] = std::clamp((w[0] - side) / side - 1, 0, last);
  out[1] = std::clamp((w[1] - side) / side - 1, 0, last);
  out[2] = std::clamp((w[2] + side) / side, 0, last);
  out[3] = std::clamp((w[3] + side) / side, 0, last);
}

void start_pass(GroundLod *lod, const Terrain *t) {
  lod->running = true;
  lod->pass_generation = t->change_count;
  lod->pass_level = lod->n;
  lod->pass_row = -1;
  if (lod->dirty[0] > lod->dirty[2]) {
    // A change nobody described: recompute everything.
    lod->pass_window[0] = lod->pass_window[1] = 0;
    lod->pass_window[2] = lod->pass_window[3] = t->S - 1;
  } else {
    for (int k = 0; k < 4; k++)
      lod->pass_window[k] = lod->dirty[k];
  }
  lod->dirty[0] = lod->dirty[1] = 1;
  lod->dirty[2] = lod->dirty[3] = 0;
  lod->work = lod->complete;
}

} // namespace

bool ground_lod_build(GroundLod *lod, const Terrain *t) {
  if (!t->heights || t->n < 1) return false;
  lod->n = t->n;
  lod->node_count = ground_level_offset(t->n + 1);
  lod->complete.assign(size_t(lod->node_count), 0.0f);
  lod->split.assign(size_t(lod->node_count), 0);
  lod->running = false;
  lod->dirty[0] = lod->dirty[1] = 0;
  lod->dirty[2] = lod->dirty[3] = t->S - 1;
  lod->nodes_recomputed = 0;
  lod->passes_completed = 0;
  lod->generation = t->change_count - 1; // force a pass
  ground_lod_step(lod, t, -1);
  return true;
}

void ground_lod_mark_changed(GroundLod *lod, int i0, int j0, int i1, int j1) {
  if (i0 > i1 || j0 > j1) return;
  if (lod->dirty[0] > lod->dirty[2]) {
    lod->dirty[0] = i0, lod->dirty[1] = j0, lod->dirty[2] = i1, lod->dirty[3] = j1;
    return;
  }
  lod->dirty[0] = std::min(lod->dirty[0], i0);
  lod->dirty[1] = std::min(lod->dirty[1], j0);
  lod->dirty[2] = std::max(lod->dirty[2], i1);
  lod->dirty[3] = std::max(lod->dirty[3], j1);
}

bool ground_lod_step(GroundLod *lod, const Terrain *t, int budget) {
  if (lod->node_count == 0 || !t->heights) return true;
  if (!lod->running) {
    if (t->change_count == lod->generation) return true;
    start_pass(lod, t);
  }
  const bool unlimited = budget < 0;
  long remaining = budget;
  while (lod->pass_level >= 0) {
    const int L = lod->pass_level;
    int range[4];
    affected_nodes(lod, lod->pass_window, L, range);
    if (lod->pass_row < range[1]) lod->pass_row = range[1];
    const int side = 2 << (lod->n - L);
    while (lod->pass_row <= range[3]) {
      if (!unlimited && remaining <= 0) return false;
      const int z = lod->pass_row;
      for (int x = range[0]; x <= range[2]; x++)
        lod->work[size_t(ground_node_index(L, x, z))] = node_value(lod, t, lod->work.data(), L, x, z);
      const long nodes = range[2] - range[0] + 1;
      lod->nodes_recomputed += nodes;
      // About 10 plus the samples examined per row of samples.
      remaining -= long(side + 1) * (10 + nodes * (side + 1));
      lod->pass_row++;
    }
    lod->pass_level--;
    lod->pass_row = -1;
  }
  lod->complete.swap(lod->work);
  lod->generation = lod->pass_generation;
  lod->running = false;
  lod->passes_completed++;
  return lod->generation == t->change_count;
}

void ground_lod_select(GroundLod *lod, const Terrain *t, int cam_i, int cam_j, float x, float z) {
  if (lod->node_count == 0) return;
  uint8_t *split = lod->split.data();
  std::fill(lod->split.begin(), lod->split.end(), 0);
  const int n = lod->n;
  // Every node larger than a block texture is split, so that no drawn node
  // spans two blocks.
  const int64_t always = std::min<int64_t>(ground_level_offset(std::max(n - 5, 0)) + 1, lod->node_count);
  std::fill(split, split + always, 1);

  // Windows of 4 x 4 nodes round the camera on every level, each holding the
  // parents of the next finer one.
  int finer[4] = {0, 0, -1, -1};
  for (int L = n; L >= 1; L--) {
    const int count = 1 << L;
    const int shift = n - L + 1; // log2 of the node side in samples
    const int upper = std::max(0, count - 4);
    int lo[2], hi[2];
    const int cam[2] = {cam_i, cam_j};
    for (int a = 0; a < 2; a++) {
      const long v = ((long(cam[a]) - (1L << (n - L))) >> shift) - 1;
      lo[a] = int(std::max(0L, std::min(v, long(upper))));
      hi[a] = std::min(lo[a] + 3, count - 1);
      if (finer[2] >= finer[0]) {
        lo[a] = std::min(lo[a], finer[a] >> 1);
        hi[a] = std::max(hi[a], finer[a + 2] >> 1);
      }
    }
    for (int zz = lo[1]; zz <= hi[1]; zz++)
      std::fill(split + ground_node_index(L, lo[0], zz), split + ground_node_index(L, hi[0], zz) + 1, 1);
    finer[0] = lo[0], finer[1] = lo[1], finer[2] = hi[0], finer[3] = hi[1];
  }

  // From the root: a node is marked inside its split distance; the children
  // of marked nodes are examined.
  const float *err = lod->complete.data();
  const float spacing = t->spacing;
  struct Item {
    int level, x, z;
  };
  Item stack[4 * 32];
  int top = 0;
  stack[top++] = {0, 0, 0};
  while (top > 0) {
    const Item it = stack[--top];
    const int64_t idx = ground_node_index(it.level, it.x, it.z);
    if (!split[idx]) {
      const float half = float(1 << (n - it.level)) * spacing;
      const float dx = (2 * it.x + 1) * half - x, dz = (2 * it.z + 1) * half - z;
      if (dx * dx + dz * dz < err[idx]) split[idx] = 1;
    }
    if (split[idx] && it.level < n) {
      for (int k = 0; k < 4; k++)
        stack[top++] = {it.level + 1, 2 * it.x + (k & 1), 2 * it.z + (k >> 1)};
    }
  }
}

int ground_window_origin(int cam_sample, int level, int n) {
  const long v = ((long(cam_sample) - (1L << level)) >> (level + 1)) - 1;
  const long upper = std::max(0L, (1L << (n - level)) - kGroundWindowCells);
  return int(std::max(0L, std::min(v, upper)));
}
