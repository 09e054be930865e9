// Course path through the checkpoints, its lateral variants and its speed
// profile.
#include "train/course_path.h"

#include <algorithm>
#include <cmath>

#include "bike/physics_world.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"

namespace {

constexpr double kSpacing = 1.0;    // feet between path points
constexpr double kEdgeMargin = 5;   // feet of a checkpoint's radius beyond the course's edge
constexpr double kMinHalfWidth = 3; // feet

struct P2 {
  double x, z;
};

// Hermite point between a and b with end tangents ta and tb.
P2 hermite(P2 a, P2 ta, P2 b, P2 tb, double s) {
  const double s2 = s * s, s3 = s2 * s;
  const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  return {h00 * a.x + h10 * ta.x + h01 * b.x + h11 * tb.x, h00 * a.z + h10 * ta.z + h01 * b.z + h11 * tb.z};
}

// Periodic moving average over `radius` points each side.
std::vector<double> smooth_loop(const std::vector<double> &v, int radius) {
  const int n = int(v.size());
  std::vector<double> out(v.size(), 0.0);
  if (n == 0) return out;
  for (int i = 0; i < n; i++) {
    double sum = 0;
    for (int k = -radius; k <= radius; k++)
      sum += v[size_t(((i + k) % n + n) % n)];
    out[size_t(i)] = sum / (2 * radius + 1);
  }
  return out;
}

// Unit direction of travel at point i of a closed path, from its
// neighbours. False where they coincide.
bool unit_tangent(const std::vector<CoursePoint> &p, int i, double *tx, double *tz) {
  const int n = int(p.size());
  const CoursePoint &a = p[size_t((i + n - 1) % n)], &b = p[size_t((i + 1) % n)];
  const double dx = b.x - a.x, dz = b.z - a.z, l = std::hypot(dx, dz);
  if (l < 1e-9) return false;
  *tx = dx / l, *tz = dz / l;
  return true;
}

// Moves every point to the right of its direction of travel by shift[i]
// feet (left when negative), directions taken before any point moves.
void shift_sideways(std::vector<CoursePoint> *points, const std::vector<double> &shift) {
  const std::vector<CoursePoint> before = *points;
  for (int i = 0; i < int(before.size()); i++) {
    double tx, tz;
    if (!unit_tangent(before, i, &tx, &tz)) continue;
    (*points)[size_t(i)].x -= tz * shift[size_t(i)];
    (*points)[size_t(i)].z += tx * shift[size_t(i)];
  }
}

// Curvature (+ right) and ground heights of a closed path from its points.
void path_shape(CoursePath *path, const Terrain *terrain) {
  std::vector<CoursePoint> &p = path->points;
  const int n = int(p.size());
  if (n < 8) return;
  std::vector<double> curv(size_t(n), 0.0);
  double length = 0;
  for (int i = 0; i < n; i++) {
    const CoursePoint &a = p[size_t((i + n - 2) % n)], &b = p[size_t(i)], &c = p[size_t((i + 2) % n)];
    const double ax = b.x - a.x, az = b.z - a.z, bx = c.x - b.x, bz = c.z - b.z;
    const double la = std::hypot(ax, az), lb = std::hypot(bx, bz);
    if (la > 1e-9 && lb > 1e-9) {
      // The turn from one chord to the next over their mean length; the
      // cross product is positive for a turn to the right (x right of -z).
      const double cross = (ax * bz - az * bx) / (la * lb);
      const double dot = (ax * bx + az * bz) / (la * lb);
      curv[size_t(i)] = std::atan2(cross, dot) / (0.5 * (la + lb));
    }
    const CoursePoint &next = p[size_t((i + 1) % n)];
    length += std::hypot(next.x - b.x, next.z - b.z);
  }
  curv = smooth_loop(curv, 3);
  for (int i = 0; i < n; i++) {
    p[size_t(i)].curvature = curv[size_t(i)];
    if (terrain) p[size_t(i)].y = terrain_height(terrain, float(p[size_t(i)].x), float(p[size_t(i)].z));
  }
  path->length = length;
}

// Tiles of the course's surface: those under the checkpoints, across the
// middle half of their width.
std::vector<bool> course_tiles(const TimingGates *gates, const Terrain *terrain) {
  std::vector<bool> on(kMaxGroundTiles, false);
  for (const Checkpoint &cp : gates->checkpoints) {
    double dx = cp.direction[0], dz = cp.direction[2];
    const double l = std::hypot(dx, dz);
    if (l < 1e-9) continue;
    dx /= l, dz /= l;
    const double reach = 0.5 * std::max(kMinHalfWidth, double(cp.radius) - kEdgeMargin);
    for (int k = -4; k <= 4; k++) {
      const double o = reach * k / 4;
      const int t = terrain_tile_at(terrain, float(cp.centre[0] - dz * o), float(cp.centre[2] + dx * o));
      if (t >= 0 && t < kMaxGroundTiles) on[size_t(t)] = true;
    }
  }
  return on;
}

// Moves each point sideways to the middle of the run of course tiles across
// the path there (the checkpoints are far apart, and a curve through them
// cuts corners the course itself goes round), then smooths the shifts along
// the path. Points where no sensible run is found keep their place.
void recentre_on_course(CoursePath *path, const TimingGates *gates, const Terrain *terrain) {
  std::vector<CoursePoint> &p = path->points;
  const int n = int(p.size());
  if (n < 8) return;
  const std::vector<bool> course = course_tiles(gates, terrain);
  auto on_course = [&](double x, double z) {
    const int t = terrain_tile_at(terrain, float(x), float(z));
    return t >= 0 && t < kMaxGroundTiles && course[size_t(t)];
  };
  constexpr int kScan = 45; // feet either side
  std::vector<double> shift(size_t(n), 0.0);
  for (int i = 0; i < n; i++) {
    const CoursePoint &q = p[size_t(i)];
    double tx, tz;
    if (!unit_tangent(p, i, &tx, &tz)) continue;
    bool on[2 * kScan + 1];
    for (int o = -kScan; o <= kScan; o++)
      on[o + kScan] = on_course(q.x - tz * o, q.z + tx * o);
    // The run of course tiles nearest the point.
    int best_lo = 0, best_hi = -1, best_gap = 1 << 30;
    for (int o = -kScan; o <= kScan;) {
      if (!on[o + kScan]) {
        o++;
        continue;
      }
      int hi = o;
      while (hi + 1 <= kScan && on[hi + 1 + kScan])
        hi++;
      const int gap = o > 0 ? o : (hi < 0 ? -hi : 0);
      if (gap < best_gap) best_gap = gap, best_lo = o, best_hi = hi;
      o = hi + 1;
    }
    const int width = best_hi - best_lo;
    if (best_hi < best_lo || best_lo == -kScan || best_hi == kScan || width < 6 ||
        width > 4 * q.half_width + 10)
      continue;
    shift[size_t(i)] = 0.5 * (best_lo + best_hi);
  }
  shift = smooth_loop(smooth_loop(shift, 8), 8);
  shift_sideways(&p, shift);
}

// Moves points sideways out of the obstacles' clearance circles, with the
// shifts smoothed along the path so that the line bends round them.
void keep_clear(CoursePath *path) {
  std::vector<CoursePoint> &p = path->points;
  const int n = int(p.size());
  if (n < 8 || path->obstacles.empty()) return;
  std::vector<double> shift(size_t(n), 0.0);
  for (int i = 0; i < n; i++) {
    const CoursePoint &q = p[size_t(i)];
    double tx, tz;
    if (!unit_tangent(p, i, &tx, &tz)) continue;
    for (const CourseObstacle &o : path->obstacles) {
      const double dx = q.x - o.x, dz = q.z - o.z;
      if (dx * dx + dz * dz >= kObstacleClearance * kObstacleClearance) continue;
      const double along = dx * tx + dz * tz, side = -dx * tz + dz * tx; // + right of the obstacle
      const double need = std::sqrt(std::max(0.0, kObstacleClearance * kObstacleClearance - along * along));
      const double s = side >= 0 ? need - side : -need - side;
      if (std::fabs(s) > std::fabs(shift[size_t(i)])) shift[size_t(i)] = s;
    }
  }
  // Spread each push over its neighbours without weakening it.
  std::vector<double> spread(size_t(n), 0.0);
  constexpr int kReach = 12;
  for (int i = 0; i < n; i++) {
    for (int k = -kReach; k <= kReach; k++) {
      const double sv = shift[size_t(((i + k) % n + n) % n)] * (1.0 - std::fabs(double(k)) / (kReach + 1));
      if (std::fabs(sv) > std::fabs(spread[size_t(i)])) spread[size_t(i)] = sv;
    }
  }
  spread = smooth_loop(spread, 4);
  shift_sideways(&p, spread);
}

} // namespace

std::vector<CourseObstacle> course_obstacles(const Scenery *scenery) {
  std::vector<CourseObstacle> out;
  for (const Statue &st : scenery->statues)
    if (!st.starting_gate) out.push_back({st.x, st.z});
  return out;
}

bool course_centreline(const TimingGates *gates, const Terrain *terrain, CoursePath *out) {
  *out = CoursePath{};
  if (!gates_have_timing(gates) || gates->normal_lap.empty()) return false;
  const int m = int(gates->normal_lap.size());
  struct Gate {
    P2 c, dir;
    double half_width;
  };
  std::vector<Gate> lap;
  for (int e : gates->normal_lap) {
    const Checkpoint &cp = gates->checkpoints[size_t(e % kLapEntryFlag)];
    double dx = cp.direction[0], dz = cp.direction[2];
    const double l = std::hypot(dx, dz);
    if (l > 1e-9) dx /= l, dz /= l;
    lap.push_back(
        {{cp.centre[0], cp.centre[2]}, {dx, dz}, std::max(kMinHalfWidth, double(cp.radius) - kEdgeMargin)});
  }
  // Dense samples of each curve, then even spacing along the whole loop.
  struct Dense {
    P2 p;
    double half_width;
    int segment;
  };
  std::vector<Dense> dense;
  for (int k = 0; k < m; k++) {
    const Gate &a = lap[size_t(k)], &b = lap[size_t((k + 1) % m)];
    const double chord = std::hypot(b.c.x - a.c.x, b.c.z - a.c.z);
    P2 ta = {a.dir.x * chord, a.dir.z * chord}, tb = {b.dir.x * chord, b.dir.z * chord};
    if (a.dir.x == 0 && a.dir.z == 0) ta = {b.c.x - a.c.x, b.c.z - a.c.z};
    if (b.dir.x == 0 && b.dir.z == 0) tb = {b.c.x - a.c.x, b.c.z - a.c.z};
    const int steps = std::max(8, int(std::ceil(chord * 4)));
    for (int i = 0; i < steps; i++) {
      const double s = double(i) / steps;
      // The segment that ends at gate k + 1 is numbered k + 1 (mod m), so
      // that segment 0 runs towards the lap's first gate.
      dense.push_back(
          {hermite(a.c, ta, b.c, tb, s), a.half_width + (b.half_width - a.half_width) * s, (k + 1) % m});
    }
  }
  std::vector<double> acc(dense.size() + 1, 0.0);
  for (size_t i = 0; i < dense.size(); i++) {
    const P2 &a = dense[i].p, &b = dense[(i + 1) % dense.size()].p;
    acc[i + 1] = acc[i] + std::hypot(b.x - a.x, b.z - a.z);
  }
  const double total = acc.back();
  const int n = std::max(8, int(std::lround(total / kSpacing)));
  size_t j = 0;
  for (int i = 0; i < n; i++) {
    const double s = total * i / n;
    while (j + 1 < dense.size() && acc[j + 1] < s)
      j++;
    const Dense &a = dense[j], &b = dense[(j + 1) % dense.size()];
    const double f = std::clamp((s - acc[j]) / std::max(1e-9, acc[j + 1] - acc[j]), 0.0, 1.0);
    CoursePoint q;
    q.x = a.p.x + (b.p.x - a.p.x) * f;
    q.z = a.p.z + (b.p.z - a.p.z) * f;
    q.half_width = a.half_width + (b.half_width - a.half_width) * f;
    q.segment = a.segment;
    out->points.push_back(q);
  }
  out->segments = m;
  if (terrain && terrain->heights) {
    for (int pass = 0; pass < 2; pass++)
      recentre_on_course(out, gates, terrain);
  }
  path_shape(out, terrain);
  return true;
}

CoursePath course_variant(const CoursePath &centre, const Terrain *terrain,
                          const std::vector<LineVariant> &variants, double reach) {
  CoursePath out = centre;
  const int n = int(centre.points.size());
  if (n == 0) return out;
  // Each segment's extent along the loop and the sense of its turn.
  std::vector<int> first(size_t(centre.segments), -1), count(size_t(centre.segments), 0);
  std::vector<double> turn(size_t(centre.segments), 0.0);
  for (int i = 0; i < n; i++) {
    const int s = centre.points[size_t(i)].segment;
    if (first[size_t(s)] < 0) first[size_t(s)] = i; // segments are contiguous runs of the loop
    count[size_t(s)]++;
    turn[size_t(s)] += centre.points[size_t(i)].curvature;
  }
  std::vector<double> offset(size_t(n), 0.0); // feet to the right
  for (int i = 0; i < n; i++) {
    const CoursePoint &c = centre.points[size_t(i)];
    const int s = c.segment;
    const LineVariant v = size_t(s) < variants.size() ? variants[size_t(s)] : LineVariant::kMiddle;
    if (v == LineVariant::kMiddle || count[size_t(s)] < 2) continue;
    const double u = double(i - first[size_t(s)]) / count[size_t(s)];
    const double towards_inside = turn[size_t(s)] >= 0 ? 1.0 : -1.0; // + right
    const double side = (v == LineVariant::kInside ? 1.0 : -1.0) * towards_inside;
    offset[size_t(i)] = side * reach * c.half_width * std::sin(M_PI * u);
  }
  shift_sideways(&out.points, offset);
  keep_clear(&out);
  path_shape(&out, terrain);
  return out;
}

void course_speed_profile(CoursePath *path, const Terrain *terrain, const SpeedLimits &limits) {
  std::vector<CoursePoint> &p = path->points;
  const int n = int(p.size());
  if (n == 0) return;
  std::vector<double> v(size_t(n), limits.top);
  constexpr int kCrestReach = 10; // points either side: whoops and lumps shorter than this are ridden over
  constexpr int kWhoopReach = 3;  // points either side for the bumps' curvature
  for (int i = 0; i < n; i++) {
    const CoursePoint &q = p[size_t(i)];
    double mu = 0.8;
    if (terrain) mu = tile_friction(terrain, terrain_tile_at(terrain, float(q.x), float(q.z)), 100.0f);
    const double k = std::fabs(q.curvature);
    if (k > 1e-6) v[size_t(i)] = std::min(v[size_t(i)], std::sqrt(limits.grip_use * mu * kGravity / k));
    // Crests: the ground falls away faster than gravity can follow.
    const CoursePoint &a = p[size_t((i + n - kCrestReach) % n)], &b = p[size_t((i + kCrestReach) % n)];
    const double d = kCrestReach * kSpacing;
    const double bend = (a.y - 2 * q.y + b.y) / (d * d);
    if (bend < -1e-4) v[size_t(i)] = std::min(v[size_t(i)], std::sqrt(limits.crest_g * kGravity / -bend));
    // Whoops: short bumps the suspension has to soak up; too fast and the
    // bike bottoms out on them.
    const CoursePoint &wa = p[size_t((i + n - kWhoopReach) % n)], &wb = p[size_t((i + kWhoopReach) % n)];
    const double wd = kWhoopReach * kSpacing;
    const double whoop = std::fabs(wa.y - 2 * q.y + wb.y) / (wd * wd);
    if (whoop > 1e-3) v[size_t(i)] = std::min(v[size_t(i)], std::sqrt(limits.whoop_g * kGravity / whoop));
    v[size_t(i)] = std::max(v[size_t(i)], limits.slowest);
  }
  // Braking before and accelerating after each limit, twice round the loop
  // so that the limits carry across its ends.
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 2 * n - 1; i >= 0; i--) {
      const int a = i % n, b = (i + 1) % n;
      v[size_t(a)] =
          std::min(v[size_t(a)], std::sqrt(v[size_t(b)] * v[size_t(b)] + 2 * limits.brake * kSpacing));
    }
    for (int i = 0; i < 2 * n; i++) {
      const int a = i % n, b = (i + 1) % n;
      v[size_t(b)] =
          std::min(v[size_t(b)], std::sqrt(v[size_t(a)] * v[size_t(a)] + 2 * limits.accel * kSpacing));
    }
  }
  for (int i = 0; i < n; i++)
    p[size_t(i)].speed = v[size_t(i)];
}

int course_nearest(const CoursePath &path, double x, double z, int from, int window) {
  const int n = int(path.points.size());
  if (n == 0) return 0;
  if (window <= 0 || window > n) {
    from = 0;
    window = n;
  }
  int best = ((from % n) + n) % n;
  double best_d = 1e300;
  for (int k = 0; k < window; k++) {
    const int i = ((from + k) % n + n) % n;
    const CoursePoint &q = path.points[size_t(i)];
    const double d = (q.x - x) * (q.x - x) + (q.z - z) * (q.z - z);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}
