// Feeds arbitrary text to the "decals" parser over a 257 x 257-sample field
// and checks that every region list names real decals.
#include <cstdint>
#include <memory>

#include "track/terrain.h"
#include "track/terrain_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto terrain = std::make_unique<Terrain>();
  terrain->n = 7;
  terrain->R = 128;
  terrain->S = 257;
  terrain->spacing = 1.5f;
  terrain->extent = 2 * 128 * 1.5f;
  terrain->tile_cell = 3;
  decals_parse(terrain.get(), reinterpret_cast<const char *>(data), size);
  if (terrain->decals.size() > size_t(kMaxDecals)) __builtin_trap();
  for (const std::vector<int> &region : terrain->decal_grid)
    for (int index : region)
      if (index < 0 || size_t(index) >= terrain->decals.size()) __builtin_trap();
  return 0;
}
