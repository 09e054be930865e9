// Loads a whole track ground whose files are sound except one, chosen by the
// first input byte, which holds the rest of the input: "terrain.png" (the
// heights, as "terrain.hf" has none inline), "shading.ppm", "shadows.pgm" or
// "tilemap". The field is 129 x 129 samples (64 x 64 tiles), so the map
// readers' size checks and their allocations are exercised with every size.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/data_file.h"
#include "fuzz_support.h"
#include "track/terrain.h"

namespace {

constexpr int kSamples = 129; // 2 * 64 + 1
constexpr int kTiles = 64;

struct TrackFile {
  const char *name;
  std::string sound; // what the file holds when it is not the fuzzed one; empty: absent
};

std::string pnm(const char *magic, int channels) {
  std::string out = std::string(magic) + " 129 129 255\n";
  for (int k = 0; k < kSamples * kSamples * channels; k++)
    out += char(100 + k % 50);
  return out;
}

struct FuzzTrack {
  std::filesystem::path dir;
  TrackFile files[4] = {
      {"terrain.png", ""},
      {"shading.ppm", pnm("P6", 3)},
      {"shadows.pgm", pnm("P5", 1)},
      {"tilemap", std::string(size_t(kTiles) * kTiles, '\1')},
  };

  FuzzTrack() {
    root = fuzz_temp_dir("track");
    dir = root / "tracks" / "f";
    std::filesystem::create_directories(dir);
    put("terrain.hf", "6 2 0 10\n");
    put("tileinfo", "texture @dirt.png\nfriction 0.8 2\naddtile\ntexture @grass.png\naddtile\n");
    for (const TrackFile &f : files)
      restore(f);
    std::string slash = root.string() + "/";
    const char *dirs[] = {slash.c_str()};
    data_set_search_dirs(dirs, 1);
  }
  ~FuzzTrack() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void put(const char *name, const std::string &bytes) const {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  void restore(const TrackFile &f) const {
    if (f.sound.empty()) {
      std::error_code ec;
      std::filesystem::remove(dir / f.name, ec);
    } else {
      put(f.name, f.sound);
    }
  }
  std::filesystem::path root;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FuzzTrack track;
  if (size == 0) return 0;
  const TrackFile &fuzzed = track.files[data[0] % 4];
  track.put(fuzzed.name, std::string(reinterpret_cast<const char *>(data + 1), size - 1));

  auto terrain = std::make_unique<Terrain>();
  if (terrain_load(terrain.get(), "tracks/f", TerrainLoadParams{})) {
    // A loaded ground is whole: every map has the field's size and every
    // tile map entry names a defined tile.
    if (terrain->S != kSamples || !terrain->heights || !terrain->shading || !terrain->shadow ||
        !terrain->tilemap)
      __builtin_trap();
    for (int k = 0; k < kTiles * kTiles; k++)
      if (terrain->tilemap[k] >= terrain->tile_count) __builtin_trap();
    volatile float sink = terrain_height(terrain.get(), 10.5f, 200.25f);
    (void)sink;
  }
  terrain_free(terrain.get());
  track.restore(fuzzed);
  return 0;
}
