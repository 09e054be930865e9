// Changing the terrain at run time: deformation (erosion and the editor's
// brushes), relighting of the changed window, and saving the track's ground
// files back.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "assets/image.h"
#include "core/data_file.h"
#include "core/runtime.h"
#include "track/terrain.h"
#include "track/terrain_internal.h"

namespace {

inline float clampf(float v, float lo, float hi) {
  v = v > lo ? v : lo;
  return v < hi ? v : hi;
}

// Clamps a window coordinate (any double, NaN included) into 0..S-1.
int clamp_index(double v, int S) {
  if (!(v > 0)) return 0;
  if (v > S - 1) return S - 1;
  return int(v);
}

// One byte of the normal map: a normal component in -1..1 biased by 128.
uint8_t normal_byte(float c) {
  return uint8_t(int(clampf(std::trunc(c * 127.0f), -127.0f, 127.0f)) + 128);
}

void relight_sample(Terrain *t, int i, int j) {
  const size_t k = size_t(j) * size_t(t->S) + size_t(i);
  const TerrainVector n = terrain_sample_normal(t, i, j);
  const TerrainLight &light = t->light;
  const float d = clampf(light.sun[0] * n.x + light.sun[1] * n.y + light.sun[2] * n.z, 0.0f, 1.0f);
  const float lit = d * (1.0f - float(t->shadow[k]) / 255.0f);
  for (int c = 0; c < 3; c++) {
    const float value = (light.sun_color[c] * lit + light.ambient[c]) * 0.5f;
    t->shading[k * 3 + c] = uint8_t(clampf(std::trunc(value * 255.0f), 0.0f, 255.0f));
  }
  if (t->normal_light) {
    t->normal_light[k * 3 + 0] = normal_byte(n.x);
    t->normal_light[k * 3 + 1] = uint8_t(255 - t->shadow[k]);
    t->normal_light[k * 3 + 2] = normal_byte(n.z);
  }
}

// A file written through a temporary name. The renames over the real names
// wait until every file of the save is written (terrain_save), because the
// files depend on each other: "terrain.hf" holds the height range that scales
// the samples in "terrain.png", and a new range over old samples is a wrong
// field.
struct SafeFile {
  std::string name, temp;
  DataFile *file = nullptr;
  bool ok = true;
};

// Written files waiting for their rename: (temporary name, real name).
using StagedFiles = std::vector<std::pair<std::string, std::string>>;

bool safe_open(SafeFile *f, const std::string &name) {
  f->name = name;
  f->temp = name + ".tmp";
  f->ok = true;
  f->file = data_open(f->temp.c_str(), "wb");
  return f->file != nullptr;
}

void safe_write(SafeFile *f, const void *bytes, size_t n) {
  if (f->ok && data_write(f->file, bytes, n) != n) f->ok = false;
}

bool safe_close(SafeFile *f, StagedFiles *staged) {
  bool ok = f->ok && data_flush(f->file);
  data_close(f->file);
  f->file = nullptr;
  if (ok) staged->emplace_back(f->temp, f->name);
  return ok;
}

// Puts every staged file in place, in the order written.
bool commit_staged(const StagedFiles &staged) {
  for (const auto &[temp, name] : staged)
    if (!data_rename(temp.c_str(), name.c_str())) {
      console_messagef("Can't replace '%.900s'", name.c_str());
      return false;
    }
  return true;
}

bool save_failed(const char *file) {
  console_messagef("Can't open '%s'", file);
  return false;
}

} // namespace

bool terrain_build_normal_light(Terrain *t) {
  if (!t->heights || !t->shadow) return false;
  const size_t count = size_t(t->S) * size_t(t->S);
  if (!t->normal_light) t->normal_light = static_cast<uint8_t *>(malloc(count * 3));
  if (!t->normal_light) return false;
  for (int j = 0; j < t->S; j++) {
    for (int i = 0; i < t->S; i++) {
      const size_t k = size_t(j) * size_t(t->S) + size_t(i);
      const TerrainVector n = terrain_sample_normal(t, i, j);
      t->normal_light[k * 3 + 0] = normal_byte(n.x);
      t->normal_light[k * 3 + 1] = uint8_t(255 - t->shadow[k]);
      t->normal_light[k * 3 + 2] = normal_byte(n.z);
    }
  }
  return true;
}

void terrain_relight(Terrain *t, int first_column, int first_row, int last_column, int last_row) {
  if (!t->heights || !t->shading || !t->shadow) return;
  const int i0 = std::max(first_column, 0), i1 = std::min(last_column, t->S - 1);
  const int j0 = std::max(first_row, 0), j1 = std::min(last_row, t->S - 1);
  if (i0 > i1 || j0 > j1) return;
  for (int j = j0; j <= j1; j++) {
    for (int i = i0; i <= i1; i++)
      relight_sample(t, i, j);
  }
  if (t->hooks && t->hooks->ground_mark_dirty)
    t->hooks->ground_mark_dirty(t->hooks->context, t, i0, j0, i1, j1);
}

void terrain_deform(Terrain *t, float x, float z, float radius, float amount) {
  if (!t->heights || amount == 0) return;
  if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(radius) || !std::isfinite(amount)) return;
  // Frozen ground changes nothing at all: no samples, no relighting (which
  // would overwrite the track's own shading), no new generation for the renderer.
  if (t->frozen) return;
  const double h = double(radius) / t->spacing;
  const double m = std::ceil(h);
  const double u = double(x) / t->spacing, v = double(z) / t->spacing;
  const double ci = std::floor(u), cj = std::floor(v);
  const int S = t->S;
  // The square of samples ci-m+1..ci+m (and rows likewise), cut to the field
  // before any conversion to int so that a huge radius or point stays safe.
  const double lo_i = std::max(ci - m + 1, 0.0), hi_i = std::min(ci + m, double(S - 1));
  const double lo_j = std::max(cj - m + 1, 0.0), hi_j = std::min(cj + m, double(S - 1));
  bool changed = false;
  if (h > 0 && lo_i <= hi_i && lo_j <= hi_j) {
    for (int j = int(lo_j); j <= int(hi_j); j++) {
      for (int i = int(lo_i); i <= int(hi_i); i++) {
        const double d = std::hypot(u - i, v - j);
        if (d > h) continue;
        const double s = d / h;
        const double w = 2 * s * s * s - 3 * s * s + 1;
        float &sample = t->heights[size_t(j) * size_t(S) + size_t(i)];
        const float before = sample;
        sample = float(sample + amount * w);
        if (sample != before) changed = true;
        t->max_height = std::max(t->max_height, sample);
        t->min_height = std::min(t->min_height, sample);
      }
    }
  }
  if (changed) t->modified = true;
  // Relight the deformed square widened by one sample on each side.
  terrain_relight(t, clamp_index(ci - m, S), clamp_index(cj - m, S), clamp_index(ci + m + 1, S),
                  clamp_index(cj + m + 1, S));
  t->change_count++;
}

bool terrain_save(Terrain *t) {
  if (!t->heights || !t->shading || !t->tilemap) return false;
  const int S = t->S;
  const size_t count = size_t(S) * size_t(S);
  float lo = t->heights[0], hi = t->heights[0];
  for (size_t k = 1; k < count; k++) {
    lo = std::min(lo, t->heights[k]);
    hi = std::max(hi, t->heights[k]);
  }
  t->min_height = lo;
  t->max_height = hi;

  StagedFiles staged;
  SafeFile f;

  // A flat field has no range: every sample is stored as 0 (the base height).
  std::vector<uint16_t> samples(count);
  const double range = double(hi) - double(lo);
  for (size_t k = 0; k < count; k++) {
    double u = range > 0 ? (double(t->heights[k]) - lo) / range * 65535.0 + 0.5 : 0.0;
    samples[k] = uint16_t(std::clamp(u, 0.0, 65535.0));
  }
  // The PNG writer renames its own temporary file: it writes to a staged
  // name that joins the others.
  const std::string png = terrain_file_name(t, "terrain.png");
  if (!image_write_png16((png + ".new").c_str(), samples.data(), S, S)) return save_failed("terrain.png");
  samples = {};

  char header[64];
  int header_length = snprintf(header, sizeof header, "P6\n%d %d\n255\n", S, S);
  std::vector<uint8_t> doubled(count * 3);
  for (size_t k = 0; k < count * 3; k++)
    doubled[k] = t->shading[k] >= 128 ? 255 : uint8_t(t->shading[k] * 2);
  if (!safe_open(&f, terrain_file_name(t, "shading.ppm"))) return save_failed("shading.ppm");
  safe_write(&f, header, size_t(header_length));
  safe_write(&f, doubled.data(), doubled.size());
  if (!safe_close(&f, &staged)) return save_failed("shading.ppm");
  doubled = {};

  if (!safe_open(&f, terrain_file_name(t, "shadingx2.ppm"))) return save_failed("shadingx2.ppm");
  safe_write(&f, header, size_t(header_length));
  safe_write(&f, t->shading, count * 3);
  if (!safe_close(&f, &staged)) return save_failed("shadingx2.ppm");

  if (!safe_open(&f, terrain_file_name(t, "tilemap"))) return save_failed("tilemap");
  safe_write(&f, t->tilemap, size_t(t->R) * size_t(t->R));
  if (!safe_close(&f, &staged)) return save_failed("tilemap");

  if (!t->decals.empty()) {
    if (!safe_open(&f, terrain_file_name(t, "decals"))) return save_failed("decals");
    for (const Decal &d : t->decals) {
      if (data_printf(f.file, "[%f %f] %f %f %f %s\n", double(d.x), double(d.z), double(d.angle),
                      double(d.size), double(d.aspect), d.name.c_str()) < 0)
        f.ok = false;
    }
    if (!safe_close(&f, &staged)) return save_failed("decals");
  }

  // The samples and the header with their range go last, one right after the
  // other.
  staged.emplace_back(png + ".new", png);
  if (!safe_open(&f, terrain_file_name(t, "terrain.hf"))) return save_failed("terrain.hf");
  if (data_printf(f.file, "%d %f %f %f\n", t->n, double(t->spacing), double(lo), double(hi)) < 0)
    f.ok = false;
  if (!safe_close(&f, &staged)) return save_failed("terrain.hf");
  return commit_staged(staged);
}
