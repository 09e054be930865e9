// Track directories written as plain files below the output directory.
#include "datagen.h"

Bytes terrain_flat_hf(int n, double spacing, double base, double top, uint16_t sample) {
  // Header "%d %f %f %f", then ":" and the S x S samples of a field with
  // R = 2^n tile cells and S = 2R + 1 samples a side, 16-bit little-endian.
  Bytes out = to_bytes(strprintf("%d %f %f %f\n:", n, spacing, base, top));
  size_t side = 2 * (size_t(1) << n) + 1;
  out.reserve(out.size() + side * side * 2);
  for (size_t i = 0; i < side * side; i++) {
    out.push_back(uint8_t(sample & 0xff));
    out.push_back(uint8_t(sample >> 8));
  }
  return out;
}

bool tracks_write(const std::string &out_dir) {
  const std::string dir = out_dir + "/rabbithill/";
  bool ok = write_file_atomic(dir + "desc", to_bytes("Rabbit Hill\n"));
  // 513 x 513 samples 2 ft apart: a 1024 ft square, flat at height 0 for now.
  ok = write_file_atomic(dir + "terrain.hf", terrain_flat_hf(8, 2.0, 0.0, 64.0, 0)) && ok;
  return ok;
}
