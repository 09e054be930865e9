// Feeds arbitrary text to the "flaggers" reader; the first byte gives the
// checkpoint count. Checks sprite indices, checkpoint numbers and drop time.
#include <cstdint>
#include <string>

#include "fuzz_scenery_common.h"
#include "track/scenery_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int checkpoints = data[0];
  auto terrain = fuzz_scenery::flat_terrain();
  Scenery s;
  flaggers_parse(&s, terrain.get(), std::string(reinterpret_cast<const char *>(data + 1), size - 1),
                 checkpoints);
  const Flaggers &f = s.flaggers;
  const int sprites = int(s.sprites.size());
  if (f.start_sprite >= sprites || f.lap_sprite >= sprites) __builtin_trap();
  if (f.lap_sprite >= 0 && f.start_sprite < 0) __builtin_trap(); // sections come in order
  if (!(f.drop_time > 0)) __builtin_trap();
  for (const GateMarker &m : f.markers) {
    if (m.sprite < 0 || m.sprite >= sprites) __builtin_trap();
    for (int c : m.checkpoints)
      if (c < -1 || c >= checkpoints) __builtin_trap();
  }
  terrain_free(terrain.get());
  return 0;
}
