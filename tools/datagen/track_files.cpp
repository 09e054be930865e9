// Writes one track directory: ground files, timing gates, lighting, scenery,
// cameras and the map picture.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "raster.h"
#include "track_gen.h"

namespace {

// Start gate: 40 pickets 3 ft apart across the course at the gate.
constexpr int kPickets = 40;
constexpr double kPicketSpacing = 3;
// Checkpoints about this far apart along the course.
constexpr double kCheckpointSpacing = 150;
// The first checkpoint this far past the gate.
constexpr double kFirstCheckpoint = 100;

// Heading of a travel direction as the game measures it: a bike at heading a
// faces (-sin a, -cos a).
double heading_of(Vec2 t) {
  return std::atan2(-t.x, -t.z);
}

// Statue angle that turns a model's x axis along direction d: the model's x
// goes to (cos a, -sin a).
double axis_angle(Vec2 d) {
  return std::atan2(-d.z, d.x);
}

// Statue angle for a statue that stands upright whatever the slope: the game
// leans statues with the ground unless the angle is at most -2 pi. Boxes look
// the same turned half round, so any heading folds into -pi..0 first.
double upright_angle(double a) {
  while (a > 0)
    a -= M_PI;
  while (a < -M_PI)
    a += M_PI;
  return a - 2 * M_PI;
}

struct Checkpoint {
  double radius;
  Vec2 centre;
  double y;
  Vec2 direction;
  int k; // course sample
};

std::vector<Checkpoint> checkpoints(const TrackBuild &b) {
  const Course &c = b.course;
  const int count = std::max(3, int(std::lround(c.length / kCheckpointSpacing)));
  std::vector<Checkpoint> out;
  for (int i = 0; i < count; i++) {
    const int k = course_index(c, kFirstCheckpoint + i * c.length / count);
    out.push_back(
        {c.hw[size_t(k)] + 5, c.p[size_t(k)], c.bed[size_t(k)] + c.feature[size_t(k)], c.t[size_t(k)], k});
  }
  return out;
}

Vec2 offset(const Course &c, int k, double lateral, double along = 0) {
  const Vec2 n = c.normal(k);
  return {c.p[size_t(k)].x + n.x * lateral + c.t[size_t(k)].x * along,
          c.p[size_t(k)].z + n.z * lateral + c.t[size_t(k)].z * along};
}

bool inside_field(const TrackBuild &b, Vec2 p, double border) {
  return p.x > border && p.z > border && p.x < b.extent - border && p.z < b.extent - border;
}

// Distance from p to the course's edge (negative on the course), from the
// nearest-sample table; far from the course it is large.
double clearance(const TrackBuild &b, Vec2 p) {
  const double sp = b.def->spacing;
  const int i = std::clamp(int(std::lround(p.x / sp)), 0, b.S - 1),
            j = std::clamp(int(std::lround(p.z / sp)), 0, b.S - 1);
  const size_t idx = size_t(j) * b.S + i;
  if (b.nearest[idx] < 0) return 1e9;
  return b.dist[idx] - b.course.hw[size_t(b.nearest[idx])];
}

std::string vec3(double x, double y, double z) {
  return strprintf("[ %f %f %f ]", x, y, z);
}

// --- Files -------------------------------------------------------------------------

Bytes height_field(const TrackBuild &b) {
  Bytes out = to_bytes(strprintf("%d %f %f %f\n:", b.def->n, b.def->spacing, double(b.base), double(b.top)));
  out.reserve(out.size() + b.samples.size() * 2);
  for (uint16_t u : b.samples) {
    out.push_back(uint8_t(u & 255));
    out.push_back(uint8_t(u >> 8));
  }
  return out;
}

std::string timing_gates(const TrackBuild &b, const std::vector<Checkpoint> &cps) {
  const Course &c = b.course;
  std::string text = "startinggate:\n";
  const double a = heading_of(c.t[0]);
  for (int i = 0; i < kPickets; i++) {
    const Vec2 p = offset(c, 0, (i - (kPickets - 1) / 2.0) * kPicketSpacing);
    text += strprintf("[%f %f %f] %f\n", p.x, 0.0, p.z, a);
  }
  text += "checkpoints:\n";
  for (const Checkpoint &cp : cps)
    text += strprintf("%f [%f %f %f] [%f %f %f]\n", cp.radius, cp.centre.x, cp.y, cp.centre.z, cp.direction.x,
                      0.0, cp.direction.z);
  // The gate stands just after the last checkpoint, so the first lap runs
  // from the gate round to the same line as every later lap.
  std::string lap;
  for (size_t i = 0; i < cps.size(); i++)
    lap += strprintf("%zu ", i);
  text += "firstlap:\n" + lap + "\nnormallap:\n" + lap + "\n";
  return text;
}

std::string lighting(const TrackDef &def) {
  const double *s = kSunDirection;
  std::string t;
  t += "sun_vector " + vec3(s[0], s[1], s[2]) + "\n";
  t += "sun_color " + vec3(def.sun_colour[0], def.sun_colour[1], def.sun_colour[2]) + "\n";
  t += "ambient " + vec3(def.ambient[0], def.ambient[1], def.ambient[2]) + "\n";
  t += "global_ambient " + vec3(0.2, 0.2, 0.22) + "\n";
  t += "sky_n @sky-n.ppm\nsky_e @sky-e.ppm\nsky_s @sky-s.ppm\nsky_w @sky-w.ppm\nsky_u @sky-u.ppm\n";
  t += "sky_env @sky-env.ppm\n";
  t += strprintf("fog [ %f %f %f ] %f\n", def.fog_rgb[0], def.fog_rgb[1], def.fog_rgb[2], def.fog_density);
  // The tiles have normal and specular maps: the ground may be drawn lit
  // per pixel when the player's settings ask for it.
  t += "dynamic_lighting 1\n";
  t += "near_plane 0.25\n";
  // The sky box's corners are 2886 * sqrt(3) = 4999 ft away.
  t += "far_plane 6000\n";
  // One sun flare: glow on the sun, then rings and discs along the line
  // through the screen centre.
  t += "flare_element [ 0 1 ] [ 1 0.95 0.85 ] 0.35 @flare_glow.png\n";
  t += "flare_element [ 0 0.55 ] [ 0.5 0.6 0.8 ] 0.06 @flare_hex.png\n";
  t += "flare_element [ 0 0.2 ] [ 0.4 0.7 0.5 ] 0.04 @flare_hex.png\n";
  t += "flare_element [ 0 -0.3 ] [ 0.7 0.5 0.3 ] 0.1 @flare_ring.png\n";
  t += "flare_element [ 0 -0.6 ] [ 0.4 0.45 0.8 ] 0.08 @flare_hex.png\n";
  t += "flare_element [ 0 -1 ] [ 0.6 0.55 0.4 ] 0.2 @flare_ring.png\n";
  t += "flare_vector " + vec3(s[0], s[1], s[2]) + "\n";
  return t;
}

struct Scenery {
  std::string billboards, statues, flaggers, cameras, decals;
};

Scenery scenery(TrackBuild &b, const std::vector<Checkpoint> &cps) {
  const TrackDef &def = *b.def;
  const Course &c = b.course;
  Scenery out;
  const int n = c.size();

  // Trees in clumps, away from the course and the field's edge.
  static const char *const kTrees[3] = {"@tree_pine.png", "@tree_pine2.png", "@tree_leafy.png"};
  for (int i = 0; i < def.trees * 8 && int(b.tree_spots.size()) < def.trees; i++) {
    const Vec2 p = {hash_unit(def.seed + 600, i, 0) * b.extent, hash_unit(def.seed + 600, i, 1) * b.extent};
    if (!inside_field(b, p, 12) || clearance(b, p) < 30) continue;
    if (fbm(def.seed + 601, p.x / 150, p.z / 150, 3) < 0.5) continue; // between the clumps
    bool crowded = false;
    for (const Vec2 &q : b.tree_spots)
      if (std::hypot(p.x - q.x, p.z - q.z) < 14) crowded = true;
    if (crowded) continue;
    b.tree_spots.push_back(p);
    const int kind = int(hash3(def.seed + 602, i, 0) % 3);
    const double h = (kind == 2 ? 30 : 38) + 14 * hash_unit(def.seed + 603, i, 0);
    out.billboards +=
        strprintf("%s %f %f %s\n", vec3(p.x, -0.5, p.z).c_str(), h, kind == 2 ? 1.0 : 0.5, kTrees[kind]);
  }

  // Crowds beside the jumps and along the start area, banners along the start.
  int last_feature = -1;
  for (int k = 0; k < n; k++) {
    const int f = c.feature_id[size_t(k)];
    if (f < 0 || f == last_feature) continue;
    last_feature = f;
    for (int side : {-1, 1})
      for (int r = 0; r < 3; r++) {
        const int kk = (k + int((10 + 22 * r) / c.ds)) % n;
        const Vec2 p = offset(c, kk, side * (c.hw[size_t(kk)] + 16 + 3 * r));
        if (clearance(b, p) < 10) continue;
        out.billboards += strprintf("%s 6 2 %s\n", vec3(p.x, 0, p.z).c_str(),
                                    (r + f) % 2 ? "@crowd_a.png" : "@crowd_b.png");
      }
  }
  for (int side : {-1, 1})
    for (int r = 0; r < 4; r++) {
      const int kk = course_index(c, -20 + 28 * r);
      const Vec2 p = offset(c, kk, side * (c.hw[size_t(kk)] + 20));
      out.billboards +=
          strprintf("%s 6 2 %s\n", vec3(p.x, 0, p.z).c_str(), r % 2 ? "@crowd_a.png" : "@crowd_b.png");
      const Vec2 q = offset(c, kk, side * (c.hw[size_t(kk)] + 9));
      out.billboards += strprintf("%s 3 4 @banner.png\n", vec3(q.x, 0, q.z).c_str());
    }

  // Hay bales on the inside of tight turns, stopping riders cutting them.
  for (int k = 0; k < n; k += int(5 / c.ds)) {
    const double curv = c.curv[size_t(k)];
    if (std::fabs(curv) < 1 / 90.0 || c.feature_id[size_t(k)] >= 0) continue;
    const double side = curv > 0 ? 1 : -1; // the inside is towards the turn
    const Vec2 p = offset(c, k, side * (c.hw[size_t(k)] + 2.5));
    if (clearance(b, p) < 1.5) continue;
    out.statues += strprintf("%s %f @haybale.jm @haybale.png @haybale.shp\n", vec3(p.x, 0, p.z).c_str(),
                             axis_angle(c.t[size_t(k)]));
  }
  // Concrete blocks at both ends of the gate, standing upright.
  for (int side : {-1, 1})
    for (int r = 0; r < 2; r++) {
      const Vec2 p = offset(c, 0, side * (kPickets * kPicketSpacing / 2 + 4), -8.0 * r);
      out.statues += strprintf("%s %f @block.jm @block.png @block.shp\n", vec3(p.x, 0, p.z).c_str(),
                               upright_angle(axis_angle(c.t[0])));
    }

  // Flaggers: the starter beside the gate, walking off the course as the
  // gate drops; the lap board at the last checkpoint; a pennant at every
  // checkpoint.
  const double start_side = c.hw[0] + 6;
  const Vec2 a = offset(c, 0, start_side, 12), bpos = offset(c, 0, start_side + 8, 12);
  out.flaggers +=
      vec3(a.x, 0, a.z) + " " + vec3(bpos.x, 0, bpos.z) +
      " 6 0.5 1 @flagger_30.png @flagger_5.png @flagger_side.png @flagger_down.png @flagger_down.png\n";
  const Checkpoint &last = cps.back();
  const Vec2 lap = offset(c, last.k, -(c.hw[size_t(last.k)] + 5));
  out.flaggers += vec3(lap.x, 0, lap.z) +
                  " 6 0.5 @flagger_lap.png @flagger_half.png @flagger_white.png @flagger_chequer.png\n";
  for (size_t i = 0; i < cps.size(); i++) {
    const Vec2 p = offset(c, cps[i].k, c.hw[size_t(cps[i].k)] + 3);
    out.flaggers += vec3(p.x, 0, p.z) + strprintf(" 5 0.5 %zu -1 -1 -1 @marker.png @marker_next.png\n", i);
  }

  // Cameras spread along the lap, each showing the checkpoints nearest it.
  const int cameras = 5;
  std::vector<Vec2> spots;
  for (int i = 0; i < cameras; i++) {
    const int k = course_index(c, (i + 0.35) * c.length / cameras);
    const double side = c.curv[size_t(k)] > 0 ? -1 : 1; // outside of the turn, looking in
    Vec2 p = offset(c, k, side * (c.hw[size_t(k)] + 30));
    if (!inside_field(b, p, 10) || clearance(b, p) < 15) p = offset(c, k, -side * (c.hw[size_t(k)] + 30));
    spots.push_back(p);
  }
  std::vector<std::vector<int>> gates(static_cast<size_t>(cameras));
  for (size_t i = 0; i < cps.size(); i++) {
    size_t best = 0;
    for (size_t j = 1; j < spots.size(); j++)
      if (std::hypot(spots[j].x - cps[i].centre.x, spots[j].z - cps[i].centre.z) <
          std::hypot(spots[best].x - cps[i].centre.x, spots[best].z - cps[i].centre.z))
        best = j;
    gates[best].push_back(int(i));
  }
  for (int i = 0; i < cameras; i++) {
    out.cameras += strprintf("fov %d\n", 50 + 5 * (i % 3));
    out.cameras += "gate";
    for (int g : gates[size_t(i)])
      out.cameras += strprintf(" %d", g);
    out.cameras += strprintf("\naddcamera %f %f %f\n", spots[size_t(i)].x, 14.0, spots[size_t(i)].z);
  }

  // Decals: a chalk line behind the pickets, wet patches on the course.
  const Vec2 line = offset(c, 0, 0, -1.5);
  out.decals += strprintf("[ %f %f ] %f %f %f @decal_chalk.png\n", line.x, line.z, axis_angle(c.normal(0)),
                          1.5, (kPickets * kPicketSpacing + 6) / 1.5);
  for (int i = 0; i < 6; i++) {
    const int k = course_index(c, (i + 0.6) * c.length / 6);
    const Vec2 p = offset(c, k, (hash_unit(def.seed + 700, i, 0) - 0.5) * c.hw[size_t(k)]);
    out.decals +=
        strprintf("[ %f %f ] %f %f %f @decal_wet.png\n", p.x, p.z, hash_unit(def.seed + 700, i, 1) * 6.28,
                  8 + 6 * hash_unit(def.seed + 700, i, 2), 1.3);
  }
  return out;
}

// The minimap: the ground seen from above, lit like the game lights it, the
// course in its own colour with a dark edge, the start line in white.
Bytes map_picture(const TrackBuild &b) {
  const TrackDef &def = *b.def;
  const int N = 256;
  Canvas img = canvas_make(N, N, rgb(0, 0, 0));
  const double step = b.extent / N;
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      const Vec2 p = {(x + 0.5) * step, (y + 0.5) * step};
      const double sp = def.spacing;
      const int i = std::min(b.S - 1, int(p.x / sp)), j = std::min(b.S - 1, int(p.z / sp));
      const size_t idx = size_t(j) * b.S + i;
      const double light = b.shading[idx * 3 + 1] / 128.0;
      const double edge = clearance(b, p);
      const double *albedo = edge < 0 ? def.course_rgb : def.outside_rgb;
      double k = edge < 0 ? 1.25 : 0.8;
      if (edge >= 0 && edge < 3) k = 0.35; // the course's edge
      canvas_at(img, x, y) = rgb(albedo[0] * light * k, albedo[1] * light * k, albedo[2] * light * k);
    }
  for (const Vec2 &t : b.tree_spots)
    fill_disc(img, t.x / step, t.z / step, 2.2, rgb(0.1, 0.25, 0.1));
  const Course &c = b.course;
  const Vec2 l0 = offset(c, 0, -c.hw[0]), l1 = offset(c, 0, c.hw[0]);
  draw_line(img, l0.x / step, l0.z / step, l1.x / step, l1.z / step, 2.5, rgb(1, 1, 1));
  return png_encode(canvas_bytes(img, 3), N, N, 3);
}

} // namespace

void tracks_make(DataSet &ds) {
  for (const TrackDef &def : track_defs()) {
    TrackBuild b;
    if (!course_build(def, &b)) {
      ds.ok = false;
      continue;
    }
    terrain_build(&b);
    const std::vector<Checkpoint> cps = checkpoints(b);
    const Scenery sc = scenery(b, cps); // places the trees, whose shadows follow
    terrain_light(&b, kSunDirection);
    tiles_make(ds, &b);

    const std::string dir = def.dir + "/";
    data_put_file(ds, dir + "desc", to_bytes(def.display + "\n" + def.blurb + "\n"));
    data_put_file(ds, dir + "terrain.hf", height_field(b));
    data_put_file(ds, dir + "shadingx2.ppm", ppm_encode(b.shading, b.S, b.S));
    data_put_file(ds, dir + "shadows.pgm", pgm_encode(b.lit, b.S, b.S));
    data_put_file(ds, dir + "tilemap", Bytes(b.tilemap.begin(), b.tilemap.end()));
    data_put_file(ds, dir + "timing_gates", to_bytes(timing_gates(b, cps)));
    data_put_file(ds, dir + "lighting", to_bytes(lighting(def)));
    data_put_file(ds, dir + "billboards", to_bytes(sc.billboards));
    data_put_file(ds, dir + "statues", to_bytes(sc.statues));
    data_put_file(ds, dir + "flaggers", to_bytes(sc.flaggers));
    data_put_file(ds, dir + "cameras", to_bytes(sc.cameras));
    data_put_file(ds, dir + "decals", to_bytes(sc.decals));
    data_put_file(ds, dir + "map.png", map_picture(b));
  }
}
