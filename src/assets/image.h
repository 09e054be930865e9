// Image files: readers for PPM/PGM, the program's own lossless "J6"/"J7"
// images and PNG (through libpng), the mip chain builder, and the PNG and J
// writers.
//
// Pixels are unsigned bytes interleaved per pixel (grey 1, RGB 3, RGBA 4),
// rows top to bottom with no padding. Readers that feed textures also build
// the whole mip chain in the same buffer: level 0 (w x h) first, then each
// reduced level directly after the previous one down to 1 x 1, so the texture
// manager can upload every level without another allocation.
//
// Every reader returns false on failure and then leaves its output empty.
// Nothing here touches GL; all file access goes through DataFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DataFile;

// Largest image any reader accepts: a side of at most kImageMaxSide pixels and
// at most kImageMaxPixels pixels at level 0. The biggest real pictures are the
// terrain lighting maps (2^n * 2 + 1 samples a side); anything beyond these
// limits is a corrupt or hostile header and is refused rather than allocated.
constexpr int kImageMaxSide = 16384;
constexpr int64_t kImageMaxPixels = int64_t(1) << 26; // 8192 x 8192
static_assert(int64_t(kImageMaxSide) * kImageMaxSide >= kImageMaxPixels);

// Option text caps: a ".info" side file is read up to this many bytes.
constexpr size_t kImageMaxInfoBytes = 65536;

// An 8-bit image, usually with its mip chain. Owned by whoever holds it.
struct Image {
  int width = 0;    // level 0, pixels, 1..kImageMaxSide when valid
  int height = 0;   // level 0, pixels
  int channels = 0; // bytes per pixel: 1 grey, 3 RGB, 4 RGBA
  // Level 0, then (for readers that build one) every reduced level. Readers
  // that build a chain allocate room for one spare pixel after the last level.
  std::vector<uint8_t> pixels;
};

// One 16-bit grey channel (height images), no chain.
struct Image16 {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> samples; // width * height, 0..65535, rows top to bottom
};

// Options carried by an image's option text.
constexpr unsigned kImageMipMaxAlpha = 1u; // "[mip_max_alpha]": reduced alpha is the maximum
constexpr unsigned kImageMipCustom = 2u;   // "[mip_custom]": the file holds its own levels

// Option bits found (by substring) in an option text; nullptr gives 0.
unsigned image_options_parse(const char *text);

// --- Mip chain ---------------------------------------------------------------

// Size of the level after w x h: each side halves (integer division) but never
// drops below 1, so 3 -> 1, 5 -> 2, 2 -> 1.
void mip_next_size(int w, int h, int *next_w, int *next_h);
// Levels in the chain of w x h, level 0 and the final 1 x 1 included.
int mip_level_count(int w, int h);
// Sum of the pixel counts of every level of the chain of w x h.
size_t mip_chain_pixels(int w, int h);
// Reduces one w x h level of the given channel count into dst, which must hold
// the next level (mip_next_size). max_alpha selects the largest alpha of the
// combined pixels instead of their average (4 channels only).
void mip_reduce(const uint8_t *src, int w, int h, int channels, bool max_alpha, uint8_t *dst);
// Fills every level after level 0 of a chain buffer of mip_chain_pixels(w, h)
// pixels. options: kImageMipMaxAlpha (kImageMipCustom is the PNG reader's).
void mip_build(uint8_t *pixels, int w, int h, int channels, unsigned options);
// True when w x h is within the reader limits (both sides >= 1).
bool image_size_ok(int w, int h);
// Sizes image for a w x h chain of the given channel count (contents zero).
// False, with the image left empty, when the size is out of limits.
bool image_alloc_chain(Image *image, int w, int h, int channels);

// --- Readers over an open stream ---------------------------------------------

// Reads the first word of a file (at most 15 characters after any leading
// white space). False at end of data.
bool image_read_magic(DataFile *file, char magic[16]);
// PPM ("P6"/"P3") or J image ("J6"/"J7") chosen by the magic word -> RGB with
// mip chain.
bool image_read_rgb(DataFile *file, Image *out);
// The PPM body after its magic word ("P6" or "P3") -> RGB with mip chain.
bool image_read_ppm(const char *magic, DataFile *file, Image *out);
// PGM ("P5"/"P2"), magic included -> grey, no chain.
bool image_read_pgm(DataFile *file, Image *out);
// The J image body after its magic word ("J6" or "J7"), decoded into 3 or 4
// channels -> pixels with mip chain. A "J6" read into 4 channels has alpha 0.
bool image_read_j(const char *magic, DataFile *file, int channels, Image *out);

// --- Readers by name (game-data "@" names or plain paths) --------------------

// PNG -> 8-bit RGB or RGBA with mip chain. options (may be nullptr) receives
// the option text: every PNG text chunk, then the whole "<path>.info" file.
bool image_read_png(const char *path, Image *out, std::string *options);
// PNG first (RGB widened to alpha 255), else a J image read into 4 channels
// -> RGBA with mip chain. options as for image_read_png (empty for J).
bool image_read_rgba(const char *path, Image *out, std::string *options);
// PNG -> one 16-bit grey channel; 8-bit samples are widened (v * 257).
bool image_read_png16(const char *path, Image16 *out);

// The same PNG readers over a stream that is already open (positioned at the
// signature); name is used in messages only, and no side file is read. The
// stream stays open.
bool image_decode_png(DataFile *file, const char *name, Image *out, std::string *options);
bool image_decode_png16(DataFile *file, const char *name, Image16 *out);

// --- Writers -----------------------------------------------------------------
// Each writes to "<path>.tmp" through data_open and renames it over path only
// when everything was written, so a failed write never leaves a half file.

// 16-bit greyscale PNG from width * height host-order samples (terrain heights).
bool image_write_png16(const char *path, const uint16_t *samples, int width, int height);
// 8-bit RGB PNG from rows given bottom-up (as read back from a frame buffer).
bool image_write_png_rgb(const char *path, const uint8_t *bottom_up_rgb, int width, int height);
// 8-bit PNG from top-down rows of 1, 3 or 4 channels, with an optional text
// chunk (nullptr for none) that readers return as option text. Used by the
// data tool for textures, fonts and HUD pictures.
bool image_write_png(const char *path, const uint8_t *pixels, int width, int height, int channels,
                     const char *text);
// "J6" (3 channels) or "J7" (4 channels) lossless image from top-down rows.
bool image_write_j(const char *path, const uint8_t *pixels, int width, int height, int channels);
