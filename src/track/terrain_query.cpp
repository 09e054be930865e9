// Terrain queries: heights, normals, the tile under a point and the tile
// curves. The physics step calls terrain_height, terrain_tile_at and the tile
// curves for every wheel contact, so they do constant work, never allocate,
// and clamp instead of branching where they can.
#include <cmath>

#include "track/terrain.h"

namespace {

// Clamps v to lo..hi; NaN gives lo. Written as compare-and-select so that the
// compiler emits min/max instructions rather than branches.
inline float clampf(float v, float lo, float hi) {
  v = v > lo ? v : lo;
  return v < hi ? v : hi;
}

inline int clampi(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The grid square under (x, z) and the position inside it. Positions outside
// the field are moved onto its edge, which gives the same heights as reading
// the edge samples past it: the edge continues.
struct Cell {
  int i, j;     // lower corner, 0..S-2
  float fu, fv; // 0..1 inside the square
};

inline Cell locate(const Terrain *t, float x, float z) {
  const float last = float(t->S - 1);
  float u = clampf(x / t->spacing, 0.0f, last);
  float v = clampf(z / t->spacing, 0.0f, last);
  int i = int(u), j = int(v);
  i = i < t->S - 2 ? i : t->S - 2;
  j = j < t->S - 2 ? j : t->S - 2;
  return {i, j, u - float(i), v - float(j)};
}

inline float sample(const Terrain *t, int i, int j) {
  return t->heights[size_t(clampi(j, 0, t->S - 1)) * size_t(t->S) + size_t(clampi(i, 0, t->S - 1))];
}

inline TerrainVector cross(const TerrainVector &a, const TerrainVector &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline TerrainVector unit(const TerrainVector &v) {
  float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length > 0)) return {0, 1, 0};
  return {v.x / length, v.y / length, v.z / length};
}

} // namespace

float terrain_height(const Terrain *t, float x, float z) {
  const Cell c = locate(t, x, z);
  const size_t S = size_t(t->S);
  const float *h = t->heights + size_t(c.j) * S + size_t(c.i);
  const float h00 = h[0], h10 = h[1], h01 = h[S], h11 = h[S + 1];
  const float fu = c.fu, fv = c.fv;
  if (((c.i + c.j) & 1) == 0) {
    // Diagonal (i, j)-(i+1, j+1).
    return fv <= fu ? h00 + fu * (h10 - h00) + fv * (h11 - h10) : h00 + fv * (h01 - h00) + fu * (h11 - h01);
  }
  // Diagonal (i+1, j)-(i, j+1).
  return fu + fv <= 1.0f ? h00 + fu * (h10 - h00) + fv * (h01 - h00)
                         : h11 + (1.0f - fu) * (h01 - h11) + (1.0f - fv) * (h10 - h11);
}

TerrainVector terrain_face_normal(const Terrain *t, float x, float z) {
  const Cell c = locate(t, x, z);
  const size_t S = size_t(t->S);
  const float *h = t->heights + size_t(c.j) * S + size_t(c.i);
  const float h00 = h[0], h10 = h[1], h01 = h[S], h11 = h[S + 1];
  const float s = t->spacing;
  // Edge vectors from one corner of the triangle, in world units.
  TerrainVector a, b;
  if (((c.i + c.j) & 1) == 0) {
    if (c.fv <= c.fu) { // (i,j), (i+1,j), (i+1,j+1)
      a = {s, h10 - h00, 0};
      b = {s, h11 - h00, s};
    } else { // (i,j), (i,j+1), (i+1,j+1)
      a = {0, h01 - h00, s};
      b = {s, h11 - h00, s};
    }
  } else if (c.fu + c.fv <= 1.0f) { // (i,j), (i+1,j), (i,j+1)
    a = {s, h10 - h00, 0};
    b = {0, h01 - h00, s};
  } else { // (i+1,j+1), (i,j+1), (i+1,j)
    a = {-s, h01 - h11, 0};
    b = {0, h10 - h11, -s};
  }
  TerrainVector n = cross(a, b);
  if (n.y < 0) n = {-n.x, -n.y, -n.z};
  return n;
}

TerrainVector terrain_sample_normal(const Terrain *t, int column, int row) {
  static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  const int i = clampi(column, 0, t->S - 1), j = clampi(row, 0, t->S - 1);
  const float centre = sample(t, i, j);
  const float s = t->spacing;
  TerrainVector p[8];
  for (int k = 0; k < 8; k++) {
    p[k] = {float(ring[k][0]) * s, sample(t, i + ring[k][0], j + ring[k][1]) - centre, float(ring[k][1]) * s};
  }
  TerrainVector sum = {0, 0, 0};
  for (int k = 0; k < 8; k++) {
    TerrainVector n = unit(cross(p[(k + 1) & 7], p[k]));
    sum.x += n.x;
    sum.y += n.y;
    sum.z += n.z;
  }
  return unit(sum);
}

float terrain_average_height(const Terrain *t, float x, float z, float radius) {
  const double s = t->spacing;
  // Bound the work: a radius beyond the field or a point far outside it only
  // adds more copies of the edge samples.
  const double r = clampf(radius, 0.0f, t->extent);
  const double px = clampf(x, -t->extent, 2 * t->extent);
  const double pz = clampf(z, -t->extent, 2 * t->extent);
  const int i0 = int(std::floor((px - r) / s)), i1 = int(std::ceil((px + r) / s));
  const int j0 = int(std::floor((pz - r) / s)), j1 = int(std::ceil((pz + r) / s));
  const double r2 = r * r, outer2 = (r + s) * (r + s);
  double sum = 0, weight = 0;
  for (int j = j0; j <= j1; j++) {
    const double dz = j * s - pz;
    for (int i = i0; i <= i1; i++) {
      const double dx = i * s - px;
      const double e = dx * dx + dz * dz;
      double w;
      if (e < r2) {
        w = 1;
      } else if (e < outer2) {
        w = (r + s - std::sqrt(e)) / s;
      } else {
        continue;
      }
      sum += w * sample(t, i, j);
      weight += w;
    }
  }
  if (!(weight > 0)) return sample(t, i0, j0);
  return float(sum / weight);
}

int terrain_tile_at(const Terrain *t, float x, float z) {
  const float last = float(t->R - 1);
  const int tx = int(clampf(x / t->tile_cell, 0.0f, last));
  const int tz = int(clampf(z / t->tile_cell, 0.0f, last));
  return t->tilemap[size_t(tz) * size_t(t->R) + size_t(tx)];
}

float tile_friction(const Terrain *t, int tile, float speed_squared) {
  const FrictionPoint *p = t->tiles[unsigned(tile) < unsigned(kMaxGroundTiles) ? tile : 0].friction;
  // First point that is empty or faster than the sliding speed.
  int k = 0;
  while (k < kFrictionPoints && p[k].speed != 0 && !(p[k].speed * p[k].speed > speed_squared))
    k++;
  if (k == 0) return p[0].coefficient;
  if (k == kFrictionPoints || p[k].speed == 0) return p[k - 1].coefficient;
  const float s0 = p[k - 1].speed * p[k - 1].speed, s1 = p[k].speed * p[k].speed;
  const float f = clampf((speed_squared - s0) / (s1 - s0), 0.0f, 1.0f);
  return p[k - 1].coefficient + f * (p[k].coefficient - p[k - 1].coefficient);
}

float tile_roll_resistance(const Terrain *t, int tile, float speed, float blend) {
  const RollResistPoint *p = t->tiles[unsigned(tile) < unsigned(kMaxGroundTiles) ? tile : 0].roll_resist;
  int k = 0;
  while (k < kRollResistPoints && p[k].speed != 0 && !(p[k].speed > speed))
    k++;
  float low, high;
  if (k == 0) {
    low = p[0].low;
    high = p[0].high;
  } else if (k == kRollResistPoints || p[k].speed == 0) {
    low = p[k - 1].low;
    high = p[k - 1].high;
  } else {
    const float f = clampf((speed - p[k - 1].speed) / (p[k].speed - p[k - 1].speed), 0.0f, 1.0f);
    low = p[k - 1].low + f * (p[k].low - p[k - 1].low);
    high = p[k - 1].high + f * (p[k].high - p[k - 1].high);
  }
  return low + (high - low) * blend;
}
