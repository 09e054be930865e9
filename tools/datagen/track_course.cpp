// The course over the ground: spline, bed, berms, jumps and whoops, then the
// height field, its quantised samples, sun shadows and shading.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "raster.h"
#include "track/terrain.h"
#include "track_gen.h"

namespace {

// Width of the start area: 40 pickets 3 ft apart and a little room.
constexpr double kStartHalfWidth = 64;
// Lengths (ft) of the start area: full width from kStartBack behind the gate
// to kStartAhead in front, widening over kStartRamp before and narrowing over
// kStartTaper after.
constexpr double kStartBack = 50, kStartAhead = 60, kStartRamp = 90, kStartTaper = 200;
// Widest reach of the course's influence on the ground beyond its edge.
constexpr double kMaxMargin = 36;

Vec2 catmull(const Vec2 &p0, const Vec2 &p1, const Vec2 &p2, const Vec2 &p3, double t) {
  const double t2 = t * t, t3 = t2 * t;
  auto f = [&](double a, double b, double c, double d) {
    return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
  };
  return {f(p0.x, p1.x, p2.x, p3.x), f(p0.z, p1.z, p2.z, p3.z)};
}

// Periodic moving average of `radius` samples each side.
std::vector<double> smooth_periodic(const std::vector<double> &v, int radius) {
  const int n = int(v.size());
  std::vector<double> out(v.size());
  double sum = 0;
  for (int k = -radius; k <= radius; k++)
    sum += v[size_t(((k % n) + n) % n)];
  for (int i = 0; i < n; i++) {
    out[size_t(i)] = sum / (2 * radius + 1);
    sum += v[size_t((i + radius + 1) % n)] - v[size_t(((i - radius) % n + n) % n)];
  }
  return out;
}

double ground_at(const TrackDef &def, double x, double z) {
  const uint32_t s = def.seed;
  const double H = def.hill_height;
  double h = 0;
  switch (def.ground) {
  case GroundKind::kRolling:
    h = H * (fbm(s, x / 260.0, z / 260.0, 4) - 0.5) * 2;
    h += 1.3 * H *
         std::exp(-((x - 600) * (x - 600) + (z - 420) * (z - 420)) / (2 * 170.0 * 170.0)); // the hill
    break;
  case GroundKind::kSandBowl: {
    const double r = std::hypot(x - 512, z - 512);
    h = H * smoothstep(330, 560, r) + 0.35 * H * (fbm(s, x / 200.0, z / 200.0, 4) - 0.5) * 2;
    h += 0.12 * H * std::sin(x / 38.0 + 0.8 * std::sin(z / 90.0)); // wind ripples of dunes
    break;
  }
  case GroundKind::kHillside:
    h = H * (1 - smoothstep(-100, 1124, z)) + 0.3 * H * (fbm(s, x / 240.0, z / 240.0, 4) - 0.5) * 2;
    h += 0.15 * H * std::exp(-std::pow((x - 300) / 120.0, 2)); // a spur running down the hill
    break;
  }
  return h + 0.6 * (fbm(s + 7, x / 25.0, z / 25.0, 3) - 0.5); // small lumps
}

// Half width at arc length s (0 = the gate), with the start area.
double half_width_at(const TrackDef &def, double s, double length) {
  if (s > length / 2) s -= length; // behind the gate is negative
  const double hw = def.half_width, wide = kStartHalfWidth;
  if (s >= -kStartBack && s <= kStartAhead) return wide;
  if (s < -kStartBack) return hw + (wide - hw) * smoothstep(-kStartBack - kStartRamp, -kStartBack, s);
  return hw + (wide - hw) * smoothstep(kStartAhead + kStartTaper, kStartAhead, s);
}

// Adds a feature's profile (feet above the bed) starting at sample k0.
// Returns its length in samples.
int feature_length(FeatureKind kind, double ds) {
  switch (kind) {
  case FeatureKind::kTable:
    return int(80 / ds); // 18 up, 30 top, 32 down
  case FeatureKind::kWhoops:
    return int(90 / ds); // 10 whoops 9 ft apart
  case FeatureKind::kRollers:
    return int(70 / ds); // two rollers with a gap
  }
  return 0;
}

double feature_profile(FeatureKind kind, double height, double u /* feet from the start */) {
  switch (kind) {
  case FeatureKind::kTable:
    if (u < 18) return height * u / 18;
    if (u < 48) return height;
    return height * std::max(0.0, 1 - (u - 48) / 32);
  case FeatureKind::kWhoops:
    return height * 0.5 * (1 - std::cos(2 * M_PI * u / 9));
  case FeatureKind::kRollers: {
    auto bump = [&](double c) {
      return std::fabs(u - c) < 13 ? 0.5 * (1 + std::cos(M_PI * (u - c) / 13)) : 0;
    };
    return height * (bump(15) + bump(55));
  }
  }
  return 0;
}

} // namespace

double wrap_s(const Course &c, double s) {
  s = std::fmod(s, c.length);
  return s < 0 ? s + c.length : s;
}

int course_index(const Course &c, double s) {
  return int(std::lround(wrap_s(c, s) / c.ds)) % c.size();
}

bool course_build(const TrackDef &def, TrackBuild *b) {
  b->def = &def;
  b->R = 1 << def.n;
  b->S = 2 * b->R + 1;
  b->extent = 2 * b->R * def.spacing;
  Course &c = b->course;

  // Dense polyline through the control points, then even arc length.
  const std::vector<Vec2> &P = def.control;
  const int m = int(P.size());
  std::vector<Vec2> dense;
  for (int i = 0; i < m; i++)
    for (int k = 0; k < 400; k++)
      dense.push_back(catmull(P[size_t((i + m - 1) % m)], P[size_t(i)], P[size_t((i + 1) % m)],
                              P[size_t((i + 2) % m)], k / 400.0));
  std::vector<double> acc(dense.size() + 1, 0);
  for (size_t i = 0; i < dense.size(); i++) {
    const Vec2 &a = dense[i], &q = dense[(i + 1) % dense.size()];
    acc[i + 1] = acc[i] + std::hypot(q.x - a.x, q.z - a.z);
  }
  c.length = acc.back();
  const int n = int(std::lround(c.length));
  c.ds = c.length / n;
  size_t j = 0;
  for (int k = 0; k < n; k++) {
    const double s = k * c.ds;
    while (j + 1 < dense.size() && acc[j + 1] < s)
      j++;
    const Vec2 &a = dense[j], &q = dense[(j + 1) % dense.size()];
    const double f = (s - acc[j]) / std::max(1e-9, acc[j + 1] - acc[j]);
    c.p.push_back({a.x + (q.x - a.x) * f, a.z + (q.z - a.z) * f});
  }
  for (int k = 0; k < n; k++) {
    const Vec2 &a = c.p[size_t((k + n - 1) % n)], &q = c.p[size_t((k + 1) % n)];
    const double l = std::hypot(q.x - a.x, q.z - a.z);
    c.t.push_back({(q.x - a.x) / l, (q.z - a.z) / l});
  }
  std::vector<double> curv(static_cast<size_t>(n), 0.0);
  for (int k = 0; k < n; k++) {
    const Vec2 &a = c.t[size_t((k + n - 2) % n)], &q = c.t[size_t((k + 2) % n)];
    curv[size_t(k)] = (a.x * q.z - a.z * q.x) / (4 * c.ds);
  }
  c.curv = smooth_periodic(curv, int(8 / c.ds));

  for (int k = 0; k < n; k++)
    c.hw.push_back(half_width_at(def, k * c.ds, c.length));

  // The bed follows the ground along the centre line, smoothed hard so that
  // climbs and descents stay rideable, and is level through the start area.
  std::vector<double> raw(static_cast<size_t>(n));
  for (int k = 0; k < n; k++)
    raw[size_t(k)] = ground_at(def, c.p[size_t(k)].x, c.p[size_t(k)].z);
  std::vector<double> bed = raw;
  for (int pass = 0; pass < 3; pass++)
    bed = smooth_periodic(bed, int(50 / c.ds));
  const double gate_height = bed[0];
  for (int k = 0; k < n; k++) {
    double s = k * c.ds;
    if (s > c.length / 2) s -= c.length;
    const double level = smoothstep(-kStartBack - 140, -kStartBack - 20, s) *
                         smoothstep(kStartAhead + 160, kStartAhead + 20, s);
    bed[size_t(k)] += (gate_height - bed[size_t(k)]) * level;
  }
  c.bed = bed;

  // Features on the straightest stretch at or after their wished position.
  c.feature.assign(size_t(n), 0);
  c.feature_id.assign(size_t(n), -1);
  for (size_t f = 0; f < def.features.size(); f++) {
    const Feature &feat = def.features[f];
    const int len = feature_length(feat.kind, c.ds), pad = int(25 / c.ds);
    int best = -1;
    for (int tries = 0; tries < n && best < 0; tries++) {
      const int k0 = (int(feat.at * n) + tries) % n;
      bool ok = k0 * c.ds > kStartAhead + kStartTaper && k0 + len + pad < n; // not in the start area
      for (int k = k0 - pad; ok && k < k0 + len + pad; k++) {
        const int kk = (k + n) % n;
        if (std::fabs(c.curv[size_t(kk)]) > 1 / 160.0 || c.feature_id[size_t(kk)] >= 0) ok = false;
      }
      if (ok) best = k0;
    }
    if (best < 0) {
      std::fprintf(stderr, "rl_datagen: %s: no straight for feature %zu\n", def.dir.c_str(), f);
      return false;
    }
    for (int k = 0; k < len; k++) {
      c.feature[size_t(best + k)] = feature_profile(feat.kind, feat.height, k * c.ds);
      c.feature_id[size_t(best + k)] = int(f);
    }
    // Keep other features a little away.
    for (int k = best - pad; k < best + len + pad; k++)
      if (c.feature_id[size_t((k + n) % n)] < 0) c.feature_id[size_t((k + n) % n)] = int(1000 + f);
  }
  for (int &id : c.feature_id)
    if (id >= 1000) id = -1;
  // Round the edges of the ramps a little.
  std::vector<double> rounded = smooth_periodic(c.feature, int(2 / c.ds));
  for (int k = 0; k < n; k++)
    if (def.features.size() && c.feature_id[size_t(k)] >= 0 &&
        def.features[size_t(c.feature_id[size_t(k)])].kind != FeatureKind::kWhoops)
      c.feature[size_t(k)] = rounded[size_t(k)];

  // Berms: the tighter the turn, the higher the outside edge.
  std::vector<double> berm(static_cast<size_t>(n));
  for (int k = 0; k < n; k++) {
    const double r = 1 / std::max(1e-6, std::fabs(c.curv[size_t(k)]));
    berm[size_t(k)] = r < 220 ? std::min(4.5, 280 / r - 1.2) : 0;
    if (berm[size_t(k)] < 0) berm[size_t(k)] = 0;
  }
  c.berm = smooth_periodic(berm, int(20 / c.ds));

  // The course must not come near itself away from where it passes.
  bool ok = true;
  for (int a = 0; a < n && ok; a += 4)
    for (int q = a + 4; q < n; q += 4) {
      const double along = std::min(double(q - a), double(n - (q - a))) * c.ds;
      if (along < 250) continue;
      const double d = std::hypot(c.p[size_t(a)].x - c.p[size_t(q)].x, c.p[size_t(a)].z - c.p[size_t(q)].z);
      if (d < c.hw[size_t(a)] + c.hw[size_t(q)] + 24) {
        std::fprintf(stderr, "rl_datagen: %s: the course comes within %.0f ft of itself at (%.0f, %.0f)\n",
                     def.dir.c_str(), d, c.p[size_t(a)].x, c.p[size_t(a)].z);
        ok = false;
        break;
      }
    }
  return ok;
}

void terrain_build(TrackBuild *b) {
  const TrackDef &def = *b->def;
  const Course &c = b->course;
  const int S = b->S;
  const double sp = def.spacing;
  const size_t count = size_t(S) * size_t(S);
  b->ground.resize(count);
  b->height.resize(count);
  b->nearest.assign(count, -1);
  b->lateral.assign(count, 0);
  b->dist.assign(count, 1e9f);
  for (int j = 0; j < S; j++)
    for (int i = 0; i < S; i++)
      b->ground[size_t(j) * S + i] = ground_at(def, i * sp, j * sp);

  // Nearest course sample for every height sample near the course.
  for (int k = 0; k < c.size(); k++) {
    const Vec2 &p = c.p[size_t(k)];
    const double reach = c.hw[size_t(k)] + kMaxMargin + 2;
    const int i0 = std::max(0, int((p.x - reach) / sp)), i1 = std::min(S - 1, int((p.x + reach) / sp) + 1);
    const int j0 = std::max(0, int((p.z - reach) / sp)), j1 = std::min(S - 1, int((p.z + reach) / sp) + 1);
    for (int j = j0; j <= j1; j++)
      for (int i = i0; i <= i1; i++) {
        const double dx = i * sp - p.x, dz = j * sp - p.z;
        const float d = float(std::sqrt(dx * dx + dz * dz));
        const size_t idx = size_t(j) * S + i;
        if (d < b->dist[idx]) {
          b->dist[idx] = d;
          b->nearest[idx] = k;
        }
      }
  }

  for (size_t idx = 0; idx < count; idx++) {
    const double g = b->ground[idx];
    b->height[idx] = g;
    const int k = b->nearest[idx];
    if (k < 0) continue;
    const int i = int(idx % size_t(S)), j = int(idx / size_t(S));
    const Vec2 n = c.normal(k);
    const double d = (i * sp - c.p[size_t(k)].x) * n.x + (j * sp - c.p[size_t(k)].z) * n.z;
    b->lateral[idx] = float(d);
    const double hw = c.hw[size_t(k)];
    // Outer side of a turn: against the direction the course turns to.
    const double curv = c.curv[size_t(k)];
    const double outer = curv > 0 ? -d / hw : d / hw;
    const double q = std::min(outer, 1.0);
    double bank = c.berm[size_t(k)] * std::pow(smoothstep(-0.3, 1.0, q), 1.4);
    // The feature spans the bed and slopes off at its sides.
    const double top = c.bed[size_t(k)] + c.feature[size_t(k)] + bank;
    const double edge = b->dist[idx];
    double h;
    if (edge <= hw) {
      h = top;
    } else {
      const double margin = std::min(kMaxMargin, 8 + 1.6 * std::fabs(top - g));
      h = g + (top - g) * smoothstep(hw + margin, hw, edge);
    }
    // A few inches of lumps on the bed so it is not a table top everywhere.
    if (edge <= hw + 4 && c.feature_id[size_t(k)] < 0) {
      double s = k * c.ds;
      if (s > c.length / 2) s -= c.length;
      if (s < -kStartBack - 20 || s > kStartAhead + 20)
        h += 0.25 * (fbm(def.seed + 3, i * sp / 6.0, j * sp / 6.0, 2) - 0.5);
    }
    b->height[idx] = h;
  }
}

double field_height(const TrackBuild &b, double x, double z) {
  const double sp = b.def->spacing;
  const double u = std::clamp(x / sp, 0.0, b.S - 1.001), v = std::clamp(z / sp, 0.0, b.S - 1.001);
  const int i = int(u), j = int(v);
  const double fu = u - i, fv = v - j;
  auto h = [&](int a, int c) { return double(b.heights[size_t(c) * b.S + a]); };
  return (h(i, j) * (1 - fu) + h(i + 1, j) * fu) * (1 - fv) +
         (h(i, j + 1) * (1 - fu) + h(i + 1, j + 1) * fu) * fv;
}

bool on_course(const TrackBuild &b, double x, double z) {
  const double sp = b.def->spacing;
  const int i = std::clamp(int(std::lround(x / sp)), 0, b.S - 1),
            j = std::clamp(int(std::lround(z / sp)), 0, b.S - 1);
  const size_t idx = size_t(j) * b.S + i;
  return b.nearest[idx] >= 0 && b.dist[idx] <= b.course.hw[size_t(b.nearest[idx])];
}

void terrain_light(TrackBuild *b, const double sun[3]) {
  const int S = b->S;
  const size_t count = size_t(S) * size_t(S);
  // Quantise with whole-foot limits (they print exactly with "%f").
  double lo = b->height[0], hi = lo;
  for (double h : b->height) {
    lo = std::min(lo, h);
    hi = std::max(hi, h);
  }
  b->base = float(std::floor(lo) - 1);
  b->top = float(std::ceil(hi) + 1);
  const double range = double(b->top) - double(b->base);
  b->samples.resize(count);
  b->heights.resize(count);
  for (size_t i = 0; i < count; i++) {
    const long u = std::lround((b->height[i] - b->base) / range * 65535.0);
    b->samples[i] = uint16_t(std::clamp(u, 0L, 65535L));
    // As the game reads them back.
    b->heights[i] = float(double(b->base) + double(b->samples[i]) * range / 65535.0);
  }

  // Shadows: march from every sample towards the sun; blurred once so the
  // edges are soft. Trees throw round shadows on the ground beside them.
  const double sp = b->def->spacing;
  const double horiz = std::hypot(sun[0], sun[2]);
  const double rise = sun[1] / horiz; // feet up per foot along the ground
  const double dx = sun[0] / horiz, dz = sun[2] / horiz;
  std::vector<uint8_t> hard(count, 255);
  for (int j = 0; j < S; j++)
    for (int i = 0; i < S; i++) {
      const double h0 = b->heights[size_t(j) * S + i] + 0.05;
      for (double t = sp;; t += sp) {
        const double y = h0 + rise * t;
        if (y > b->top) break;
        const double x = i * sp + dx * t, z = j * sp + dz * t;
        if (x < 0 || z < 0 || x > b->extent || z > b->extent) break;
        if (field_height(*b, x, z) > y) {
          hard[size_t(j) * S + i] = 0;
          break;
        }
      }
    }
  for (const Vec2 &tree : b->tree_spots) {
    const double reach = 9, cx = tree.x - dx * 14, cz = tree.z - dz * 14;
    for (int j = std::max(0, int((cz - reach) / sp)); j <= std::min(S - 1, int((cz + reach) / sp) + 1); j++)
      for (int i = std::max(0, int((cx - reach) / sp)); i <= std::min(S - 1, int((cx + reach) / sp) + 1);
           i++) {
        const double r = std::hypot(i * sp - cx, j * sp - cz);
        const double shade = 0.75 * smoothstep(reach, reach * 0.5, r);
        uint8_t &v = hard[size_t(j) * S + i];
        v = uint8_t(std::min<double>(v, 255 * (1 - shade)));
      }
  }
  b->lit.resize(count);
  for (int j = 0; j < S; j++)
    for (int i = 0; i < S; i++) {
      int sum = 0, w = 0;
      for (int y = std::max(0, j - 1); y <= std::min(S - 1, j + 1); y++)
        for (int x = std::max(0, i - 1); x <= std::min(S - 1, i + 1); x++) {
          sum += hard[size_t(y) * S + x];
          w++;
        }
      b->lit[size_t(j) * S + i] = uint8_t(sum / w);
    }

  // Shading with the game's own relighting, so that the ground relit after
  // erosion matches the picture around it.
  Terrain *t = new Terrain();
  t->n = b->def->n;
  t->R = b->R;
  t->S = S;
  t->spacing = float(sp);
  t->extent = float(b->extent);
  t->tile_cell = float(2 * sp);
  t->heights = static_cast<float *>(malloc(count * sizeof(float)));
  t->shading = static_cast<uint8_t *>(malloc(count * 3));
  t->shadow = static_cast<uint8_t *>(malloc(count));
  std::copy(b->heights.begin(), b->heights.end(), t->heights);
  for (size_t i = 0; i < count; i++)
    t->shadow[i] = uint8_t(255 - b->lit[i]);
  const TrackDef &def = *b->def;
  for (int k = 0; k < 3; k++) {
    t->light.sun[k] = float(sun[k]);
    t->light.sun_color[k] = float(def.sun_colour[k]);
    t->light.ambient[k] = float(def.ambient[k]);
  }
  terrain_relight(t, 0, 0, S - 1, S - 1);
  b->shading.assign(t->shading, t->shading + count * 3);
  terrain_free(t);
  delete t;
}
