// ".shp" shape text from untrusted files: parsing must never crash, read out
// of bounds or allocate beyond a small multiple of the input, and what parses
// writes out and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Shape shape;
  if (!shape_parse_shp(reinterpret_cast<const char *>(data), size, "fuzz.shp", &shape)) {
    if (!shape.spheres.empty()) std::abort();
    return 0;
  }
  std::string text;
  shape_format_shp(shape, &text);
  Shape again;
  if (!shape_parse_shp(text.data(), text.size(), "fuzz-again.shp", &again) ||
      again.spheres.size() != shape.spheres.size())
    std::abort();
  for (size_t i = 0; i < shape.spheres.size(); i++)
    if (std::memcmp(&again.spheres[i], &shape.spheres[i], sizeof(ShapeSphere)) != 0) std::abort();
  return 0;
}
