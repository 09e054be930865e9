// The sky box faces "@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
// "@sky-u.ppm" and the polar environment map "@sky-env.ppm".
//
// The game draws the faces of a cube without a bottom around the camera,
// north = -z, east = +x, south = +z, west = -x, up = +y, with texture
// coordinates running from 1/128 to 127/128, so each picture here covers a
// little more than its face and neighbouring faces meet without a seam. Every
// pixel is the colour of the sky in its direction: a gradient from the hazy
// horizon to a deep zenith, soft clouds, a distant line of hills and the sun.
// The sun's core is white (every channel above 223) because the lens flare
// test reads the pixel under the sun's direction and shows the flare only
// when it is that bright.
#include <cmath>

#include "datagen.h"
#include "raster.h"

namespace {

constexpr int kFace = 512;

struct Dir {
  double x, y, z;
};

Dir normalise(Dir d) {
  const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return {d.x / l, d.y / l, d.z / l};
}

const Dir &sun() {
  static const Dir s = normalise({kSunDirection[0], kSunDirection[1], kSunDirection[2]});
  return s;
}

Rgba sky_colour(Dir d) {
  d = normalise(d);
  const double elevation = std::asin(std::max(-1.0, std::min(1.0, d.y)));
  const double azimuth = std::atan2(d.x, -d.z);
  const Rgba zenith = rgb(0.22, 0.42, 0.78), horizon = rgb(0.74, 0.83, 0.93);
  Rgba c = mix(horizon, zenith, std::pow(clamp01(elevation / (M_PI / 2)), 0.55));

  // Clouds on a plane above the ground, fading towards the horizon.
  if (d.y > 0.02) {
    const double u = d.x / d.y * 1.2, v = d.z / d.y * 1.2;
    const double n = fbm(401, u + 17.3, v - 4.1, 6);
    const double cover = smoothstep(0.52, 0.72, n) * smoothstep(0.02, 0.25, d.y);
    const double shade = 0.82 + 0.18 * fbm(402, u * 2 + 3, v * 2, 3);
    c = mix(c, rgb(shade, shade, shade * 1.01), 0.85 * cover);
  }

  // Distant hills: a ragged line a degree or three above the horizon.
  const double hills = 0.008 + 0.09 * std::pow(fbm(403, azimuth * 2.5 + 10, 0.5, 5), 2.0) +
                       0.02 * std::sin(azimuth * 2 + 1.3) * std::sin(azimuth * 2 + 1.3);
  if (elevation < hills) {
    const double haze = clamp01((elevation + 0.25) / (hills + 0.25));
    c = mix(rgb(0.2, 0.3, 0.2), rgb(0.5, 0.6, 0.62), 0.2 + 0.6 * haze);
  }

  // Sun: glow, then a white disc about 2 degrees across.
  const Dir &s = sun();
  const double cosang = d.x * s.x + d.y * s.y + d.z * s.z;
  const double angle = std::acos(std::max(-1.0, std::min(1.0, cosang)));
  const double glow = 0.55 * std::exp(-angle / 0.12) + 0.25 * std::exp(-angle / 0.5);
  c = mix(c, rgb(1.0, 0.96, 0.85), clamp01(glow));
  if (angle < 0.035) c = mix(c, rgb(1, 1, 0.97), smoothstep(0.035, 0.02, angle));
  return c;
}

// Face directions: (u, v) over the picture (0..1 across, 0..1 down) mapped
// to the cube face, with the 1/128 margins of the game's texture coordinates.
Dir face_dir(int face, double u, double v) {
  const double a = -1 + 2 * (u - 1.0 / 128) * (128.0 / 126), b = -1 + 2 * (v - 1.0 / 128) * (128.0 / 126);
  switch (face) {
  case 0:
    return {a, -b, -1}; // north: x runs left to right
  case 1:
    return {1, -b, a}; // east: z runs left to right
  case 2:
    return {-a, -b, 1}; // south
  case 3:
    return {-1, -b, -a}; // west
  default:
    return {a, 1, -b}; // up: top row at z = +1, bottom row at z = -1
  }
}

std::vector<uint8_t> to_rgb(const std::vector<Rgba> &px) {
  std::vector<uint8_t> out;
  out.reserve(px.size() * 3);
  for (const Rgba &p : px) {
    out.push_back(uint8_t(std::lround(clamp01(p.r) * 255)));
    out.push_back(uint8_t(std::lround(clamp01(p.g) * 255)));
    out.push_back(uint8_t(std::lround(clamp01(p.b) * 255)));
  }
  return out;
}

} // namespace

// Towards the sun: a third of the way up the sky in the north-north-east, so
// riders leaving the start gates (which face north) ride towards it.
const double kSunDirection[3] = {0.420568, 0.550744, -0.720973};

void sky_make(DataSet &ds) {
  static const char *const kNames[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
  for (int face = 0; face < 5; face++) {
    std::vector<Rgba> px(size_t(kFace) * kFace);
    for (int y = 0; y < kFace; y++)
      for (int x = 0; x < kFace; x++) {
        px[size_t(y) * kFace + x] = sky_colour(face_dir(face, (x + 0.5) / kFace, (y + 0.5) / kFace));
      }
    data_add_member(ds, kNames[face], ppm_encode(to_rgb(px), kFace, kFace));
  }

  // Environment map: centre straight up, radius 0.25 the horizon, 0.5
  // straight down; outside the circle the colour below the horizon.
  const int E = 256;
  std::vector<Rgba> env(size_t(E) * E);
  for (int y = 0; y < E; y++)
    for (int x = 0; x < E; x++) {
      const double dx = (x + 0.5) / E - 0.5, dy = (y + 0.5) / E - 0.5;
      const double r = std::min(std::hypot(dx, dy), 0.5);
      const double theta = r * 2 * M_PI, phi = std::atan2(dy, dx);
      env[size_t(y) * E + x] =
          sky_colour({std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)});
    }
  data_add_member(ds, "sky-env.ppm", ppm_encode(to_rgb(env), E, E));
}
