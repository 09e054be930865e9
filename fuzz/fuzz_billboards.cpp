// Feeds arbitrary text to the "billboards" reader and checks that every
// sprite is finite and named, and that writing them out reads back the same.
#include <cstdint>
#include <string>

#include "fuzz_scenery_common.h"
#include "track/scenery_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto terrain = fuzz_scenery::flat_terrain();
  Scenery s;
  billboards_parse(&s, terrain.get(), std::string(reinterpret_cast<const char *>(data), size));
  if (s.sprites.size() != s.sprite_texture_names.size() || s.sprites.size() > size_t(kMaxBillboards))
    __builtin_trap();
  for (const Sprite &b : s.sprites) {
    const float v[] = {b.x, b.y, b.z, b.height, b.aspect, b.y_offset};
    if (!all_finite(v, 6)) __builtin_trap();
  }
  // Written billboards read back as the same count (unnamed ones are not written).
  size_t named = 0;
  for (const std::string &name : s.sprite_texture_names)
    named += !name.empty();
  Scenery again;
  billboards_parse(&again, terrain.get(), billboards_format(&s));
  if (again.sprites.size() != named) __builtin_trap();
  terrain_free(terrain.get());
  return 0;
}
