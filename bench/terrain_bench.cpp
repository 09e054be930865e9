// Terrain hot paths: terrain_height and terrain_tile_at are called for every
// wheel contact in every step; loading a full-size track (1025 x 1025
// samples) happens at every track change.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "track/terrain.h"

namespace {

// A temporary data directory holding one n = 9 track, written once.
struct BenchTrack {
  std::filesystem::path root;
  std::unique_ptr<Terrain> terrain = std::make_unique<Terrain>();

  BenchTrack() {
    char pattern[] = "/tmp/rl_terrain_bench_XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root = pattern;
    std::filesystem::path dir = root / "tracks" / "big";
    std::filesystem::create_directories(dir);
    const int n = 9, R = 1 << n, S = 2 * R + 1;
    std::string hf = "9 1 0 50 :";
    hf.reserve(hf.size() + size_t(S) * S * 2);
    for (int j = 0; j < S; j++)
      for (int i = 0; i < S; i++) {
        unsigned u = unsigned((i * 131 + j * 71 + (i * j) % 977) & 0xFFFF);
        hf += char(u & 255);
        hf += char(u >> 8);
      }
    write(dir / "terrain.hf", hf);
    std::string ppm = "P6\n" + std::to_string(S) + " " + std::to_string(S) + "\n255\n";
    ppm.append(size_t(S) * S * 3, char(180));
    write(dir / "shadingx2.ppm", ppm);
    write(dir / "tileinfo", "texture @dirt.png\nfriction 0.9 2\nfriction 0.6 20\naddtile\n"
                            "texture @grass.png\naddtile\n");
    std::string map(size_t(R) * R, '\0');
    for (size_t k = 0; k < map.size(); k++)
      map[k] = char(k % 7 == 0);
    write(dir / "tilemap", map);
    std::string d = root.string() + "/";
    const char *dirs[] = {d.c_str()};
    data_set_search_dirs(dirs, 1);
    TerrainLoadParams params;
    if (!terrain_load(terrain.get(), "tracks/big", params)) std::abort();
  }
  ~BenchTrack() {
    terrain_free(terrain.get());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  static void write(const std::filesystem::path &p, const std::string &bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
};

BenchTrack &bench_track() {
  static BenchTrack track;
  return track;
}

// Query points spread over the field (and a little beyond), in a fixed order
// so that every run does the same work.
std::vector<float> query_points(const Terrain &t) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> coord(-0.05f * t.extent, 1.05f * t.extent);
  std::vector<float> points(2 * 4096);
  for (float &p : points)
    p = coord(rng);
  return points;
}

void BM_TerrainHeight(benchmark::State &state) {
  const Terrain &t = *bench_track().terrain;
  std::vector<float> points = query_points(t);
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(terrain_height(&t, points[k], points[k + 1]));
    k = (k + 2) & (points.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainHeight);

void BM_TerrainTileAt(benchmark::State &state) {
  const Terrain &t = *bench_track().terrain;
  std::vector<float> points = query_points(t);
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(terrain_tile_at(&t, points[k], points[k + 1]));
    k = (k + 2) & (points.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainTileAt);

void BM_TileFriction(benchmark::State &state) {
  const Terrain &t = *bench_track().terrain;
  float v2 = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tile_friction(&t, 0, v2));
    v2 = v2 > 900 ? 0 : v2 + 7.5f;
  }
}
BENCHMARK(BM_TileFriction);

// A whole load of a 1025 x 1025-sample track: inline heights, digest,
// shading, tiles and tile map.
void BM_TerrainLoad1025(benchmark::State &state) {
  BenchTrack &track = bench_track();
  auto t = std::make_unique<Terrain>();
  TerrainLoadParams params;
  for (auto _ : state) {
    if (!terrain_load(t.get(), "tracks/big", params)) state.SkipWithError("load failed");
  }
  terrain_free(t.get());
  benchmark::DoNotOptimize(track.terrain.get());
}
BENCHMARK(BM_TerrainLoad1025)->Unit(benchmark::kMillisecond);

} // namespace
