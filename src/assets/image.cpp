// Image options, the mip chain and the shared write path.
#include "assets/image.h"

#include <cstdio>
#include <cstring>

#include "assets/image_internal.h"
#include "core/data_file.h"
#include "core/log.h"

unsigned image_options_parse(const char *text) {
  if (!text) return 0;
  unsigned options = 0;
  if (std::strstr(text, "[mip_max_alpha]")) options |= kImageMipMaxAlpha;
  if (std::strstr(text, "[mip_custom]")) options |= kImageMipCustom;
  return options;
}

void mip_next_size(int w, int h, int *next_w, int *next_h) {
  *next_w = w / 2 < 2 ? 1 : w / 2;
  *next_h = h / 2 < 2 ? 1 : h / 2;
}

int mip_level_count(int w, int h) {
  if (w < 1 || h < 1) return 0;
  int count = 1;
  while (int64_t(w) * h > 1) {
    mip_next_size(w, h, &w, &h);
    count++;
  }
  return count;
}

size_t mip_chain_pixels(int w, int h) {
  if (w < 1 || h < 1) return 0;
  size_t total = size_t(w) * size_t(h);
  while (int64_t(w) * h > 1) {
    mip_next_size(w, h, &w, &h);
    total += size_t(w) * size_t(h);
  }
  return total;
}

bool image_size_ok(int w, int h) {
  return w >= 1 && h >= 1 && w <= kImageMaxSide && h <= kImageMaxSide &&
         int64_t(w) * int64_t(h) <= kImageMaxPixels;
}

bool image_alloc_chain(Image *image, int w, int h, int channels) {
  *image = Image{};
  if (!image_size_ok(w, h) || channels < 1 || channels > 4) return false;
  // One spare pixel past the last level, as every chain buffer has.
  image->pixels.assign((mip_chain_pixels(w, h) + 1) * size_t(channels), 0);
  image->width = w;
  image->height = h;
  image->channels = channels;
  return true;
}

// Two RGBA pixels a and b combined: colours weighted by alpha, except when
// both are fully transparent or fully opaque, where weighting changes nothing
// but rounding and the plain average is used.
static void combine_pair_rgba(const uint8_t *a, const uint8_t *b, bool max_alpha, uint8_t *out) {
  const int a1 = a[3], a2 = b[3];
  const int total = a1 + a2;
  for (int k = 0; k < 3; k++) {
    if (total == 0 || total == 510)
      out[k] = uint8_t((a[k] + b[k]) >> 1);
    else
      out[k] = uint8_t((a[k] * a1 + b[k] * a2) / total);
  }
  out[3] = uint8_t(max_alpha ? (a1 > a2 ? a1 : a2) : total >> 1);
}

static void combine_block_rgba(const uint8_t *p[4], bool max_alpha, uint8_t *out) {
  int total = 0, largest = 0;
  for (int i = 0; i < 4; i++) {
    total += p[i][3];
    if (p[i][3] > largest) largest = p[i][3];
  }
  for (int k = 0; k < 3; k++) {
    if (total == 0 || total == 1020) {
      out[k] = uint8_t((p[0][k] + p[1][k] + p[2][k] + p[3][k]) >> 2);
    } else {
      int sum = 0;
      for (int i = 0; i < 4; i++)
        sum += p[i][k] * p[i][3];
      out[k] = uint8_t(sum / total);
    }
  }
  out[3] = uint8_t(max_alpha ? largest : total >> 2);
}

void mip_reduce(const uint8_t *src, int w, int h, int channels, bool max_alpha, uint8_t *dst) {
  if (w < 1 || h < 1 || (w == 1 && h == 1)) return;
  const int c = channels;
  int nw, nh;
  mip_next_size(w, h, &nw, &nh);
  if (w == 1 || h == 1) {
    // A single row or column: pairs along the long side; an odd last pixel
    // is dropped.
    const int out_count = w == 1 ? nh : nw;
    for (int i = 0; i < out_count; i++) {
      const uint8_t *a = src + size_t(2 * i) * c;
      const uint8_t *b = a + c;
      uint8_t *o = dst + size_t(i) * c;
      if (c == 4) {
        combine_pair_rgba(a, b, max_alpha, o);
      } else {
        for (int k = 0; k < c; k++)
          o[k] = uint8_t((a[k] + b[k]) >> 1);
      }
    }
    return;
  }
  // 2 x 2 blocks; the last row or column of an odd size is dropped.
  const size_t row = size_t(w) * c;
  for (int y = 0; y < nh; y++) {
    const uint8_t *top = src + size_t(2 * y) * row;
    const uint8_t *bottom = top + row;
    uint8_t *o = dst + size_t(y) * nw * c;
    for (int x = 0; x < nw; x++, o += c) {
      const uint8_t *p[4] = {top + size_t(2 * x) * c, top + size_t(2 * x + 1) * c, bottom + size_t(2 * x) * c,
                             bottom + size_t(2 * x + 1) * c};
      if (c == 4) {
        combine_block_rgba(p, max_alpha, o);
      } else {
        for (int k = 0; k < c; k++)
          o[k] = uint8_t((p[0][k] + p[1][k] + p[2][k] + p[3][k]) >> 2);
      }
    }
  }
}

void mip_build(uint8_t *pixels, int w, int h, int channels, unsigned options) {
  if (!pixels || w < 1 || h < 1) return;
  const bool max_alpha = (options & kImageMipMaxAlpha) != 0;
  uint8_t *level = pixels;
  while (int64_t(w) * h > 1) {
    uint8_t *next = level + size_t(w) * size_t(h) * channels;
    mip_reduce(level, w, h, channels, max_alpha, next);
    mip_next_size(w, h, &w, &h);
    level = next;
  }
}

// --- Safe writes ----------------------------------------------------------------

// Best-effort removal of a temporary file that data_open created: game-data
// names are written into the home directory.
static void remove_temp(const std::string &temp_name) {
  if (!temp_name.empty()) data_remove(temp_name.c_str());
}

DataFile *image_begin_write(const char *path, std::string *temp_name) {
  *temp_name = std::string(path) + ".tmp";
  DataFile *file = data_open(temp_name->c_str(), "wb");
  if (!file) log_print("Can't write image '%.900s'\n", temp_name->c_str());
  return file;
}

bool image_end_write(DataFile *file, const std::string &temp_name, const char *path, bool ok) {
  if (ok && !data_flush(file)) {
    log_print("Error writing image '%.900s'\n", temp_name.c_str());
    ok = false;
  }
  data_close(file);
  if (ok && !data_rename(temp_name.c_str(), path)) {
    log_print("Can't rename '%.900s' to '%.900s'\n", temp_name.c_str(), path);
    ok = false;
  }
  if (!ok) remove_temp(temp_name);
  return ok;
}

// --- Readers by name that try several formats ---------------------------------

bool image_read_rgba(const char *path, Image *out, std::string *options) {
  if (options) options->clear();
  Image image;
  if (image_read_png(path, &image, options)) {
    if (image.channels == 3) {
      // Widen the whole chain: with every alpha 255 the RGBA reduction is the
      // plain average, the same as the RGB one, so the levels stay valid.
      const size_t count = image.pixels.size() / 3;
      std::vector<uint8_t> rgba(count * 4);
      for (size_t i = 0; i < count; i++) {
        rgba[i * 4 + 0] = image.pixels[i * 3 + 0];
        rgba[i * 4 + 1] = image.pixels[i * 3 + 1];
        rgba[i * 4 + 2] = image.pixels[i * 3 + 2];
        rgba[i * 4 + 3] = 255;
      }
      image.pixels = std::move(rgba);
      image.channels = 4;
    }
    *out = std::move(image);
    return true;
  }
  if (options) options->clear();
  *out = Image{};
  DataFile *file = data_open(path, "rb");
  if (!file) return false;
  char magic[16];
  bool ok = false;
  if (image_read_magic(file, magic) && (!std::strcmp(magic, "J6") || !std::strcmp(magic, "J7")))
    ok = image_read_j(magic, file, 4, out);
  data_close(file);
  return ok;
}
