// Feeds arbitrary bytes to the PPM/J reader and the PGM reader from memory.
#include <cstdint>
#include <cstdio>

#include "assets/image.h"
#include "core/data_file.h"

static DataFile *open_memory(const uint8_t *data, size_t size) {
  if (size == 0) return nullptr;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  return f ? data_open_stream(f, 0, int64_t(size), false) : nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Each reader opens its own stream, so the PGM read below starts at byte zero wherever the RGB
  // read stopped; empty input skips both.
  if (DataFile *file = open_memory(data, size)) {
    Image image;
    // An accepted RGB image must hold its whole mip chain at three bytes per pixel, while the PGM
    // check below wants exactly one byte per pixel.
    if (image_read_rgb(file, &image) && image.pixels.size() < mip_chain_pixels(image.width, image.height) * 3)
      __builtin_trap();
    data_close(file);
  }
  if (DataFile *file = open_memory(data, size)) {
    Image grey;
    if (image_read_pgm(file, &grey) && grey.pixels.size() != size_t(grey.width) * size_t(grey.height))
      __builtin_trap();
    data_close(file);
  }
  return 0;
}
