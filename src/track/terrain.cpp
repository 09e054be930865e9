// Loading and freeing the terrain: the height field, the lighting maps and
// the tile map, in the order the renderer's set-up needs them.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/image.h"
#include "core/data_file.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/runtime.h"
#include "track/terrain.h"
#include "track/terrain_internal.h"

namespace {

bool finite_all(float a, float b, float c) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

void fail_heights(const char *reason) {
  if (reason) console_message(reason);
  console_message("Error reading heights");
}

// Heights from "terrain.png": any size, each sample taking the nearest pixel
// inside the image. No image: flat at the base height.
void read_png_heights(Terrain *t, float base, double range, DigestState *digest) {
  // Height sample (i, j) reads pixel (min(i, width-1), min(j, height-1)), so a smaller image
  // repeats its last row and column and a larger one is cropped. A missing or unreadable image
  // yields u = 0 everywhere: every height equals base and the digest covers zeros.
  const int S = t->S;
  Image16 image;
  std::string name = terrain_file_name(t, "terrain.png");
  bool ok = image_read_png16(name.c_str(), &image) && image.width > 0 && image.height > 0 &&
            image.samples.size() >= size_t(image.width) * size_t(image.height);
  if (!ok) console_messagef("Can't read '%.950s': the ground is flat", name.c_str());
  // The digest sees each sample as two bytes, low byte first, the same stream as the inline
  // format. A row of up to 8193 samples is flushed in 2048-byte pieces.
  uint8_t row_bytes[2 * 1024];
  for (int j = 0; j < S; j++) {
    const uint16_t *row =
        ok ? &image.samples[size_t(j < image.height ? j : image.height - 1) * image.width] : nullptr;
    int filled = 0;
    for (int i = 0; i < S; i++) {
      uint16_t u = ok ? row[i < image.width ? i : image.width - 1] : 0;
      // Maps 0..65535 onto base..top. With base 0 and top 100, u = 65535 gives 100 and u = 32768
      // gives about 50.0008.
      t->heights[size_t(j) * S + i] = float(double(base) + double(u) * range / 65535.0);
      row_bytes[filled++] = uint8_t(u & 255);
      row_bytes[filled++] = uint8_t(u >> 8);
      if (filled == int(sizeof row_bytes)) {
        digest_update(digest, row_bytes, size_t(filled));
        filled = 0;
      }
    }
    digest_update(digest, row_bytes, size_t(filled));
  }
}

// Inline heights: exactly S * S little-endian 16-bit samples after the ":".
bool read_inline_heights(Terrain *t, DataFile *file, float base, double range, DigestState *digest) {
  const size_t total = size_t(t->S) * size_t(t->S);
  uint8_t buffer[65536];
  size_t done = 0;
  while (done < total) {
    // Reads at most the bytes still owed. A file with extra bytes therefore leaves them unread for
    // the trailing-data check below.
    size_t want = (total - done) * 2;
    if (want > sizeof buffer) want = sizeof buffer;
    size_t got = data_read(file, buffer, want);
    // An odd count drops its last byte. Such a read is then shorter than want, so the loop stops
    // and the sample shortfall is reported.
    got &= ~size_t(1);
    if (got == 0) break;
    digest_update(digest, buffer, got);
    for (size_t k = 0; k < got; k += 2) {
      unsigned u = unsigned(buffer[k]) | unsigned(buffer[k + 1]) << 8;
      t->heights[done++] = float(double(base) + double(u) * range / 65535.0);
    }
    if (got < want) break;
  }
  if (done < total) {
    char reason[160];
    snprintf(reason, sizeof reason, "Height field ends after %zu of %zu samples", done, total);
    fail_heights(reason);
    return false;
  }
  // The field must end exactly after S * S samples; any further byte fails the load.
  if (data_getc(file) != -1) {
    char reason[160];
    snprintf(reason, sizeof reason, "Height field holds more than its %zu samples", total);
    fail_heights(reason);
    return false;
  }
  return true;
}

// Copies level 0 of an RGB image into shading, halving it for "shading.ppm"
// (which is at full scale; the terrain keeps half scale, 128 = 1.0).
bool read_shading(Terrain *t) {
  std::string x2_name = terrain_file_name(t, "shadingx2.ppm");
  std::string name = terrain_file_name(t, "shading.ppm");
  bool half = false;
  // "shadingx2.ppm" is already at the terrain's half scale and is copied as is. Only the fallback
  // "shading.ppm" is halved: 255 becomes 127, 128 becomes 64.
  DataFile *file = data_open(x2_name.c_str(), "rb");
  if (!file) {
    file = data_open(name.c_str(), "rb");
    half = true;
    if (!file) {
      console_messagef("Can't open '%.950s'", name.c_str());
      return false;
    }
  }
  Image image;
  bool ok = image_read_rgb(file, &image);
  data_close(file);
  if (!ok || image.channels != 3) {
    console_message("Error reading shading");
    return false;
  }
  if (image.width != t->S || image.height != t->S) {
    console_messagef("Bad shading dimensions (%dx%d)", image.width, image.height);
    return false;
  }
  const size_t bytes = size_t(t->S) * size_t(t->S) * 3;
  t->shading = static_cast<uint8_t *>(malloc(bytes));
  if (!t->shading) {
    console_message("Not enough memory for the shading map");
    return false;
  }
  if (half) {
    for (size_t k = 0; k < bytes; k++)
      t->shading[k] = uint8_t(image.pixels[k] >> 1);
  } else {
    memcpy(t->shading, image.pixels.data(), bytes);
  }
  return true;
}

// "shadows.pgm" (255 = lit) inverted into shadow (255 = fully shadowed).
bool read_shadows(Terrain *t) {
  const size_t count = size_t(t->S) * size_t(t->S);
  // Zero-filled so that a track without "shadows.pgm" loads as fully lit. A missing file is not an
  // error, but a present one must be a well-formed S x S grey image.
  t->shadow = static_cast<uint8_t *>(calloc(count, 1));
  if (!t->shadow) {
    console_message("Not enough memory for the shadow map");
    return false;
  }
  std::string name = terrain_file_name(t, "shadows.pgm");
  DataFile *file = data_open(name.c_str(), "rb");
  if (!file) return true;
  Image image;
  bool ok = image_read_pgm(file, &image);
  data_close(file);
  if (!ok || image.channels != 1) {
    console_message("Error reading shadows");
    return false;
  }
  if (image.width != t->S || image.height != t->S) {
    // A wrong map is worth more than a log line: the track does not load.
    console_messagef("Bad shadow dimensions (%dx%d)\n", image.width, image.height);
    return false;
  }
  for (size_t k = 0; k < count; k++)
    t->shadow[k] = uint8_t(255 - image.pixels[k]);
  return true;
}

bool read_tiles(Terrain *t) {
  std::string text;
  // "tileinfo" is preferred and "texturelist" is only the fallback. Missing both fails the load,
  // while either one's contents are accepted as parsed.
  if (terrain_read_text(terrain_file_name(t, "tileinfo").c_str(), &text)) {
    tileinfo_parse(t, text.data(), text.size());
  } else {
    std::string name = terrain_file_name(t, "texturelist");
    if (!terrain_read_text(name.c_str(), &text)) {
      console_messagef("Can't open '%.950s'", name.c_str());
      return false;
    }
    texturelist_parse(t, text.data(), text.size());
  }
  if (t->tile_count <= 0) {
    // Every tile map entry would name tile -1.
    console_messagef("No ground tiles defined for '%.900s'", t->track.c_str());
    return false;
  }
  // Runs only after tile_count is known to be positive.
  tiles_derive_corner_keys(t);
  return true;
}

bool read_tilemap(Terrain *t) {
  std::string name = terrain_file_name(t, "tilemap");
  DataFile *file = data_open(name.c_str(), "rb");
  if (!file) {
    console_messagef("Can't open '%.950s'", name.c_str());
    return false;
  }
  const size_t count = size_t(t->R) * size_t(t->R);
  t->tilemap = static_cast<uint8_t *>(malloc(count));
  if (!t->tilemap) {
    data_close(file);
    console_message("Not enough memory for the tile map");
    return false;
  }
  size_t got = 0;
  while (got < count) {
    size_t n = data_read(file, t->tilemap + got, count - got);
    if (n == 0) break;
    got += n;
  }
  // Probes one more byte only when the map is full, to tell an overlong file from an exact one.
  bool extra = got == count && data_getc(file) != -1;
  data_close(file);
  if (got != count || extra) {
    console_messagef("Bad tile map '%.900s': %s than %zu bytes", name.c_str(), extra ? "longer" : "shorter",
                     count);
    return false;
  }
  // Out-of-range entries are clamped, not rejected. With tile_count 4, last is 3 and an entry of 7
  // becomes 3, which keeps every entry below tile_count as Terrain promises. This relies on
  // read_tiles having run first.
  const uint8_t last = uint8_t(t->tile_count - 1);
  size_t clamped = 0;
  for (size_t k = 0; k < count; k++) {
    if (t->tilemap[k] > last) {
      t->tilemap[k] = last;
      clamped++;
    }
  }
  if (clamped) console_messagef("Tile map: %zu entries past the last tile (%d) clamped to it", clamped, last);
  return true;
}

void log_texture_memory(const Terrain *t, int verbosity, const char *format) {
  if (verbosity <= 0) return;
  unsigned long bytes = 0;
  // Without a texture_memory hook the line still prints, with 0 bytes.
  if (t->hooks && t->hooks->texture_memory) bytes = t->hooks->texture_memory(t->hooks->context);
  log_print(format, bytes);
}

} // namespace

std::string terrain_file_name(const Terrain *terrain, const char *file) {
  // For example, track "tracks/mx1" and file "tilemap" give "@tracks/mx1/tilemap". An empty track
  // gives "@tilemap".
  std::string name = "@";
  name += terrain->track;
  if (!terrain->track.empty() && terrain->track.back() != '/') name += '/';
  name += file;
  return name;
}

bool terrain_read_text(const char *name, std::string *text) {
  DataFile *file = data_open(name, "rb");
  if (!file) return false;
  text->clear();
  char buffer[16384];
  size_t n;
  // Stops appending at kTerrainMaxTextFile and keeps the truncated text. The function returns
  // false only when the file cannot be opened.
  while (text->size() < kTerrainMaxTextFile && (n = data_read(file, buffer, sizeof buffer)) > 0) {
    size_t room = kTerrainMaxTextFile - text->size();
    text->append(buffer, n < room ? n : room);
  }
  // One extra byte is read only to decide whether the size limit actually cut anything off.
  if (text->size() >= kTerrainMaxTextFile && data_getc(file) != -1)
    console_messagef("'%.900s' is longer than %zu bytes; the rest is ignored", name, kTerrainMaxTextFile);
  data_close(file);
  return true;
}

bool terrain_read_height_field(Terrain *t, DataFile *file, int log_verbosity) {
  int n = 0;
  float spacing = 0, base = 0, top = 0;
  if (data_scanf(file, "%d %f %f %f ", &n, &spacing, &base, &top) != 4) {
    fail_heights("Bad height field parameters");
    return false;
  }
  if (n < kTerrainMinN || n > kTerrainMaxN) {
    char reason[200];
    snprintf(reason, sizeof reason,
             "Bad height field parameters: n = %d, but it must be %d to %d (the ground renderer needs at "
             "least %d)",
             n, kTerrainMinN, kTerrainMaxN, kTerrainMinN);
    fail_heights(reason);
    return false;
  }
  // For example, n = 10 gives R = 1024, S = 2049 and extent = 2048 * spacing.
  const int R = 1 << n;
  const double range = double(top) - double(base);
  // The products are checked as floats because they are stored as floats. A finite spacing can
  // still overflow 2R * spacing, and a finite base and top can still overflow top - base.
  if (!finite_all(spacing, base, top) || !(spacing > 0) || !std::isfinite(float(2.0 * R * spacing)) ||
      !std::isfinite(float(range))) {
    fail_heights("Bad height field parameters: spacing must be above 0 and every number finite");
    return false;
  }
  t->n = n;
  t->R = R;
  t->S = 2 * R + 1;
  t->spacing = spacing;
  t->extent = float(2.0 * R * spacing);
  t->tile_cell = 2 * spacing;
  t->max_height = top;
  t->min_height = base;
  t->base_height = base;
  // Inline samples that cannot all be in the file are refused before the
  // field is allocated: a header alone may not claim 256 MiB.
  const int64_t left = data_remaining(file);
  const int64_t inline_bytes = 1 + 2 * int64_t(t->S) * t->S; // the ":" and the samples
  // The check applies only to the inline form and only when the remaining size is known (left >=
  // 0). For n = 10 it needs 1 + 2 * 2049 * 2049 = 8,396,803 bytes.
  if (data_peek(file) == ':' && left >= 0 && left < inline_bytes) {
    char reason[160];
    snprintf(reason, sizeof reason, "Height field ends after %lld of %lld bytes", (long long)left,
             (long long)inline_bytes);
    fail_heights(reason);
    return false;
  }
  t->heights = static_cast<float *>(malloc(size_t(t->S) * size_t(t->S) * sizeof(float)));
  if (!t->heights) {
    fail_heights("Not enough memory for the height field");
    return false;
  }

  DigestState digest;
  digest_init(&digest);
  // This call consumes the ':' that the peek above only inspected. Any other character selects the
  // PNG source and is discarded.
  if (data_getc(file) == ':') {
    if (!read_inline_heights(t, file, base, range, &digest)) return false;
  } else {
    read_png_heights(t, base, range, &digest);
  }
  digest_final(&digest);
  // The digest is recorded only on success. On the inline failure path heights stays allocated for
  // the caller's terrain_free.
  memcpy(t->height_digest, digest.result, sizeof t->height_digest);
  if (log_verbosity >= 2) {
    char hex[2 * kDigestBytes + 1];
    digest_hex(digest.result, hex);
    log_print("Height field digest %s\n", hex);
  }
  return true;
}

bool terrain_load(Terrain *t, const char *track_dir, const TerrainLoadParams &params) {
  // Starts from an empty terrain whatever was loaded before. The light survives, since
  // terrain_free keeps it.
  terrain_free(t);
  t->frozen = false;
  t->modified = false;
  const char *dir = track_dir ? track_dir : "";
  // One leading '@' and all trailing slashes are stripped, so "@tracks/x/" and "tracks/x" name the
  // same track and terrain_file_name adds a single separator.
  if (dir[0] == '@') dir++;
  t->track = dir;
  while (!t->track.empty() && t->track.back() == '/')
    t->track.pop_back();
  t->hooks = params.hooks;
  t->ground = TerrainGround{};
  t->ground.lod_tolerance = params.lod_tolerance;
  const TerrainRenderHooks *hooks = t->hooks;

  std::string hf_name = terrain_file_name(t, "terrain.hf");
  DataFile *file = data_open(hf_name.c_str(), "rb");
  if (!file) {
    console_messagef("Can't open '%.950s'", hf_name.c_str());
    terrain_free(t);
    return false;
  }
  // Every later step sizes its maps from S and R, which only this call sets.
  bool ok = terrain_read_height_field(t, file, params.log_verbosity);
  data_close(file);
  if (!ok) {
    terrain_free(t);
    return false;
  }
  // change_count becomes 1 only once the heights are in; terrain_free resets it to 0.
  t->change_count = 1;

  // lod_create reads the heights and ground.lod_tolerance, so it must follow the height field.
  if (hooks && hooks->lod_create && !hooks->lod_create(hooks->context, t)) {
    console_message("Error building the ground level of detail");
    terrain_free(t);
    return false;
  }
  // ground_setup must precede the tile loading, which depends on the chosen method. It also sets
  // normal_mapped, which is tested further down.
  if (hooks && hooks->ground_setup) hooks->ground_setup(hooks->context, t, params.ground_method);

  if (!read_shading(t) || !read_shadows(t)) {
    terrain_free(t);
    return false;
  }
  log_texture_memory(t, params.log_verbosity, "%lu bytes texture memory used before ground tiles loaded\n");
  if (!read_tiles(t)) {
    terrain_free(t);
    return false;
  }
  log_texture_memory(t, params.log_verbosity, "%lu bytes texture memory used after ground tiles loaded\n");
  // The tile map comes after the tiles because its clamping uses tile_count.
  if (!read_tilemap(t)) {
    terrain_free(t);
    return false;
  }
  // Needs the heights and shadow map already loaded.
  if (t->ground.normal_mapped && !terrain_build_normal_light(t)) {
    console_message("Not enough memory for the ground normal map");
    terrain_free(t);
    return false;
  }
  if (hooks && hooks->ground_create_textures && !hooks->ground_create_textures(hooks->context, t)) {
    console_message("Error creating the ground textures");
    terrain_free(t);
    return false;
  }
  log_texture_memory(t, params.log_verbosity,
                     "%lu bytes texture memory used after low detail ground textures\n");

  std::string text;
  // Decals are optional: a missing "decals" file leaves the list empty and the load still
  // succeeds.
  if (terrain_read_text(terrain_file_name(t, "decals").c_str(), &text))
    decals_parse(t, text.data(), text.size());
  return true;
}

void terrain_free(Terrain *t) {
  // ground_free runs first, while ground.renderer and the other fields it releases are still set.
  if (t->hooks && t->hooks->ground_free) t->hooks->ground_free(t->hooks->context, t);
  free(t->heights);
  free(t->shading);
  free(t->shadow);
  free(t->normal_light);
  free(t->tilemap);
  // The light is saved here and restored at the end, so a reload keeps the lighting that
  // terrain_relight uses.
  TerrainLight light = t->light;
  t->heights = nullptr;
  t->shading = t->shadow = t->normal_light = t->tilemap = nullptr;
  t->n = t->R = t->S = 0;
  t->spacing = t->extent = t->tile_cell = 0;
  t->max_height = t->min_height = t->base_height = 0;
  t->tile_count = 0;
  for (GroundTile &tile : t->tiles)
    tile = GroundTile{};
  for (std::string &name : t->tile_texture_names)
    name.clear();
  t->decals.clear();
  t->decals.shrink_to_fit();
  for (std::vector<int> &region : t->decal_grid) {
    region.clear();
    region.shrink_to_fit();
  }
  t->change_count = 0;
  t->modified = false;
  t->frozen = false;
  // Clearing the digest means an empty terrain never carries the previous track's height digest.
  memset(t->height_digest, 0, sizeof t->height_digest);
  t->track.clear();
  t->ground = TerrainGround{};
  // The hooks are dropped last, after ground_free has used them. A following terrain_load installs
  // new ones from its parameters.
  t->hooks = nullptr;
  t->light = light;
}
