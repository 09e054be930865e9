// The GL-free half of the texture manager: texture name rules ("!" and "@"
// names, aliases from "LINK" files, the case-mismatch lookup), the settings
// and generation counter every texture cache shares, image preparation before
// upload (level skip, power-of-two resampling, border colour), ".seq"
// animated texture files and their frame choice, the software image cache
// used by the in-memory ground texture method, and the number plate mask
// image. The GL texture manager (render/texture.h) is built on this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "assets/image.h"

struct DataFile;
struct Font;

// texture_create flags.
constexpr unsigned kTextureRepeatH = 1u;     // repeat horizontally (else clamp)
constexpr unsigned kTextureRepeatV = 2u;     // repeat vertically (else clamp)
constexpr unsigned kTextureCompress = 4u;    // upload in a compressed internal format
constexpr unsigned kTextureSingleLevel = 8u; // level 0 only, no mipmaps

// Texture compression modes (configuration "texture_compress").
constexpr int kTextureCompressNever = 0;
constexpr int kTextureCompressMarked = 1; // only images whose option text holds "[compress]"
constexpr int kTextureCompressAlways = 2;

// Name every failed "LINK" target falls back to on later requests.
constexpr const char *kTextureLinkFallback = "@colors/white.png";
// Longest "LINK" target, characters.
constexpr size_t kTextureLinkMax = 1023;

// Levels are skipped only while both sides exceed this many pixels.
constexpr int kTextureSkipMinSide = 128;

// ---------------------------------------------------------------------------
// Shared settings and counters.

// The texture generation: 0 at start-up, advanced before each track load.
// Everything requested before the first track load keeps generation 0 and
// is never dropped.
int texture_generation();
// Starts a new generation and clears the texture memory count (the race
// session calls this before loading a track). Returns the new generation.
int texture_generation_begin();
// Bytes of texture memory in use in this generation.
uint64_t texture_memory();
void texture_memory_add(uint64_t bytes);
// Large mip levels to drop at upload (configuration), 0..10.
void texture_set_level_skip(int levels);
int texture_level_skip();
// kTextureCompress* mode, clamped to 0..2.
void texture_set_compress_mode(int mode);
int texture_compress_mode();
// Console notices for dropped textures and unopenable files.
void texture_set_verbose(bool verbose);
bool texture_verbose();

// Forgets aliases and software images and resets every setting and counter
// (tests, shutdown).
void texture_names_reset();

// ---------------------------------------------------------------------------
// Name rules.

// A request with its leading "!" removed; ignore_skip is set by the "!".
struct TextureRequest {
  const char *name = nullptr; // points into the requested text
  bool ignore_skip = false;
};
TextureRequest texture_request_parse(const char *requested);

// Repeat flags from a name: "-hrepeat." kTextureRepeatH, "-vrepeat."
// kTextureRepeatV, "-repeat." both.
unsigned texture_repeat_flags(const char *name);

// Whether an upload is compressed: "[compress]" in the option text (may be
// nullptr), forced off in mode 0 and on in mode 2.
bool texture_wants_compress(const char *options, int mode);

// The record in table whose name equals name, else the first whose name
// equals it ignoring letter case (then *case_mismatch is set); -1 for none.
// Record needs a std::string member `name`.
template <class Record>
int texture_table_find(const std::vector<Record> &table, const char *name, bool *case_mismatch) {
  *case_mismatch = false;
  for (size_t i = 0; i < table.size(); i++)
    if (table[i].name == name) return int(i);
  for (size_t i = 0; i < table.size(); i++) {
    if (strcasecmp(table[i].name.c_str(), name) == 0) {
      *case_mismatch = true;
      return int(i);
    }
  }
  return -1;
}

// Aliases recorded by "LINK" files: name -> target. Setting a name again
// replaces its target.
void texture_alias_set(const char *name, const char *target);
// The alias target of name, or name itself (the same pointer) when it has
// none. The text stays valid until the alias changes.
const char *texture_alias_lookup(const char *name);

// Reads the rest of a "LINK" file (after its magic word): at most 1023
// characters with surrounding white space removed. False when it is empty.
bool texture_link_read(DataFile *file, std::string *target);

// Loads a texture by name for texture_link_resolve: its id (0 on failure)
// and, on success, the name of the record it came from in *loaded_name.
using TextureLinkLoadFn = uint32_t (*)(void *context, const char *name, std::string *loaded_name);

// Resolves a link file named link_name that points at target: records the
// fallback alias first (so a loop of links ends at the fallback), loads the
// target, and on success points the alias at the loaded record's name.
// Returns the target's id, 0 when it failed.
uint32_t texture_link_resolve(const char *link_name, const char *target, TextureLinkLoadFn load,
                              void *context);

// ---------------------------------------------------------------------------
// Image preparation before upload.

bool texture_is_pow2(int n);
// The smallest power of two >= n (n >= 1).
int texture_next_pow2(int n);

// Drops leading levels of image's chain while skip > 0 and both sides exceed
// 128 pixels. Returns the levels still to skip.
int texture_skip_levels(Image *image, int skip);
// Level 0 resampled by nearest neighbour to the next powers of two (source
// pixel (x*w/W, y*h/H)), with a fresh chain built with the given mip options.
Image texture_resample_pow2(const Image &image, unsigned mip_options);
// Level skip, then power-of-two resampling when needed and the rest of the
// skip on the new chain. *was_npot reports a non-power-of-two source.
void texture_prepare(Image *image, int level_skip, unsigned mip_options, bool *was_npot);

// Border colour of level 0: for 3 channels the fullest cell of an 8x8x8
// histogram of the edge pixels as (r/7, g/7, b/7, 0), ties going to the
// lowest blue, then red, then green index; (0, 0, 0, 0) for 4 channels.
void texture_border_colour(const Image &image, float out[4]);

// Widens a 3-channel chain to 4 channels with alpha 255 (other counts are
// left alone).
void texture_widen_rgba(Image *image);

// ---------------------------------------------------------------------------
// Animated textures (".seq" files, magic "ANIM1").

// Upper bounds a sequence file may declare; beyond them the file is refused
// rather than trusted.
constexpr int kSeqMaxFrames = 65536;
constexpr int kSeqMaxImages = 4096;

struct SeqAnimation {
  int ticks_per_frame = 1;   // simulation steps per frame, >= 1
  bool looping = false;      // wrap at the end, else stay on the last frame
  std::vector<int> frames;   // image index per frame, each 0..images.size()-1
  std::vector<Image> images; // same size and channel count, each with its chain
};

// Reads a sequence file after its "ANIM1" magic: the header "%d %d %d %d"
// (frame count, image count, ticks per frame, looping), the frame indices,
// then each image ("J7" and an inline J image, or "PNG" and a file name on
// the rest of the line). name is used in messages. On failure the console
// gets the reason and out is left empty.
bool seq_read(DataFile *file, const char *name, SeqAnimation *out);

// The frame shown at time (simulation steps): (time - start) / ticks, never
// negative, wrapped when looping, else held on the last frame.
int anim_frame_at(int64_t time, int64_t start_time, int ticks_per_frame, bool looping, int frame_count);

// ---------------------------------------------------------------------------
// Software image cache (the in-memory ground texture method).

// An RGBA image with its chain by name: same "!" rule, case warning and
// generation refresh as textures; J, PPM, else PNG; level skip and
// power-of-two resampling; RGB widened to RGBA. nullptr when it cannot be
// read. The image lives until image_drop_stale drops it or the cache is
// reset.
const Image *image_load(const char *name);
// The name an image was loaded by, from its pixel pointer; nullptr if none.
const char *image_name_of(const uint8_t *pixels);
// Frees images whose generation is neither 0 nor current ("deleting image
// %.900s" with verbose on). Returns how many were freed.
int image_drop_stale();
int image_cache_count();

// ---------------------------------------------------------------------------
// Number plate masks.

// The RGBA image of a mask texture: (255, 255, 255, 0) painted with text in
// white by the digit fonts, each colour channel c mapped to F + (B - F)c/255
// (F foreground, B background, 0..255), the chain built and the outermost
// rows and columns of every level cleared to (255, 255, 255, 0). False for a
// size out of limits.
bool texture_mask_image(const Font &digits, const Font &narrow, const char *text, int width, int height,
                        const uint8_t background[3], const uint8_t foreground[3], Image *out);
