// Feeds arbitrary text to the ground tile parsers ("tileinfo" and the older
// "texturelist"), derives the corner keys and walks every tile's curves.
#include <cstdint>
#include <memory>

#include "track/terrain.h"
#include "track/terrain_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Each texture name gets the next id (1, 2, 3 and on for the whole run), an empty name gets 0;
  // the static hooks outlive every Terrain that points at them.
  static uint32_t next_texture = 0;
  static TerrainRenderHooks hooks = [] {
    TerrainRenderHooks h;
    h.texture_load = [](void *, const char *name) { return name[0] ? ++next_texture : 0u; };
    return h;
  }();
  auto terrain = std::make_unique<Terrain>();
  terrain->hooks = &hooks;
  const char *text = reinterpret_cast<const char *>(data);
  // Zero, tiny, huge and negative speeds; squared, 1e20 and 1e38 overflow float to infinity.
  const float speeds[] = {0, 1e-7f, 1, 6, 30, 1e20f, 1e38f, -1};
  // Both parsers run on one Terrain object, the second after the first, with the tile count bounds
  // checked after each.
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 0)
      tileinfo_parse(terrain.get(), text, size);
    else
      texturelist_parse(terrain.get(), text, size);
    if (terrain->tile_count < 0 || terrain->tile_count > kMaxGroundTiles) __builtin_trap();
    tiles_derive_corner_keys(terrain.get());
    volatile float sink = 0;
    for (int tile = 0; tile < terrain->tile_count; tile++)
      for (float v : speeds) {
        sink = sink + tile_friction(terrain.get(), tile, v * v);
        sink = sink + tile_roll_resistance(terrain.get(), tile, v, 0.5f);
      }
  }
  terrain->hooks = nullptr;
  return 0;
}
