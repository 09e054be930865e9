// rl_framebench: frame times of the game drawing a race, per camera.
//
//   rl_framebench [--track DIR] [--bikes N] [--seconds S] [--width W] [--height H]
//                 [--method Software|Hardware/Copy|Hardware/Direct|Shaders/Copy|Shaders/Direct]
//                 [--screenshots PREFIX] [--lod-pixel-feet F]
//
// Starts the game as a player would (a window, the configured race with N
// robots on the track), waits for the gate to drop, then runs the main loop
// for S seconds in each of the ride, chase and trackside views and reports
// the median and 95th percentile frame time, the share of the world drawing
// spent in the terrain, the riders, the statues and the sprites (each part
// finished with glFinish), and the simulated seconds per wall second. Last, a
// bare reference scene draws the same number of triangles and texture binds
// as a chase frame with the simplest GL calls: the limit of this machine, to
// which the chase frame is compared. --lod-pixel-feet sets how soon models
// take coarser levels by their size on screen (0: by distance alone), to
// compare times; each screenshot is taken again at the same moment with the
// levels by distance alone (PREFIX-CAMERA-by-distance.png). Run it under
// Xvfb for Mesa's llvmpipe:
//
//   xvfb-run -a -s "-screen 0 800x600x24" build/tools/rl_framebench
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data_digests.h"
#include "game/game.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/ground.h"
#include "render/model_draw.h"
#include "render/world.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct CameraResult {
  const char *name = "";
  std::vector<double> frames; // wall seconds per loop frame
  WorldTimings parts;         // sums
  double draw = 0;            // sum of world_draw totals
  int drawn = 0;
  double sim_seconds = 0, wall_seconds = 0;
  int64_t triangles = 0, binds = 0; // per drawn frame, summed
  int64_t meshes = 0, programs = 0; // model draw calls and program switches, summed
};

void run_camera(Game *game, ViewMode view, double seconds, CameraResult *out) {
  RaceSession &s = *game->race;
  const int frame0 = s.race_frame;
  const auto start = Clock::now();
  while (seconds_since(start) < seconds) {
    game->loop.view_mode = view;
    const auto t = Clock::now();
    if (!main_loop_frame(game)) break;
    out->frames.push_back(seconds_since(t));
    const ViewState &v = view_state();
    if (v.timings.total > 0) {
      out->parts.terrain += v.timings.terrain;
      out->parts.riders += v.timings.riders;
      out->parts.statues += v.timings.statues;
      out->parts.sprites += v.timings.sprites;
      out->draw += v.timings.total;
      out->drawn++;
      out->triangles += v.stats.ground_polygons + v.stats.model_polygons + 2 * v.stats.billboards;
      out->binds += v.stats.texture_changes;
      out->meshes += v.stats.model_meshes;
      out->programs += v.stats.program_changes;
    }
  }
  out->wall_seconds = seconds_since(start);
  out->sim_seconds = (s.race_frame - frame0) * sim_step;
}

// One more frame of the view, saved by the game's own screenshot and
// copied to path.
bool save_frame(Game *game, ViewMode view, const std::filesystem::path &home, const std::string &path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(home, ec))
    if (entry.path().filename().string().rfind("screenshot", 0) == 0) fs::remove(entry.path(), ec);
  game->loop.view_mode = view;
  game->loop.screenshot_pending = true;
  if (!main_loop_frame(game)) return false;
  for (const auto &entry : fs::directory_iterator(home, ec))
    if (entry.path().filename().string().rfind("screenshot", 0) == 0)
      return fs::copy_file(entry.path(), path, fs::copy_options::overwrite_existing, ec);
  return false;
}

// The same triangles and binds with the simplest GL calls: one static
// vertex array tiling the screen, drawn in `binds` runs of one texture each.
std::vector<double> bare_scene(Game *game, int64_t triangles, int64_t binds, int frames) {
  std::vector<double> times;
  triangles = std::max<int64_t>(triangles, 2);
  binds = std::clamp<int64_t>(binds, 1, 4096);
  const int cols = int(std::sqrt(double(triangles) / 2)) + 1;
  std::vector<float> v; // x, y, z, s, t
  for (int64_t k = 0; k < triangles; k++) {
    const int64_t q = k / 2;
    const float x0 = -1 + 2.0f * float(q % cols) / cols, y0 = -1 + 2.0f * float((q / cols) % cols) / cols;
    const float d = 2.0f / cols;
    const float tri[2][3][2] = {{{x0, y0}, {x0 + d, y0}, {x0 + d, y0 + d}},
                                {{x0, y0}, {x0 + d, y0 + d}, {x0, y0 + d}}};
    for (const auto &p : tri[k % 2]) {
      v.insert(v.end(), {p[0], p[1], -0.5f, (p[0] + 1) * 4, (p[1] + 1) * 4});
    }
  }
  std::vector<GLuint> textures(static_cast<size_t>(binds));
  glGenTextures(GLsizei(binds), textures.data());
  std::vector<uint8_t> pixels(64 * 64 * 3);
  for (size_t i = 0; i < textures.size(); i++) {
    for (size_t k = 0; k < pixels.size(); k++)
      pixels[k] = uint8_t((k * 7 + i * 31) & 255);
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  }
  const GLsizei per = GLsizei((triangles + binds - 1) / binds) * 3;
  for (int f = 0; f < frames; f++) {
    const auto t = Clock::now();
    std::optional<FrameSize> size = begin_frame(game->window);
    if (!size) continue;
    glViewport(0, 0, size->width, size->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), v.data());
    glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), v.data() + 3);
    const GLsizei total = GLsizei(v.size() / 5);
    for (GLsizei first = 0, i = 0; first < total; first += per, i++) {
      glBindTexture(GL_TEXTURE_2D, textures[size_t(i) % textures.size()]);
      glDrawArrays(GL_TRIANGLES, first, std::min(per, total - first));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glFinish();
    end_frame(game->window);
    times.push_back(seconds_since(t));
  }
  glDeleteTextures(GLsizei(binds), textures.data());
  return times;
}

} // namespace

int main(int argc, char **argv) {
  std::string track = "rabbithill", method, screenshots;
  int bikes = 40, width = 640, height = 480;
  double seconds = 10;
  float lod_pixel_feet = kLodPixelFeet;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--track")
      track = v;
    else if (k == "--bikes")
      bikes = std::clamp(std::atoi(v.c_str()), 1, 40);
    else if (k == "--seconds")
      seconds = std::max(1.0, std::atof(v.c_str()));
    else if (k == "--width")
      width = std::atoi(v.c_str());
    else if (k == "--height")
      height = std::atoi(v.c_str());
    else if (k == "--method")
      method = v;
    else if (k == "--screenshots")
      screenshots = v;
    else if (k == "--lod-pixel-feet")
      lod_pixel_feet = std::max(0.0f, float(std::atof(v.c_str())));
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  // A home of its own with the line-up and the ground method.
  char pattern[] = "/tmp/rl_framebench_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "Rutline");
  {
    std::ofstream config(root / "Rutline" / "config");
    for (int i = 0; i < 40; i++)
      config << "slot" << (i < 10 ? "0" : "") << i << "=" << (i < bikes ? "Robot" : "Empty") << "\n";
    if (!method.empty()) config << "render_texture=" << method << "\n";
  }
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  setenv("RL_HOME", RL_GAME_DIR, 0);
  setenv("KOBL_OPTIONS", "", 1);

  auto game = std::make_unique<Game>();
  game->digests = {kBaseArchiveDigestHex, kStockShapesDigestHex};
  const std::string w = std::to_string(width), h = std::to_string(height);
  std::vector<const char *> args = {argv[0],      "--race",   "--nosound",   "--hidden-hud",
                                    "--glfinish", "--track",  track.c_str(), "--width",
                                    w.c_str(),    "--height", h.c_str()};
  int code = game_startup(game.get(), int(args.size()), const_cast<char **>(args.data()));
  if (code != kStartupGoOn || !game->race->track_loaded) {
    std::fprintf(stderr, "the game did not start a race (%d)\n", code);
    return 1;
  }
  model_draw_settings()->lod_pixel_feet = lod_pixel_feet;
  RaceSession &s = *game->race;
  // Wait for the gate and a few seconds of racing.
  const auto wait = Clock::now();
  while (s.race_frame < s.start_frame + int(3 / sim_step) && seconds_since(wait) < 60)
    if (!main_loop_frame(game.get())) break;

  world_settings().measure = true;
  CameraResult results[3];
  results[0].name = "ride", results[1].name = "chase", results[2].name = "trackside";
  const ViewMode views[3] = {ViewMode::ride, ViewMode::chase, ViewMode::trackside};
  for (int c = 0; c < 3; c++) {
    run_camera(game.get(), views[c], seconds, &results[c]);
    if (screenshots.empty()) continue;
    // The same moment (the race paused) again with the levels of detail by
    // distance alone, to compare the pictures.
    game->loop.paused = true;
    game->run.show_pause_text = false;
    const std::string shot = screenshots + "-" + results[c].name + ".png",
                      by_distance = screenshots + "-" + results[c].name + "-by-distance.png";
    if (!save_frame(game.get(), views[c], root / "Rutline", shot))
      std::fprintf(stderr, "could not write %s\n", shot.c_str());
    model_draw_settings()->lod_pixel_feet = 0;
    if (!save_frame(game.get(), views[c], root / "Rutline", by_distance))
      std::fprintf(stderr, "could not write %s\n", by_distance.c_str());
    model_draw_settings()->lod_pixel_feet = lod_pixel_feet;
    game->loop.paused = false;
    game->run.show_pause_text = true;
  }
  world_settings().measure = false;

  int bikes_in_race = 0;
  for (const RaceSlot &slot : s.slots)
    bikes_in_race += slot.bike ? 1 : 0;
  std::printf("%s, %d bikes, %dx%d, %s, ground method %d, texture %d\n", track.c_str(), bikes_in_race, width,
              height, gl_caps()->renderer.c_str(), s.terrain->ground.method, s.terrain->ground.texture_size);
  std::printf("%-10s %8s %8s %8s %7s %7s %7s %7s %9s %9s %7s %7s\n", "camera", "median", "p95", "draw",
              "terrain", "riders", "statues", "sprites", "sim/wall", "tri/frame", "meshes", "progs");
  for (const CameraResult &r : results) {
    const double d = r.draw > 0 ? r.draw : 1;
    std::printf("%-10s %6.2fms %6.2fms %6.2fms %6.0f%% %6.0f%% %6.0f%% %6.0f%% %9.3f %9lld %7lld %7lld\n",
                r.name, percentile(r.frames, 0.5) * 1e3, percentile(r.frames, 0.95) * 1e3,
                r.drawn ? r.draw / r.drawn * 1e3 : 0.0, 100 * r.parts.terrain / d, 100 * r.parts.riders / d,
                100 * r.parts.statues / d, 100 * r.parts.sprites / d,
                r.wall_seconds > 0 ? r.sim_seconds / r.wall_seconds : 0.0,
                (long long)(r.drawn ? r.triangles / r.drawn : 0),
                (long long)(r.drawn ? r.meshes / r.drawn : 0),
                (long long)(r.drawn ? r.programs / r.drawn : 0));
  }
  const CameraResult &chase = results[1];
  const int64_t tri = chase.drawn ? chase.triangles / chase.drawn : 0,
                binds = chase.drawn ? chase.binds / chase.drawn : 0;
  const std::vector<double> bare = bare_scene(game.get(), tri, binds, 200);
  const double bare_median = percentile(bare, 0.5);
  std::printf(
      "bare scene: %lld triangles, %lld binds: median %.2fms, p95 %.2fms; chase frame / bare = %.2f\n",
      (long long)tri, (long long)binds, bare_median * 1e3, percentile(bare, 0.95) * 1e3,
      bare_median > 0 ? percentile(chase.frames, 0.5) / bare_median : 0.0);
  game_shutdown(game.get());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
