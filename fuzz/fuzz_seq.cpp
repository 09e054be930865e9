// Feeds arbitrary bytes to the ".seq" animated texture reader from memory.
// Inputs that start with the "ANIM1" magic are read after it; others are read
// from their first byte, so every input reaches the header parser. PNG images
// named inside resolve against an empty search path and fail cleanly.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "assets/texture_names.h"
#include "core/data_file.h"

static DataFile *open_memory(const uint8_t *data, size_t size) {
  if (size == 0) return nullptr;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  return f ? data_open_stream(f, 0, int64_t(size), false) : nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool dirs_set = false;
  if (!dirs_set) {
    data_set_search_dirs(nullptr, 0);
    dirs_set = true;
  }
  size_t skip = size >= 5 && std::memcmp(data, "ANIM1", 5) == 0 ? 5 : 0;
  DataFile *file = open_memory(data + skip, size - skip);
  if (!file) return 0;
  SeqAnimation seq;
  if (seq_read(file, "fuzz.seq", &seq)) {
    // A sequence that loads is one an animated texture can show: every frame
    // names an image, and all images share one size and depth with a chain.
    if (seq.frames.empty() || seq.images.empty() || seq.ticks_per_frame <= 0) __builtin_trap();
    for (int f : seq.frames)
      if (f < 0 || size_t(f) >= seq.images.size()) __builtin_trap();
    const Image &first = seq.images[0];
    for (const Image &image : seq.images) {
      if (image.width != first.width || image.height != first.height || image.channels != first.channels)
        __builtin_trap();
      if (image.pixels.size() < mip_chain_pixels(image.width, image.height) * size_t(image.channels))
        __builtin_trap();
    }
    int frame =
        anim_frame_at(int64_t(size) * 977, 3, seq.ticks_per_frame, seq.looping, int(seq.frames.size()));
    if (frame < 0 || size_t(frame) >= seq.frames.size()) __builtin_trap();
  } else if (!seq.frames.empty() || !seq.images.empty()) {
    __builtin_trap();
  }
  data_close(file);
  return 0;
}
