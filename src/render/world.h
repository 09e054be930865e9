// The 3-D world view: one frame drawn from a camera (projection, sky box,
// the track's light, the ground, riders, statues, sprites sorted far to near
// and batched by texture, faded replayed riders, lens flares), and the
// cameras that feed it: the ride view from the rider's head, trackside
// cameras that aim at the viewed rider, and the free camera.
//
// Camera orientation R is kept by rows (nine floats); its columns are the
// camera's right, up and backward axes in world coordinates, so the camera
// looks along minus the third column and the GL model-view rotation is R
// transposed. World units are feet, y up.
//
// Main thread only, with the GL context current.
#pragma once

#include <cstdint>

#include "bike/bike.h"
#include "race/race.h"

// ---------------------------------------------------------------------------
// View state and settings.

struct RenderStats {
  int texture_changes = 0;
  int program_changes = 0;
  int billboards = 0;
  int64_t model_polygons = 0;
  int64_t ground_polygons = 0;
  int64_t model_meshes = 0; // model draw calls (one per mesh drawn)
};

// Seconds spent in the parts of the last frame, taken only when
// WorldSettings::measure is on (each part then ends with glFinish, so that
// the renderer's work is counted where it was asked for).
struct WorldTimings {
  double terrain = 0; // ground textures and ground
  double riders = 0;  // both rider passes
  double statues = 0;
  double sprites = 0;
  double total = 0; // the whole world_draw
};

struct ViewState {
  float position[3] = {0, 0, 0};
  float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float velocity[3] = {0, 0, 0};  // ft/s, the viewer's (engine sound)
  float tan_x = 1, tan_y = 0.75f; // half extents of the view at distance 1
  int viewport_width = 640, viewport_height = 480;
  float near_plane = 0.25f, far_plane = 5000.0f; // of the last projection
  RenderStats stats;
  WorldTimings timings;
};
ViewState &view_state();

// Draws one bike (the bike and rider drawing's entry point): view mode 0
// from outside, 1 first person with the rider hidden, 2 first person.
using WorldBikeDrawFn = void (*)(Bike *bike, int view_mode, const float camera[3]);

struct WorldSettings {
  bool fugly = false;             // no sky box: the clear colour shows
  bool lens_flare = true;         // "lens_flare" Yes
  bool reflections = true;        // "reflections" Yes
  bool shaders = false;           // shader programs in use
  float model_detail = 20;        // statues beyond 20 * detail^2 ft are skipped when detail <= 10
  bool hide_rider = false;        // first person view hides the rider
  float ghost_fade_distance = 10; // feet
  int billboard_lookahead = 8;    // texture batching window ("bbopt")
  float first_person_height = 0;  // 0..1
  float first_person_angle = 0;   // degrees, pitches the ride view down
  bool print_orientation = false; // ride view writes its camera basis to standard output
  int log_verbosity = 0;
  float lod_scale = 1, lod_bias = 0;
  float fov = 90;                      // degrees, the free camera's
  WorldBikeDrawFn bike_draw = nullptr; // nullptr: riders are not drawn
  bool measure = false;                // fill ViewState::timings (slower: finishes GL per part)
  // Debug overlay drawn with log verbosity 2 (the robots' recorded lines):
  // called inside the frame, it draws through world_overlay_strip.
  void (*debug_overlay)(void *context) = nullptr;
  void *overlay_context = nullptr;
};

// Draws a white line strip through count points (x, y, z first in each
// record of stride floats), each faded by its distance d from the camera to
// alpha clamp(1 - 0.001 d^2, 1/16, 1). Only inside the debug overlay.
void world_overlay_strip(const float *points, int count, int stride);
WorldSettings &world_settings();

// Viewport (0, 0, w, h) and the projection for a horizontal field of view
// (degrees) up to a 4:3 window; wider windows keep the 4:3 vertical angle.
void view_set_projection(int width, int height, float fov_degrees, float near_plane, float far_plane);
// The tangents of a viewport (no GL).
void view_tangents(int width, int height, float fov_degrees, float *tan_x, float *tan_y);

// ---------------------------------------------------------------------------
// The frame.

// Draws one 3-D frame of the session's track from position with orientation
// R (rows) and fov degrees; first_person_slot's rider is seen from inside
// (-1 none). Nothing is drawn without a loaded track.
void world_draw(RaceSession *session, const float position[3], const float R[9], float fov,
                int first_person_slot);

// Fade of a slot's rider (1 opaque .. 0 invisible): replayed riders fade out
// near the local rider offline over ghost_fade_distance; a fade distance of
// 0 means no fading.
float world_rider_fade(float distance, float fade_distance);

// Whether a sphere (centre, radius in feet) reaches into the view of a
// camera at cam with rotation R (rows) and the view's half extents tan_x,
// tan_y at distance 1, between the camera plane and far (feet). Riders
// wholly outside are not drawn.
bool world_sphere_in_view(const float R[9], const float cam[3], float tan_x, float tan_y, float far,
                          const float centre[3], float radius);

// Sprite order: the indices of sprites in front of the camera, farthest
// first (keys from the camera's backward axis k), batched by texture within
// the look-ahead window where no sprite between overlaps as seen from the
// camera. Exposed for tests.
void world_sort_sprites(const Sprite *sprites, int count, int particle_count, const float k[3],
                        const float camera[3], int lookahead, std::vector<int> *order);

// ---------------------------------------------------------------------------
// Cameras.

// Camera rotation (rows) for a yaw and pitch (radians); it looks along
// (sin Y cos P, sin P, cos Y cos P).
void camera_matrix(float yaw, float pitch, float R[9]);
// A look-at rotation (rows) from eye to target with world up.
void camera_look_at(const double eye[3], const double target[3], float R[9]);
// The ride view: from the rider body of the slot's bike.
void ride_view_draw(RaceSession *session, int slot);

// A key of the keyframe camera path.
struct CameraKey {
  float position[3];
  float rotation[4]; // unit quaternion x, y, z, w
  float fov;         // degrees
  int time;          // race frame
};

struct TracksideState {
  int camera_index = -1; // -1: the free camera
  bool auto_camera = false;
  float free_camera_speed = 0; // ft/s, -100..100
  float previous_dab = 0;
  TrackCamera free_camera{0, 0, 0, 0, 0, 0, 0, 90, 0};
  bool keycam = false;         // the trackside view follows the keyframe path
  std::vector<CameraKey> keys; // sorted by time
};
TracksideState &trackside_state();

// Turns a camera toward a target (tracking) or by the steer and shift
// controls (by hand); snap jumps straight onto the target.
void camera_aim(TrackCamera *camera, const float controls[9], const float target[3], const float velocity[3],
                bool snap, bool tracking);
// Once per simulation step in the trackside view.
void trackside_step(RaceSession *session, const float controls[9], bool paused);
void trackside_view_draw(RaceSession *session);
// Keyframe path: a key for the free camera at a race frame (after the keys
// of the same time), removal of the first key later than the frame (or the
// last; fewer than two keys empty the path), emptying, and the camera of a
// race frame (position, rotation rows, fov). False without keys.
void keyframe_add(int race_frame, float fov);
void keyframe_delete(int race_frame);
void keyframes_clear();
bool keyframe_camera(int race_frame, float position[3], float R[9], float *fov);
// Places the free camera (race reset: the focused bike's frame raised by 5).
void trackside_place_free_camera(const double position[3]);

// ---------------------------------------------------------------------------
// Roost particles (the first kParticleSprites sprites).

void particles_reset(Scenery *scenery);
bool particle_spawn(Scenery *scenery, const float position[3], const float velocity[3],
                    const RoostType &type);
void particles_step(Scenery *scenery, const Terrain *terrain);
int particles_active();
