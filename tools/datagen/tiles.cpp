// Ground tiles of a track: the tile textures, "tileinfo" and the tile map.
//
// The game shows only the inner 7/8 of a tile picture (1/16 of each side is
// margin) and lays one picture per tile cell, so the pictures are drawn from
// noise that repeats exactly over that inner part: neighbouring cells of one
// tile, and transition tiles beside plain ones, meet without a seam.
//
// Transition tiles are named by the corner rule "<primary>-<secondary>-abcd"
// where a..d say which corners are the secondary ground: a = (min x, min z),
// b = (max x, min z), c = (min x, max z), d = (max x, max z). Picture columns
// run along +x and rows along +z.
#include <algorithm>
#include <cmath>

#include "raster.h"
#include "track_gen.h"

namespace {

constexpr int kTileSize = 128;
constexpr int kMargin = kTileSize / 16;         // never shown
constexpr int kShown = kTileSize - 2 * kMargin; // the repeating part
constexpr int kLattice = 7;                     // noise cells across the shown part

enum class Surface { kDirt, kHardpack, kMud, kGrass, kSand, kScrub };

// Colour of a surface at pattern position (u, v), both repeating over 0..1.
Rgba surface_colour(Surface s, const double base[3], uint32_t seed, double u, double v) {
  const double x = u * kLattice, y = v * kLattice;
  const double broad = fbm_periodic(seed, x, y, kLattice, 4);
  const double fine = fbm_periodic(seed + 50, x * 4, y * 4, kLattice * 4, 2);
  auto tone = [&](double k) { return rgb(base[0] * k, base[1] * k, base[2] * k); };
  switch (s) {
  case Surface::kDirt: {
    Rgba c = tone(0.72 + 0.5 * broad + 0.2 * (fine - 0.5));
    if (fine > 0.68) c = mix(c, tone(1.35), 0.6); // pebbles
    if (fine < 0.3) c = mix(c, tone(0.55), 0.5);  // clods' shadows
    return c;
  }
  case Surface::kHardpack: {
    Rgba c = tone(0.95 + 0.25 * broad + 0.1 * (fine - 0.5));
    const double crack = std::fabs(fbm_periodic(seed + 9, x * 2, y * 2, kLattice * 2, 3) - 0.5);
    if (crack < 0.015) c = mix(c, tone(0.6), 0.7);
    return c;
  }
  case Surface::kMud: {
    Rgba c = tone(0.48 + 0.25 * broad);
    if (broad > 0.6) c = mix(c, rgb(0.42, 0.4, 0.38), 0.5 * smoothstep(0.6, 0.75, broad)); // wet sheen
    return c;
  }
  case Surface::kGrass: {
    const double blades = fbm_periodic(seed + 20, x * 8, y * 2, kLattice * 8, 2);
    Rgba c = tone(0.6 + 0.45 * broad + 0.35 * (blades - 0.5));
    if (fine < 0.25) c = mix(c, rgb(0.35, 0.3, 0.2), 0.35); // bare patches
    return c;
  }
  case Surface::kSand: {
    const double ripple = 0.5 + 0.5 * std::sin(2 * M_PI * (v * 5 + 0.35 * broad));
    return tone(0.85 + 0.12 * ripple + 0.18 * (broad - 0.5) + 0.12 * (fine - 0.5));
  }
  case Surface::kScrub: {
    const double tufts = fbm_periodic(seed + 30, x * 2, y * 2, kLattice * 2, 3);
    Rgba c = tone(0.85 + 0.2 * (broad - 0.5) + 0.1 * (fine - 0.5));
    if (tufts > 0.56) c = mix(c, rgb(0.36, 0.4, 0.2), smoothstep(0.56, 0.64, tufts) * (0.7 + 0.3 * fine));
    return c;
  }
  }
  return tone(1);
}

struct TileKind {
  std::string name; // file name without ".png"
  Surface surface;
  const double *base;
  uint32_t seed;
};

// Texture of a plain tile, or of a transition whose mask bits (a b c d as
// above) mark the secondary corners.
Canvas tile_picture(const TileKind &primary, const TileKind *secondary, int mask) {
  Canvas c = canvas_make(kTileSize, kTileSize, rgb(0, 0, 0));
  const double corner[4] = {double(mask >> 3 & 1), double(mask >> 2 & 1), double(mask >> 1 & 1),
                            double(mask & 1)};
  for (int y = 0; y < kTileSize; y++)
    for (int x = 0; x < kTileSize; x++) {
      // Pattern position: the shown part is one period, starting at the margin.
      const double u = (x - kMargin + 0.5) / kShown, v = (y - kMargin + 0.5) / kShown;
      const double uw = u - std::floor(u), vw = v - std::floor(v);
      Rgba p = surface_colour(primary.surface, primary.base, primary.seed, uw, vw);
      if (secondary) {
        const double cu = clamp01(u), cv = clamp01(v);
        const double g =
            (corner[0] * (1 - cu) + corner[1] * cu) * (1 - cv) + (corner[2] * (1 - cu) + corner[3] * cu) * cv;
        const double edge = g + 0.45 * (fbm_periodic(777, uw * kLattice, vw * kLattice, kLattice, 3) - 0.5);
        const Rgba q = surface_colour(secondary->surface, secondary->base, secondary->seed, uw, vw);
        p = mix(p, q, smoothstep(0.42, 0.58, edge));
      }
      canvas_at(c, x, y) = p;
    }
  return c;
}

// --- Normal and specular maps ---------------------------------------------------
//
// With normal-mapped ground each tile picture "<name>.png" has two companions
// the ground renderer lays over the ground the same way as the picture:
// "<name>_tnorm.png", the surface's normal (red = (1 - x) / 2, green =
// (z + 1) / 2, blue = (y + 1) / 2, with x along the picture's columns, z along
// its rows and y up), and "<name>_tspec.png", its highlight (red = strength,
// green = exponent / 128). The bumps follow the picture's own brightness, so
// a pebble that looks light stands up and a clod's shadow lies low; they
// repeat with the picture, so neighbouring cells meet without a seam.

// How a surface shines and how rough it is.
struct SurfaceFinish {
  double bump;     // slope per unit of brightness change across one pixel
  double shine;    // highlight strength, 0..1
  double exponent; // highlight exponent
};

SurfaceFinish surface_finish(Surface s) {
  switch (s) {
  case Surface::kDirt:
    return {5.0, 0.18, 12};
  case Surface::kHardpack:
    return {3.0, 0.14, 16};
  case Surface::kMud:
    return {2.0, 0.65, 48}; // wet: smooth and glossy
  case Surface::kGrass:
    return {4.0, 0.08, 8};
  case Surface::kSand:
    return {4.0, 0.25, 28}; // grains glint
  case Surface::kScrub:
    return {4.0, 0.06, 8};
  }
  return {4.0, 0.1, 10};
}

double brightness(const Canvas &c, int x, int y) {
  const Rgba &p = c.px[size_t(std::clamp(y, 0, c.h - 1)) * size_t(c.w) + size_t(std::clamp(x, 0, c.w - 1))];
  return 0.3 * p.r + 0.59 * p.g + 0.11 * p.b;
}

// The normal map of a tile picture. A transition tile takes the finish of
// its primary surface; the brightness carries each surface's own relief.
Canvas tile_normals(const Canvas &picture, const SurfaceFinish &finish) {
  Canvas out = canvas_make(picture.w, picture.h, rgb(0.5, 0.5, 1));
  for (int y = 0; y < picture.h; y++)
    for (int x = 0; x < picture.w; x++) {
      // Central differences; the picture's margin continues its repeating
      // pattern, so the shown part's border slopes match the far side.
      const double hx = 0.5 * (brightness(picture, x + 1, y) - brightness(picture, x - 1, y)) * finish.bump;
      const double hz = 0.5 * (brightness(picture, x, y + 1) - brightness(picture, x, y - 1)) * finish.bump;
      const double len = std::sqrt(hx * hx + 1 + hz * hz);
      const double nx = -hx / len, ny = 1 / len, nz = -hz / len;
      canvas_at(out, x, y) = rgb((1 - nx) / 2, (nz + 1) / 2, (ny + 1) / 2);
    }
  return out;
}

// The specular map: lighter spots (pebbles, grains) catch more of the sun.
Canvas tile_highlights(const Canvas &picture, const SurfaceFinish &finish) {
  Canvas out = canvas_make(picture.w, picture.h, rgb(0, 0, 0));
  const double g = std::min(finish.exponent / 128.0, 1.0);
  for (int y = 0; y < picture.h; y++)
    for (int x = 0; x < picture.w; x++)
      canvas_at(out, x, y) = rgb(clamp01(finish.shine * (0.4 + 1.2 * brightness(picture, x, y))), g, 0);
  return out;
}

// Tile properties written to "tileinfo".
std::string tile_properties(Surface s) {
  switch (s) {
  case Surface::kDirt:
    return "friction 1.15 2\nfriction 1.0 20\nfriction 0.85 60\nroll_resist 4 12 1\n"
           "roost texture=@roost.png count=8 size=0.3 r=125 g=95 b=65 a=255 fade_a=-256\n"
           "erode_depth 1\nerode_lower 50\nerode_upper 150\nerode_displacement 2\n";
  case Surface::kHardpack:
    return "friction 1.2 2\nfriction 1.05 20\nfriction 0.9 60\nroll_resist 3 9 1\n"
           "roost texture=@roost.png count=4 size=0.2 r=150 g=125 b=95 a=255 fade_a=-384\n"
           "erode_depth 0.4\nerode_lower 90\nerode_upper 220\nerode_displacement 1\n";
  case Surface::kMud:
    return "friction 0.8 2\nfriction 0.6 20\nfriction 0.5 60\nroll_resist 10 30 1\n"
           "roost texture=@roost.png splash=1 count=10 size=0.3 r=70 g=52 b=35 a=255 fade_a=-128\n"
           "erode_depth 2\nerode_lower 30\nerode_upper 110\nerode_displacement 3\n";
  case Surface::kGrass:
    return "friction 0.95 2\nfriction 0.75 20\nfriction 0.6 60\nroll_resist 6 18 1\n"
           "roost texture=@roost.png count=4 size=0.25 r=90 g=110 b=55 a=255 fade_a=-256\n"
           "erode_depth 0.3\nerode_lower 80\nerode_upper 200\nerode_displacement 1\n";
  case Surface::kSand:
    return "friction 0.9 2\nfriction 0.8 20\nfriction 0.7 60\nroll_resist 12 30 1\n"
           "roost texture=@roost.png count=12 size=0.3 r=215 g=190 b=140 a=255 fade_a=-256\n"
           "erode_depth 1.5\nerode_lower 40\nerode_upper 120\nerode_displacement 3\nerode_radius 5\n";
  case Surface::kScrub:
    return "friction 0.9 2\nfriction 0.75 20\nfriction 0.65 60\nroll_resist 10 26 1\n"
           "roost texture=@roost.png count=6 size=0.25 r=190 g=170 b=120 a=255 fade_a=-256\n"
           "erode_depth 0.8\nerode_lower 60\nerode_upper 160\nerode_displacement 2\n";
  }
  return "";
}

Surface surface_named(const std::string &name) {
  if (name == "sand") return Surface::kSand;
  if (name == "scrub") return Surface::kScrub;
  if (name == "grass") return Surface::kGrass;
  return Surface::kDirt;
}

} // namespace

void tiles_make(DataSet &ds, TrackBuild *b) {
  const TrackDef &def = *b->def;
  static const double kHardpack[3] = {0.55, 0.45, 0.33}, kMud[3] = {0.4, 0.3, 0.2};
  const Surface course_surface = surface_named(def.course_tile);
  const Surface outside_surface = surface_named(def.outside_tile);
  const TileKind course = {def.course_tile, course_surface, def.course_rgb, def.seed + 100};
  const TileKind course_alt = {def.course_tile + "-alt1", course_surface, def.course_rgb, def.seed + 101};
  const TileKind outside = {def.outside_tile, outside_surface, def.outside_rgb, def.seed + 200};
  const TileKind outside_alt = {def.outside_tile + "-alt1", outside_surface, def.outside_rgb, def.seed + 201};
  const TileKind hardpack = {"hardpack", Surface::kHardpack, kHardpack, def.seed + 300};
  const TileKind mud = {"mud", Surface::kMud, kMud, def.seed + 400};

  // Tile order: plain tiles, then the fourteen transitions (mask 1..14).
  std::vector<const TileKind *> plain = {&course, &course_alt, &outside, &outside_alt, &hardpack};
  if (def.mud) plain.push_back(&mud);
  std::string info;
  auto put_png = [&](const std::string &file, const Canvas &c) {
    data_put_file(ds, file, png_encode(canvas_bytes(c, 3), c.w, c.h, 3));
  };
  auto add = [&](const std::string &name, const Canvas &picture, Surface props, bool is_course) {
    const std::string file = def.dir + "/" + name + ".png";
    put_png(file, picture);
    const SurfaceFinish finish = surface_finish(props);
    put_png(def.dir + "/" + name + "_tnorm.png", tile_normals(picture, finish));
    put_png(def.dir + "/" + name + "_tspec.png", tile_highlights(picture, finish));
    info += "texture @" + file + "\n" + tile_properties(props) + "addtile\n";
    b->tile_names.push_back(name + ".png");
    b->tile_is_course.push_back(is_course);
  };
  for (const TileKind *k : plain)
    add(k->name, tile_picture(*k, nullptr, 0), k->surface,
        k->surface != Surface::kGrass && k->surface != Surface::kScrub);
  const int first_transition = int(plain.size());
  for (int mask = 1; mask <= 14; mask++) {
    std::string bits;
    for (int bit = 3; bit >= 0; bit--)
      bits += char('0' + (mask >> bit & 1));
    // Mostly course: the transition tiles lie along the course's edge, where
    // a wheel is more often on the course side.
    add(def.course_tile + "-" + def.outside_tile + "-" + bits, tile_picture(course, &outside, mask),
        course_surface, true);
  }
  data_put_file(ds, def.dir + "/tileinfo", to_bytes(info));

  // Mud lies around the lowest stretch of bed that is not a jump or the start.
  const Course &c = b->course;
  int low = -1;
  for (int k = int(400 / c.ds); k < c.size() - int(200 / c.ds); k++)
    if (c.feature_id[size_t(k)] < 0 && (low < 0 || c.bed[size_t(k)] < c.bed[size_t(low)])) low = k;

  // Tile map: classify each cell by its four corners.
  const int R = b->R, S = b->S;
  b->tilemap.assign(size_t(R) * R, 0);
  auto corner_outside = [&](int i, int j) {
    const size_t idx = size_t(j) * S + i;
    return !(b->nearest[idx] >= 0 && b->dist[idx] <= c.hw[size_t(b->nearest[idx])] + 1.0);
  };
  for (int tz = 0; tz < R; tz++)
    for (int tx = 0; tx < R; tx++) {
      const int mask = corner_outside(2 * tx, 2 * tz) << 3 | corner_outside(2 * tx + 2, 2 * tz) << 2 |
                       corner_outside(2 * tx, 2 * tz + 2) << 1 | corner_outside(2 * tx + 2, 2 * tz + 2);
      const bool variant = hash_unit(def.seed + 500, tx / 3, tz / 3) < 0.35;
      int tile;
      if (mask == 15) {
        tile = variant ? 3 : 2;
      } else if (mask == 0) {
        const int k = b->nearest[size_t(2 * tz + 1) * S + 2 * tx + 1];
        double s = k * c.ds;
        if (s > c.length / 2) s -= c.length;
        const double from_low = low >= 0 ? std::fabs(k - low) * c.ds : 1e9;
        if (s > -70 && s < 80)
          tile = 4; // hardpack start pad
        else if (def.mud && from_low < 45)
          tile = 5;
        else
          tile = variant ? 1 : 0;
      } else {
        tile = first_transition + mask - 1;
      }
      b->tilemap[size_t(tz) * R + tx] = uint8_t(tile);
    }
}
