// PPM and PGM readers, and the program's own lossless "J6"/"J7" images.
//
// Header numbers are read by hand rather than with scanf: a header comes from
// an untrusted file, and a hand-written reader can saturate overlong numbers
// and tell "no number" from "end of data" without undefined behaviour.
#include <cctype>
#include <cstring>

#include "assets/image.h"
#include "assets/image_internal.h"
#include "core/data_file.h"
#include "core/log.h"

namespace {

// Numbers beyond this saturate; they fail every size check anyway.
constexpr int64_t kNumberLimit = 1000000000;

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comment lines ("#" after optional white space, up to
// the end of the line).
void skip_space_and_comments(DataFile *file) {
  for (;;) {
    int c = data_peek(file);
    if (is_space(c)) {
      data_getc(file);
    } else if (c == '#') {
      do
        c = data_getc(file);
      while (c != '\n' && c != -1);
    } else {
      return;
    }
  }
}

// A decimal number with optional sign after white space and comments. Stops
// at the first character that is not a digit, leaving it unread.
bool read_number(DataFile *file, int64_t *out) {
  skip_space_and_comments(file);
  bool negative = false;
  int c = data_peek(file);
  if (c == '-' || c == '+') {
    negative = c == '-';
    data_getc(file);
    c = data_peek(file);
  }
  if (c < '0' || c > '9') return false;
  int64_t value = 0;
  while (c >= '0' && c <= '9') {
    data_getc(file);
    value = value * 10 + (c - '0');
    if (value > kNumberLimit) value = kNumberLimit;
    c = data_peek(file);
  }
  *out = negative ? -value : value;
  return true;
}

// How far a PPM or PGM may fall short of its pixels before its header is
// taken for a lie: pixels per byte left in the file, and a few pixels more.
constexpr int64_t kMaxPixelsPerByte = 16;
constexpr int64_t kPixelSlack = 4096;

// Width and height of a header; refuses negative, zero and oversized images.
bool read_size(DataFile *file, const char *magic, int *w, int *h) {
  int64_t width, height;
  if (!read_number(file, &width) || !read_number(file, &height)) return false;
  if (width < 1 || height < 1) return false;
  if (width > kImageMaxSide || height > kImageMaxSide || width * height > kImageMaxPixels) {
    log_print("%s image of %lld x %lld pixels refused (limit %d a side, %lld in all)\n", magic,
              (long long)width, (long long)height, kImageMaxSide, (long long)kImageMaxPixels);
    return false;
  }
  // Every pixel takes at least one byte of the file. A short file is still
  // read (its missing pixels stay zero), but a header claiming far more
  // pixels than the file could hold is refused before its chain is
  // allocated.
  const int64_t left = data_remaining(file);
  if (left >= 0 && width * height > kMaxPixelsPerByte * left + kPixelSlack) {
    log_print("%s image of %lld x %lld pixels refused: %lld bytes of file cannot hold it\n", magic,
              (long long)width, (long long)height, (long long)left);
    return false;
  }
  *w = int(width);
  *h = int(height);
  return true;
}

// Sample value v of a file whose maximum is max, on the 0..255 scale. Values
// above the stated maximum would overflow a byte; they are held at 255.
uint8_t scale_sample(int64_t v, int64_t max) {
  if (v <= 0) return 0;
  if (max != 255) v = v * 255 / max;
  return uint8_t(v > 255 ? 255 : v);
}

// Reads the maximum value, the one separator character and the samples of a
// PPM or PGM body into pixels (count bytes). A short file leaves the rest as
// it was (zero).
bool read_pnm_samples(DataFile *file, bool binary, uint8_t *pixels, size_t count) {
  int64_t max;
  // A maximum of 0 would divide by zero when scaling; it is no valid image.
  if (!read_number(file, &max) || max < 1) return false;
  if (binary) {
    data_getc(file);
    const size_t got = data_read(file, pixels, count);
    if (max != 255)
      for (size_t i = 0; i < got; i++)
        pixels[i] = scale_sample(pixels[i], max);
  } else {
    for (size_t i = 0; i < count; i++) {
      int64_t v;
      if (!read_number(file, &v)) break;
      pixels[i] = scale_sample(v, max);
    }
  }
  return true;
}

// Prediction for channel k of pixel (x, y) from already decoded pixels of a
// row-packed image of width w and c channels.
inline int predict(const uint8_t *pixels, int w, int c, int x, int y, int k) {
  const size_t row = size_t(w) * c;
  const uint8_t *p = pixels + size_t(y) * row + size_t(x) * c + k;
  if (y == 0) return x == 0 ? 0 : p[-c];
  if (x == 0) return p[-ptrdiff_t(row)];
  const int guess = int(p[-c]) + int(p[-ptrdiff_t(row)]) - int(p[-ptrdiff_t(row) - c]);
  return guess < 0 ? 0 : guess > 255 ? 255 : guess;
}

} // namespace

bool image_read_magic(DataFile *file, char magic[16]) {
  magic[0] = 0;
  int c;
  do
    c = data_getc(file);
  while (is_space(c));
  int n = 0;
  while (c != -1 && !is_space(c)) {
    magic[n++] = char(c);
    if (n == 15) break;
    c = data_getc(file);
  }
  magic[n] = 0;
  // The white space ending the word stays consumed, as scanf's "%15s" leaves
  // it; header numbers skip white space anyway.
  return n > 0;
}

bool image_read_ppm(const char *magic, DataFile *file, Image *out) {
  *out = Image{};
  const bool binary = !std::strcmp(magic, "P6");
  if (!binary && std::strcmp(magic, "P3")) return false;
  int w, h;
  if (!read_size(file, magic, &w, &h)) return false;
  Image image;
  if (!image_alloc_chain(&image, w, h, 3)) return false;
  if (!read_pnm_samples(file, binary, image.pixels.data(), size_t(w) * h * 3)) return false;
  mip_build(image.pixels.data(), w, h, 3, 0);
  *out = std::move(image);
  return true;
}

bool image_read_pgm(DataFile *file, Image *out) {
  *out = Image{};
  char magic[16];
  if (!image_read_magic(file, magic)) return false;
  const bool binary = !std::strcmp(magic, "P5");
  if (!binary && std::strcmp(magic, "P2")) return false;
  int w, h;
  if (!read_size(file, magic, &w, &h)) return false;
  Image image;
  image.width = w;
  image.height = h;
  image.channels = 1;
  image.pixels.assign(size_t(w) * h, 0);
  if (!read_pnm_samples(file, binary, image.pixels.data(), image.pixels.size())) return false;
  *out = std::move(image);
  return true;
}

bool image_read_j(const char *magic, DataFile *file, int channels, Image *out) {
  *out = Image{};
  int stored;
  if (!std::strcmp(magic, "J6"))
    stored = 3;
  else if (!std::strcmp(magic, "J7"))
    stored = 4;
  else
    return false;
  if (channels != 3 && channels != 4) return false;
  int w, h;
  if (!read_size(file, magic, &w, &h)) return false;
  data_getc(file); // the one separator before the pixel data
  Image image;
  if (!image_alloc_chain(&image, w, h, channels)) return false;
  uint8_t *pixels = image.pixels.data();
  std::vector<uint8_t> row(size_t(w) * stored);
  for (int y = 0; y < h; y++) {
    const size_t got = data_read(file, row.data(), row.size());
    const int whole = int(got / size_t(stored));
    for (int x = 0; x < whole; x++) {
      uint8_t *p = pixels + (size_t(y) * w + x) * channels;
      for (int k = 0; k < channels; k++) {
        // A channel that is not stored keeps its prediction alone.
        const int residual = k < stored ? row[size_t(x) * stored + k] : 0;
        p[k] = uint8_t(predict(pixels, w, channels, x, y, k) + residual);
      }
    }
    if (got < row.size()) break; // a short file leaves the rest zero
  }
  mip_build(pixels, w, h, channels, 0);
  *out = std::move(image);
  return true;
}

bool image_read_rgb(DataFile *file, Image *out) {
  *out = Image{};
  char magic[16];
  if (!image_read_magic(file, magic)) return false;
  if (!std::strcmp(magic, "P6") || !std::strcmp(magic, "P3")) return image_read_ppm(magic, file, out);
  if (!std::strcmp(magic, "J6") || !std::strcmp(magic, "J7")) return image_read_j(magic, file, 3, out);
  return false;
}

bool image_write_j(const char *path, const uint8_t *pixels, int width, int height, int channels) {
  if (!pixels || !image_size_ok(width, height) || (channels != 3 && channels != 4)) {
    log_print("Refusing to write a %d x %d, %d channel J image to '%.900s'\n", width, height, channels, path);
    return false;
  }
  std::string temp;
  DataFile *file = image_begin_write(path, &temp);
  if (!file) return false;
  bool ok = data_printf(file, "%s\n%d %d\n", channels == 3 ? "J6" : "J7", width, height) > 0;
  std::vector<uint8_t> row(size_t(width) * channels);
  for (int y = 0; ok && y < height; y++) {
    for (int x = 0; x < width; x++)
      for (int k = 0; k < channels; k++) {
        const size_t i = (size_t(y) * width + x) * channels + k;
        row[size_t(x) * channels + k] = uint8_t(pixels[i] - predict(pixels, width, channels, x, y, k));
      }
    ok = data_write(file, row.data(), row.size()) == row.size();
  }
  return image_end_write(file, temp, path, ok);
}
