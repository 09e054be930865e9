// The tracks the data tool makes for the game directory, loaded through the
// real loaders: every file parses without a console complaint, the sizes
// agree, the start gate stands on level ground, every checkpoint lies on the
// course and the lap lists go round it, and the shading matches the game's
// own relighting. Also: the tool makes the same bytes on every run, the sun in
// the sky is bright enough for the lens flare test, and the font images cut
// into the glyphs the game asks for.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/image.h"
#include "assets/model.h"
#include "assets/shape.h"
#include "core/data_file.h"
#include "core/runtime.h"
#include "generated_data_support.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"

namespace fs = std::filesystem;

namespace {

const char *const kTracks[] = {"rabbithill", "sandpit", "ridgeback"};

std::string read_all(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Search directories: an empty home and the build's game directory.
class GeneratedData : public ::testing::Test {
protected:
  fs::path home;

  void SetUp() override {
    home = use_generated_data("/tmp/rl_gentrack_XXXXXX");
    ASSERT_FALSE(home.empty());
  }

  void TearDown() override {
    data_reset();
    model_cache_reset();
    shape_cache_reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  // Console lines that report a problem with the data.
  static std::vector<std::string> complaints() {
    static const char *const kWords[] = {"arning",  "Can't",   "rror",   "Bad ",     "refused",
                                         "skipped", "missing", "nknown", "too many", "ignored"};
    std::vector<std::string> out;
    for (int back = 0; back < 1000; back++) {
      const char *line = console_recent_line(back);
      if (!line) break;
      for (const char *w : kWords)
        if (std::string(line).find(w) != std::string::npos) {
          out.push_back(line);
          break;
        }
    }
    return out;
  }
};

struct LoadedTrack {
  std::unique_ptr<Terrain> terrain = std::make_unique<Terrain>();
  Scenery scenery;
  TimingGates gates;
  ~LoadedTrack() { terrain_free(terrain.get()); }
};

class GeneratedTrack : public GeneratedData, public ::testing::WithParamInterface<const char *> {
protected:
  LoadedTrack track;

  void SetUp() override {
    GeneratedData::SetUp();
    uint8_t digest[20];
    ASSERT_TRUE(track_scenery_load(GetParam(), TerrainLoadParams{}, track.terrain.get(), &track.scenery,
                                   &track.gates, digest));
  }

  bool course_tile(int tile) const {
    const std::string &name = track.terrain->tile_texture_names[tile];
    return name.find("grass") == std::string::npos && name.find("scrub") == std::string::npos;
  }
};

TEST_P(GeneratedTrack, LoadsCompletelyWithoutComplaints) {
  const Terrain &t = *track.terrain;
  EXPECT_TRUE(complaints().empty()) << complaints().front();
  EXPECT_TRUE(t.n == 9 || t.n == 8);
  EXPECT_EQ(t.extent, 1024.0f);
  const fs::path dir = fs::path(RL_GAME_DIR) / GetParam();
  EXPECT_EQ(read_all(dir / "tilemap").size(), size_t(t.R) * size_t(t.R));
  const std::string shading = read_all(dir / "shadingx2.ppm");
  const std::string header = "P6\n" + std::to_string(t.S) + " " + std::to_string(t.S) + "\n255\n";
  EXPECT_EQ(shading.substr(0, header.size()), header);
  EXPECT_EQ(shading.size(), header.size() + size_t(t.S) * t.S * 3);
  EXPECT_EQ(read_all(dir / "shadows.pgm").size(),
            ("P5\n" + std::to_string(t.S) + " " + std::to_string(t.S) + "\n255\n").size() +
                size_t(t.S) * t.S);
  // Every tile texture exists and the course has dirt/sand, ground and edges.
  ASSERT_GE(t.tile_count, 18);
  for (int i = 0; i < t.tile_count; i++)
    EXPECT_TRUE(fs::exists(fs::path(RL_GAME_DIR) / t.tile_texture_names[i].substr(1)))
        << t.tile_texture_names[i];
  std::vector<int> used(size_t(t.tile_count), 0);
  for (int i = 0; i < t.R * t.R; i++)
    used[t.tilemap[i]]++;
  EXPECT_GT(used[0], 0);
  EXPECT_GT(used[2], 0);
  // Statues stand with their models and shapes; cameras cover every checkpoint.
  EXPECT_GT(track.scenery.statues.size(), track.gates.starting_gates.size());
  for (const Statue &s : track.scenery.statues) {
    EXPECT_NE(s.model, nullptr);
    EXPECT_TRUE(s.shape.has_value());
  }
  EXPECT_GE(track.scenery.cameras.size(), 4u);
  EXPECT_LE(track.scenery.cameras.size(), 6u);
  for (size_t i = 0; i < track.gates.checkpoints.size(); i++)
    EXPECT_GE(track.scenery.gate_camera[i], 0) << "checkpoint " << i;
  EXPECT_EQ(track.scenery.flaggers.markers.size(), track.gates.checkpoints.size());
  EXPECT_GE(track.scenery.flaggers.start_sprite, 0);
  EXPECT_GE(track.scenery.flaggers.lap_sprite, 0);
  EXPECT_EQ(track.scenery.lighting.flares.size(), 1u);
  EXPECT_GE(track.scenery.lighting.far_plane, 5000.0f);
}

TEST_P(GeneratedTrack, StartGateStandsOnLevelGroundAcrossTheCourse) {
  const Terrain *t = track.terrain.get();
  const auto &gates = track.gates.starting_gates;
  ASSERT_EQ(gates.size(), 40u);
  const float y0 = terrain_height(t, gates[0].position[0], gates[0].position[2]);
  for (size_t i = 0; i < gates.size(); i++) {
    const StartingGate &g = gates[i];
    const float a = g.angle, x = g.position[0], z = g.position[2];
    if (i > 0) {
      const float gap = std::hypot(x - gates[i - 1].position[0], z - gates[i - 1].position[2]);
      EXPECT_NEAR(gap, 3.0f, 0.01f);
      // The pickets stand in a line across the direction of travel.
      EXPECT_NEAR(std::sin(a) * (x - gates[i - 1].position[0]) + std::cos(a) * (z - gates[i - 1].position[2]),
                  0.0f, 0.01f);
    }
    // The picket, the bike behind it and the gate statue ahead of it.
    for (float along : {-3.0f, 0.0f, 5.0f, 10.6f}) {
      const float px = x + std::sin(a) * along, pz = z + std::cos(a) * along;
      EXPECT_NEAR(terrain_height(t, px, pz), y0, 0.15f) << "picket " << i << " at " << along;
      const TerrainVector n = terrain_face_normal(t, px, pz);
      EXPECT_GT(n.y / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 0.999f);
      EXPECT_TRUE(course_tile(terrain_tile_at(t, px, pz))) << "picket " << i;
    }
  }
}

TEST_P(GeneratedTrack, CheckpointsLieOnTheCourseAndTheLapsGoRoundIt) {
  const Terrain *t = track.terrain.get();
  const TimingGates &g = track.gates;
  ASSERT_TRUE(gates_have_timing(&g));
  const auto &cps = g.checkpoints;
  const size_t n = cps.size();
  ASSERT_GE(n, 10u);
  for (size_t i = 0; i < n; i++) {
    const Checkpoint &c = cps[i], &next = cps[(i + 1) % n];
    EXPECT_NEAR(terrain_height(t, c.centre[0], c.centre[2]), c.centre[1], 0.5f) << "checkpoint " << i;
    EXPECT_TRUE(course_tile(terrain_tile_at(t, c.centre[0], c.centre[2]))) << "checkpoint " << i;
    EXPECT_GE(c.radius, 15.0f);
    // About 150 ft apart, and each one faces the next.
    const float dx = next.centre[0] - c.centre[0], dz = next.centre[2] - c.centre[2];
    const float gap = std::hypot(dx, dz);
    EXPECT_GT(gap, 60.0f) << "checkpoint " << i;
    EXPECT_LT(gap, 200.0f) << "checkpoint " << i;
    EXPECT_GT(dx * c.direction[0] + dz * c.direction[2], 0.0f) << "checkpoint " << i;
  }
  // Both lists visit every checkpoint once, in order: whole laps.
  for (const std::vector<int> *lap : {&g.first_lap, &g.normal_lap}) {
    ASSERT_EQ(lap->size(), n);
    for (size_t i = 0; i < n; i++)
      EXPECT_EQ((*lap)[i], int(i));
  }
  EXPECT_EQ(gate_laps_completed(&g, int(n)), 1);
  EXPECT_EQ(gate_laps_completed(&g, int(2 * n)), 2);
  // The first checkpoint is ahead of the gate, the lap's last one just behind.
  const StartingGate &mid = g.starting_gates[20];
  const float fx = -std::sin(mid.angle), fz = -std::cos(mid.angle);
  auto ahead = [&](const Checkpoint &c) {
    return (c.centre[0] - mid.position[0]) * fx + (c.centre[2] - mid.position[2]) * fz;
  };
  EXPECT_GT(ahead(cps.front()), 20.0f);
  EXPECT_LT(ahead(cps.front()), 200.0f);
  EXPECT_LT(ahead(cps.back()), 0.0f);
  EXPECT_GT(ahead(cps.back()), -200.0f);
  // A rider riding the checkpoints in order completes a lap at the last one.
  GateProgress progress;
  for (size_t i = 0; i < n; i++) {
    const GatePass pass =
        gates_check_pass(&g, &progress, cps[i].centre[0], cps[i].centre[2], int32_t(100 * (i + 1)), false);
    EXPECT_TRUE(pass.passed) << "checkpoint " << i;
    EXPECT_EQ(pass.lap_end, i + 1 == n);
  }
}

TEST_P(GeneratedTrack, ShadingIsWhatTheGameRelightsItTo) {
  Terrain *t = track.terrain.get();
  const Lighting &light = track.scenery.lighting;
  for (int k = 0; k < 3; k++) {
    t->light.sun[k] = light.sun_vector[k];
    t->light.sun_color[k] = light.sun_color[k];
    t->light.ambient[k] = light.ambient[k];
  }
  const size_t count = size_t(t->S) * t->S * 3;
  const std::vector<uint8_t> stored(t->shading, t->shading + count);
  terrain_relight(t, 0, 0, t->S - 1, t->S - 1);
  size_t off_by_more = 0;
  for (size_t i = 0; i < count; i++)
    if (std::abs(int(stored[i]) - int(t->shading[i])) > 1) off_by_more++;
  EXPECT_EQ(off_by_more, 0u);
  // Some ground lies in shadow, most in the sun.
  size_t shadowed = 0;
  for (int i = 0; i < t->S * t->S; i++)
    if (t->shadow[i] > 128) shadowed++;
  EXPECT_GT(shadowed, 0u);
  EXPECT_LT(shadowed, size_t(t->S) * t->S / 4);
}

INSTANTIATE_TEST_SUITE_P(Tracks, GeneratedTrack, ::testing::ValuesIn(kTracks));

// The lens flare shows only where every channel of the frame is above 223:
// the sky must have its sun exactly where the flare points.
TEST_F(GeneratedData, SunInTheSkyIsWhereTheFlarePointsAndBrightEnough) {
  Lighting light;
  lighting_load(&light, "rabbithill");
  ASSERT_EQ(light.flares.size(), 1u);
  const Flare &flare = light.flares[0];
  float d[3];
  for (int k = 0; k < 3; k++)
    d[k] = flare.position[k];
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(d[k] / len, light.sun_vector[k], 1e-4f);
  // Which face the direction leaves the cube through, and where.
  struct Face {
    const char *name;
    int axis;
    float sign;
  };
  const Face faces[] = {{"@sky-n.ppm", 2, -1},
                        {"@sky-e.ppm", 0, 1},
                        {"@sky-s.ppm", 2, 1},
                        {"@sky-w.ppm", 0, -1},
                        {"@sky-u.ppm", 1, 1}};
  int best = 0;
  for (int f = 1; f < 5; f++)
    if (d[faces[f].axis] * faces[f].sign > d[faces[best].axis] * faces[best].sign) best = f;
  const Face &face = faces[best];
  const float m = d[face.axis] * face.sign;
  const float x = d[0] / m, y = d[1] / m, z = d[2] / m;
  // Face coordinates (s, t) from -1..1 as the sky box maps them.
  float s = 0, tt = 0;
  switch (best) {
  case 0:
    s = x, tt = -y;
    break;
  case 1:
    s = z, tt = -y;
    break;
  case 2:
    s = -x, tt = -y;
    break;
  case 3:
    s = -z, tt = -y;
    break;
  default:
    s = x, tt = -z;
    break;
  }
  DataFile *file = data_open(face.name, "rb");
  ASSERT_NE(file, nullptr);
  Image image;
  ASSERT_TRUE(image_read_rgb(file, &image));
  data_close(file);
  // Texture coordinates 1/128..127/128 cover the face.
  const float u = 1.0f / 128 + (s + 1) / 2 * 126.0f / 128, v = 1.0f / 128 + (tt + 1) / 2 * 126.0f / 128;
  const int px = int(u * image.width), py = int(v * image.height);
  for (int dy = -2; dy <= 2; dy++)
    for (int dx = -2; dx <= 2; dx++)
      for (int c = 0; c < 3; c++)
        EXPECT_GT(image.pixels[(size_t(py + dy) * image.width + px + dx) * 3 + c], 223)
            << face.name << " at " << px + dx << ", " << py + dy;
  EXPECT_TRUE(complaints().empty());
}

// The font images cut into every glyph the game asks for: cells by marker
// pixels in column 0 and on each row's top line, never wrapping round.
TEST_F(GeneratedData, FontImagesHoldEveryGlyphInItsOwnCell) {
  struct Font {
    const char *name;
    int glyphs;
  };
  for (const Font &f :
       {Font{"@font.png", 94}, Font{"@numbers.png", 10}, Font{"@numbers-condensed.png", 10}}) {
    Image img;
    ASSERT_TRUE(image_read_rgba(f.name, &img, nullptr)) << f.name;
    const int W = img.width, H = img.height;
    EXPECT_EQ(W & (W - 1), 0) << f.name;
    EXPECT_EQ(H & (H - 1), 0) << f.name;
    auto px = [&](int x, int y) { return &img.pixels[(size_t(y) * W + x) * 4]; };
    auto marker = [&](int x, int y) { return std::equal(px(x, y), px(x, y) + 4, px(0, 0)); };
    auto next_x = [&](int from, int row) {
      for (int x = from; x < W; x++)
        if (marker(x, row)) return x;
      return W;
    };
    auto next_y = [&](int from) {
      for (int y = from; y < H; y++)
        if (marker(0, y)) return y;
      return H;
    };
    int d = 0, x0 = 0, x1 = next_x(1, 0), y1 = next_y(1), rows = 1;
    for (int i = 0; i < f.glyphs; i++) {
      if (x1 == W) {
        d = y1 == H ? 0 : y1;
        ASSERT_NE(d, 0) << f.name << ": glyph " << i << " wraps to the first row";
        rows++;
        x0 = 0;
        x1 = next_x(1, d);
        y1 = next_y(d + 1);
      }
      EXPECT_GT(x1 - x0, 4) << f.name << " glyph " << i;
      // The glyph has ink, well inside its cell's rows.
      int ink = 0;
      for (int y = d + 1; y < y1; y++)
        for (int x = x0 + 1; x < x1; x++)
          if (px(x, y)[3] > 128) ink++;
      EXPECT_GT(ink, 0) << f.name << " glyph " << i;
      x0 = x1;
      x1 = next_x(x1 + 1, d);
    }
    if (f.glyphs == 10) {
      // Number plates are 128 px: the digits fill a row of that height, and
      // two normal or three narrow digits fit one.
      EXPECT_EQ(rows, 1);
      EXPECT_EQ(H, 128);
      EXPECT_LE(2 * x0 / 10, 128 * 9 / 8);
    }
  }
}

// Two runs of the tool make the same bytes as the build made.
TEST_F(GeneratedData, ToolIsDeterministic) {
  const fs::path out = home / "game";
  const std::string command = std::string("\"") + RL_DATAGEN + "\" --out \"" + out.string() +
                              "\" --digests \"" + (home / "d.cpp").string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  int files = 0;
  for (const auto &entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), out);
    EXPECT_TRUE(read_all(entry.path()) == read_all(fs::path(RL_GAME_DIR) / rel)) << rel;
    files++;
  }
  EXPECT_GT(files, 100);
}

} // namespace
