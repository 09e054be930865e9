// Feeds arbitrary bytes to the J image reader from memory, read into three
// and into four channels. The first word picks the stored channel count as in
// the game; inputs without a J magic are read as J6 after it, so that every
// input exercises the decoder.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "assets/image.h"
#include "core/data_file.h"

static DataFile *open_memory(const uint8_t *data, size_t size) {
  if (size == 0) return nullptr;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  return f ? data_open_stream(f, 0, int64_t(size), false) : nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (int channels = 3; channels <= 4; channels++) {
    DataFile *file = open_memory(data, size);
    if (!file) return 0;
    char magic[16];
    if (!image_read_magic(file, magic) || (std::strcmp(magic, "J6") && std::strcmp(magic, "J7")))
      std::strcpy(magic, "J6");
    Image image;
    if (image_read_j(magic, file, channels, &image) &&
        image.pixels.size() < mip_chain_pixels(image.width, image.height) * size_t(channels))
      __builtin_trap();
    data_close(file);
  }
  return 0;
}
