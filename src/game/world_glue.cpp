// The world view inside the game: renderer settings from the configuration,
// the terrain and race hooks of the renderer (ground textures, particles,
// the free camera), and the main loop's view calls.
#include <algorithm>
#include <cmath>

#include "autopilot/autopilot.h"
#include "core/config.h"
#include "game/game.h"
#include "game/subsystems.h"
#include "platform/platform.h"
#include "render/bike_draw.h"
#include "render/gl_caps.h"
#include "render/ground.h"
#include "render/texture.h"
#include "render/world.h"

namespace {

// True only with a window that is not headless; every draw call below checks it, so a headless
// game still steps the race but never touches the renderer.
bool drawing(const Game *game) {
  return game->window && !window_is_headless(game->window);
}

// Adapter for the scenery texture loader; the context is unused and the name goes straight to
// texture_load.
uint32_t scenery_texture(void *, const char *name) {
  return texture_load(name);
}

// Runs after a track loads, in this order: scenery textures are resolved (with the shader flag
// from the GL caps), old particles are cleared, then all ground is rebuilt for the new terrain.
void track_loaded(void *context, RaceSession *s) {
  Game *game = static_cast<Game *>(context);
  SceneryTextureLoader loader;
  loader.load = scenery_texture;
  loader.shaders = gl_caps()->shaders_on;
  scenery_resolve_textures(&s->scenery, loader);
  particles_reset(&s->scenery);
  ground_update_all(s->terrain.get());
  (void)game;
}

void reset_particles(void *context) {
  particles_reset(&static_cast<Game *>(context)->race->scenery);
}

// Before a track is loaded the particles step with no terrain.
void step_particles(void *context) {
  RaceSession &s = *static_cast<Game *>(context)->race;
  particles_step(&s.scenery, s.track_loaded ? s.terrain.get() : nullptr);
}

void place_free_camera(void *, const double position[3]) {
  trackside_place_free_camera(position);
}

// A roost particle without a type is dropped; the others have their double position and velocity
// narrowed to float for the particle system.
void spawn_roost(void *context, const RoostParticle &p) {
  Game *game = static_cast<Game *>(context);
  if (!p.type) return;
  const float pos[3] = {float(p.position[0]), float(p.position[1]), float(p.position[2])};
  const float vel[3] = {float(p.velocity[0]), float(p.velocity[1]), float(p.velocity[2])};
  particle_spawn(&game->race->scenery, pos, vel, *p.type);
}

// The robots' recorded lines, for the super-debug overlay.
void draw_robot_lines(void *context) {
  // Each slot's points go out as one strip whose stride is counted in floats, sizeof(LinePoint) /
  // sizeof(float); a slot with fewer than two points cannot form a strip and is skipped.
  const Game *game = static_cast<const Game *>(context);
  for (const LineRow &row : game->autopilot->table.rows)
    for (const LineSlot &slot : row.slot)
      if (slot.points.size() >= 2)
        world_overlay_strip(&slot.points[0].x, int(slot.points.size()),
                            int(sizeof(LinePoint) / sizeof(float)));
}

// The route a robot follows, for the debug markers of bike drawing.
bool robot_route(void *context, const Bike *bike, const float **points, int *count, int *stride,
                 int *followed) {
  const Game *game = static_cast<const Game *>(context);
  const int slot = bike->slot;
  // Bikes in a slot outside the race, or not driven by a robot, get no route, and neither does a
  // robot with an empty route; false tells bike drawing to draw no marker.
  if (slot < 0 || slot >= kRaceSlots || game->race->slots[slot].mode != kSlotRobot) return false;
  const RobotState &robot = game->autopilot->robot[slot];
  if (robot.route.empty()) return false;
  *points = &robot.route[0].x;
  *count = int(robot.route.size());
  *stride = int(sizeof(LinePoint) / sizeof(float));
  *followed = robot.cursor;
  return true;
}

} // namespace

// Copies the configuration, command line and render options into the world, bike-drawing and
// ground settings; a choice counts as on only when its selected index is 1.
void startup_configure_world(Game *game) {
  const Config &c = game->config;
  WorldSettings &w = world_settings();
  w.fugly = game->cmdline.fugly;
  w.lens_flare = c.lens_flare.selected == 1;
  w.reflections = game->render.reflections == 1;
  w.shaders = gl_caps()->shaders_on;
  w.model_detail = float(c.model_detail.value);
  w.hide_rider = c.hide_rider.selected == 1;
  w.ghost_fade_distance = float(c.ghost_fade_distance.value);
  w.billboard_lookahead = c.billboard_optimize_lookahead.value;
  w.first_person_height = float(c.first_person_height.value);
  w.first_person_angle = float(c.first_person_angle.value);
  w.print_orientation = game->cmdline.print_orientation;
  w.log_verbosity = game->debug_level;
  w.lod_scale = float(game->render.model_lod_scale);
  w.lod_bias = float(game->render.model_lod_bias);
  w.fov = float(c.fov.value);
  w.debug_overlay = draw_robot_lines;
  w.overlay_context = game;
  w.bike_draw = bike_draw;
  BikeDrawSettings *bikes = bike_draw_settings();
  bikes->reflections = w.reflections;
  bikes->log_verbosity = game->debug_level;
  // Bike drawing asks robot_route for the debug markers, with the game as its context.
  bikes->autopilot_line = robot_route;
  bikes->autopilot_context = game;

  GroundSettings g;
  // The reduction is kept within 0 to kGroundDetailLevels, so a value of -2 starts at level 0.
  g.first_detail_level = std::clamp(game->render.ground_texture_reduction, 0, kGroundDetailLevels);
  g.texture_size = game->render.ground_texture_size;
  g.mipmaps = c.ground_mipmaps.selected == 1;
  g.immediate_mode = game->cmdline.novertexarrays;
  g.log_verbosity = game->debug_level;
  ground_configure(g);
}

// The free-camera hook is set even without drawing; the terrain, track-load and particle hooks
// need the renderer and are set only when drawing.
void startup_world_hooks(Game *game) {
  RaceSession &s = *game->race;
  s.hooks.free_camera = place_free_camera;
  if (!drawing(game)) return;
  s.terrain_params.hooks = ground_terrain_hooks(&s.scenery.lighting);
  s.terrain_params.ground_method = gl_requested_ground_method(choice_label(&game->config.render_texture));
  s.hooks.track_loaded = track_loaded;
  s.hooks.particles_reset = reset_particles;
  s.hooks.particles_step = step_particles;
  s.world.particle_spawn = spawn_roost;
  s.world.particle_context = game;
}

// ---------------------------------------------------------------------------
// The main loop's calls.

void loop_set_projection(Game *game, int width, int height, double fov) {
  // The field of view is also stored in the world settings so later world drawing uses the same
  // value as this projection.
  if (!drawing(game)) return;
  const Lighting &light = game->race->scenery.lighting;
  view_set_projection(width, height, float(fov), light.near_plane, light.far_plane);
  world_settings().fov = float(fov);
}

void loop_draw_ride(Game *game) {
  if (drawing(game)) ride_view_draw(game->race.get(), game->race->focus);
}

void loop_draw_chase(Game *game, const ChaseCamera &camera) {
  if (!drawing(game)) return;
  RaceSession &s = *game->race;
  float R[9];
  camera_look_at(camera.eye, camera.look_at, R);
  ViewState &view = view_state();
  // The view velocity changes only when the focus pose is available; otherwise the previous
  // velocity stays.
  BikeFramePose pose{};
  if (loop_focus_pose(game, &pose))
    for (int k = 0; k < 3; k++)
      view.velocity[k] = float(pose.velocity[k]);
  const float eye[3] = {float(camera.eye[0]), float(camera.eye[1]), float(camera.eye[2])};
  world_draw(&s, eye, R, float(game->config.fov.value), -1);
}

void loop_draw_trackside(Game *game) {
  if (drawing(game)) trackside_view_draw(game->race.get());
}

// Runs whether or not anything is drawn, so the trackside camera keeps its state in a headless
// game.
void loop_trackside_step(Game *game, const float *controls) {
  trackside_step(game->race.get(), controls, game->loop.paused);
}

// Only the camera index changes; the game is not used.
void loop_trackside_select(Game *, int camera) {
  trackside_state().camera_index = camera;
}

// Ground is updated only once a track is loaded, since before then there is no terrain.
void loop_ground_update(Game *game) {
  RaceSession &s = *game->race;
  if (s.track_loaded) ground_update(s.terrain.get());
}
