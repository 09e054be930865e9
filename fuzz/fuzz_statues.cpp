// Feeds arbitrary text to the "statues" reader, builds the statue grid and
// checks rotations and grid entries.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_scenery_common.h"
#include "track/scenery_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_scenery::use_empty_data_dir();
  auto terrain = fuzz_scenery::flat_terrain();
  Scenery s;
  // The input becomes a string of exactly size bytes, so zero bytes inside it reach the parser
  // instead of ending the text.
  statues_parse(&s, terrain.get(), std::string(reinterpret_cast<const char *>(data), size));
  statue_grid_build(&s, terrain.get());
  for (const Statue &statue : s.statues) {
    if (!all_finite(statue.rotation, 9)) __builtin_trap();
    if (!std::isfinite(statue.x) || !std::isfinite(statue.z)) __builtin_trap();
  }
  // Each grid entry must index s.statues; a negative or stale index traps here.
  for (const std::vector<int> &cell : s.statue_grid)
    for (int n : cell)
      if (n < 0 || size_t(n) >= s.statues.size()) __builtin_trap();
  Scenery again;
  // The written form is parsed again on the same terrain; only the statue count is compared.
  statues_parse(&again, terrain.get(), statues_format(&s));
  if (again.statues.size() != s.statues.size()) __builtin_trap();
  terrain_free(terrain.get());
  return 0;
}
