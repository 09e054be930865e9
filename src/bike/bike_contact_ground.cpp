// Contact with the ground: the tyre (a torus) and the part shapes' spheres
// against the height field's triangles, the tyre model (stiffness from depth,
// friction from the ground tile, rolling resistance), and the crash of a rider
// landing on his head.
#include <cmath>

#include "bike/bike.h"
#include "bike/bike_internal.h"
#include "track/terrain.h"

using namespace bike_detail;

namespace bike_detail {

// Closest point of triangle abc to p (after Ericson, Real-Time Collision
// Detection 5.1.5); interior is true when it lies inside the face.
V3 closest_point_on_triangle(V3 a, V3 b, V3 c, V3 p, bool *interior) {
  const V3 ab = b - a, ac = c - a, ap = p - a;
  *interior = false;
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const V3 bp = p - b;
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const V3 cp = p - c;
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const double denom = 1.0 / (va + vb + vc);
  *interior = true;
  return a + ab * (vb * denom) + ac * (vc * denom);
}

} // namespace bike_detail

namespace {

// At most this many grid squares a side are visited for one query; a wheel
// or part sphere on a sane field covers a handful.
constexpr int kMaxSquaresPerSide = 48;
// Coordinates are clamped this far outside the field before they become
// square indices, so any finite position gives a small, valid index range.
constexpr double kIndexMargin = 1 << 20;

struct Triangle {
  V3 a, b, c;
  V3 n; // unit, y > 0
};

V3 closest_on_triangle(const Triangle &t, V3 p, bool *interior) {
  return closest_point_on_triangle(t.a, t.b, t.c, p, interior);
}

// The squares under a horizontal box: columns i0 .. i1 - 1 and rows j0 .. j1
// - 1, from coordinates clamped near the field so that any finite position
// gives a small, valid range.
struct SquareRange {
  int i0, i1, j0, j1;
};

SquareRange square_range(const Terrain *t, double x0, double x1, double z0, double z1) {
  const double sp = t->spacing;
  const double lo = -kIndexMargin, hi = double(t->S) + kIndexMargin;
  x0 = clampd(x0 / sp, lo, hi);
  x1 = clampd(x1 / sp, lo, hi);
  z0 = clampd(z0 / sp, lo, hi);
  z1 = clampd(z1 / sp, lo, hi);
  SquareRange r;
  r.i0 = int(std::floor(x0));
  r.j0 = int(std::floor(z0));
  r.i1 = int(std::ceil(x1));
  r.j1 = int(std::ceil(z1));
  if (r.i1 <= r.i0) r.i1 = r.i0 + 1;
  if (r.j1 <= r.j0) r.j1 = r.j0 + 1;
  if (r.i1 - r.i0 > kMaxSquaresPerSide) r.i1 = r.i0 + kMaxSquaresPerSide;
  if (r.j1 - r.j0 > kMaxSquaresPerSide) r.j1 = r.j0 + kMaxSquaresPerSide;
  return r;
}

// A sample height, indices clamped (the edge continues past the field).
inline double sample(const Terrain *t, int i, int j) {
  const int last = t->S - 1;
  i = i < 0 ? 0 : (i > last ? last : i);
  j = j < 0 ? 0 : (j > last ? last : j);
  return t->heights[size_t(j) * size_t(t->S) + size_t(i)];
}

// The highest sample at the corners of the squares (-inf when all are NaN).
// Indices past the field read its edge, so the clamped range holds the same
// samples.
double highest_sample(const Terrain *t, const SquareRange &r) {
  const int last = t->S - 1;
  auto clamp = [last](int k) { return k < 0 ? 0 : (k > last ? last : k); };
  const int i0 = clamp(r.i0), i1 = clamp(r.i1), j0 = clamp(r.j0), j1 = clamp(r.j1);
  double top = -INFINITY;
  for (int j = j0; j <= j1; j++) {
    const float *row = t->heights + size_t(j) * size_t(t->S);
    for (int i = i0; i <= i1; i++) {
      const double h = row[i];
      if (h > top) top = h; // a NaN sample is passed over
    }
  }
  return top;
}

// The highest sample under the square round a sphere (centre c), or +inf
// when the square is too wide to stand for its spheres' squares (those are
// cut short on their own). Every square a smaller sphere inside it visits
// lies in this square, so a sphere whose lowest point is above this cannot
// touch. The pad covers the rounding of a shape's bounding radius (float).
double ground_top_under(const Terrain *t, V3 c, double radius) {
  const double pad = radius * (1 + 1e-5) + 1e-6;
  const SquareRange r = square_range(t, c.x - pad, c.x + pad, c.z - pad, c.z + pad);
  if (r.i1 - r.i0 >= kMaxSquaresPerSide || r.j1 - r.j0 >= kMaxSquaresPerSide) return INFINITY;
  return highest_sample(t, r);
}

// The triangle builders are forced inline: every search builds triangles in
// its innermost loop, and a call there costs as much as a small triangle.
[[gnu::always_inline]] inline Triangle make_triangle(V3 a, V3 b, V3 c) {
  Triangle tri{a, b, c, {}};
  V3 n = cross(b - a, c - a);
  if (n.y < 0) n = -n;
  tri.n = n * (1.0 / len(n));
  return tri;
}

// The corners of square (i, j): (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1).
struct SquareCorners {
  V3 p00, p10, p01, p11;
};
[[gnu::always_inline]] inline SquareCorners square_corners(const Terrain *t, int i, int j) {
  const double sp = t->spacing;
  return SquareCorners{{i * sp, sample(t, i, j), j * sp},
                       {(i + 1) * sp, sample(t, i + 1, j), j * sp},
                       {i * sp, sample(t, i, j + 1), (j + 1) * sp},
                       {(i + 1) * sp, sample(t, i + 1, j + 1), (j + 1) * sp}};
}

// One of the two triangles of a square, split by the field's diagonal rule;
// second picks the other half.
[[gnu::always_inline]] inline Triangle square_triangle(const SquareCorners &q, int i, int j, bool second) {
  if (((i + j) & 1) == 0)
    return second ? make_triangle(q.p00, q.p11, q.p01) : make_triangle(q.p00, q.p10, q.p11);
  return second ? make_triangle(q.p10, q.p11, q.p01) : make_triangle(q.p00, q.p10, q.p01);
}

// The squares under a horizontal box and their triangles; visit gets the
// triangle and where it came from. A lowest of -inf (the caller knows the
// body reaches the ground here) skips the look at the highest sample.
// Visiting ends after the square in which *stop became true.
template <typename Visit>
void for_each_triangle(const Terrain *t, const SquareRange &r, double lowest, Visit visit,
                       const bool *stop = nullptr) {
  // Nothing under the box reaches up to the lowest point of the body: done.
  if (lowest > -INFINITY && lowest > highest_sample(t, r)) return;
  for (int j = r.j0; j < r.j1; j++) {
    for (int i = r.i0; i < r.i1; i++) {
      if (stop && *stop) return;
      const SquareCorners q = square_corners(t, i, j);
      visit(square_triangle(q, i, j, false), i, j, false);
      visit(square_triangle(q, i, j, true), i, j, true);
    }
  }
}

// The point of a ring (centre O, unit axle a, radius R) closest to p; when p
// lies on the axle any ring point is as close, and the previous guess stays.
V3 closest_on_ring(V3 O, V3 a, double R, V3 p, V3 fallback) {
  V3 d = p - O;
  d = d - a * dot(a, d);
  const double l = len(d);
  if (!(l > 1e-12)) return fallback;
  return O + d * (R / l);
}

// A triangle whose face did not hold the wheel's contact, noted for the edge
// search: the triangle itself (most candidates are looked at again, and
// building it twice cost more than keeping it), the ring point deepest
// toward its plane, that point's height over the plane and its squared
// distance from the triangle. Plain numbers, so a list of them costs nothing
// to set up.
struct EdgeCandidate {
  double ta[3], tb[3], tc[3], tn[3]; // the triangle's corners and normal
  double low[3];
  double sd;
  double dist2;
};
// A wheel on a sane field passes a few dozen triangles.
constexpr int kMaxEdgeCandidates = 96;

// Whether a triangle (unit normal n) could give the wheel a contact deeper
// than best at an edge or corner. Measured from low, the ring rises away
// from the plane as R * k * (1 - cos angle), k the sine between axle and
// normal; a ring point can only be deeper than best within reach = r - best
// of the plane, so within a chord of R * sqrt(2 m) of low, m = (reach - sd)
// / (R * k). The triangle point it touches is within max(reach, -sd) of it:
// unless the triangle comes that near low, its search would find nothing
// better. The margin keeps rounding on the safe side.
bool edge_may_beat(const EdgeCandidate &c, V3 n, V3 a, double R, double r, double best) {
  const double reach = r - best;
  const double an = dot(a, n);
  const double k = std::sqrt(std::fmax(0.0, 1 - an * an));
  double chord = 2 * R;
  if (k * (R + 1) > 1e-9) {
    const double m = (reach - c.sd) / (R * k);
    if (m < 2) chord = R * std::sqrt(2 * m);
  }
  const double limit = chord + (reach > -c.sd ? reach : -c.sd) + 1e-6;
  return c.dist2 < limit * limit;
}

// The face depth the first pass finds for the triangle under the ring's
// lowest point (0 when that point lies outside the squares visited or the
// ring is not over that face): the same sums as the first pass, so the
// answer is at least this deep. *square gets that triangle's square.
double face_depth_under(const Terrain *t, const SquareRange &range, V3 O, V3 a, double R, double r, V3 any,
                        int square[2]) {
  const V3 bottom = closest_on_ring(O, a, R, O - v3(0, R + 1, 0), any);
  const double sp = t->spacing;
  const double u = bottom.x / sp, v = bottom.z / sp;
  if (!(u >= range.i0 && u < range.i1 && v >= range.j0 && v < range.j1)) return 0;
  const int i = int(std::floor(u)), j = int(std::floor(v));
  square[0] = i;
  square[1] = j;
  const double fu = u - i, fv = v - j;
  // Either half would do; the one holding the point is the likely contact.
  const bool second = ((i + j) & 1) == 0 ? fv > fu : fu + fv > 1;
  const Triangle tri = square_triangle(square_corners(t, i, j), i, j, second);
  const V3 low = closest_on_ring(O, a, R, O - tri.n * (R + 1), any);
  const double sd = dot(low - tri.a, tri.n);
  if (!(sd < r)) return 0;
  bool interior;
  closest_on_triangle(tri, low - tri.n * sd, &interior);
  return interior ? r - sd : 0;
}

// The squares of box that can hold a triangle giving the wheel a contact at
// least floor_depth deep. Such a triangle point T and ring point P lie
// within D = r - floor_depth of each other, so P is at most D above the
// highest sample and, the ring rising from its lowest point B as
// R * k * (1 - cos angle) (k the sine between axle and vertical), within a
// chord of B; T is then within D of P. A ring point sunk below a triangle's
// plane can be farther from its face: it is below the highest sample, so at
// most (top - B.y) below the face, and a face of gradient g lies that drop
// times g aside. The squares hold what they did, in the same order; the
// margin keeps rounding on the safe side. Measured twice: the second time
// with the highest sample of the first answer.
SquareRange narrow_range(const Terrain *t, const SquareRange &box, V3 O, V3 a, double R, double r, V3 any,
                         double floor_depth) {
  const double D = r - floor_depth;
  if (!(D > 0)) return box;
  const V3 B = closest_on_ring(O, a, R, O - v3(0, R + 1, 0), any);
  const double k = std::sqrt(std::fmax(0.0, 1 - a.y * a.y));
  const int last = t->S - 1;
  auto clamp = [last](int q) { return q < 0 ? 0 : (q > last ? last : q); };
  SquareRange cur = box;
  for (int pass = 0; pass < 2; pass++) {
    // Highest sample and steepest rise between neighbours, x and z apart.
    const int i0 = clamp(cur.i0), i1 = clamp(cur.i1), j0 = clamp(cur.j0), j1 = clamp(cur.j1);
    double top = -INFINITY, gx = 0, gz = 0;
    for (int j = j0; j <= j1; j++) {
      const float *row = t->heights + size_t(j) * size_t(t->S);
      for (int i = i0; i <= i1; i++) {
        const double h = row[i];
        if (!std::isfinite(h)) return cur; // nothing can be said about a broken field
        top = h > top ? h : top;
        if (i < i1) gx = std::fmax(gx, std::fabs(double(row[i + 1]) - h));
        if (j < j1) gz = std::fmax(gz, std::fabs(double(row[i + t->S]) - h));
      }
    }
    const double g = std::sqrt(gx * gx + gz * gz) / t->spacing;
    const double rise = top + D - B.y;
    if (!(rise >= 0)) return cur;
    double chord = 2 * R;
    if (k * (R + 1) > 1e-9) {
      const double m = rise / (R * k);
      if (m < 2) chord = R * std::sqrt(2 * m);
    }
    const double deep = std::fmax(0.0, top - B.y) * g;
    const double reach = chord + std::fmax(D, deep) + 1e-6;
    if (!std::isfinite(reach)) return cur;
    const SquareRange n = square_range(t, B.x - reach, B.x + reach, B.z - reach, B.z + reach);
    if (n.i1 - n.i0 >= kMaxSquaresPerSide || n.j1 - n.j0 >= kMaxSquaresPerSide) return cur; // cut short
    SquareRange next;
    next.i0 = n.i0 > cur.i0 ? n.i0 : cur.i0;
    next.i1 = n.i1 < cur.i1 ? n.i1 : cur.i1;
    next.j0 = n.j0 > cur.j0 ? n.j0 : cur.j0;
    next.j1 = n.j1 < cur.j1 ? n.j1 : cur.j1;
    if (next.i1 <= next.i0 || next.j1 <= next.j0) return cur;
    cur = next;
  }
  return cur;
}

// The edge or corner contact of one triangle: alternate between the closest
// points of the ring and of the triangle, starting from low; both sets are
// simple, so it settles quickly.
template <typename Keep>
void edge_search(const Triangle &t, V3 O, V3 a, double R, double r, V3 low, Keep &keep) {
  bool interior;
  V3 P = low;
  V3 T = closest_on_triangle(t, P, &interior);
  for (int k = 0; k < 4; k++) {
    P = closest_on_ring(O, a, R, T, P);
    const V3 next = closest_on_triangle(t, P, &interior);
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
}

} // namespace

namespace bike_detail {} // namespace bike_detail

namespace {

// The deepest contact of a sphere with the ground, or with first_only any
// contact at all (the search ends with the square that gave one).
bool sphere_ground_search(const Terrain *terrain, V3 centre, double radius, GroundHit *hit, bool first_only) {
  hit->depth = 0;
  if (!terrain || !terrain->heights || !finite(centre) || !(radius > 0)) return false;
  const SquareRange range =
      square_range(terrain, centre.x - radius, centre.x + radius, centre.z - radius, centre.z + radius);
  bool found = false;
  for_each_triangle(
      terrain, range, centre.y - radius,
      [&](const Triangle &t, int, int, bool) {
        const double sd = dot(centre - t.a, t.n);
        if (sd >= radius) return;
        bool interior;
        const V3 T = closest_on_triangle(t, centre, &interior);
        double depth;
        V3 normal;
        if (interior) {
          depth = radius - sd;
          normal = t.n;
        } else {
          const V3 delta = centre - T;
          const double dist = len(delta);
          // Below the plane past this triangle's edge: the
          // neighbouring face holds that contact.
          if (dot(delta, t.n) <= 0 || dist >= radius || !(dist > 0)) return;
          depth = radius - dist;
          normal = delta * (1.0 / dist);
        }
        if (depth > hit->depth) {
          hit->depth = depth;
          hit->point = T;
          hit->normal = normal;
          found = first_only;
        }
      },
      &found);
  return hit->depth > 0;
}

} // namespace

namespace bike_detail {

bool sphere_terrain_contact(const Terrain *terrain, V3 centre, double radius, GroundHit *hit) {
  return sphere_ground_search(terrain, centre, radius, hit, false);
}

bool sphere_touches_terrain(const Terrain *terrain, V3 centre, double radius) {
  GroundHit hit;
  return sphere_ground_search(terrain, centre, radius, &hit, true);
}

bool torus_terrain_contact(const Terrain *terrain, V3 O, V3 a, double R, double r, GroundHit *hit) {
  hit->depth = 0;
  if (!terrain || !terrain->heights || !finite(O) || !finite(a) || !(r > 0)) return false;
  // The torus's own box: along a world axis e the ring reaches
  // R * sqrt(1 - (a.e)^2), the tube r further. An upright wheel is only 2r
  // wide, so most squares of its bounding square are never looked at; none
  // of them could touch it.
  const double ex = R * std::sqrt(std::fmax(0.0, 1 - a.x * a.x)) + r;
  const double ey = R * std::sqrt(std::fmax(0.0, 1 - a.y * a.y)) + r;
  const double ez = R * std::sqrt(std::fmax(0.0, 1 - a.z * a.z)) + r;
  // A ring point perpendicular to the axle, used when the wheel lies flat.
  V3 any = cross(a, v3(0, 1, 0));
  if (len2(any) < 1e-12) any = cross(a, v3(1, 0, 0));
  any = O + any * (R / len(any));
  auto keep = [&](double depth, V3 point, V3 normal) {
    if (depth > hit->depth) {
      hit->depth = depth;
      hit->point = point;
      hit->normal = normal;
    }
  };
  // First the faces: the ring point deepest toward each triangle's plane,
  // kept when it lies over the triangle. No point of a triangle can be
  // nearer the ring than its plane, so r - sd bounds what its edges could
  // give; the edges are only searched when that bound beats the best face.
  // The triangles left for the edge search are noted as they pass, so the
  // second pass need not rebuild them.
  const SquareRange box = square_range(terrain, O.x - ex, O.x + ex, O.z - ez, O.z + ez);
  // The face under the ring's lowest point, looked at first, gives a depth
  // the answer cannot fall below: a triangle that cannot reach it can be
  // neither the deepest face nor an edge worth searching, and is passed by
  // before its closest point is sought; whole squares that cannot are not
  // visited at all.
  int under[2] = {0, 0};
  const double floor_depth = face_depth_under(terrain, box, O, a, R, r, any, under);
  const SquareRange range = floor_depth > 0 ? narrow_range(terrain, box, O, a, R, r, any, floor_depth) : box;
  // Rounding allowance for the bounds below, in feet: far above the error of
  // sums over coordinates of this size, far below anything a contact needs.
  const double slack = 1e-6 + 1e-9 * (std::fabs(O.x) + std::fabs(O.y) + std::fabs(O.z) + R + r);
  // A triangle of the range touched that deep: some sample of the range is
  // at least as high as the ring's lowest point, so the look for the highest
  // one would let every square through.
  const bool reaches = floor_depth > slack && under[0] >= range.i0 && under[0] < range.i1 &&
                       under[1] >= range.j0 && under[1] < range.j1;
  EdgeCandidate candidates[kMaxEdgeCandidates];
  int count = 0;
  bool overflow = false;
  double edge_bound = 0;
  for_each_triangle(terrain, range, reaches ? -INFINITY : O.y - ey, [&](const Triangle &t, int, int, bool) {
    // Every ring point lies within R of the centre, so the ring's deepest
    // point toward the plane is no lower than the centre's height over it
    // less R: a triangle whose plane lies farther down than that allows
    // cannot pass the test below, and its ring point is not sought.
    if (dot(O - t.a, t.n) - R - slack > r - floor_depth) return;
    const V3 low = closest_on_ring(O, a, R, O - t.n * (R + 1), any);
    const double sd = dot(low - t.a, t.n);
    if (sd >= r || r - sd < floor_depth) return;
    bool interior;
    const V3 T = closest_on_triangle(t, low - t.n * sd, &interior);
    if (interior) {
      keep(r - sd, T, t.n);
      return;
    }
    if (r - sd > edge_bound) edge_bound = r - sd;
    if (count == kMaxEdgeCandidates) {
      overflow = true;
      return;
    }
    EdgeCandidate &c = candidates[count++];
    store(t.a, c.ta);
    store(t.b, c.tb);
    store(t.c, c.tc);
    store(t.n, c.tn);
    store(low, c.low);
    c.sd = sd;
    c.dist2 = len2(low - T);
  });
  if (!(edge_bound > hit->depth)) return hit->depth > 0;
  if (overflow) {
    // More triangles than the list holds (a wheel lying on a very fine
    // field): visit them all again.
    for_each_triangle(terrain, range, O.y - ey, [&](const Triangle &t, int, int, bool) {
      const V3 low = closest_on_ring(O, a, R, O - t.n * (R + 1), any);
      const double sd = dot(low - t.a, t.n);
      if (sd >= r || !(r - sd > hit->depth)) return;
      bool interior;
      closest_on_triangle(t, low - t.n * sd, &interior);
      if (!interior) edge_search(t, O, a, R, r, low, keep);
    });
    return hit->depth > 0;
  }
  for (int k = 0; k < count; k++) {
    const EdgeCandidate &c = candidates[k];
    if (!(r - c.sd > hit->depth)) continue;
    const V3 n = v3(c.tn);
    if (!edge_may_beat(c, n, a, R, r, hit->depth)) continue;
    edge_search(Triangle{v3(c.ta), v3(c.tb), v3(c.tc), n}, O, a, R, r, v3(c.low), keep);
  }
  return hit->depth > 0;
}

} // namespace bike_detail

namespace {

// Asks the memory for the height rows and the tile under a wheel before the
// search reads them, so that the waits for both wheels overlap instead of
// coming one after another. Changes nothing but timing.
void prefetch_ground(const Terrain *t, V3 c, double reach) {
  if (!finite(c) || !(reach > 0) || !(reach < 64)) return;
  const double sp = t->spacing, last = double(t->S - 1);
  const int i0 = int(clampd(std::floor((c.x - reach) / sp), 0, last));
  const int i1 = int(clampd(std::ceil((c.x + reach) / sp), 0, last));
  const int j0 = int(clampd(std::floor((c.z - reach) / sp), 0, last));
  const int j1 = int(clampd(std::ceil((c.z + reach) / sp), 0, last));
  for (int j = j0; j <= j1; j++) {
    const float *row = t->heights + size_t(j) * size_t(t->S);
    __builtin_prefetch(row + i0);
    __builtin_prefetch(row + i1);
  }
  if (t->tilemap && t->tile_cell > 0) {
    const double tl = double(t->R - 1);
    const int tx = int(clampd(c.x / t->tile_cell, 0, tl)), tz = int(clampd(c.z / t->tile_cell, 0, tl));
    __builtin_prefetch(t->tilemap + size_t(tz) * size_t(t->R) + size_t(tx));
  }
}

// The tyre: a torus contact with the ground, stiffening with the cube of its
// squash, and the tile's rolling resistance.
void wheel_contact(Bike *bike, int w, double grip) {
  WheelContact &wc = bike->wheel[w];
  const Terrain *terrain = bike->world->terrain;
  dBodyID body = bike->body[wc.body];
  const V3 O = body_pos(body), a = body_axis(body, 0);
  GroundHit hit;
  wc.found_frame = bike->world->race_frame;
  store(O, wc.found_centre);
  if (!torus_terrain_contact(terrain, O, a, wc.ring_radius, wc.ring_ball_radius, &hit)) {
    wc.depth = 0;
    wc.feedback = dJointFeedback{};
    return;
  }
  const V3 v = body_point_vel(body, hit.point);
  store(hit.point, wc.point);
  store(hit.normal, wc.normal);
  store(v, wc.velocity);
  wc.depth = hit.depth;

  const int tile = terrain_tile_at(terrain, float(hit.point.x), float(hit.point.z));
  const double mu = tile_friction(terrain, tile, float(len2(v))) * grip;
  const double s = std::fmin(hit.depth / wc.ring_ball_radius, 1.0);
  const TyreSpring spring = bike_tyre_spring(hit.depth, wc.ring_ball_radius);
  const double k = spring.stiffness, c = spring.damping;

  const V3 n = hit.normal;
  V3 fdir = cross(n, v);
  if (len2(fdir) < 1.0 / 1024) fdir = cross(n, a); // hardly sliding: across the wheel
  const double fl = len(fdir);
  const V3 *fdir_ptr = nullptr;
  if (fl > 0) {
    fdir = fdir * (1.0 / fl);
    fdir_ptr = &fdir;
  }
  wc.feedback = dJointFeedback{};
  make_contact(bike->world, body, nullptr, hit.point, n, hit.depth, mu, k, c, fdir_ptr, &wc.feedback);

  // Rolling resistance, fading to 0 below 1 ft/s.
  V3 vt = v - n * dot(v, n);
  const double P = len(vt);
  const double resist = tile_roll_resistance(terrain, tile, float(P), float(s));
  if (P > 1) vt = vt * (1.0 / P);
  add_force(body, vt * -resist);
}

} // namespace

TyreSpring bike_tyre_spring(double depth, double ring_ball_radius) {
  // The tyre stiffens with the cube of its squash, up to fully flat.
  const double s = ring_ball_radius > 0 ? clampd(depth / ring_ball_radius, 0, 1) : 1;
  const double m = s * s * s;
  return TyreSpring{24000 * m + 1000, 2300 * m + 200};
}

double bike_tyre_grip(const Bike *bike) {
  if (!bike->riding.arcade) return 1;
  const double lean = bike_lean_angle(bike->body[kBikeFrame]);
  return 1 - 0.375 * clampd(4 * std::fabs(lean) / M_PI, 0, 1);
}

bool bike_ground_contacts(Bike *bike) {
  bike_repair_state(bike);
  const Terrain *terrain = bike->world->terrain;
  if (!terrain || !terrain->heights || bike->presence <= 0) {
    bike->wheel[0].depth = bike->wheel[1].depth = 0;
    return false;
  }
  for (const WheelContact &wc : bike->wheel)
    prefetch_ground(terrain, body_pos(bike->body[wc.body]), wc.ring_radius + wc.ring_ball_radius);
  const double grip = bike_tyre_grip(bike);
  wheel_contact(bike, 0, grip);
  wheel_contact(bike, 1, grip);
  bool touched = bike->wheel[0].depth > 0 || bike->wheel[1].depth > 0;

  bool part_touched = false, rider_touched = false;
  static const int parts[] = {kBikeFrame, kBikeForkUpper, kBikeForkLower, kBikeSwingarm, kBikeRider};
  for (int part : parts) {
    if (!bike->assets.has_shape[part]) continue;
    const Shape &shape = bike->assets.shapes[part];
    dBodyID body = bike->body[part];
    const V3 bp = body_pos(body);
    if (bp.y - shape.bound_radius > terrain->max_height) continue; // far above everything
    // Nothing under the part reaches up to it, or to a given sphere of it:
    // those spheres' own searches would find nothing.
    const double top = ground_top_under(terrain, bp, shape.bound_radius);
    if (bp.y - shape.bound_radius * (1 + 1e-5) - 1e-6 > top) continue;
    const dReal *rot = dBodyGetRotation(body);
    for (const ShapeSphere &sphere : shape.spheres) {
      const double cy =
          rot[4] * sphere.centre[0] + rot[5] * sphere.centre[1] + rot[6] * sphere.centre[2] + bp.y;
      if (cy - sphere.radius - 1e-9 > top) continue;
      const V3 centre = body_point(body, v3(sphere.centre[0], sphere.centre[1], sphere.centre[2]));
      GroundHit hit;
      if (!sphere_terrain_contact(terrain, centre, sphere.radius, &hit)) continue;
      make_contact(bike->world, body, nullptr, hit.point, hit.normal, hit.depth, sphere.friction, 2500, 250);
      part_touched = true;
      if (part == kBikeRider) rider_touched = true;
    }
  }
  // Landing on his head: the rider crashes.
  dBodyID rider = bike->body[kBikeRider];
  if (rider_touched && body_axis(rider, 1).y < 0 && len2(body_vel(rider)) > 25 && bike->crash_timer == 0) {
    bike_crash(bike);
  }
  if (part_touched && bike->mishap == 0) bike->mishap = 1;
  return touched || part_touched;
}
