// Drawing bikes and riders for the world view: the rigid parts on their
// bodies, the number plates, and the rider as one skinned model posed from
// the bodies (render/rider_pose.h) with a separate head.
//
// The world view calls bike_draw for every shown bike, opaque ones first and
// faded replayed riders (ghosts) after the sprites with the global model
// alpha of model_draw_settings() lowered. bike_draw makes two passes over the
// parts: lit (GL lighting, alpha blending, textures modulated) and, with
// reflections on, reflective (no lighting, additive blending, the environment
// texture). Nothing here writes simulation state.
//
// Main thread only, with the GL context current; model drawing must be set up
// (model_draw_init).
#pragma once

#include <cstdint>

#include "bike/bike.h"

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
  // The auto pilot line a bike follows: count points of x, y, z (feet),
  // each stride floats after the last, and the index of the point being
  // followed. False (or nullptr) when it has none. The points are borrowed
  // for the call.
  bool (*autopilot_line)(void *context, const Bike *bike, const float **points, int *count, int *stride,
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

// Height of a bike with its rider sitting on it, feet: the size on screen
// by which all its models choose their levels of detail.
constexpr float kBikeDrawHeight = 5.5f;

// Draws one bike and its rider. camera: the camera position (world, feet)
// for the models' levels of detail (nullptr: the origin). The global model
// alpha of model_draw_settings() applies. The bike is only read; the
// pointer is not const so that the world view can hold this function in its
// table of drawing hooks.
void bike_draw(Bike *bike, int view_mode, const float camera[3]);
