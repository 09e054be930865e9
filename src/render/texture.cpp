// GL texture manager: the texture cache, uploads, animated textures and mask
// textures.
#include "render/texture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "assets/font_cut.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"
#include "render/gl_caps.h"

namespace {

// One texture cached by name. texture_load returns its id on later requests, and
// texture_drop_stale deletes it once its generation is older than the current one.
struct TextureRecord {
  GLuint id = 0;
  int generation = 0;  // last requested in; 0 = permanent
  uint64_t memory = 0; // bytes of texture memory, all levels
  std::string options; // image option text, empty for none
  std::string name;    // after alias resolution, "!" removed
};

// An ANIM1 sequence: one GL texture shows one image, and anim_update copies a different image over
// it when the frame changes.
struct AnimatedTexture {
  GLuint id = 0;
  // An index into images, not into frames.
  int shown_image = 0;
  int ticks_per_frame = 1;
  bool looping = false;
  int64_t start_time = 0;
  bool stopped = false;
  std::vector<int> frames;   // image index per frame
  std::vector<Image> images; // prepared exactly like the uploaded first frame
};

struct TextureState {
  std::vector<TextureRecord> textures;
  std::vector<AnimatedTexture> anims;
};

TextureState g_tex;

// Linear search. Id 0 never matches, and textures made by texture_create have no record, so both
// give -1.
int find_record(GLuint id) {
  if (id == 0) return -1;
  for (size_t i = 0; i < g_tex.textures.size(); i++)
    if (g_tex.textures[i].id == id) return int(i);
  return -1;
}

AnimatedTexture *find_anim(GLuint id) {
  for (auto &a : g_tex.anims)
    if (a.id == id) return &a;
  return nullptr;
}

// Any count but 4 is taken as RGB; callers check for 3 or 4 before this.
GLenum pixel_format(int channels) {
  return channels == 4 ? GL_RGBA : GL_RGB;
}

// Uploads a prepared image (power-of-two sides, chain unless single level).
GLuint upload(const Image &image, unsigned flags, uint64_t *memory) {
  *memory = 0;
  // image.pixels holds level 0 and then each halved level down to 1 x 1, tightly packed; the level
  // loop below walks that layout.
  const int c = image.channels;
  const bool single = (flags & kTextureSingleLevel) != 0;
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id) return 0;
  glBindTexture(GL_TEXTURE_2D, id);
  // Alignment 1 because rows are tightly packed: a 5-pixel RGB row is 15 bytes, not a multiple of
  // 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & kTextureRepeatH) ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & kTextureRepeatV) ? GL_REPEAT : GL_CLAMP);
  // GL_CLAMP is set first as a fallback. The error queue is drained so that the check below sees
  // only the clamp-to-edge calls; if they fail, GL_CLAMP stays.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!(flags & kTextureRepeatH)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  if (!(flags & kTextureRepeatV)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Without clamp-to-edge, linear filtering would blend the border colour
  // into the edge texels; nearest filtering avoids that.
  const bool edge_ok = glGetError() == GL_NO_ERROR;
  // The four cases: edge clamp works and there is one level gives LINEAR; it works with a chain
  // gives LINEAR_MIPMAP_NEAREST; it fails gives the NEAREST forms.
  GLint min_filter;
  if (edge_ok)
    min_filter = single ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  else
    min_filter = single ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  // The border colour matters when GL_CLAMP is in effect and filtering reaches the border.
  float border[4];
  texture_border_colour(image, border);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

  // Compression needs both the flag and driver support; the driver may still store a level
  // uncompressed, which the size query below allows for.
  const bool compress = (flags & kTextureCompress) && gl_caps()->can_compress;
  GLint internal = c == 4 ? GL_RGBA : GL_RGB;
  if (compress) internal = c == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB;

  const uint8_t *level = image.pixels.data();
  int w = image.width, h = image.height;
  // For example, a 4 x 2 RGB chain uploads 4 x 2 (24 bytes), 2 x 1 (6) and 1 x 1 (3), so memory is
  // 33. A single-level upload stops after level 0.
  for (int l = 0;; l++) {
    glTexImage2D(GL_TEXTURE_2D, l, internal, w, h, 0, pixel_format(c), GL_UNSIGNED_BYTE, level);
    uint64_t bytes = uint64_t(w) * h * c;
    if (compress) {
      GLint is_compressed = 0, size = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_COMPRESSED_ARB, &is_compressed);
      if (is_compressed) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
        // Uses the driver's compressed size in place of the raw byte count when it reports one.
        if (size > 0) bytes = uint64_t(size);
      }
    }
    *memory += bytes;
    if (single || (w == 1 && h == 1)) break;
    level += size_t(w) * h * c;
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  // Limits the texture to level 0, since no other levels were given.
  if (single) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Adds to the running memory total that texture_load counts again when a texture is reused in a
  // new generation.
  texture_memory_add(*memory);
  return id;
}

bool chain_complete(const Image &image, unsigned flags) {
  // Rejects empty sizes and channel counts other than 3 or 4, then checks that the bytes cover
  // level 0 alone, or the whole chain as counted by mip_chain_pixels.
  if (image.width <= 0 || image.height <= 0 || (image.channels != 3 && image.channels != 4)) return false;
  size_t pixels = (flags & kTextureSingleLevel) ? size_t(image.width) * image.height
                                                : mip_chain_pixels(image.width, image.height);
  return image.pixels.size() >= pixels * size_t(image.channels);
}

// Prepares every image of a sequence the same way as the first, so that all
// frames have the texture's levels.
bool prepare_sequence(SeqAnimation *seq, int level_skip, bool *was_npot) {
  for (size_t i = 0; i < seq->images.size(); i++) {
    bool npot = false;
    texture_prepare(&seq->images[i], level_skip, 0, &npot);
    // Only the first image's non-power-of-two flag is reported.
    if (i == 0) *was_npot = npot;
    // Every image must match the first one's size after preparation, because anim_update writes
    // each one into the same texture with glTexSubImage2D.
    if (seq->images[i].width != seq->images[0].width || seq->images[i].height != seq->images[0].height)
      return false;
  }
  return true;
}

uint32_t load_sequence(DataFile *file, const char *name, int level_skip, unsigned flags, uint64_t *memory,
                       bool *was_npot) {
  SeqAnimation seq;
  bool ok = seq_read(file, name, &seq);
  // The file is closed whatever seq_read returns, so no later exit leaks it.
  data_close(file);
  if (!ok) return 0;
  if (!prepare_sequence(&seq, level_skip, was_npot)) {
    console_message("Width/height mismatch reading .seq");
    return 0;
  }
  // The texture starts on the first frame's image, and shown_image records it, so anim_update does
  // not upload it again.
  const int first = seq.frames[0];
  uint64_t bytes = 0;
  GLuint id = upload(seq.images[size_t(first)], flags, &bytes);
  if (!id) return 0;
  *memory = bytes;
  AnimatedTexture anim;
  anim.id = id;
  anim.shown_image = first;
  anim.ticks_per_frame = seq.ticks_per_frame;
  anim.looping = seq.looping;
  anim.frames = std::move(seq.frames);
  anim.images = std::move(seq.images);
  g_tex.anims.push_back(std::move(anim));
  return id;
}

// Callback for texture_link_resolve: it loads the target through texture_load, which caches it,
// and reports the target's cached name.
uint32_t load_link_target(void *, const char *target, std::string *loaded_name) {
  uint32_t id = texture_load(target);
  const char *name = texture_name_of(id);
  if (id && name) *loaded_name = name;
  return id;
}

} // namespace

// May replace *image with a resampled or prepared version. The outputs are zeroed first, so a
// failure leaves false and 0.
uint32_t texture_create_image(Image *image, unsigned flags, int level_skip, bool *was_npot,
                              uint64_t *memory) {
  bool npot = false;
  uint64_t bytes = 0;
  if (was_npot) *was_npot = false;
  if (memory) *memory = 0;
  if (!image || !chain_complete(*image, flags)) return 0;
  if (flags & kTextureSingleLevel) {
    // No chain to drop levels into; only the size is fixed up.
    if (!texture_is_pow2(image->width) || !texture_is_pow2(image->height)) {
      npot = true;
      Image level0;
      level0.width = image->width;
      level0.height = image->height;
      level0.channels = image->channels;
      // Copies level 0 only, width × height × channels bytes; a 3 x 5 RGB image gives 45 bytes,
      // which are then resampled to power-of-two sides.
      level0.pixels.assign(image->pixels.begin(),
                           image->pixels.begin() +
                               ptrdiff_t(size_t(image->width) * image->height * image->channels));
      Image resampled = texture_resample_pow2(level0, 0);
      // A width of 0 is how the resampler reports failure.
      if (resampled.width == 0) return 0;
      *image = std::move(resampled);
    }
  } else {
    texture_prepare(image, level_skip, 0, &npot);
  }
  GLuint id = upload(*image, flags, &bytes);
  if (was_npot) *was_npot = npot;
  if (memory) *memory = bytes;
  return id;
}

// Copies width × height × channels bytes for a single level, or else the whole chain, so pixels
// must hold that many. No cache record is made.
uint32_t texture_create(const uint8_t *pixels, int width, int height, int channels, unsigned flags) {
  if (!pixels || !image_size_ok(width, height) || (channels != 3 && channels != 4)) return 0;
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  size_t count = (flags & kTextureSingleLevel) ? size_t(width) * height : mip_chain_pixels(width, height);
  image.pixels.assign(pixels, pixels + count * size_t(channels));
  return texture_create_image(&image, flags, texture_level_skip(), nullptr, nullptr);
}

void texture_delete(uint32_t id) {
  // Ids with a cache record are left alone; they are freed by texture_drop_stale or
  // texture_free_all. Only textures made outside texture_load are deleted here.
  if (id == 0 || find_record(id) >= 0) return;
  GLuint gl_id = id;
  glDeleteTextures(1, &gl_id);
}

uint32_t texture_load(const char *requested) {
  TextureRequest req = texture_request_parse(requested);
  // A request whose parsed name is empty loads nothing.
  if (!*req.name) return 0;
  const char *name = texture_alias_lookup(req.name);
  // The alias table may change during a link load below; keep a copy.
  const std::string key(name);
  const int generation = texture_generation();

  bool mismatch = false;
  int found = texture_table_find(g_tex.textures, key.c_str(), &mismatch);
  if (found >= 0) {
    if (mismatch) console_messagef("Warning: case mismatch on '%.900s'", key.c_str());
    TextureRecord &r = g_tex.textures[size_t(found)];
    // A record last used in an older generation is moved to the current one and its memory counted
    // again; further requests in the same generation add nothing.
    if (r.generation != 0 && r.generation != generation) {
      r.generation = generation;
      texture_memory_add(r.memory);
    }
    return r.id;
  }

  DataFile *file = data_open(key.c_str(), "rb");
  if (!file) {
    if (texture_verbose()) console_messagef("Can't open texture \"%.900s\"", key.c_str());
    return 0;
  }
  unsigned flags = texture_repeat_flags(key.c_str());
  // ignore_skip keeps every level. The link branch below passes it on by putting "!" in front of
  // the target.
  const int level_skip = req.ignore_skip ? 0 : texture_level_skip();

  char magic[16] = {};
  Image image;
  std::string options;
  bool have_image = false, npot = false;
  uint64_t memory = 0;
  GLuint id = 0;
  // The first bytes pick the reader: a sequence, a link, J, P or, failing those, PNG.
  image_read_magic(file, magic);
  if (!std::strcmp(magic, "ANIM1")) {
    if (texture_wants_compress(nullptr, texture_compress_mode())) flags |= kTextureCompress;
    id = load_sequence(file, key.c_str(), level_skip, flags, &memory, &npot);
    // load_sequence has already closed the file.
    if (!id) return 0;
  } else if (!std::strcmp(magic, "LINK")) {
    std::string target;
    texture_link_read(file, &target);
    data_close(file);
    if (req.ignore_skip) target.insert(0, "!");
    // This branch adds no record of its own and returns the resolver's id.
    return texture_link_resolve(key.c_str(), target.c_str(), load_link_target, nullptr);
  } else {
    // J7 reads 4 channels and J6 reads 3.
    if (!std::strcmp(magic, "J7") || !std::strcmp(magic, "J6"))
      have_image = image_read_j(magic, file, magic[1] == '7' ? 4 : 3, &image);
    else if (!std::strcmp(magic, "P3") || !std::strcmp(magic, "P6"))
      have_image = image_read_ppm(magic, file, &image);
    data_close(file);
    // An unknown magic or a failed J or P read falls back to reading a PNG by name, which also
    // fills options.
    if (!have_image) {
      image = Image{};
      if (!image_read_png(key.c_str(), &image, &options)) return 0;
    }
    if (texture_wants_compress(options.c_str(), texture_compress_mode())) flags |= kTextureCompress;
    // Only the kImageMipMaxAlpha option reaches texture_prepare.
    unsigned mip_options = image_options_parse(options.c_str()) & kImageMipMaxAlpha;
    texture_prepare(&image, level_skip, mip_options, &npot);
    id = upload(image, flags, &memory);
    if (!id) return 0;
  }
  if (npot) console_messagef("Warning: Non power of 2 texture '%.950s'", key.c_str());

  TextureRecord record;
  record.id = id;
  record.generation = generation;
  record.memory = memory;
  record.options = std::move(options);
  record.name = key;
  g_tex.textures.push_back(std::move(record));
  return id;
}

// The pointer lives inside the record; it goes stale when textures grows or the record is dropped.
const char *texture_name_of(uint32_t id) {
  int i = find_record(id);
  return i < 0 ? nullptr : g_tex.textures[size_t(i)].name.c_str();
}

const char *texture_options_of(uint32_t id) {
  int i = find_record(id);
  // Empty options are reported as null, not as an empty string.
  if (i < 0 || g_tex.textures[size_t(i)].options.empty()) return nullptr;
  return g_tex.textures[size_t(i)].options.c_str();
}

int texture_count() {
  return int(g_tex.textures.size());
}

// Compacts in place: records from an older non-zero generation are deleted from GL and the rest
// move down in order. Animations whose texture record is gone are then dropped, so the texture
// pass must run first.
void texture_drop_stale() {
  const int generation = texture_generation();
  const bool verbose = texture_verbose();
  auto &textures = g_tex.textures;
  size_t kept = 0;
  for (size_t i = 0; i < textures.size(); i++) {
    TextureRecord &r = textures[i];
    if (r.generation != 0 && r.generation != generation) {
      if (verbose) console_messagef("deleting tid %d (%.900s)", int(r.id), r.name.c_str());
      glDeleteTextures(1, &r.id);
    } else {
      // Moves only when an earlier record was removed, so the order of kept records is preserved.
      if (kept != i) textures[kept] = std::move(r);
      kept++;
    }
  }
  textures.resize(kept);
  image_drop_stale();
  auto &anims = g_tex.anims;
  kept = 0;
  for (size_t i = 0; i < anims.size(); i++) {
    if (find_record(anims[i].id) < 0) {
      if (verbose) console_messagef("deleting anim %d for tid %d", int(i), int(anims[i].id));
    } else {
      if (kept != i) anims[kept] = std::move(anims[i]);
      kept++;
    }
  }
  anims.resize(kept);
}

// Deletes every cached texture, including permanent ones, and forgets all animations. Textures
// from texture_create have no record and are not deleted.
void texture_free_all() {
  for (auto &r : g_tex.textures)
    glDeleteTextures(1, &r.id);
  g_tex = TextureState{};
}

// time picks the frame through anim_frame_at. Only a changed image is uploaded, level by level,
// into the existing texture; stopped or empty animations are skipped.
void anim_update(int64_t time) {
  for (auto &a : g_tex.anims) {
    if (a.stopped || a.frames.empty()) continue;
    int f = anim_frame_at(time, a.start_time, a.ticks_per_frame, a.looping, int(a.frames.size()));
    int shown = a.frames[size_t(f)];
    if (shown == a.shown_image) continue;
    const Image &image = a.images[size_t(shown)];
    glBindTexture(GL_TEXTURE_2D, a.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Every level the upload made, halving to 1 x 1 exactly as it did.
    const uint8_t *level = image.pixels.data();
    int w = image.width, h = image.height;
    for (int l = 0;; l++) {
      glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, h, pixel_format(image.channels), GL_UNSIGNED_BYTE, level);
      if (w == 1 && h == 1) break;
      level += size_t(w) * h * image.channels;
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
    a.shown_image = shown;
  }
}

// Resumes an animation and sets its start time; ids with no animation are ignored.
void anim_restart(uint32_t id, int64_t start_time) {
  if (AnimatedTexture *a = find_anim(id)) {
    a->stopped = false;
    a->start_time = start_time;
  }
}

void anim_stop(uint32_t id) {
  if (AnimatedTexture *a = find_anim(id)) a->stopped = true;
}

// Returns -1 for an id that has no animation.
int anim_shown_image(uint32_t id) {
  const AnimatedTexture *a = find_anim(id);
  return a ? a->shown_image : -1;
}

// Paints the text with the two digit fonts into a new image, then uploads it with flags 0:
// clamped, with a mip chain and no cache record.
uint32_t texture_from_mask(const char *text, int width, int height, const uint8_t background[3],
                           const uint8_t foreground[3]) {
  if (!background || !foreground) return 0;
  Image image;
  if (!texture_mask_image(fonts().digits, fonts().narrow, text, width, height, background, foreground,
                          &image))
    return 0;
  return texture_create_image(&image, 0, texture_level_skip(), nullptr, nullptr);
}
