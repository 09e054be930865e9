// Set-up shared by the tests that read the generated data set: a new empty
// home folder searched before the build's game directory, and fresh runtime,
// console, model and shape state.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "assets/model.h"
#include "assets/shape.h"
#include "core/data_file.h"
#include "core/runtime.h"

// Makes the home folder from a mkdtemp pattern (ending in "XXXXXX") and
// returns it; an empty path when the folder could not be made.
inline std::filesystem::path use_generated_data(const char *pattern) {
  std::string home = pattern;
  if (!mkdtemp(home.data())) return {};
  const std::string h = home + "/", d = std::string(RL_GAME_DIR) + "/";
  const char *dirs[] = {h.c_str(), d.c_str()};
  data_set_search_dirs(dirs, 2);
  runtime_reset_for_tests();
  console_clear();
  model_cache_reset();
  shape_cache_reset();
  return home;
}
