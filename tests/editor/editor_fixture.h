// A small generated track for the editor's tests: a 129 x 129 field with a
// gentle hill, dirt and grass tiles with every dirt-to-grass transition tile
// (texture names in a folder, as the data tool writes them), a decal, two
// billboards, two statues, two starting gates and a lap of three checkpoints.
// The home and data directories are temporary and the only search places.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/terrain_fixture.h"

namespace editor_fixture {

using terrain_fixture::FakeTextures;
using terrain_fixture::inline_hf;
using terrain_fixture::ppm;
using terrain_fixture::write_file;

// Tile indices of the fixture's tileinfo.
constexpr int kDirt = 0;
constexpr int kGrass = 1;
constexpr int kDirtAlt = 2;
constexpr int kFirstTransition = 3; // then mask 1..14 in order

inline std::string tileinfo_text() {
  std::string s = "texture @tracks/t/dirt.png\naddtile\n"
                  "texture @tracks/t/grass.png\naddtile\n"
                  "texture @tracks/t/dirt-alt1.png\naddtile\n";
  for (int mask = 1; mask <= 14; mask++) {
    std::string bits;
    for (int bit = 3; bit >= 0; bit--)
      bits += char('0' + (mask >> bit & 1));
    s += "texture @tracks/t/dirt-grass-" + bits + ".png\naddtile\n";
  }
  return s;
}

inline std::string read_bytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The terrain fixture's temporary search places, terrain and fake textures,
// with the rest of a track and the editor on top.
class EditorFixture : public terrain_fixture::TerrainFixture {
protected:
  Scenery scenery;
  TimingGates gates;
  EditorState editor;

  void TearDown() override {
    editor_detach(&editor);
    scenery_free(&scenery);
    gates_free(&gates);
    TerrainFixture::TearDown();
  }

  std::filesystem::path data_file(const std::string &file) const { return data / "tracks" / "t" / file; }
  std::filesystem::path home_file(const std::string &file) const { return home / "tracks" / "t" / file; }

  // Heights: a hill of 12 ft at the field's centre over a base of 10 ft.
  static float hill(int i, int j) {
    const double dx = i - 64, dz = j - 64;
    return float(10.0 + 12.0 * std::exp(-(dx * dx + dz * dz) / 400.0));
  }

  void write_track() {
    put("terrain.hf", inline_hf(6, 1.0f, 10.0f, 22.0f, [](int i, int j) {
          return uint16_t(std::lround((hill(i, j) - 10.0) / 12.0 * 65535.0));
        }));
    put("shading.ppm", ppm(129, 129, [](int, int, int) { return uint8_t(200); }));
    put("tileinfo", tileinfo_text());
    put("tilemap", std::string(64 * 64, char(kDirt)));
    put("decals", "[ 30 30 ] 0.5 6 2 @tracks/t/skid.png\n");
    put("lighting", "sun_vector [ 0 1 0.5 ]\nambient [ 0.3 0.3 0.3 ]\n");
    put("billboards", "[ 10 0 10 ] 8 0.5 tree.png\n[ 100 2 20 ] 6 1 #ff8000#bush.png\n");
    put("statues", "[ 40 0 90 ] 1 null null null\n[ 90 1 40 ] 0.5 null null null\n");
    put("timing_gates", "startinggate:\n[ 60 0 110 ] 0\n[ 66 0 110 ] 0\n"
                        "checkpoints:\n"
                        "15 [ 64 0 100 ] [ 0 0 -1 ]\n"
                        "15 [ 30 0 64 ] [ 0 0 -1 ]\n"
                        "15 [ 100 0 64 ] [ 0 0 1 ]\n"
                        "firstlap:\n0 1 2\nnormallap:\n0 1 100002\n");
  }

  bool load() {
    TerrainLoadParams params;
    params.hooks = &textures.hooks;
    uint8_t digest[20];
    if (!track_scenery_load("tracks/t", params, terrain.get(), &scenery, &gates, digest)) return false;
    return editor_attach(&editor, {terrain.get(), &scenery, &gates});
  }

  void reload() {
    editor_detach(&editor);
    scenery_free(&scenery);
    gates_free(&gates);
    terrain_free(terrain.get());
    editor = EditorState();
    data_reset();
    const std::string h = home.string() + "/", d = data.string() + "/";
    const char *dirs[] = {h.c_str(), d.c_str()};
    data_set_search_dirs(dirs, 2);
    ASSERT_TRUE(load());
  }

  float h(int i, int j) const { return terrain->heights[size_t(j) * size_t(terrain->S) + size_t(i)]; }
  std::vector<float> heights() const {
    return std::vector<float>(terrain->heights, terrain->heights + size_t(terrain->S) * size_t(terrain->S));
  }
  std::vector<uint8_t> tilemap() const {
    return std::vector<uint8_t>(terrain->tilemap, terrain->tilemap + size_t(terrain->R) * size_t(terrain->R));
  }
  int tile(int tx, int tz) const { return terrain->tilemap[size_t(tz) * size_t(terrain->R) + size_t(tx)]; }
};

} // namespace editor_fixture
