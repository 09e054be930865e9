// Texture names, shared texture settings, image preparation, ".seq" files,
// the software image cache and number plate masks.
#include "assets/texture_names.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "assets/font_cut.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"

namespace {

// A LINK alias: requests for name are redirected to target.
struct TextureAlias {
  std::string name;
  std::string target;
};

// generation 0 marks an image requested before the first track load; such images are never
// dropped.
struct ImageRecord {
  std::string name; // as requested, "!" removed
  int generation = 0;
  Image image; // RGBA with chain
};

// Everything the texture caches share; one per process.
struct TextureNamesState {
  // 0 until texture_generation_begin is first called.
  int generation = 0;
  uint64_t memory = 0; // bytes
  int level_skip = 0;
  int compress_mode = kTextureCompressNever;
  bool verbose = false;
  std::vector<TextureAlias> aliases;
  // Records are kept by pointer so the images handed out stay put while the
  // table grows.
  std::vector<std::unique_ptr<ImageRecord>> images;
};

TextureNamesState g_names;

} // namespace

int texture_generation() {
  return g_names.generation;
}

// Pre-increment means the first call returns 1, so nothing loaded after a track load can carry the
// never-dropped generation 0.
int texture_generation_begin() {
  g_names.memory = 0;
  return ++g_names.generation;
}

uint64_t texture_memory() {
  return g_names.memory;
}

void texture_memory_add(uint64_t bytes) {
  g_names.memory += bytes;
}

void texture_set_level_skip(int levels) {
  // Out-of-range values are clamped: 12 becomes 10 and -1 becomes 0.
  g_names.level_skip = std::clamp(levels, 0, 10);
}

int texture_level_skip() {
  return g_names.level_skip;
}

void texture_set_compress_mode(int mode) {
  g_names.compress_mode = std::clamp(mode, kTextureCompressNever, kTextureCompressAlways);
}

int texture_compress_mode() {
  return g_names.compress_mode;
}

void texture_set_verbose(bool verbose) {
  g_names.verbose = verbose;
}

bool texture_verbose() {
  return g_names.verbose;
}

void texture_names_reset() {
  // Replacing the whole state destroys every image record, so pointers returned by image_load and
  // image_name_of are no longer valid afterwards.
  g_names = TextureNamesState{};
}

// ---------------------------------------------------------------------------
// Name rules.

TextureRequest texture_request_parse(const char *requested) {
  TextureRequest r;
  // The returned name points into the caller's text and lives only as long as that text. A null
  // request gives an empty name, which image_load refuses.
  r.name = requested ? requested : "";
  if (r.name[0] == '!') {
    r.name++;
    r.ignore_skip = true;
  }
  return r;
}

unsigned texture_repeat_flags(const char *name) {
  if (!name) return 0;
  unsigned flags = 0;
  // "-hrepeat." does not contain "-repeat." because an 'h' stands before "repeat", so only the
  // third test sets both flags.
  if (std::strstr(name, "-hrepeat.")) flags |= kTextureRepeatH;
  if (std::strstr(name, "-vrepeat.")) flags |= kTextureRepeatV;
  if (std::strstr(name, "-repeat.")) flags |= kTextureRepeatH | kTextureRepeatV;
  return flags;
}

bool texture_wants_compress(const char *options, int mode) {
  if (mode <= kTextureCompressNever) return false;
  if (mode >= kTextureCompressAlways) return true;
  // In the marked mode, a null option text gives false.
  return options && std::strstr(options, "[compress]");
}

void texture_alias_set(const char *name, const char *target) {
  if (!name || !target) return;
  // Linear search. Replacing an existing name keeps its place and its single entry.
  for (auto &a : g_names.aliases) {
    if (a.name == name) {
      a.target = target;
      return;
    }
  }
  g_names.aliases.push_back({name, target});
}

const char *texture_alias_lookup(const char *name) {
  if (!name) return name;
  for (const auto &a : g_names.aliases)
    if (a.name == name) return a.target.c_str();
  return name;
}

bool texture_link_read(DataFile *file, std::string *target) {
  target->clear();
  int c;
  // Reading stops at 1023 characters, at the end of the data (a negative data_getc), or at a NUL
  // byte; anything after a NUL is ignored.
  while (target->size() < kTextureLinkMax && (c = data_getc(file)) >= 0) {
    if (c == 0) break;
    target->push_back(char(c));
  }
  size_t begin = 0, end = target->size();
  // Leading and trailing white space are trimmed. A target made only of white space ends up empty,
  // and the function returns false.
  while (begin < end && std::isspace(static_cast<unsigned char>((*target)[begin])))
    begin++;
  while (end > begin && std::isspace(static_cast<unsigned char>((*target)[end - 1])))
    end--;
  *target = target->substr(begin, end - begin);
  return !target->empty();
}

uint32_t texture_link_resolve(const char *link_name, const char *target, TextureLinkLoadFn load,
                              void *context) {
  texture_alias_set(link_name, kTextureLinkFallback);
  std::string loaded_name;
  // With no load function the result is 0, and the alias stays at the fallback.
  uint32_t id = load ? load(context, target, &loaded_name) : 0;
  // The alias is pointed at the name reported by load, which need not be the target text as given.
  if (id) texture_alias_set(link_name, loaded_name.c_str());
  return id;
}

// ---------------------------------------------------------------------------
// Image preparation.

bool texture_is_pow2(int n) {
  // Zero and negative values are not powers of two; 64 is, 96 is not.
  return n > 0 && (n & (n - 1)) == 0;
}

int texture_next_pow2(int n) {
  int p = 1;
  // 300 gives 512, and any n of 1 or less gives 1. The loop stops at 1 << 30, so doubling never
  // overflows int.
  while (p < n && p < (1 << 30))
    p <<= 1;
  return p;
}

int texture_skip_levels(Image *image, int skip) {
  // With no channels nothing is dropped, and the whole skip is returned.
  if (image->channels <= 0) return skip;
  // The test is strict: a side of exactly 128 pixels is never reduced further.
  while (skip > 0 && image->width > kTextureSkipMinSide && image->height > kTextureSkipMinSide) {
    size_t level0 = size_t(image->width) * image->height * image->channels;
    int nw, nh;
    mip_next_size(image->width, image->height, &nw, &nh);
    size_t rest = mip_chain_pixels(nw, nh) * image->channels;
    // Skipping needs a full chain behind level 0. An image holding only level 0 stops here with
    // its skip left over.
    if (image->pixels.size() < level0 + rest) break; // no chain behind level 0
    // Removing level 0 makes the next level the new start of the pixel array.
    image->pixels.erase(image->pixels.begin(), image->pixels.begin() + ptrdiff_t(level0));
    image->width = nw;
    image->height = nh;
    skip--;
  }
  return skip;
}

Image texture_resample_pow2(const Image &image, unsigned mip_options) {
  Image out;
  const int w = image.width, h = image.height, c = image.channels;
  const int W = texture_next_pow2(w), H = texture_next_pow2(h);
  // On allocation failure an image of width 0 is returned, which texture_prepare checks for.
  if (c <= 0 || !image_alloc_chain(&out, W, H, c)) return out;
  uint8_t *dst = out.pixels.data();
  const uint8_t *src = image.pixels.data();
  for (int y = 0; y < H; y++) {
    // The 64-bit products keep y * h from overflowing. With w = 300 and W = 512, x = 511 maps to
    // source column 511 * 300 / 512 = 299.
    int sy = int(int64_t(y) * h / H);
    for (int x = 0; x < W; x++) {
      int sx = int(int64_t(x) * w / W);
      std::memcpy(dst + (size_t(y) * W + x) * c, src + (size_t(sy) * w + sx) * c, size_t(c));
    }
  }
  // Of the mip options, only the kImageMipMaxAlpha bit is passed to the chain builder.
  mip_build(dst, W, H, c, mip_options & kImageMipMaxAlpha);
  return out;
}

void texture_prepare(Image *image, int level_skip, unsigned mip_options, bool *was_npot) {
  *was_npot = false;
  // The skip is applied to the original chain first. Any levels it could not drop are applied to
  // the resampled chain at the end.
  int skip = texture_skip_levels(image, level_skip);
  if (texture_is_pow2(image->width) && texture_is_pow2(image->height)) return;
  *was_npot = true;
  Image resampled = texture_resample_pow2(*image, mip_options);
  if (resampled.width == 0) return; // the next power of two is out of limits: keep the original
  *image = std::move(resampled);
  texture_skip_levels(image, skip);
}

void texture_border_colour(const Image &image, float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  if (image.channels != 3 || image.width <= 0 || image.height <= 0) return;
  static_assert(8 * 8 * 8 == 512, "histogram cells");
  int cells[8][8][8] = {}; // [b][r][g]
  const int w = image.width, h = image.height;
  auto add = [&](int x, int y) {
    const uint8_t *p = image.pixels.data() + (size_t(y) * w + x) * 3;
    // c * 7 / 255 maps 0..254 to cells 0..6 and only 255 to cell 7; 128 falls in cell 3.
    cells[p[2] * 7 / 255][p[0] * 7 / 255][p[1] * 7 / 255]++;
  };
  // The four corner pixels are added once by each loop, so they count twice.
  for (int x = 0; x < w; x++) {
    add(x, 0);
    add(x, h - 1);
  }
  for (int y = 0; y < h; y++) {
    add(0, y);
    add(w - 1, y);
  }
  // Scanning blue, then red, then green in ascending order and keeping only
  // strictly fuller cells makes ties go to the lowest blue, red, green index.
  int best = -1, br = 0, bg = 0, bb = 0;
  // best starts at -1 and no count is negative, so the first cell always becomes the initial
  // choice even when every cell is empty.
  for (int b = 0; b < 8; b++)
    for (int r = 0; r < 8; r++)
      for (int g = 0; g < 8; g++)
        if (cells[b][r][g] > best) {
          best = cells[b][r][g];
          br = r;
          bg = g;
          bb = b;
        }
  // A cell index becomes index / 7: cell 3 gives about 0.43 and cell 7 gives 1.
  out[0] = br / 7.0f;
  out[1] = bg / 7.0f;
  out[2] = bb / 7.0f;
  out[3] = 0.0f;
}

void texture_widen_rgba(Image *image) {
  if (image->channels != 3) return;
  // pixels holds the whole chain, so every level is widened together.
  size_t pixels = image->pixels.size() / 3;
  std::vector<uint8_t> wide(pixels * 4);
  for (size_t i = 0; i < pixels; i++) {
    std::memcpy(&wide[i * 4], &image->pixels[i * 3], 3);
    wide[i * 4 + 3] = 255;
  }
  image->pixels = std::move(wide);
  image->channels = 4;
}

// ---------------------------------------------------------------------------
// ".seq" files.

namespace {

// Total pixel bytes a sequence may hold. Images are read one after another,
// so without a cap a short file repeating a large header would keep
// allocating.
constexpr uint64_t kSeqMaxBytes = uint64_t(512) << 20;

// Both failure helpers clear out, so a failed read always leaves an empty animation.
bool seq_fail(SeqAnimation *out, const char *message) {
  console_message(message);
  *out = SeqAnimation{};
  return false;
}

bool seq_fail_frame(SeqAnimation *out, int frame) {
  console_messagef("Error reading .seq frame %d", frame);
  *out = SeqAnimation{};
  return false;
}

std::string trimmed(const char *s) {
  std::string t(s);
  size_t b = 0, e = t.size();
  while (b < e && std::isspace(static_cast<unsigned char>(t[b])))
    b++;
  while (e > b && std::isspace(static_cast<unsigned char>(t[e - 1])))
    e--;
  return t.substr(b, e - b);
}

} // namespace

bool seq_read(DataFile *file, const char *name, SeqAnimation *out) {
  *out = SeqAnimation{};
  if (!name) name = "";
  int frame_count = 0, image_count = 0, ticks = 0, looping = 0;
  // The header is read before any range test; anything short of four numbers is reported as end of
  // file.
  if (data_scanf(file, "%d %d %d %d", &frame_count, &image_count, &ticks, &looping) != 4)
    return seq_fail(out, "EOF while reading .seq");
  // A frame count, image count or speed that cannot describe an animation is
  // refused before anything else is read; division by ticks comes later.
  if (frame_count <= 0 || frame_count > kSeqMaxFrames || image_count <= 0 || image_count > kSeqMaxImages ||
      ticks <= 0)
    return seq_fail_frame(out, 0);
  // ticks is at least 1 here, so dividing by the frame length later cannot divide by zero.
  out->ticks_per_frame = ticks;
  out->looping = looping != 0;
  out->frames.reserve(size_t(frame_count));
  for (int i = 0; i < frame_count; i++) {
    int index = -1;
    // The space in "%d " consumes the white space after each index. Indices are checked against
    // the declared image count before any image is read.
    if (data_scanf(file, "%d ", &index) != 1 || index < 0 || index >= image_count)
      return seq_fail_frame(out, i);
    out->frames.push_back(index);
  }

  uint64_t total = 0;
  for (int i = 0; i < image_count; i++) {
    char word[16] = {};
    // The image kind word is limited to 15 characters by the field width.
    if (data_scanf(file, "%15s", word) != 1) return seq_fail(out, "EOF while reading .seq");
    Image image;
    if (std::strcmp(word, "J7") == 0) {
      // An inline J image is always read with 4 channels.
      if (!image_read_j("J7", file, 4, &image)) {
        console_messagef("Can't read %.900s", name);
        *out = SeqAnimation{};
        return false;
      }
    } else if (std::strcmp(word, "PNG") == 0) {
      char line[kDataPathMax + 2];
      // The path is the rest of the line after "PNG", trimmed before use.
      if (!data_read_line(file, line, sizeof line)) return seq_fail(out, "EOF while reading .seq");
      std::string path = trimmed(line);
      if (path.empty() || !image_read_png(path.c_str(), &image, nullptr)) {
        console_messagef("Can't read %.900s", path.c_str());
        *out = SeqAnimation{};
        return false;
      }
    } else {
      console_messagef("Can't read %.900s", name);
      *out = SeqAnimation{};
      return false;
    }
    // Every later image is compared with the first, so all images end up sharing its size and
    // channel count.
    if (i > 0) {
      const Image &first = out->images[0];
      if (image.width != first.width || image.height != first.height)
        return seq_fail(out, "Width/height mismatch reading .seq");
      if (image.channels != first.channels) return seq_fail(out, "Depth mismatch reading .seq");
    }
    total += image.pixels.size();
    // The running total covers all images read so far; crossing the cap fails with the end-of-file
    // message.
    if (total > kSeqMaxBytes) return seq_fail(out, "EOF while reading .seq");
    out->images.push_back(std::move(image));
  }
  return true;
}

// With a frame length of 10 and 35 steps since start, the step count gives frame 3. With 3 frames,
// looping gives 3 % 3 = 0, and without looping it holds at frame 2.
int anim_frame_at(int64_t time, int64_t start_time, int ticks_per_frame, bool looping, int frame_count) {
  if (frame_count <= 0) return 0;
  // A zero or negative frame length is treated as 1, so the division below is always defined.
  if (ticks_per_frame <= 0) ticks_per_frame = 1;
  // A time before start_time gives frame 0.
  int64_t f = std::max<int64_t>(0, time - start_time) / ticks_per_frame;
  f = looping ? f % frame_count : std::min<int64_t>(f, frame_count - 1);
  return int(f);
}

// ---------------------------------------------------------------------------
// Software image cache.

namespace {

// J7 is read with 4 channels and J6 with 3; P3 and P6 are read as PPM. For an unknown magic or a
// failed decode, PNG is tried by name. Mip options come only from the PNG option text.
bool read_any_rgba(const char *name, Image *image, unsigned *mip_options) {
  *mip_options = 0;
  DataFile *file = data_open(name, "rb");
  if (!file) return false;
  char magic[16] = {};
  bool ok = false, decided = false;
  if (image_read_magic(file, magic)) {
    if (!std::strcmp(magic, "J7") || !std::strcmp(magic, "J6")) {
      decided = true;
      ok = image_read_j(magic, file, magic[1] == '7' ? 4 : 3, image);
    } else if (!std::strcmp(magic, "P3") || !std::strcmp(magic, "P6")) {
      decided = true;
      ok = image_read_ppm(magic, file, image);
    }
  }
  // The file is closed before the PNG reader opens the name again itself.
  data_close(file);
  if (!decided || !ok) {
    std::string options;
    *image = Image{};
    ok = image_read_png(name, image, &options);
    *mip_options = image_options_parse(options.c_str());
  }
  return ok;
}

} // namespace

const Image *image_load(const char *requested) {
  TextureRequest req = texture_request_parse(requested);
  if (!*req.name) return nullptr;
  bool mismatch = false;
  int found = -1;
  // An exact match anywhere in the table wins over a case-insensitive one; the second loop runs
  // only when the first found nothing.
  for (size_t i = 0; i < g_names.images.size() && found < 0; i++)
    if (g_names.images[i]->name == req.name) found = int(i);
  for (size_t i = 0; i < g_names.images.size() && found < 0; i++)
    if (strcasecmp(g_names.images[i]->name.c_str(), req.name) == 0) {
      found = int(i);
      mismatch = true;
    }
  if (found >= 0) {
    if (mismatch) console_messagef("Warning: case mismatch on '%.900s'", req.name);
    ImageRecord &r = *g_names.images[size_t(found)];
    // Generation 0 stays 0 for good; any other record is refreshed to the current generation, so
    // image_drop_stale keeps it.
    if (r.generation != 0) r.generation = g_names.generation;
    return &r.image;
  }
  auto record = std::make_unique<ImageRecord>();
  unsigned mip_options = 0;
  // A failed read is not cached, so the name is tried again on its next request.
  if (!read_any_rgba(req.name, &record->image, &mip_options)) return nullptr;
  bool npot = false;
  // A "!" request bypasses the configured level skip.
  texture_prepare(&record->image, req.ignore_skip ? 0 : g_names.level_skip, mip_options, &npot);
  if (npot) console_messagef("Warning: Non power of 2 texture '%.950s'", req.name);
  // Widening comes after preparation, so skipping and resampling work on the loaded channel count.
  texture_widen_rgba(&record->image);
  record->name = req.name;
  record->generation = g_names.generation;
  g_names.images.push_back(std::move(record));
  // The record lives on the heap, so this pointer stays put while the table grows.
  return &g_names.images.back()->image;
}

// Only a pointer to the start of a cached image's pixels matches; the search is linear.
const char *image_name_of(const uint8_t *pixels) {
  if (!pixels) return nullptr;
  for (const auto &r : g_names.images)
    if (r->image.pixels.data() == pixels) return r->name.c_str();
  return nullptr;
}

int image_drop_stale() {
  auto &images = g_names.images;
  size_t kept = 0;
  int dropped = 0;
  for (size_t i = 0; i < images.size(); i++) {
    // An image is stale when its generation is neither 0 nor the current one.
    if (images[i]->generation != 0 && images[i]->generation != g_names.generation) {
      if (g_names.verbose) console_messagef("deleting image %.900s", images[i]->name.c_str());
      images[i].reset();
      dropped++;
    } else {
      // Survivors are compacted in order. Records move only by owning pointer, so the images of
      // kept records stay at the same address.
      images[kept++] = std::move(images[i]);
    }
  }
  images.resize(kept);
  return dropped;
}

int image_cache_count() {
  return int(g_names.images.size());
}

// ---------------------------------------------------------------------------
// Number plate masks.

bool texture_mask_image(const Font &digits, const Font &narrow, const char *text, int width, int height,
                        const uint8_t background[3], const uint8_t foreground[3], Image *out) {
  *out = Image{};
  // False when image_alloc_chain refuses the size.
  if (!image_alloc_chain(out, width, height, 4)) return false;
  uint8_t *px = out->pixels.data();
  const size_t level0 = size_t(width) * height;
  for (size_t i = 0; i < level0; i++) {
    // Level 0 starts white and fully transparent before the text is painted.
    px[i * 4 + 0] = px[i * 4 + 1] = px[i * 4 + 2] = 255;
    px[i * 4 + 3] = 0;
  }
  number_plate_paint(digits, narrow, px, width, height, 1.0f, 1.0f, 1.0f, 1.0f, text ? text : "");
  // Ink is dark: c = 0 becomes the foreground, untouched white the background.
  for (size_t i = 0; i < level0; i++)
    for (int k = 0; k < 3; k++) {
      int f = foreground[k], b = background[k];
      // With foreground 0, background 200 and a painted value of 128, the result is 0 + 200 * 128
      // / 255 = 100; a value of 0 gives the foreground and 255 the background.
      px[i * 4 + k] = uint8_t(f + (b - f) * px[i * 4 + k] / 255);
    }
  // The chain is built from the mapped level 0 before the borders are cleared, so the clearing
  // applies to every level built here.
  mip_build(px, width, height, 4, 0);
  // Clear the outermost texels of every level so a clamped plate fades out
  // at its edges instead of smearing its border colour.
  static const uint8_t kClear[4] = {255, 255, 255, 0};
  uint8_t *level = px;
  int w = width, h = height;
  for (;;) {
    // Top and bottom rows.
    for (int x = 0; x < w; x++) {
      std::memcpy(level + size_t(x) * 4, kClear, 4);
      std::memcpy(level + (size_t(h - 1) * w + x) * 4, kClear, 4);
    }
    // Left and right columns.
    for (int y = 0; y < h; y++) {
      std::memcpy(level + size_t(y) * w * 4, kClear, 4);
      std::memcpy(level + (size_t(y) * w + w - 1) * 4, kClear, 4);
    }
    // The loop ends after clearing a level of at most one texel.
    if (w * h <= 1) break;
    // The chain's levels are stored one after another, so the next level begins right after this
    // one.
    level += size_t(w) * h * 4;
    mip_next_size(w, h, &w, &h);
  }
  return true;
}
