// PNG reading and writing through libpng, with every byte going through our
// own DataFile streams (so PNGs inside archives and ".gz" copies work too).
//
// libpng reports errors by longjmp. Each function that calls setjmp keeps all
// of its mutable state in a struct reached through a pointer, and holds no
// local objects with destructors, so that a jump back leaves nothing
// half-destroyed and nothing read from a stale register.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "assets/image.h"
#include "assets/image_internal.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"

namespace {

// Text gathered from PNG text chunks is capped like the side file: option
// texts are a few keywords, and a zTXt chunk may inflate to megabytes.
constexpr size_t kMaxChunkText = kImageMaxInfoBytes;

// Largest chunk libpng may allocate for (text, colour profiles, unknown
// chunks; the image data is streamed, not held): a header claiming more is a
// damaged or hostile file, refused before any allocation. Also the limit on
// what a compressed text or profile chunk may inflate to.
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
// Ancillary chunks kept per image (text, sPLT, unknown): enough for any real
// file, and a bound on a file made of thousands of tiny chunks.
constexpr png_uint_32 kMaxCachedChunks = 128;
// Deflate cannot shrink data by more than about 1032 to 1, so image data
// needing more than this many times the bytes left in the file cannot be
// there: the header lies, and nothing is allocated for it.
constexpr int64_t kMaxDeflateRatio = 1032;

struct PngErrorContext {
  const char *path;
};

void on_error(png_structp png, png_const_charp message) {
  auto *context = static_cast<PngErrorContext *>(png_get_error_ptr(png));
  log_print("PNG error in '%.900s': %s\n", context ? context->path : "?", message);
  png_longjmp(png, 1);
}

// libpng's warnings (unknown chunks, colour profile remarks) do not affect the
// pixels we read; they are not worth a log line per texture.
void on_warning(png_structp, png_const_charp) {}

// Follows the chunk layout as libpng reads the file (it reads straight
// through): each chunk's length is checked as its header goes by, before
// libpng allocates for it. libpng's own chunk limit does not cover every
// ancillary chunk in every version, and a text chunk claiming 2 GiB in a
// 50-byte file must not cost 2 GiB.
struct ChunkWatch {
  DataFile *file = nullptr;
  int64_t file_bytes = -1; // the whole file, signature included; -1 = unknown
  int64_t position = 8;    // bytes read so far (the signature is read first)
  int64_t next_header = 8; // where the next chunk's length and type start
  png_byte header[8] = {}; // the header being read
};

void watch_chunks(png_structp png, ChunkWatch *w, const png_byte *data, size_t n) {
  const int64_t begin = w->position, end = w->position + int64_t(n);
  w->position = end;
  while (w->next_header < end && w->next_header + 8 > begin) {
    for (int k = 0; k < 8; k++) {
      const int64_t at = w->next_header + k;
      if (at >= begin && at < end) w->header[k] = data[at - begin];
    }
    if (w->next_header + 8 > end) return; // the rest of the header comes with the next read
    const png_uint_32 length = png_get_uint_32(w->header);
    const bool image_data = std::memcmp(w->header + 4, "IDAT", 4) == 0;
    if (!image_data && length > kMaxChunkBytes) png_error(png, "chunk too large");
    w->next_header += 12 + int64_t(length);
    if (w->file_bytes >= 0 && w->next_header > w->file_bytes)
      png_error(png, "chunk runs past the end of the file");
  }
}

void on_read(png_structp png, png_bytep data, size_t n) {
  auto *watch = static_cast<ChunkWatch *>(png_get_io_ptr(png));
  if (data_read(watch->file, data, n) != n) png_error(png, "file ends early");
  watch_chunks(png, watch, data, n);
}

void on_write(png_structp png, png_bytep data, size_t n) {
  auto *file = static_cast<DataFile *>(png_get_io_ptr(png));
  if (data_write(file, data, n) != n) png_error(png, "write failed");
}

void on_flush(png_structp png) {
  auto *file = static_cast<DataFile *>(png_get_io_ptr(png));
  if (!data_flush(file)) png_error(png, "flush failed");
}

enum class PngMode { kTexture, kHeight };

struct PngRead {
  PngErrorContext error{};
  DataFile *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop end_info = nullptr;
  PngMode mode = PngMode::kTexture;
  int width = 0, height = 0;
  int channels = 0;  // after the transforms
  int bit_depth = 0; // after the transforms: 8, or 16 for the height reader
  // Texture mode: room for the whole W x H chain; rows decode into its front.
  // Height mode: the decoded rows only.
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  std::string text; // every text chunk, before and after the image data
  ChunkWatch watch;
};

void append_capped(std::string *text, const char *more, size_t length, size_t cap) {
  if (text->size() >= cap) return;
  text->append(more, std::min(length, cap - text->size()));
}

void gather_text(PngRead *st, png_infop info) {
  png_textp chunks = nullptr;
  const int count = png_get_text(st->png, info, &chunks, nullptr);
  for (int i = 0; i < count; i++) {
    if (chunks[i].text) append_capped(&st->text, chunks[i].text, std::strlen(chunks[i].text), kMaxChunkText);
  }
}

// Sets the transforms that bring any PNG to the layout of the reader's mode.
void set_transforms(PngRead *st, int bit_depth, int color_type) {
  png_structp png = st->png;
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  const bool grey = (color_type & PNG_COLOR_MASK_COLOR) == 0;
  if (grey && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (st->mode == PngMode::kTexture) {
    if (png_get_valid(png, st->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bit_depth == 16) png_set_strip_16(png);
    if (grey) png_set_gray_to_rgb(png);
  } else {
    // Height images keep 16-bit samples in the file's (big-endian) order; they
    // are assembled into host values after decoding.
    if (color_type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    if (!grey) png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, -1.0, -1.0);
  }
  // Interlaced files are de-interlaced by libpng while reading whole images.
  png_set_interlace_handling(png);
}

// Everything between the signature and the end of the file. Returns false on
// any libpng error (which has been logged by on_error).
bool decode(PngRead *st) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  st->watch = ChunkWatch{};
  st->watch.file = st->file;
  const int64_t after_signature = data_remaining(st->file);
  st->watch.file_bytes = after_signature < 0 ? -1 : after_signature + 8;
  png_set_read_fn(st->png, &st->watch, on_read);
  png_set_sig_bytes(st->png, 8);
  png_set_user_limits(st->png, kImageMaxSide, kImageMaxSide);
  png_set_chunk_malloc_max(st->png, kMaxChunkBytes);
  png_set_chunk_cache_max(st->png, kMaxCachedChunks);
  png_read_info(st->png, st->info);

  png_uint_32 w = 0, h = 0;
  int bit_depth = 0, color_type = 0;
  png_get_IHDR(st->png, st->info, &w, &h, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  if (w > png_uint_32(kImageMaxSide) || h > png_uint_32(kImageMaxSide) || !image_size_ok(int(w), int(h))) {
    log_print("PNG '%.900s' of %u x %u pixels refused (limit %d a side, %lld in all)\n", st->error.path,
              unsigned(w), unsigned(h), kImageMaxSide, (long long)kImageMaxPixels);
    return false;
  }
  // Filtered rows as stored: one filter byte and the packed samples each.
  const int64_t stored_bytes =
      int64_t(h) * (1 + (int64_t(w) * png_get_channels(st->png, st->info) * bit_depth + 7) / 8);
  const int64_t left = data_remaining(st->file);
  if (left >= 0 && stored_bytes > left * kMaxDeflateRatio) {
    log_print("PNG '%.900s' of %u x %u pixels refused: %lld bytes of file cannot hold it\n", st->error.path,
              unsigned(w), unsigned(h), (long long)left);
    return false;
  }
  st->width = int(w);
  st->height = int(h);
  set_transforms(st, bit_depth, color_type);
  png_read_update_info(st->png, st->info);
  st->channels = png_get_channels(st->png, st->info);
  st->bit_depth = png_get_bit_depth(st->png, st->info);
  const size_t row_bytes = png_get_rowbytes(st->png, st->info);

  size_t pixel_bytes;
  if (st->mode == PngMode::kTexture) {
    if ((st->channels != 3 && st->channels != 4) || st->bit_depth != 8) return false;
    pixel_bytes = (mip_chain_pixels(st->width, st->height) + 1) * st->channels;
  } else {
    if (st->channels != 1 || (st->bit_depth != 8 && st->bit_depth != 16)) return false;
    pixel_bytes = size_t(st->width) * st->height * (st->bit_depth / 8);
  }
  if (row_bytes != size_t(st->width) * st->channels * (st->bit_depth / 8)) return false;
  st->pixels.assign(pixel_bytes, 0);
  st->rows.resize(size_t(st->height));
  for (int y = 0; y < st->height; y++)
    st->rows[y] = st->pixels.data() + size_t(y) * row_bytes;
  png_read_image(st->png, st->rows.data());
  png_read_end(st->png, st->end_info);
  gather_text(st, st->info);
  gather_text(st, st->end_info);
  return true;
}

// Checks the PNG signature of an open stream and runs the decoder. All libpng
// structures are released before returning; the stream stays open.
bool read_png(PngRead *st, DataFile *file, const char *name) {
  st->error.path = name;
  st->file = file;
  png_byte signature[8];
  if (data_read(file, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) return false;
  st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st->error, on_error, on_warning);
  if (st->png) st->info = png_create_info_struct(st->png);
  if (st->info) st->end_info = png_create_info_struct(st->png);
  const bool ok = st->end_info && decode(st);
  png_destroy_read_struct(&st->png, &st->info, &st->end_info);
  st->file = nullptr;
  return ok;
}

// Appends the whole "<path>.info" side file, if there is one.
void append_side_file(const char *path, std::string *text) {
  const std::string name = std::string(path) + ".info";
  DataFile *file = data_open(name.c_str(), "rb");
  if (!file) return;
  std::string side;
  char buffer[4096];
  size_t n;
  while ((n = data_read(file, buffer, sizeof buffer)) > 0) {
    append_capped(&side, buffer, n, kImageMaxInfoBytes);
    if (side.size() >= kImageMaxInfoBytes) {
      log_print("Option file '%.900s' cut at %zu bytes\n", name.c_str(), kImageMaxInfoBytes);
      break;
    }
  }
  data_close(file);
  *text += side;
}

// Cuts the levels of a "[mip_custom]" image out of the stored w x h picture
// into the normal chain layout of w x d (d = 2h/3). A cursor walks from the
// top-left corner: after each level it moves down by the level's height while
// that stays inside the picture, otherwise right by the level's width, so the
// reduced levels stack in a column beside the first reduced one. Returns false
// when some level would lie outside the picture.
bool extract_custom_levels(const uint8_t *stored, int w, int h, int d, int c, uint8_t *chain) {
  int row = 0, col = 0, lw = w, lh = d;
  uint8_t *dst = chain;
  for (;;) {
    if (col + lw > w || row + lh > h) return false;
    for (int y = 0; y < lh; y++)
      std::memcpy(dst + size_t(y) * lw * c, stored + (size_t(row + y) * w + col) * c, size_t(lw) * c);
    dst += size_t(lw) * lh * c;
    if (lw == 1 && lh == 1) return true;
    if (row + lh < h)
      row += lh;
    else
      col += lw;
    mip_next_size(lw, lh, &lw, &lh);
  }
}

struct PngWrite {
  PngErrorContext error{};
  DataFile *file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  int width = 0, height = 0, bit_depth = 8, color_type = PNG_COLOR_TYPE_RGB;
  std::vector<png_bytep> rows;
  const char *text = nullptr;
};

bool encode(PngWrite *st) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_set_write_fn(st->png, st->file, on_write, on_flush);
  png_set_IHDR(st->png, st->info, png_uint_32(st->width), png_uint_32(st->height), st->bit_depth,
               st->color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (st->text) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<png_charp>("Comment");
    chunk.text = const_cast<png_charp>(st->text);
    chunk.text_length = std::strlen(st->text);
    png_set_text(st->png, st->info, &chunk, 1);
  }
  png_write_info(st->png, st->info);
  png_write_image(st->png, st->rows.data());
  png_write_end(st->png, st->info);
  return true;
}

bool write_png(PngWrite *st, const char *path) {
  st->error.path = path;
  std::string temp;
  st->file = image_begin_write(path, &temp);
  if (!st->file) return false;
  st->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st->error, on_error, on_warning);
  if (st->png) st->info = png_create_info_struct(st->png);
  const bool ok = st->info && encode(st);
  png_destroy_write_struct(&st->png, &st->info);
  const bool done = image_end_write(st->file, temp, path, ok);
  st->file = nullptr;
  return done;
}

bool check_write_args(const char *path, const void *pixels, int width, int height) {
  if (pixels && image_size_ok(width, height)) return true;
  log_print("Refusing to write a %d x %d PNG to '%.900s'\n", width, height, path);
  return false;
}

// Turns decoded texture rows and their option text into the final image: the
// custom level layout when the text asks for it, else the reduced chain.
void finish_texture(PngRead *st, const char *name, std::string *text, Image *out) {
  const unsigned flags = image_options_parse(text->c_str());
  const int w = st->width, h = st->height, c = st->channels;
  Image image;
  image.width = w;
  image.height = h;
  image.channels = c;
  bool standard_chain = true;
  if (flags & kImageMipCustom) {
    if ((h * 2) % 3 != 0) {
      console_messagef("Warning: Invalid height for custom MIP map in '%.950s'", name);
    } else {
      const int d = h * 2 / 3;
      const std::vector<uint8_t> stored(st->pixels.begin(), st->pixels.begin() + size_t(w) * h * c);
      std::vector<uint8_t> chain((mip_chain_pixels(w, d) + 1) * c, 0);
      image.height = d;
      if (extract_custom_levels(stored.data(), w, h, d, c, chain.data())) {
        image.pixels = std::move(chain);
        standard_chain = false;
      } else {
        // Too narrow for the levels to sit beside each other: keep the first
        // level and reduce it normally rather than read outside the picture.
        console_messagef("Warning: Custom MIP levels do not fit in '%.950s'", name);
        st->pixels.resize((mip_chain_pixels(w, d) + 1) * c);
      }
    }
  }
  if (standard_chain) {
    // An invalid custom layout gets reduced levels too, so that nothing
    // undefined is ever uploaded.
    image.pixels = std::move(st->pixels);
    mip_build(image.pixels.data(), image.width, image.height, c, flags);
  }
  *out = std::move(image);
}

bool finish_height(PngRead *st, Image16 *out) {
  const size_t count = size_t(st->width) * st->height;
  std::vector<uint16_t> samples(count);
  const uint8_t *p = st->pixels.data();
  if (st->bit_depth == 16) {
    for (size_t i = 0; i < count; i++)
      samples[i] = uint16_t(p[2 * i] << 8 | p[2 * i + 1]);
  } else {
    // Repeating the byte maps 0..255 onto the full 0..65535.
    for (size_t i = 0; i < count; i++)
      samples[i] = uint16_t(p[i] * 257);
  }
  out->width = st->width;
  out->height = st->height;
  out->samples = std::move(samples);
  return true;
}

} // namespace

bool image_decode_png(DataFile *file, const char *name, Image *out, std::string *options) {
  *out = Image{};
  if (options) options->clear();
  PngRead st;
  st.mode = PngMode::kTexture;
  if (!file || !read_png(&st, file, name)) return false;
  finish_texture(&st, name, &st.text, out);
  if (options) *options = std::move(st.text);
  return true;
}

bool image_read_png(const char *path, Image *out, std::string *options) {
  *out = Image{};
  if (options) options->clear();
  DataFile *file = data_open(path, "rb");
  if (!file) return false;
  PngRead st;
  st.mode = PngMode::kTexture;
  const bool ok = read_png(&st, file, path);
  data_close(file);
  if (!ok) return false;
  // The side file's text follows the chunks' and counts for the options too.
  append_side_file(path, &st.text);
  finish_texture(&st, path, &st.text, out);
  if (options) *options = std::move(st.text);
  return true;
}

bool image_decode_png16(DataFile *file, const char *name, Image16 *out) {
  *out = Image16{};
  PngRead st;
  st.mode = PngMode::kHeight;
  if (!file || !read_png(&st, file, name)) return false;
  return finish_height(&st, out);
}

bool image_read_png16(const char *path, Image16 *out) {
  *out = Image16{};
  DataFile *file = data_open(path, "rb");
  if (!file) return false;
  const bool ok = image_decode_png16(file, path, out);
  data_close(file);
  return ok;
}

bool image_write_png16(const char *path, const uint16_t *samples, int width, int height) {
  if (!check_write_args(path, samples, width, height)) return false;
  // PNG stores 16-bit samples most significant byte first.
  const size_t count = size_t(width) * height;
  std::vector<uint8_t> bytes(count * 2);
  for (size_t i = 0; i < count; i++) {
    bytes[2 * i] = uint8_t(samples[i] >> 8);
    bytes[2 * i + 1] = uint8_t(samples[i]);
  }
  PngWrite st;
  st.width = width;
  st.height = height;
  st.bit_depth = 16;
  st.color_type = PNG_COLOR_TYPE_GRAY;
  st.rows.resize(size_t(height));
  for (int y = 0; y < height; y++)
    st.rows[y] = bytes.data() + size_t(y) * width * 2;
  return write_png(&st, path);
}

bool image_write_png_rgb(const char *path, const uint8_t *bottom_up_rgb, int width, int height) {
  if (!check_write_args(path, bottom_up_rgb, width, height)) return false;
  PngWrite st;
  st.width = width;
  st.height = height;
  st.color_type = PNG_COLOR_TYPE_RGB;
  st.rows.resize(size_t(height));
  for (int y = 0; y < height; y++)
    st.rows[y] = const_cast<png_bytep>(bottom_up_rgb + size_t(height - 1 - y) * width * 3);
  return write_png(&st, path);
}

bool image_write_png(const char *path, const uint8_t *pixels, int width, int height, int channels,
                     const char *text) {
  if (!check_write_args(path, pixels, width, height)) return false;
  static const int kColorTypes[5] = {-1, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                     PNG_COLOR_TYPE_RGB_ALPHA};
  if (channels < 1 || channels > 4) {
    log_print("Refusing to write a %d channel PNG to '%.900s'\n", channels, path);
    return false;
  }
  PngWrite st;
  st.width = width;
  st.height = height;
  st.color_type = kColorTypes[channels];
  st.text = text;
  st.rows.resize(size_t(height));
  for (int y = 0; y < height; y++)
    st.rows[y] = const_cast<png_bytep>(pixels + size_t(y) * width * channels);
  return write_png(&st, path);
}
