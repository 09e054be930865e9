// Shared set-up of the scenery and gate fuzz harnesses: a flat 129 x 129
// sample field, and an empty private search directory so that names taken
// from the input (models, shapes) never reach real files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/data_file.h"
#include "track/terrain.h"

namespace fuzz_scenery {

inline void use_empty_data_dir() {
  static bool done = false;
  if (done) return;
  done = true;
  static char pattern[] = "/tmp/rl_fuzz_scenery_XXXXXX";
  const char *dir = mkdtemp(pattern);
  static std::string slash = std::string(dir ? dir : "/nonexistent") + "/";
  const char *dirs[] = {slash.c_str()};
  data_set_search_dirs(dirs, 1);
  // The directory stays empty; remove it when the run ends.
  atexit([] { rmdir(pattern); });
}

// A loaded-looking flat terrain with a gentle slope in x.
inline std::unique_ptr<Terrain> flat_terrain() {
  auto t = std::make_unique<Terrain>();
  t->n = 6;
  t->R = 64;
  t->S = 129;
  t->spacing = 2;
  t->extent = 2 * 64 * 2.0f;
  t->tile_cell = 4;
  t->heights = static_cast<float *>(malloc(sizeof(float) * 129 * 129));
  for (int j = 0; j < 129; j++)
    for (int i = 0; i < 129; i++)
      t->heights[j * 129 + i] = 0.25f * float(i);
  return t;
}

} // namespace fuzz_scenery
