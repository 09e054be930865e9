// The tyre and sphere searches against the height field skip squares and
// triangles that cannot matter; they must find exactly what visiting every
// triangle under the body's box finds. A plain search that looks at every
// triangle is kept here as the reference, and wheels and spheres in many
// poses (upright, leaning, lying flat, sunk deep, hanging over a cliff) on
// bumpy and steep fields must give the same depth, point and normal, bit for
// bit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bike/bike_internal.h"
#include "track/terrain.h"

namespace {

using namespace bike_detail;

struct Tri {
  V3 a, b, c, n;
};

// Closest point of a triangle: the same region tests the searches use.
V3 closest(const Tri &t, V3 p, bool *interior) {
  return closest_point_on_triangle(t.a, t.b, t.c, p, interior);
}

// Every triangle of every square under the box, in row order; none when no
// sample there reaches up to lowest.
template <typename Visit>
void every_triangle(const Terrain *t, double x0, double x1, double z0, double z1, double lowest,
                    Visit visit) {
  const double sp = t->spacing, lo = -(1 << 20), hi = double(t->S) + (1 << 20);
  auto c = [](double v, double l, double h) { return v < l ? l : (v > h ? h : v); };
  const int i0 = int(std::floor(c(x0 / sp, lo, hi))), j0 = int(std::floor(c(z0 / sp, lo, hi)));
  int i1 = int(std::ceil(c(x1 / sp, lo, hi))), j1 = int(std::ceil(c(z1 / sp, lo, hi)));
  if (i1 <= i0) i1 = i0 + 1;
  if (j1 <= j0) j1 = j0 + 1;
  const int last = t->S - 1;
  auto h = [&](int i, int j) -> double {
    i = i < 0 ? 0 : (i > last ? last : i);
    j = j < 0 ? 0 : (j > last ? last : j);
    return t->heights[size_t(j) * size_t(t->S) + size_t(i)];
  };
  double top = -INFINITY;
  for (int j = j0; j <= j1; j++)
    for (int i = i0; i <= i1; i++)
      top = std::fmax(top, h(i, j));
  if (lowest > top) return;
  auto make = [](V3 a, V3 b, V3 cc) {
    Tri tri{a, b, cc, {}};
    V3 n = cross(b - a, cc - a);
    if (n.y < 0) n = -n;
    tri.n = n * (1.0 / len(n));
    return tri;
  };
  for (int j = j0; j < j1; j++)
    for (int i = i0; i < i1; i++) {
      const V3 p00 = {i * sp, h(i, j), j * sp}, p10 = {(i + 1) * sp, h(i + 1, j), j * sp};
      const V3 p01 = {i * sp, h(i, j + 1), (j + 1) * sp}, p11 = {(i + 1) * sp, h(i + 1, j + 1), (j + 1) * sp};
      if (((i + j) & 1) == 0) {
        visit(make(p00, p10, p11));
        visit(make(p00, p11, p01));
      } else {
        visit(make(p00, p10, p01));
        visit(make(p10, p11, p01));
      }
    }
}

V3 ring_point(V3 O, V3 a, double R, V3 p, V3 fallback) {
  V3 d = p - O;
  d = d - a * dot(a, d);
  const double l = len(d);
  if (!(l > 1e-12)) return fallback;
  return O + d * (R / l);
}

// The torus against every triangle: faces first, then (when an edge could
// beat the best face) the edges of every triangle.
GroundHit reference_torus(const Terrain *terrain, V3 O, V3 a, double R, double r) {
  GroundHit hit;
  const double ex = R * std::sqrt(std::fmax(0.0, 1 - a.x * a.x)) + r;
  const double ey = R * std::sqrt(std::fmax(0.0, 1 - a.y * a.y)) + r;
  const double ez = R * std::sqrt(std::fmax(0.0, 1 - a.z * a.z)) + r;
  V3 any = cross(a, v3(0, 1, 0));
  if (len2(any) < 1e-12) any = cross(a, v3(1, 0, 0));
  any = O + any * (R / len(any));
  auto keep = [&](double depth, V3 point, V3 normal) {
    if (depth > hit.depth) hit = GroundHit{point, normal, depth};
  };
  double edge_bound = 0;
  every_triangle(terrain, O.x - ex, O.x + ex, O.z - ez, O.z + ez, O.y - ey, [&](const Tri &t) {
    const V3 low = ring_point(O, a, R, O - t.n * (R + 1), any);
    const double sd = dot(low - t.a, t.n);
    if (sd >= r) return;
    bool interior;
    const V3 T = closest(t, low - t.n * sd, &interior);
    if (interior)
      keep(r - sd, T, t.n);
    else
      edge_bound = std::fmax(edge_bound, r - sd);
  });
  if (!(edge_bound > hit.depth)) return hit;
  every_triangle(terrain, O.x - ex, O.x + ex, O.z - ez, O.z + ez, O.y - ey, [&](const Tri &t) {
    const V3 low = ring_point(O, a, R, O - t.n * (R + 1), any);
    const double sd = dot(low - t.a, t.n);
    if (sd >= r || !(r - sd > hit.depth)) return;
    bool interior;
    V3 T = closest(t, low - t.n * sd, &interior);
    if (interior) return;
    V3 P = low;
    T = closest(t, P, &interior);
    for (int k = 0; k < 4; k++) {
      P = ring_point(O, a, R, T, P);
      const V3 next = closest(t, P, &interior);
      const bool settled = len2(next - T) < 1e-14;
      T = next;
      if (settled) break;
    }
    const V3 delta = P - T;
    if (interior) {
      keep(r - dot(delta, t.n), T, t.n);
      return;
    }
    const double dist = len(delta);
    if (dot(delta, t.n) <= 0 || dist >= r || !(dist > 0)) return;
    keep(r - dist, T, delta * (1.0 / dist));
  });
  return hit;
}

GroundHit reference_sphere(const Terrain *terrain, V3 c, double radius) {
  GroundHit hit;
  every_triangle(terrain, c.x - radius, c.x + radius, c.z - radius, c.z + radius, c.y - radius,
                 [&](const Tri &t) {
                   const double sd = dot(c - t.a, t.n);
                   if (sd >= radius) return;
                   bool interior;
                   const V3 T = closest(t, c, &interior);
                   double depth;
                   V3 normal;
                   if (interior) {
                     depth = radius - sd;
                     normal = t.n;
                   } else {
                     const V3 delta = c - T;
                     const double dist = len(delta);
                     if (dot(delta, t.n) <= 0 || dist >= radius || !(dist > 0)) return;
                     depth = radius - dist;
                     normal = delta * (1.0 / dist);
                   }
                   if (depth > hit.depth) hit = GroundHit{T, normal, depth};
                 });
  return hit;
}

// A 64-square field in memory.
struct Field {
  std::unique_ptr<Terrain> t = std::make_unique<Terrain>();
  std::vector<float> heights;
  Field(float spacing, float (*height)(int i, int j)) {
    t->n = 5;
    t->R = 32;
    t->S = 65;
    t->spacing = spacing;
    t->extent = 64 * spacing;
    heights.resize(65 * 65);
    for (int j = 0; j < 65; j++)
      for (int i = 0; i < 65; i++)
        heights[size_t(j) * 65 + i] = height(i, j);
    t->heights = heights.data();
  }
  ~Field() { t->heights = nullptr; }
  double at(double x, double z) const { return terrain_height(t.get(), float(x), float(z)); }
};

float bumps(int i, int j) {
  return 0.6f * std::sin(i * 0.9f) * std::cos(j * 0.7f) + 0.15f * float((i * 7 + j * 13) % 5);
}
// A 4 ft cliff across the field with a ridge along it.
float cliff(int i, int j) {
  return (i > 30 ? 4.0f : 0.0f) + (i == 30 ? 2.0f : 0.0f) + 0.3f * std::sin(j * 1.3f);
}

void expect_same(const GroundHit &want, bool found, const GroundHit &got, const char *what, int k) {
  ASSERT_EQ(want.depth > 0, found) << what << " case " << k;
  if (!found) return;
  EXPECT_EQ(want.depth, got.depth) << what << " case " << k;
  EXPECT_EQ(want.point.x, got.point.x) << what << " case " << k;
  EXPECT_EQ(want.point.y, got.point.y) << what << " case " << k;
  EXPECT_EQ(want.point.z, got.point.z) << what << " case " << k;
  EXPECT_EQ(want.normal.x, got.normal.x) << what << " case " << k;
  EXPECT_EQ(want.normal.y, got.normal.y) << what << " case " << k;
  EXPECT_EQ(want.normal.z, got.normal.z) << what << " case " << k;
}

TEST(TyreSearch, SameContactAsVisitingEveryTriangle) {
  struct FieldCase {
    float spacing;
    float (*height)(int, int);
  } fields[] = {{0.5f, bumps}, {1.0f, bumps}, {2.0f, cliff}, {0.25f, cliff}};
  const double R = 1.0, r = 0.33;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  int touching = 0, deep = 0, walls = 0;
  for (const FieldCase &fc : fields) {
    const Field f(fc.spacing, fc.height);
    const double E = 64 * fc.spacing;
    for (int k = 0; k < 3000; k++) {
      double x = E * (0.05 + 0.9 * unit(rng));
      const double z = E * (0.05 + 0.9 * unit(rng));
      // On the cliff fields every other wheel stands at its foot, pressed
      // into the wall while resting lightly on the low ground.
      const bool at_wall = fc.height == cliff && k % 2 == 1;
      if (at_wall) x = 30 * fc.spacing - 1.4 + 1.2 * unit(rng);
      // Axles: level (upright wheel), leaning, near vertical (lying flat),
      // exactly vertical, and anywhere.
      V3 a;
      const double yaw = 2 * M_PI * unit(rng);
      switch (k % 5) {
      case 0:
        a = v3(std::cos(yaw), 0, std::sin(yaw));
        break;
      case 1: {
        const double lean = 0.8 * (unit(rng) - 0.5);
        a = v3(std::cos(yaw) * std::cos(lean), std::sin(lean), std::sin(yaw) * std::cos(lean));
        break;
      }
      case 2:
        a = v3(1e-3 * std::cos(yaw), 1, 1e-3 * std::sin(yaw));
        break;
      case 3:
        a = v3(0, 1, 0);
        break;
      default:
        a = v3(unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5);
        break;
      }
      a = a * (1.0 / len(a));
      // From clear of the ground to the hub sunk below it.
      const double sink = at_wall ? 0.2 * unit(rng) : -0.3 + 1.8 * unit(rng);
      const double ground = at_wall ? f.at(x - 2, z) : f.at(x, z);
      const V3 O = v3(x, ground + R + r - sink, z);
      const GroundHit want = reference_torus(f.t.get(), O, a, R, r);
      GroundHit got;
      const bool found = torus_terrain_contact(f.t.get(), O, a, R, r, &got);
      expect_same(want, found, got, "wheel", k);
      if (HasFailure()) return;
      touching += found;
      deep += found && got.depth > 2 * r;
      walls += at_wall && found && got.normal.y < 0.5;

      const double radius = 0.1 + 1.2 * unit(rng);
      const V3 c = v3(x, f.at(x, z) + radius - 1.5 * sink, z);
      GroundHit sphere;
      const bool sphere_found = sphere_terrain_contact(f.t.get(), c, radius, &sphere);
      expect_same(reference_sphere(f.t.get(), c, radius), sphere_found, sphere, "sphere", k);
      // The yes-or-no question stops at the first touch and must agree.
      EXPECT_EQ(sphere_touches_terrain(f.t.get(), c, radius), sphere_found) << "pose " << k;
      if (HasFailure()) return;
    }
  }
  // The poses must reach every kind of answer.
  EXPECT_GT(touching, 6000);
  EXPECT_GT(deep, 500);
  EXPECT_GT(walls, 100);
}

} // namespace
