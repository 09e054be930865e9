// Feeds arbitrary bytes to both PNG readers (texture and height) from memory.
#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/image.h"
#include "core/data_file.h"

static DataFile *open_memory(const uint8_t *data, size_t size) {
  if (size == 0) return nullptr;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  return f ? data_open_stream(f, 0, int64_t(size), false) : nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (DataFile *file = open_memory(data, size)) {
    Image image;
    std::string options;
    if (image_decode_png(file, "fuzz.png", &image, &options) &&
        image.pixels.size() < mip_chain_pixels(image.width, image.height) * size_t(image.channels))
      __builtin_trap(); // a successful read always carries its whole chain
    data_close(file);
  }
  if (DataFile *file = open_memory(data, size)) {
    Image16 heights;
    if (image_decode_png16(file, "fuzz.png", &heights) &&
        heights.samples.size() != size_t(heights.width) * size_t(heights.height))
      __builtin_trap();
    data_close(file);
  }
  return 0;
}
