// The editor's ground tools: height brushes, ramps, tile painting with
// transition tiles, and the undo ring of terrain copies.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "track/terrain.h"

namespace {

// The smooth falloff terrain_deform uses: 1 at the centre, 0 at the edge,
// flat at both ends so brush strokes leave no crease.
float falloff(float s) {
  if (s >= 1.0f) return 0.0f;
  if (s <= 0.0f) return 1.0f;
  return 2 * s * s * s - 3 * s * s + 1;
}

// Sample window [i0, i1] x [j0, j1] of the samples within `reach` feet of
// (x, z), clamped to the field. False when it misses the field.
struct Window {
  int i0, j0, i1, j1;
};
bool sample_window(const Terrain *t, float x, float z, float reach, Window *w) {
  const double s = t->spacing;
  const double lo_i = std::floor((double(x) - reach) / s), hi_i = std::ceil((double(x) + reach) / s);
  const double lo_j = std::floor((double(z) - reach) / s), hi_j = std::ceil((double(z) + reach) / s);
  if (hi_i < 0 || hi_j < 0 || lo_i > t->S - 1 || lo_j > t->S - 1) return false;
  w->i0 = int(std::max(0.0, lo_i));
  w->j0 = int(std::max(0.0, lo_j));
  w->i1 = int(std::min(double(t->S - 1), hi_i));
  w->j1 = int(std::min(double(t->S - 1), hi_j));
  return true;
}

float sample_height(const Terrain *t, int i, int j) {
  i = std::clamp(i, 0, t->S - 1);
  j = std::clamp(j, 0, t->S - 1);
  return t->heights[size_t(j) * size_t(t->S) + size_t(i)];
}

bool usable(const Terrain *t) {
  return t && t->heights && t->S > 0 && t->spacing > 0;
}

// A change per sample of a window, then applied through terrain_deform.
struct SampleChanges {
  Window w;
  std::vector<float> delta; // row-major over the window
  float &at(int i, int j) { return delta[size_t(j - w.j0) * size_t(w.i1 - w.i0 + 1) + size_t(i - w.i0)]; }
};

// Changes of zero over the samples within radius of (x, z); false when the
// brush misses the field.
bool brush_changes(const Terrain *t, float x, float z, float radius, SampleChanges *c) {
  if (!sample_window(t, x, z, radius, &c->w)) return false;
  c->delta.assign(size_t(c->w.i1 - c->w.i0 + 1) * size_t(c->w.j1 - c->w.j0 + 1), 0.0f);
  return true;
}

bool apply_changes(Terrain *t, SampleChanges *c) {
  bool changed = false;
  for (int j = c->w.j0; j <= c->w.j1; j++)
    for (int i = c->w.i0; i <= c->w.i1; i++) {
      const float d = c->at(i, j);
      if (d == 0.0f || !std::isfinite(d)) continue;
      const float before = t->heights[size_t(j) * size_t(t->S) + size_t(i)];
      editor_deform_sample(t, i, j, d);
      changed |= t->heights[size_t(j) * size_t(t->S) + size_t(i)] != before;
    }
  return changed;
}

// Brush weight of sample (i, j) for a brush at (x, z) of radius r.
float brush_weight(const Terrain *t, int i, int j, float x, float z, float r) {
  const float dx = float(i) * t->spacing - x, dz = float(j) * t->spacing - z;
  return falloff(std::sqrt(dx * dx + dz * dz) / r);
}

bool valid_brush(const Terrain *t, float x, float z, float radius) {
  return usable(t) && std::isfinite(x) && std::isfinite(z) && std::isfinite(radius) && radius > 0 &&
         radius <= t->extent + t->spacing;
}

} // namespace

void editor_deform_sample(Terrain *t, int i, int j, float amount) {
  if (amount == 0.0f) return;
  // A radius of half a spacing centred exactly on a sample reaches that
  // sample alone, with full weight.
  terrain_deform(t, float(i) * t->spacing, float(j) * t->spacing, 0.5f * t->spacing, amount);
}

// ---------------------------------------------------------------------------
// Height brushes

bool editor_raise(Terrain *t, float x, float z, float radius, float amount) {
  if (!valid_brush(t, x, z, radius) || !std::isfinite(amount) || amount == 0.0f || t->frozen) return false;
  const int before = t->change_count;
  // Whether any sample lies within the brush: terrain_deform bumps the
  // counter even when its square misses the field.
  Window w;
  if (!sample_window(t, x, z, radius, &w)) return false;
  bool reaches = false;
  for (int j = w.j0; j <= w.j1 && !reaches; j++)
    for (int i = w.i0; i <= w.i1 && !reaches; i++)
      reaches = brush_weight(t, i, j, x, z, radius) > 0;
  if (!reaches) return false;
  terrain_deform(t, x, z, radius, amount);
  return t->change_count != before;
}

bool editor_smooth(Terrain *t, float x, float z, float radius, float fraction) {
  if (!valid_brush(t, x, z, radius) || !(fraction > 0) || t->frozen) return false;
  fraction = std::min(fraction, 1.0f);
  SampleChanges c;
  if (!brush_changes(t, x, z, radius, &c)) return false;
  // Every change is computed from the heights before the stroke, so the
  // result does not depend on the order the samples are visited in.
  for (int j = c.w.j0; j <= c.w.j1; j++)
    for (int i = c.w.i0; i <= c.w.i1; i++) {
      const float weight = brush_weight(t, i, j, x, z, radius);
      if (weight <= 0) continue;
      float sum = 0;
      for (int dj = -1; dj <= 1; dj++)
        for (int di = -1; di <= 1; di++)
          sum += sample_height(t, i + di, j + dj);
      c.at(i, j) = (sum / 9.0f - sample_height(t, i, j)) * fraction * weight;
    }
  return apply_changes(t, &c);
}

bool editor_flatten(Terrain *t, float x, float z, float radius, float target, float fraction) {
  if (!valid_brush(t, x, z, radius) || !std::isfinite(target) || !(fraction > 0) || t->frozen) return false;
  fraction = std::min(fraction, 1.0f);
  SampleChanges c;
  if (!brush_changes(t, x, z, radius, &c)) return false;
  for (int j = c.w.j0; j <= c.w.j1; j++)
    for (int i = c.w.i0; i <= c.w.i1; i++) {
      const float weight = brush_weight(t, i, j, x, z, radius);
      if (weight > 0) c.at(i, j) = (target - sample_height(t, i, j)) * fraction * weight;
    }
  return apply_changes(t, &c);
}

bool editor_gradient(Terrain *t, float x0, float z0, float x1, float z1, float width) {
  if (!usable(t) || t->frozen) return false;
  const float v[5] = {x0, z0, x1, z1, width};
  for (float f : v)
    if (!std::isfinite(f)) return false;
  const float dx = x1 - x0, dz = z1 - z0;
  const float length2 = dx * dx + dz * dz;
  if (length2 < t->spacing * t->spacing || !(width > 0)) return false;
  const float h0 = terrain_height(t, x0, z0), h1 = terrain_height(t, x1, z1);
  const float half = 0.5f * width;
  // Full height over the inner half of the width, then a smooth blend into
  // the ground beside the ramp.
  const float inner = 0.5f * half;
  SampleChanges c;
  c.w.i0 = std::max(0, int(std::floor((std::min(x0, x1) - half) / t->spacing)));
  c.w.j0 = std::max(0, int(std::floor((std::min(z0, z1) - half) / t->spacing)));
  c.w.i1 = std::min(t->S - 1, int(std::ceil((std::max(x0, x1) + half) / t->spacing)));
  c.w.j1 = std::min(t->S - 1, int(std::ceil((std::max(z0, z1) + half) / t->spacing)));
  if (c.w.i0 > c.w.i1 || c.w.j0 > c.w.j1) return false;
  c.delta.assign(size_t(c.w.i1 - c.w.i0 + 1) * size_t(c.w.j1 - c.w.j0 + 1), 0.0f);
  for (int j = c.w.j0; j <= c.w.j1; j++)
    for (int i = c.w.i0; i <= c.w.i1; i++) {
      const float px = float(i) * t->spacing - x0, pz = float(j) * t->spacing - z0;
      const float along = (px * dx + pz * dz) / length2; // 0 at the start, 1 at the end
      if (along < 0 || along > 1) continue;
      const float across = std::fabs(px * dz - pz * dx) / std::sqrt(length2);
      if (across > half) continue;
      const float weight = across <= inner ? 1.0f : falloff((across - inner) / (half - inner));
      const float target = h0 + along * (h1 - h0);
      c.at(i, j) = (target - sample_height(t, i, j)) * weight;
    }
  return apply_changes(t, &c);
}

// ---------------------------------------------------------------------------
// Tile painting

int editor_tile_corner_kind(const Terrain *t, int tile, int corner) {
  if (!t || tile < 0 || tile >= t->tile_count || corner < 0 || corner > 3) return tile;
  const uint32_t key = t->tiles[tile].corner_key;
  const uint32_t primary = corner_key_primary(key), secondary = corner_key_secondary(key);
  // A transition tile whose second ground is not in the track has no known
  // corners: it stands for itself.
  if (primary >= uint32_t(t->tile_count) || secondary >= uint32_t(t->tile_count)) return tile;
  return (corner_key_mask(key) >> (3 - corner) & 1u) ? int(secondary) : int(primary);
}

int editor_tile_for_corners(const Terrain *t, const int kinds[4]) {
  if (!t) return -1;
  for (int c = 0; c < 4; c++)
    if (kinds[c] < 0 || kinds[c] >= t->tile_count) return -1;
  if (kinds[0] == kinds[1] && kinds[1] == kinds[2] && kinds[2] == kinds[3]) return kinds[0];
  for (int tile = 0; tile < t->tile_count; tile++) {
    const uint32_t key = t->tiles[tile].corner_key;
    if (corner_key_primary(key) == corner_key_secondary(key)) continue;
    bool match = true;
    for (int c = 0; c < 4 && match; c++)
      match = editor_tile_corner_kind(t, tile, c) == kinds[c];
    if (match) return tile;
  }
  return -1;
}

bool editor_paint(Terrain *t, int tile, float x, float z, float radius) {
  if (!usable(t) || !t->tilemap || tile < 0 || tile >= t->tile_count || !std::isfinite(x) ||
      !std::isfinite(z) || !std::isfinite(radius) || radius < 0)
    return false;
  const int R = t->R;
  const float cell = t->tile_cell;
  const int paint_kind = editor_tile_corner_kind(t, tile, 0);
  // Corners (R + 1 a side) within the radius take the painted ground; a brush
  // smaller than a cell takes the four corners of the cell under it.
  const int ci0 = std::max(0, int(std::floor((x - radius) / cell))),
            ci1 = std::min(R, int(std::ceil((x + radius) / cell)));
  const int cj0 = std::max(0, int(std::floor((z - radius) / cell))),
            cj1 = std::min(R, int(std::ceil((z + radius) / cell)));
  std::vector<uint8_t> painted(size_t(R + 1) * size_t(R + 1), 0);
  auto corner = [&](int ci, int cj) -> uint8_t & { return painted[size_t(cj) * size_t(R + 1) + size_t(ci)]; };
  bool any = false;
  for (int cj = cj0; cj <= cj1; cj++)
    for (int ci = ci0; ci <= ci1; ci++) {
      const float dx = float(ci) * cell - x, dz = float(cj) * cell - z;
      if (dx * dx + dz * dz <= radius * radius) {
        corner(ci, cj) = 1;
        any = true;
      }
    }
  if (!any) {
    if (x < 0 || z < 0 || x > t->extent || z > t->extent) return false;
    const int tx = std::clamp(int(x / cell), 0, R - 1), tz = std::clamp(int(z / cell), 0, R - 1);
    corner(tx, tz) = corner(tx + 1, tz) = corner(tx, tz + 1) = corner(tx + 1, tz + 1) = 1;
  }
  // Every cell with a painted corner gets the tile its corners ask for.
  int changed_x0 = R, changed_z0 = R, changed_x1 = -1, changed_z1 = -1;
  const int tx0 = std::max(0, ci0 - 1), tx1 = std::min(R - 1, ci1), tz0 = std::max(0, cj0 - 1),
            tz1 = std::min(R - 1, cj1);
  for (int tz = tz0; tz <= tz1; tz++)
    for (int tx = tx0; tx <= tx1; tx++) {
      const int corner_i[4] = {tx, tx + 1, tx, tx + 1}, corner_j[4] = {tz, tz, tz + 1, tz + 1};
      uint8_t &entry = t->tilemap[size_t(tz) * size_t(R) + size_t(tx)];
      const int current = std::min(int(entry), t->tile_count - 1);
      int kinds[4];
      int painted_corners = 0;
      for (int c = 0; c < 4; c++) {
        const bool p = corner(corner_i[c], corner_j[c]) != 0;
        painted_corners += p;
        kinds[c] = p ? paint_kind : editor_tile_corner_kind(t, current, c);
      }
      if (painted_corners == 0) continue;
      int next;
      if (painted_corners == 4) {
        next = tile; // the painted tile itself, so a variant can be laid on purpose
      } else {
        next = editor_tile_for_corners(t, kinds);
        // A plain result keeps the variant that lies there already.
        if (next >= 0 && next == kinds[0] && kinds[0] == kinds[1] && kinds[1] == kinds[2] &&
            kinds[2] == kinds[3] && editor_tile_corner_kind(t, current, 0) == next &&
            corner_key_primary(t->tiles[current].corner_key) ==
                corner_key_secondary(t->tiles[current].corner_key))
          next = current;
        if (next < 0) next = tile;
      }
      if (next == int(entry)) continue;
      entry = uint8_t(next);
      changed_x0 = std::min(changed_x0, tx);
      changed_z0 = std::min(changed_z0, tz);
      changed_x1 = std::max(changed_x1, tx);
      changed_z1 = std::max(changed_z1, tz);
    }
  if (changed_x1 < 0) return false;
  // The ground textures over the painted cells are drawn again; relighting
  // the window marks them (the light itself does not change).
  terrain_relight(t, 2 * changed_x0, 2 * changed_z0, 2 * changed_x1 + 2, 2 * changed_z1 + 2);
  return true;
}

// ---------------------------------------------------------------------------
// The undo ring

void undo_ring_clear(UndoRing *ring) {
  for (TerrainCopy &c : ring->copies) {
    c.heights.clear();
    c.heights.shrink_to_fit();
    c.tilemap.clear();
    c.tilemap.shrink_to_fit();
  }
  ring->newest = -1;
  ring->count = 0;
  ring->back = 0;
}

void undo_ring_push(UndoRing *ring, const Terrain *t) {
  if (!usable(t)) return;
  // Copies ahead of the shown one were undone: a new edit drops them.
  if (ring->count > 0 && ring->back > 0) {
    ring->newest = (ring->newest - ring->back + kEditorUndoCopies) % kEditorUndoCopies;
    ring->count -= ring->back;
    ring->back = 0;
  }
  ring->newest = (ring->newest + 1) % kEditorUndoCopies;
  ring->count = std::min(ring->count + 1, kEditorUndoCopies);
  TerrainCopy &c = ring->copies[ring->newest];
  const size_t samples = size_t(t->S) * size_t(t->S), cells = size_t(t->R) * size_t(t->R);
  c.heights.assign(t->heights, t->heights + samples);
  if (t->tilemap)
    c.tilemap.assign(t->tilemap, t->tilemap + cells);
  else
    c.tilemap.clear();
}

int terrain_restore(Terrain *t, const TerrainCopy &copy) {
  if (!usable(t)) return 0;
  const size_t samples = size_t(t->S) * size_t(t->S), cells = size_t(t->R) * size_t(t->R);
  if (copy.heights.size() != samples) return 0;
  int changed = 0;
  for (int j = 0; j < t->S; j++)
    for (int i = 0; i < t->S; i++) {
      const size_t k = size_t(j) * size_t(t->S) + size_t(i);
      const float d = copy.heights[k] - t->heights[k];
      if (d == 0.0f) continue;
      editor_deform_sample(t, i, j, d);
      changed++;
    }
  if (t->tilemap && copy.tilemap.size() == cells) {
    int x0 = t->R, z0 = t->R, x1 = -1, z1 = -1;
    for (int tz = 0; tz < t->R; tz++)
      for (int tx = 0; tx < t->R; tx++) {
        const size_t k = size_t(tz) * size_t(t->R) + size_t(tx);
        if (t->tilemap[k] == copy.tilemap[k]) continue;
        t->tilemap[k] = copy.tilemap[k];
        changed++;
        x0 = std::min(x0, tx);
        z0 = std::min(z0, tz);
        x1 = std::max(x1, tx);
        z1 = std::max(z1, tz);
      }
    if (x1 >= 0) terrain_relight(t, 2 * x0, 2 * z0, 2 * x1 + 2, 2 * z1 + 2);
  }
  return changed;
}

bool undo_ring_step(UndoRing *ring, Terrain *t, int direction) {
  if (ring->count == 0 || !usable(t)) return false;
  int back = ring->back - direction;
  if (back < 0 || back >= ring->count) return false;
  ring->back = back;
  const int index = (ring->newest - back + kEditorUndoCopies) % kEditorUndoCopies;
  terrain_restore(t, ring->copies[index]);
  return true;
}

// ---------------------------------------------------------------------------
// The tools as the editor applies them

namespace {

// Fraction of the way smooth and flatten move the ground in `seconds`: at
// strength 4 a second of holding the button goes all the way.
float pull_fraction(float strength, float seconds) {
  return std::clamp(strength * seconds * 0.25f, 0.0f, 1.0f);
}

} // namespace

bool editor_apply(EditorState *e, float x, float z, float seconds) {
  Terrain *t = e->track.terrain;
  if (!usable(t) || !(seconds > 0)) return false;
  if (t->frozen) {
    e->message = "The ground cannot change in this session";
    return false;
  }
  const float r = e->brush_radius, amount = e->brush_strength * seconds;
  bool changed = false;
  switch (e->tool) {
  case EditorTool::raise:
    changed = editor_raise(t, x, z, r, amount);
    break;
  case EditorTool::lower:
    changed = editor_raise(t, x, z, r, -amount);
    break;
  case EditorTool::smooth:
    changed = editor_smooth(t, x, z, r, pull_fraction(e->brush_strength, seconds));
    break;
  case EditorTool::flatten:
    changed = editor_flatten(t, x, z, r, terrain_height(t, x, z), pull_fraction(e->brush_strength, seconds));
    break;
  case EditorTool::paint:
    changed = editor_paint(t, e->paint_tile, x, z, r);
    break;
  case EditorTool::gradient:
  case EditorTool::objects:
    break;
  }
  if (changed) {
    e->stroke_open = true;
    e->dirty.terrain = true;
  }
  return changed;
}

bool editor_gradient_pick(EditorState *e, float x, float z) {
  Terrain *t = e->track.terrain;
  if (!usable(t) || !std::isfinite(x) || !std::isfinite(z)) return false;
  auto point = [&](int number) -> EditorPoint * {
    for (EditorPoint &p : e->points)
      if (p.number == number) return &p;
    return nullptr;
  };
  EditorPoint *start = point(0);
  EditorPoint *end = point(1);
  // A pick after a finished ramp starts the next one.
  if (!start || end) {
    e->points.erase(std::remove_if(e->points.begin(), e->points.end(),
                                   [](const EditorPoint &p) { return p.number == 0 || p.number == 1; }),
                    e->points.end());
    e->points.push_back({0, x, z});
    e->dirty.edinfo = true;
    e->message = "Ramp start picked: pick its end";
    return true;
  }
  const float x0 = start->x, z0 = start->z;
  if (!editor_gradient(t, x0, z0, x, z, 2 * e->brush_radius)) {
    e->message = t->frozen ? "The ground cannot change in this session" : "A ramp needs two different ends";
    return false;
  }
  e->points.push_back({1, x, z});
  if (e->gradients.size() < size_t(kEditorMaxGradients)) e->gradients.push_back({x0, z0, x, z});
  e->dirty.edinfo = true;
  e->dirty.terrain = true;
  e->stroke_open = true;
  editor_commit(e);
  e->message = "Ramp laid";
  return true;
}

void editor_commit(EditorState *e) {
  if (!e->stroke_open || !usable(e->track.terrain)) return;
  undo_ring_push(&e->undo, e->track.terrain);
  e->stroke_open = false;
  editor_ground_changed(e);
}

bool editor_undo(EditorState *e) {
  editor_commit(e);
  if (!undo_ring_step(&e->undo, e->track.terrain, -1)) {
    e->message = "Nothing to undo";
    return false;
  }
  e->dirty.terrain = true;
  editor_ground_changed(e);
  e->message = "Undone";
  return true;
}

bool editor_redo(EditorState *e) {
  if (e->stroke_open || !undo_ring_step(&e->undo, e->track.terrain, +1)) {
    e->message = "Nothing to redo";
    return false;
  }
  e->dirty.terrain = true;
  editor_ground_changed(e);
  e->message = "Redone";
  return true;
}
