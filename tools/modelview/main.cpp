// rl_modelview --data DIR --bike NAME --out FILE.png [--size WxH] [--yaw DEG] [--distance FT]
//              [--ride upright|leaning|crashed|dab] [--track NAME] [--seconds S] [--shaders]
//
// Draws one catalogue bike with its rider through the game's bike drawing
// (bike_draw: parts on their bodies, number plates, the rider skinned from
// the bones posed from the bodies) and saves the picture as a PNG.
//
// Without --ride the bike stands at rest and is drawn from four sides (a
// turntable in one picture): a quick look at the generated models and skins.
// With --ride the bike is simulated on a shipped track (default
// "rabbithill"), set off from the first place of the start gate, and ridden
// for a few seconds by a fixed script: "upright" holds a little throttle,
// "leaning" turns with the steering held over, "crashed" throws the rider off
// in a hard turn and lets bike and rider fall, "dab" stops with a foot put
// down. The picture shows it from its left side and a little ahead (--yaw:
// another bearing, degrees from its heading toward its right) with the ground
// round it.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/image.h"
#include "bike/bike.h"
#include "bike/bike_assist.h"
#include "bike/bike_info.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/vec3.h"
#include "platform/platform.h"
#include "race/race.h"
#include "render/bike_draw.h"
#include "render/gl_caps.h"
#include "render/model_draw.h"
#include "render/rider_pose.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/texture.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"

namespace {

struct Options {
  std::string data, bike = "crf450(2013)", out = "bike.png", ride, track = "rabbithill";
  int width = 1024, height = 768;
  double yaw = 1000;    // degrees; below 999: one view from that side instead of four
  double distance = 13; // feet from the look-at point
  double seconds = 3;   // simulated seconds of the ride
  bool shaders = false; // draw through the shader programs
};

bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const char *k = argv[i], *v = argv[i + 1];
    if (!std::strcmp(k, "--data"))
      o->data = v;
    else if (!std::strcmp(k, "--bike"))
      o->bike = v;
    else if (!std::strcmp(k, "--out"))
      o->out = v;
    else if (!std::strcmp(k, "--size"))
      std::sscanf(v, "%dx%d", &o->width, &o->height);
    else if (!std::strcmp(k, "--yaw"))
      o->yaw = std::atof(v);
    else if (!std::strcmp(k, "--distance"))
      o->distance = std::atof(v);
    else if (!std::strcmp(k, "--ride"))
      o->ride = v;
    else if (!std::strcmp(k, "--track"))
      o->track = v;
    else if (!std::strcmp(k, "--seconds"))
      o->seconds = std::atof(v);
    else if (!std::strcmp(k, "--shaders"))
      o->shaders = std::atoi(v) != 0;
    else
      return false;
  }
  const bool known_ride = o->ride.empty() || o->ride == "upright" || o->ride == "leaning" ||
                          o->ride == "crashed" || o->ride == "dab";
  return !o->data.empty() && known_ride && o->width > 0 && o->height > 0;
}

// ---- Riding ---------------------------------------------------------------------

// One tick in the race's order for a lone bike: contacts, world step, step.
void tick(BikeWorld *world, Bike *bike) {
  bike_ground_contacts(bike);
  bike_world_step(world);
  bike_step(bike);
  world->race_frame++;
}

// The script of one ride: controls by time (seconds since the start).
void script(const std::string &ride, double t, double total, Bike *bike) {
  bike_set_clutch(bike, 1);
  float throttle = t > 0.25 ? 0.35f : 0.0f, steer = 0, dab = 0, brake = 0;
  if (ride == "leaning" && t > 1.0) steer = 0.5f;
  // Thrown off in a hard turn: the bike goes down with him.
  if (ride == "crashed") {
    throttle = t > 0.25 ? 0.6f : 0.0f;
    if (t > total - 2.5) steer = 0.9f;
    if (t > total - 1.5) throttle = 0;
  }
  if (ride == "dab" && t > total - 2.0) {
    throttle = 0;
    brake = 1;
    dab = 1;
  }
  bike_set_throttle(bike, throttle);
  bike_set_steer(bike, steer);
  bike_set_front_brake(bike, brake);
  bike_set_rear_brake(bike, brake);
  bike_set_sit_dab(bike, dab);
}

// Rides the bike on the loaded terrain from the start gate for the given
// seconds. False when the track has no place to start from.
bool ride_bike(const Options &o, BikeWorld *world, Bike *bike, const TimingGates &gates) {
  const GatePlace place = race_gate_place(&gates, world->terrain->extent, 0);
  bike_rotate(bike, 0, 1, 0, place.angle);
  const float ground = terrain_height(world->terrain, float(place.x), float(place.z));
  bike_translate(bike, place.x, ground + 0.25, place.z);
  bike->riding.arcade = o.ride == "leaning" || o.ride == "crashed"; // holds a lean for a steering position
  const int ticks = int(o.seconds * 128);
  for (int i = 0; i < ticks; i++) {
    script(o.ride, i / 128.0, o.seconds, bike);
    if (o.ride == "crashed" && i == ticks - 192) bike_crash(bike);
    tick(world, bike);
  }
  std::printf("rl_modelview: %s after %.2f s: %.1f mph, lean %.2f rad, crash timer %d, dab %.2f\n",
              o.ride.c_str(), o.seconds, bike_speed_mph(bike), bike_lean_angle(bike->body[kBikeFrame]),
              bike->crash_timer, bike->dab);
  return true;
}

// ---- Drawing -------------------------------------------------------------------

void look_at(Vec3 eye, Vec3 at) {
  const Vec3 f = normalise_or(at - eye, {0, 0, -1}), s = normalise_or(cross(f, {0, 1, 0}), {1, 0, 0});
  const Vec3 u = cross(s, f);
  const GLdouble m[16] = {s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, 0, 0, 0, 1};
  glMultMatrixd(m);
  glTranslated(-eye.x, -eye.y, -eye.z);
}

void untextured_material(const float colour[4]) {
  const float black[4] = {0, 0, 0, 1};
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_LIGHTING);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
}

// A flat floor at y = 0 for the bike at rest.
void draw_floor() {
  const float dirt[4] = {0.45f, 0.38f, 0.28f, 1};
  untextured_material(dirt);
  glBegin(GL_QUADS);
  glNormal3f(0, 1, 0);
  glVertex3f(-60, 0, 60);
  glVertex3f(60, 0, 60);
  glVertex3f(60, 0, -60);
  glVertex3f(-60, 0, -60);
  glEnd();
}

// The terrain round a point as lit triangles, one square per sample.
void draw_ground(const Terrain *t, Vec3 centre, double radius) {
  const float dirt[4] = {0.5f, 0.42f, 0.3f, 1};
  untextured_material(dirt);
  const double step = t->spacing;
  const int n = int(radius / step);
  const double x0 = std::floor(centre.x / step) * step, z0 = std::floor(centre.z / step) * step;
  auto vertex = [&](double x, double z) {
    const float h = terrain_height(t, float(x), float(z));
    const double dx =
        terrain_height(t, float(x + step), float(z)) - terrain_height(t, float(x - step), float(z));
    const double dz =
        terrain_height(t, float(x), float(z + step)) - terrain_height(t, float(x), float(z - step));
    const Vec3 normal = normalise_or(Vec3{-dx, 2 * step, -dz}, {0, 1, 0});
    glNormal3d(normal.x, normal.y, normal.z);
    glVertex3d(x, h, z);
  };
  for (int j = -n; j < n; j++) {
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = -n; i <= n; i++) {
      vertex(x0 + i * step, z0 + j * step);
      vertex(x0 + i * step, z0 + (j + 1) * step);
    }
    glEnd();
  }
}

void set_lighting(Vec3 sun) {
  const float ambient[4] = {0.38f, 0.38f, 0.4f, 1}, diffuse[4] = {0.8f, 0.8f, 0.78f, 1},
              white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_AMBIENT, none);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  const float direction[4] = {float(sun.x), float(sun.y), float(sun.z), 0};
  glLightfv(GL_LIGHT0, GL_POSITION, direction);
  ModelDrawSettings *md = model_draw_settings();
  for (int k = 0; k < 4; k++) {
    md->global_ambient[k] = ambient[k];
    md->light_ambient[k] = none[k];
  }
}

void set_view(int x, int y, int w, int h, Vec3 eye, Vec3 at) {
  glViewport(x, y, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double n = 0.5, t = n * std::tan(22.0 * M_PI / 180), r = t * w / h;
  glFrustum(-r, r, -t, t, n, 400);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  look_at(eye, at);
}

void draw_turntable(const Options &o, Bike *bike, int width, int height) {
  const Vec3 centre{0, 2.6, 3.55};
  // Four views: left side, front three-quarter, rear three-quarter, right.
  const double yaws[4] = {-90, -35, 145, 90};
  const bool one = o.yaw < 999;
  for (int view = 0; view < (one ? 1 : 4); view++) {
    const int vw = one ? width : width / 2, vh = one ? height : height / 2;
    const double yaw = (one ? o.yaw : yaws[view]) * M_PI / 180, pitch = 14 * M_PI / 180;
    const Vec3 eye =
        centre +
        Vec3{std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)} * o.distance;
    set_view(one ? 0 : (view % 2) * vw, one ? 0 : (1 - view / 2) * vh, vw, vh, eye, centre);
    set_lighting({0.4, 0.8, -0.45});
    draw_floor();
    float camera[3];
    vec3_store(eye, camera);
    bike_draw(bike, kBikeViewOutside, camera);
  }
}

void draw_ridden(const Options &o, Bike *bike, const Terrain *terrain, int width, int height) {
  const BodyFrame frame = body_frame_of(bike->body[kBikeFrame]);
  Vec3 right = frame.axis[0];
  right.y = 0;
  right = normalise_or(right, {1, 0, 0});
  const Vec3 ahead = cross(Vec3{0, 1, 0}, right);
  // The camera's bearing from the bike's heading, toward its right: from
  // the left side and a little ahead unless --yaw says otherwise.
  const double yaw = (o.yaw < 999 ? o.yaw : -70) * M_PI / 180;
  const Vec3 side = ahead * std::cos(yaw) + right * std::sin(yaw);
  const Vec3 at = frame.position + Vec3{0, 0.8, 0};
  Vec3 eye = at + side * o.distance;
  eye.y = std::max(eye.y, double(terrain_height(terrain, float(eye.x), float(eye.z)))) + 2.5;
  set_view(0, 0, width, height, eye, at);
  set_lighting(normalise_or(side + Vec3{0, 1.6, 0} - ahead * 0.5, {0, 1, 0}));
  draw_ground(terrain, frame.position, 60);
  float camera[3];
  vec3_store(eye, camera);
  bike_draw(bike, kBikeViewOutside, camera);
}

} // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr, "usage: rl_modelview --data DIR --bike NAME --out FILE.png [--size WxH] [--yaw DEG] "
                         "[--distance FT] [--ride upright|leaning|crashed|dab] [--track NAME] [--seconds S] "
                         "[--shaders 0|1]\n");
    return 2;
  }
  char home[] = "/tmp/rl_modelview_XXXXXX";
  if (!mkdtemp(home)) return 1;
  const std::string h = std::string(home) + "/", d = o.data + "/";
  const char *dirs[] = {h.c_str(), d.c_str()};
  data_set_search_dirs(dirs, 2);
  runtime_reset_for_tests();

  if (!bike_info_find(o.bike.c_str())) {
    std::fprintf(stderr, "rl_modelview: no bike %s\n", o.bike.c_str());
    return 1;
  }
  WindowParams params;
  params.title = "rl_modelview";
  params.width = o.width;
  params.height = o.height;
  params.flags = 24;
  params.depth_bits = 24;
  GameWindow *window = window_create(&params);
  if (!window) {
    std::fprintf(stderr, "rl_modelview: no window: %s\n", last_error());
    return 1;
  }
  GlCaps *caps = gl_probe(gl_proc_address);
  const bool shaders = o.shaders && gl_setup_modes(caps, true, "Shaders");
  ModelDrawSettings md;
  md.shaders = shaders;
  model_draw_init(md, 0);
  fonts_load(); // the digits of the number plates

  BikeWorld world;
  bike_world_create(&world);
  bike_assists_install(&world.assists);
  auto terrain = std::make_unique<Terrain>();
  Scenery scenery;
  TimingGates gates;
  if (!o.ride.empty()) {
    if (!terrain_load(terrain.get(), o.track.c_str(), TerrainLoadParams{})) {
      std::fprintf(stderr, "rl_modelview: no track %s\n", o.track.c_str());
      return 1;
    }
    gates_load(&gates, &scenery, terrain.get(), o.track.c_str(), 0);
    world.terrain = terrain.get();
  }
  Bike *bike = bike_create(&world, o.bike.c_str(), 0, "7", nullptr, nullptr, nullptr, nullptr,
                           bike_draw_asset_hooks(shaders));
  for (int back = 0; back < 200; back++) {
    const char *line = console_recent_line(back);
    if (!line) break;
    std::fprintf(stderr, "console: %s", line);
  }
  if (!o.ride.empty()) ride_bike(o, &world, bike, gates);

  const std::optional<FrameSize> frame = begin_frame(window);
  if (!frame) return 1;
  glClearColor(0.55f, 0.7f, 0.9f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glFogf(GL_FOG_DENSITY, 0.0f); // the programs always apply the fog
  if (o.ride.empty())
    draw_turntable(o, bike, frame->width, frame->height);
  else
    draw_ridden(o, bike, terrain.get(), frame->width, frame->height);
  glFinish();
  std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, frame->width, frame->height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  end_frame(window);
  const bool ok = image_write_png_rgb(o.out.c_str(), rgb.data(), frame->width, frame->height);
  if (!ok) std::fprintf(stderr, "rl_modelview: can't write %s\n", o.out.c_str());

  bike_destroy(bike);
  bike_world_destroy(&world);
  terrain_free(terrain.get());
  model_cache_reset();
  model_draw_shutdown();
  fonts_free();
  shaders_destroy();
  texture_free_all();
  window_destroy(window);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return ok ? 0 : 1;
}
