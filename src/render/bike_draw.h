// Drawing bikes and riders for the world view: the rigid parts on their
// bodies, the number plates, the rider as one skinned model posed from the
// bodies (render/rider_pose.h) with a separate head, and the riders of a race
// with replayed riders faded near the local one.
//
// Per frame the world view calls riders_draw twice: the opaque pass with the
// statues, and after the sprites the faded pass. Each drawn bike goes through
// bike_draw, which makes two passes over its parts: lit (GL lighting, alpha
// blending, textures modulated) and, with reflections on, reflective (no
// lighting, additive blending, the environment texture). Nothing here writes
// simulation state.
//
// Main thread only, with the GL context current; model drawing must be set up
// (model_draw_init).
#pragma once

#include <cstdint>

#include "bike/bike.h"

struct RaceSession;

// How the bike's own rider is seen.
enum BikeViewMode : int {
  kBikeViewOutside = 0,     // from outside: everything
  kBikeViewHiddenRider = 1, // first person with the rider hidden
  kBikeViewFirstPerson = 2, // first person with the rider's body (its first-person model when there is one)
};

// The drawn parts, in drawing order.
enum BikePart : int {
  kPartFrameModel,
  kPartForkUpperModel,
  kPartForkLowerModel,
  kPartSwingarmModel,
  kPartFrontWheelModel,
  kPartRearWheelModel,
  kPartBodyModel, // skinned
  kPartHeadModel,
  kPartFrontPlate,
  kPartSidePlates,
  kPartRiderPlate, // skinned
  kBikePartCount
};
constexpr unsigned bike_part_bit(BikePart p) {
  return 1u << unsigned(p);
}

// The parts one pass draws (bits of bike_part_bit) for a view mode:
// first person while not crashed leaves out what the rider cannot see
// (swing arm, rear wheel; in the reflective pass the fork lower and the front
// wheel as well); the rider's body is drawn in modes 0 and 2, the head and the
// rider's plate only from outside. A mode outside 0..2 counts as outside.
unsigned bike_draw_parts(int view_mode, bool crashed, bool reflective_pass);

struct BikeDrawSettings {
  bool reflections = true; // the "reflections" setting: the reflective pass runs
  int log_verbosity = 0;   // 2 marks each bike's auto pilot line
  // The auto pilot line a bike follows: its points (x, y, z, feet) and the
  // index of the point being followed. False (or nullptr) when it has none.
  // The points are borrowed for the call.
  bool (*autopilot_line)(void *context, const Bike *bike, const float **points, int *count,
                         int *followed) = nullptr;
  void *autopilot_context = nullptr;
};
// The settings in use; the world view updates them per frame. Lives for the process.
BikeDrawSettings *bike_draw_settings();

// The texture side of loading a bike's assets for drawing (RaceHooks::
// bike_assets): skins from the texture cache with their option text, and
// number plates painted into textures of their own (freed with the bike).
// shaders: normal and specular maps are looked for too. Static storage.
const BikeAssetHooks *bike_draw_asset_hooks(bool shaders);

// Draws one bike and its rider. camera: the camera position (world, feet)
// for the models' levels of detail. The global model alpha of
// model_draw_settings() applies.
void bike_draw(const Bike *bike, int view_mode, const double camera[3]);

// ---- Riders of a race ---------------------------------------------------------

// The fade of a replayed rider at distance (feet) from the local rider:
// transparent within half the fade distance, opaque from the fade distance
// on, linear between. A fade distance of 0 or less (or not a number) fades
// nothing: 1.
float rider_fade(double distance, double fade_distance);

// What riders_draw needs of the view.
struct RidersView {
  double camera[3] = {0, 0, 0};    // feet, world
  int first_person_slot = -1;      // the slot seen from inside, -1 none
  bool hide_rider = false;         // "hide_rider": the first-person rider is not drawn
  double ghost_fade_distance = 10; // feet, "ghost_fade_distance"
};

enum RidersPass : int {
  kRidersOpaque, // bikes with fade 1, before the sprites
  kRidersFaded,  // bikes with fade below 1, after the sprites, at their fade
};

// A slot's fade for this frame and whether it is drawn at all. While a local
// rider exists and the race is offline, a replayed slot fades with its frame
// body's distance from the local rider's; otherwise a hidden bike is not
// drawn and every other bike is opaque.
struct RiderFade {
  float alpha = 1; // 0..1
  bool drawn = true;
};
RiderFade rider_slot_fade(const RaceSession *session, int slot, double ghost_fade_distance);
// The view mode a slot's bike is drawn with.
int rider_view_mode(const RidersView &view, int slot);

// Draws one pass of the race's riders, slots 0..159 in order. The faded pass
// sets the global model alpha to each bike's fade and puts it back to 1.
// Returns the number of bikes drawn.
int riders_draw(const RaceSession *session, const RidersView &view, RidersPass pass);
