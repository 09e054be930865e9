// A bike of its own world, at rest, drawn by the world view's bike drawing
// under a fixed light. It never touches the race.
#include <GL/gl.h>

#include <cmath>

#include "bike/bike.h"
#include "game/bike_preview.h"
#include "platform/platform.h"
#include "render/bike_draw.h"
#include "render/gl_caps.h"
#include "render/model_draw.h"

namespace {

// The one preview bike, its world, and the request it was built from; have_world records whether
// the world exists, so it is made at most once and destroyed only when it was made.
struct PreviewState {
  bool have_world = false;
  BikeWorld world;
  Bike *bike = nullptr;
  BikePreview shown; // what bike was made from
};
PreviewState g_preview;

constexpr float kTurnDegreesPerSecond = 30.0f;
constexpr float kViewDistance = 12.5f;           // feet from the bike's middle
constexpr float kViewPitch = 12.0f;              // degrees, looking down
constexpr float kCentre[3] = {0.0f, 2.3f, 3.4f}; // feet, the middle of a bike at rest

// Compares the name and all four textures; any difference makes bike_for build a new bike.
bool same(const BikePreview &a, const BikePreview &b) {
  return a.bike == b.bike && a.rider_texture == b.rider_texture && a.head_texture == b.head_texture &&
         a.bike_texture == b.bike_texture && a.wheel_texture == b.wheel_texture;
}

// Returns the cached bike when the request matches; otherwise it makes the world if needed,
// destroys the old bike and builds a new one. If the world cannot be made it returns null, and the
// next call tries again.
Bike *bike_for(const BikePreview &wanted) {
  PreviewState &p = g_preview;
  if (p.bike && same(p.shown, wanted)) return p.bike;
  if (!p.have_world) p.have_world = bike_world_create(&p.world);
  if (!p.have_world) return nullptr;
  bike_destroy(p.bike);
  p.bike = bike_create(&p.world, wanted.bike.c_str(), 0, "1", wanted.rider_texture.c_str(),
                       wanted.head_texture.c_str(), wanted.bike_texture.c_str(), wanted.wheel_texture.c_str(),
                       bike_draw_asset_hooks(gl_caps()->shaders_on));
  p.shown = wanted;
  return p.bike;
}

// Sets a fixed directional light (w is 0) and copies the global and light ambient values into the
// model-drawing settings, so both lighting paths use the same values.
void light_the_scene() {
  const float ambient[4] = {0.4f, 0.4f, 0.42f, 1}, diffuse[4] = {0.85f, 0.85f, 0.8f, 1};
  const float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
  const float sun[4] = {0.4f, 0.8f, 0.45f, 0};
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_AMBIENT, none);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  ModelDrawSettings *md = model_draw_settings();
  for (int k = 0; k < 4; k++) {
    md->global_ambient[k] = ambient[k];
    md->light_ambient[k] = none[k];
  }
}

} // namespace

void bike_preview_draw(const BikePreview &wanted, int x, int y, int width, int height, int window_height) {
  if (width <= 0 || height <= 0) return;
  Bike *bike = bike_for(wanted);
  if (!bike) return;
  // Every GL attribute changed below is restored at the end, so lighting, scissor and viewport do
  // not leak into the menu.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // Flips the y-down rectangle to GL's bottom-left origin: window 600 high, y 100, height 200
  // gives 300.
  glViewport(x, window_height - y - height, width, height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, window_height - y - height, width, height);
  // Only depth is cleared, and only inside the scissor, so the menu behind stays visible.
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  const double near_plane = 0.5, top = near_plane * std::tan(20.0 * M_PI / 180.0);
  const double right = top * width / height;
  glFrustum(-right, right, -top, top, near_plane, 200.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  ClockTime now = clock_now();
  // Seconds are taken modulo 3600 to keep precision; the fmod by 12 seconds (360 / 30) times 30
  // gives 0 to 360 degrees, so 7.5 seconds gives 225.
  float turn =
      float(std::fmod((now.seconds % 3600) + now.microseconds * 1e-6, 360.0 / kTurnDegreesPerSecond)) *
      kTurnDegreesPerSecond;
  glTranslatef(0, 0, -kViewDistance);
  glRotatef(kViewPitch, 1, 0, 0);
  glRotatef(turn - 90.0f, 0, 1, 0);
  // Moves the bike's middle to the origin, so it turns about that point.
  glTranslatef(-kCentre[0], -kCentre[1], -kCentre[2]);
  light_the_scene();
  float camera[3] = {0, 0, 0};
  bike_draw(bike, kBikeViewOutside, camera);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
}

void bike_preview_free() {
  PreviewState &p = g_preview;
  bike_destroy(p.bike);
  p.bike = nullptr;
  if (p.have_world) bike_world_destroy(&p.world);
  p.have_world = false;
  // Clearing shown makes the next draw rebuild from scratch.
  p.shown = BikePreview{};
}
