// What a bike loads besides its physics: the seven collision shapes, the
// part models with their skins, the four texture sets with their normal and
// specular companions, and the rider number with its plate colours.
//
// The simulation side never touches GL: textures are kept by name, and the
// ids (and the number plate texture) are filled only when the caller hands
// in texture hooks (the renderer does; headless runs and tests do not).
// bike_create loads a BikeAssets for each bike and bike_destroy frees it.
#pragma once

#include <cstdint>

#include "assets/model.h"
#include "assets/shape.h"
#include "bike/bike_info.h"

// Collision shapes, in the order of the bike's bodies.
enum BikeShapeIndex {
  kBikeShapeFrame,
  kBikeShapeFrontWheel,
  kBikeShapeRearWheel,
  kBikeShapeForkUpper,
  kBikeShapeForkLower,
  kBikeShapeSwingarm,
  kBikeShapeRider,
  kBikeShapeCount
};
static_assert(kBikeShapeCount == 7, "one shape per body");

// Texture sets, each a skin with its normal and specular maps.
enum BikeTextureIndex { kBikeTexBike, kBikeTexWheels, kBikeTexBody, kBikeTexHead, kBikeTexCount };

// Number plate texture size in pixels.
constexpr int kBikePlateSize = 128;

// How textures are loaded and made. Every member may be null: without
// texture_load a texture counts as loaded when its file opens; without
// texture_options the option text is read from the file itself (PNG text
// chunks and the ".info" side file); without plate_create there is no plate
// texture (id 0).
struct BikeAssetHooks {
  // Texture id for a name, 0 when it does not load. The id stays owned by
  // the texture cache.
  TextureLoadFn texture_load = nullptr;
  // Option text of a texture the hook loaded (borrowed; nullptr for none).
  const char *(*texture_options)(unsigned id, void *context) = nullptr;
  // Builds the plate texture: the number drawn in fg on bg (RGB bytes).
  unsigned (*plate_create)(const char *number, int width, int height, const uint8_t background[3],
                           const uint8_t foreground[3], void *context) = nullptr;
  // Frees a texture plate_create made.
  void (*plate_free)(unsigned id, void *context) = nullptr;
  bool shaders = false; // look for normal and specular maps
  void *context = nullptr;
};

struct BikeAssets {
  // Collision shapes; has_shape[i] false when the file was missing or
  // damaged (that part then has no ground contact).
  Shape shapes[kBikeShapeCount];
  bool has_shape[kBikeShapeCount] = {};

  // Part models, borrowed from the model cache (valid until the cache drops
  // them after a later track load). nullptr when absent: nothing is drawn.
  Model *frame_model = nullptr;
  Model *side_plates_model = nullptr;
  Model *fork_upper_model = nullptr;
  Model *front_plate_model = nullptr;
  Model *fork_lower_model = nullptr;
  Model *swingarm_model = nullptr;
  Model *front_wheel_model = nullptr;
  Model *rear_wheel_model = nullptr;
  Model *rider_plate_model = nullptr;
  Model *body_model = nullptr;
  Model *body_fp_model = nullptr;
  Model *head_model = nullptr;

  // Skins in use after the fallbacks (skin = name in use, base = the
  // record's default), with ids when a texture hook was given.
  ModelTextureSet textures[kBikeTexCount];

  // Rider number, at most 7 characters, and the plate colours (RGB bytes).
  char number[kBikeRiderNumberMax + 1] = {};
  uint8_t plate_background[3] = {255, 255, 255};
  uint8_t plate_foreground[3] = {0, 0, 0};
  unsigned plate_texture = 0; // from hooks.plate_create; 0 = none

  BikeAssetHooks hooks; // kept to free the plate
};

// Reads "[numberbackground:r,g,b]" and "[numberforeground:r,g,b]" from a
// texture's option text into the plate colours: each number clamped to 0..1
// and scaled by 255 (truncated). A missing or malformed entry leaves that
// colour as it was. text may be nullptr.
void bike_plate_colours(const char *text, uint8_t background[3], uint8_t foreground[3]);

// Loads everything for a bike of record info. The texture names may each be
// nullptr or empty (use the record's default). number may be nullptr.
// Never fails: missing files fall back to the record's defaults, and what
// still fails is simply absent. out must be fresh or freed.
void bike_assets_load(BikeAssets *out, const BikeInfo &info, const char *number, const char *body_texture,
                      const char *head_texture, const char *bike_texture, const char *wheels_texture,
                      const BikeAssetHooks *hooks = nullptr);
// Frees the plate texture and the shape copies; leaves assets empty.
void bike_assets_free(BikeAssets *assets);
