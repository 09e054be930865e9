// Small helpers shared by the harnesses: scratch folders, whole-file reads and
// cutting one input into several fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/data_file.h"

// A private scratch folder for harnesses that write files on every input. It
// lives in memory (/dev/shm) where that exists: saving user files syncs them
// to the disk, which on a real disk would slow fuzzing to a crawl. Returns
// "<base>/rl_fuzz_<tag>_XXXXXX" without a final "/"; aborts when no folder
// can be made.
inline std::string fuzz_temp_dir(const char *tag) {
  for (const char *base : {"/dev/shm", "/tmp"}) {
    if (access(base, W_OK) != 0) continue;
    std::string pattern = std::string(base) + "/rl_fuzz_" + tag + "_XXXXXX";
    if (mkdtemp(pattern.data())) return pattern;
  }
  abort();
}

// The one search directory of a harness that reads and writes user files: a
// scratch folder made on first use (ending in "/"), removed when the run ends.
inline const std::string &fuzz_home(const char *tag) {
  static std::string dir;
  if (dir.empty()) {
    dir = fuzz_temp_dir(tag) + "/";
    const char *dirs[] = {dir.c_str()};
    data_set_search_dirs(dirs, 1);
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

// The whole file; aborts when it cannot be read (the harness wrote it).
inline std::string fuzz_slurp(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) abort();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return out;
}

// The input cut at its first parts - 1 zero bytes into parts fields (missing
// ones empty); the last field keeps any later zero bytes.
inline std::vector<std::string> fuzz_split_at_zero(const uint8_t *data, size_t size, size_t parts) {
  std::vector<std::string> out(parts);
  size_t k = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0 && k + 1 < parts) {
      k++;
      continue;
    }
    out[k] += char(data[i]);
  }
  return out;
}
