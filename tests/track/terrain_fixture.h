// Small track directories written by the tests themselves: a temporary home
// and data directory as the only search directories, and helpers that write
// each ground file of a track.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/runtime.h"
#include "track/terrain.h"

namespace terrain_fixture {

inline void write_file(const std::filesystem::path &path, const std::string &bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ppm(int w, int h, const std::function<uint8_t(int i, int j, int c)> &value) {
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++)
      for (int c = 0; c < 3; c++)
        s += char(value(i, j, c));
  return s;
}

inline std::string pgm(int w, int h, const std::function<uint8_t(int i, int j)> &value) {
  std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++)
      s += char(value(i, j));
  return s;
}

// "terrain.hf" with inline samples U(i, j).
inline std::string inline_hf(int n, float spacing, float base, float top,
                             const std::function<uint16_t(int i, int j)> &u, const char *separator = " :") {
  char header[128];
  snprintf(header, sizeof header, "%d %g %g %g%s", n, spacing, base, top, separator);
  std::string s = header;
  const int S = 2 * (1 << n) + 1;
  for (int j = 0; j < S; j++)
    for (int i = 0; i < S; i++) {
      uint16_t v = u(i, j);
      s += char(v & 255);
      s += char(v >> 8);
    }
  return s;
}

// Texture manager stand-in: records every name asked for and fails names
// containing "missing".
struct FakeTextures {
  std::vector<std::string> requested;
  std::vector<int> dirty_window; // last ground_mark_dirty window
  int dirty_calls = 0;
  TerrainRenderHooks hooks;

  FakeTextures() {
    hooks.context = this;
    hooks.texture_load = [](void *ctx, const char *name) -> uint32_t {
      auto *self = static_cast<FakeTextures *>(ctx);
      self->requested.push_back(name);
      return std::string(name).find("missing") == std::string::npos ? uint32_t(self->requested.size()) : 0u;
    };
    hooks.ground_mark_dirty = [](void *ctx, Terrain *, int c0, int r0, int c1, int r1) {
      auto *self = static_cast<FakeTextures *>(ctx);
      self->dirty_window = {c0, r0, c1, r1};
      self->dirty_calls++;
    };
  }
};

class TerrainFixture : public ::testing::Test {
protected:
  std::filesystem::path root, home, data;
  // Declared before the terrain: hooks must outlive every terrain loaded with them.
  FakeTextures textures;
  std::unique_ptr<Terrain> terrain = std::make_unique<Terrain>();

  void SetUp() override {
    char pattern[] = "/tmp/rl_terrain_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    home = root / "home";
    data = root / "data";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(data);
    std::string h = home.string() + "/", d = data.string() + "/";
    const char *dirs[] = {h.c_str(), d.c_str()};
    data_set_search_dirs(dirs, 2);
    runtime_reset_for_tests();
  }

  void TearDown() override {
    terrain_free(terrain.get());
    data_reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path track_path(const std::string &file) const { return data / "tracks" / "t" / file; }
  void put(const std::string &file, const std::string &bytes) const { write_file(track_path(file), bytes); }

  // A complete n = 6 track (129 x 129 samples, 64 x 64 tiles) with heights
  // U(i, j), a grey shading map, one plain tile and an all-zero tile map.
  void write_track(
      const std::function<uint16_t(int, int)> &u = [](int, int) { return uint16_t(0); }, float spacing = 1,
      float base = 0, float top = 65535) {
    put("terrain.hf", inline_hf(6, spacing, base, top, u));
    put("shading.ppm", ppm(129, 129, [](int, int, int) { return uint8_t(200); }));
    put("tileinfo", "texture @dirt.png\naddtile\n");
    put("tilemap", std::string(64 * 64, '\0'));
  }

  bool load(const TerrainRenderHooks *hooks = nullptr) {
    TerrainLoadParams params;
    params.hooks = hooks;
    return terrain_load(terrain.get(), "tracks/t", params);
  }

  // True when one of the recent console lines contains text.
  static bool console_has(const std::string &text) {
    for (int back = 0; back < 200; back++) {
      const char *line = console_recent_line(back);
      if (!line) break;
      if (std::string(line).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

} // namespace terrain_fixture
