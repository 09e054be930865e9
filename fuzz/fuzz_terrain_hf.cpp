// Feeds arbitrary bytes to the "terrain.hf" reader: the header numbers, the
// inline samples and the fall-back to a (missing) "terrain.png". A field that
// loads is then queried and deformed at and beyond its edges.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/data_file.h"
#include "track/terrain.h"
#include "track/terrain_internal.h"

namespace {

// Made once per run as a static: a temporary root holding tracks/f, set as the only search
// directory so "@tracks/f/terrain.hf" opens the file each input is written to; the destructor
// removes the tree at exit.
struct FuzzDir {
  std::filesystem::path root;
  FuzzDir() {
    char pattern[] = "/tmp/rl_fuzz_hf_XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root = pattern;
    std::filesystem::create_directories(root / "tracks" / "f");
    std::string d = root.string() + "/";
    const char *dirs[] = {d.c_str()};
    data_set_search_dirs(dirs, 1);
  }
  ~FuzzDir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FuzzDir dir;
  {
    // The stream closes at the end of this block, so the bytes are flushed before data_open reads
    // them.
    std::ofstream out(dir.root / "tracks" / "f" / "terrain.hf", std::ios::binary | std::ios::trunc);
    if (size) out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
  }
  auto terrain = std::make_unique<Terrain>();
  terrain->track = "tracks/f";
  DataFile *file = data_open("@tracks/f/terrain.hf", "rb");
  if (!file) return 0;
  bool ok = terrain_read_height_field(terrain.get(), file, 0);
  data_close(file);
  if (ok) {
    const float e = terrain->extent;
    // Probes far outside both ways, exactly on 0 and on extent, one past it, and NaN; every x
    // pairs with every z, 64 points.
    const float xs[] = {-1e30f, -1, 0, 0.5f * e, e, e + 1, 1e30f, NAN};
    float sum = 0;
    for (float x : xs)
      for (float z : xs) {
        sum += terrain_height(terrain.get(), x, z);
        sum += terrain_face_normal(terrain.get(), x, z).y;
        sum += terrain_average_height(terrain.get(), x, z, 3);
      }
    // A sample normal one column left of the field and at row S, one past the last of S samples.
    sum += terrain_sample_normal(terrain.get(), -1, terrain->S).y;
    terrain_deform(terrain.get(), 0.5f * e, 0.5f * e, 3 * terrain->spacing, 1.5f);
    terrain_deform(terrain.get(), e, -e, 1e30f, -1);
    // A NaN sum is not a failure, since the NaN probes may give one.
    if (std::isnan(sum)) sum = 0;
  }
  terrain_free(terrain.get());
  return 0;
}
