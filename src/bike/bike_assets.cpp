// Loading a bike's shapes, models, skins and number plate, with the record's
// defaults standing in for whatever a custom skin or its models lack.
#include "bike/bike_assets.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/image.h"
#include "core/data_file.h"

namespace {

const char *or_default(const char *name, const char *fallback) {
  return name && *name ? name : fallback;
}

// Whether a texture loads: through the renderer's loader when there is one,
// otherwise whether its file can be opened (headless runs draw nothing).
bool texture_loads(const BikeAssetHooks &hooks, const char *name) {
  if (hooks.texture_load) return hooks.texture_load(name, hooks.context) != 0;
  DataFile *file = data_open(name, "rb");
  if (!file) return false;
  data_close(file);
  return true;
}

// The option text of a texture: from the renderer's cache when it loaded the
// texture, otherwise read from the file (PNG text chunks and ".info").
std::string texture_options(const BikeAssetHooks &hooks, const char *name) {
  if (hooks.texture_load && hooks.texture_options) {
    unsigned id = hooks.texture_load(name, hooks.context);
    const char *text = id ? hooks.texture_options(id, hooks.context) : nullptr;
    return text ? text : "";
  }
  std::string options;
  Image image;
  if (!image_read_png(name, &image, &options)) return "";
  return options;
}

void load_bike_models(BikeAssets *a, const BikeInfo &info, const char *skin) {
  a->frame_model = model_variant_load(info.frame_model, skin, true);
  a->side_plates_model = model_variant_load(info.side_plates_model, skin, true);
  a->fork_upper_model = model_variant_load(info.fork_upper_model, skin, true);
  a->front_plate_model = model_variant_load(info.front_plate_model, skin, true);
  a->fork_lower_model = model_variant_load(info.fork_lower_model, skin, true);
  a->swingarm_model = model_variant_load(info.swingarm_model, skin, true);
}

void load_wheel_models(BikeAssets *a, const BikeInfo &info, const char *skin) {
  a->front_wheel_model = model_variant_load(info.front_wheel_model, skin, true);
  a->rear_wheel_model = model_variant_load(info.rear_wheel_model, skin, true);
}

// The rider plate and the first-person body are optional extras: no warning.
void load_body_models(BikeAssets *a, const BikeInfo &info, const char *skin) {
  a->rider_plate_model = model_variant_load(info.rider_plate_model, skin, false);
  a->body_model = model_variant_load(info.body_model, skin, true);
  a->body_fp_model = model_variant_load(info.body_fp_model, skin, false);
}

void load_head_model(BikeAssets *a, const BikeInfo &info, const char *skin) {
  a->head_model = model_variant_load(info.head_model, skin, true);
}

// One "[key:r,g,b]" entry: three numbers, each clamped to 0..1 and scaled to
// a byte with truncation. A missing entry, fewer than three numbers or a NaN
// leaves rgb untouched.
void read_colour(const char *text, const char *key, uint8_t rgb[3]) {
  const char *at = strstr(text, key);
  if (!at) return;
  float v[3];
  if (sscanf(at + strlen(key), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3) return;
  for (float x : v)
    if (std::isnan(x)) return;
  for (int i = 0; i < 3; i++)
    rgb[i] = uint8_t(std::fmin(std::fmax(v[i], 0.0f), 1.0f) * 255.0f);
}

} // namespace

void bike_plate_colours(const char *text, uint8_t background[3], uint8_t foreground[3]) {
  if (!text) return;
  read_colour(text, "[numberbackground:", background);
  read_colour(text, "[numberforeground:", foreground);
}

void bike_assets_load(BikeAssets *out, const BikeInfo &info, const char *number, const char *body_texture,
                      const char *head_texture, const char *bike_texture, const char *wheels_texture,
                      const BikeAssetHooks *hooks) {
  *out = BikeAssets{};
  if (hooks) out->hooks = *hooks;
  const BikeAssetHooks &h = out->hooks;

  // Shapes, in the order the parts are described; a missing one leaves that
  // part without ground contact.
  struct {
    BikeShapeIndex index;
    const char *name;
  } const shapes[] = {
      {kBikeShapeFrame, info.frame_shape},          {kBikeShapeForkUpper, info.fork_upper_shape},
      {kBikeShapeForkLower, info.fork_lower_shape}, {kBikeShapeSwingarm, info.swingarm_shape},
      {kBikeShapeRider, info.rider_shape},          {kBikeShapeFrontWheel, info.front_wheel_shape},
      {kBikeShapeRearWheel, info.rear_wheel_shape},
  };
  static_assert(sizeof shapes / sizeof shapes[0] == kBikeShapeCount);
  for (const auto &s : shapes)
    out->has_shape[s.index] = s.name && shape_load(s.name, &out->shapes[s.index]);

  // Skins asked for (or the record's), and whether they load.
  std::string bike_skin = or_default(bike_texture, info.bike_texture);
  std::string wheels_skin = or_default(wheels_texture, info.wheels_texture);
  std::string body_skin = or_default(body_texture, info.body_texture);
  std::string head_skin = or_default(head_texture, info.head_texture);
  const bool bike_ok = texture_loads(h, bike_skin.c_str());
  const bool wheels_ok = texture_loads(h, wheels_skin.c_str());
  const bool body_ok = texture_loads(h, body_skin.c_str());
  const bool head_ok = texture_loads(h, head_skin.c_str());

  load_bike_models(out, info, bike_skin.c_str());
  load_wheel_models(out, info, wheels_skin.c_str());
  load_body_models(out, info, body_skin.c_str());
  load_head_model(out, info, head_skin.c_str());

  // A skin that does not load, or whose main model does not, gives way to
  // the record's skin and reloads that group's models with it: a custom skin
  // is painted for its own model variants, so a skin and models are swapped
  // as a set. When the record's skin was already in use, reloading would
  // find the same files again, so it is skipped (and so is a second warning).
  if ((!bike_ok || !out->frame_model) && bike_skin != info.bike_texture) {
    bike_skin = info.bike_texture;
    load_bike_models(out, info, bike_skin.c_str());
  }
  if ((!wheels_ok || !out->front_wheel_model || !out->rear_wheel_model) &&
      wheels_skin != info.wheels_texture) {
    wheels_skin = info.wheels_texture;
    load_wheel_models(out, info, wheels_skin.c_str());
  }
  if ((!body_ok || !out->body_model) && body_skin != info.body_texture) {
    body_skin = info.body_texture;
    load_body_models(out, info, body_skin.c_str());
  }
  if ((!head_ok || !out->head_model) && head_skin != info.head_texture) {
    head_skin = info.head_texture;
    load_head_model(out, info, head_skin.c_str());
  }

  // Plate colours come with the bike's skin, so a custom paint scheme can
  // keep its numbers readable.
  std::string options = texture_options(h, bike_skin.c_str());
  bike_plate_colours(options.c_str(), out->plate_background, out->plate_foreground);
  if (number) snprintf(out->number, sizeof out->number, "%s", number);
  if (h.plate_create)
    out->plate_texture = h.plate_create(out->number, kBikePlateSize, kBikePlateSize, out->plate_background,
                                        out->plate_foreground, h.context);

  const std::string *skins[kBikeTexCount] = {&bike_skin, &wheels_skin, &body_skin, &head_skin};
  const char *bases[kBikeTexCount] = {info.bike_texture, info.wheels_texture, info.body_texture,
                                      info.head_texture};
  for (int t = 0; t < kBikeTexCount; t++) {
    out->textures[t].skin = *skins[t];
    out->textures[t].base = bases[t] ? bases[t] : "";
    model_texture_set_load(out->textures[t], h.shaders, h.texture_load, h.context);
  }
}

void bike_assets_free(BikeAssets *assets) {
  if (!assets) return;
  if (assets->plate_texture && assets->hooks.plate_free)
    assets->hooks.plate_free(assets->plate_texture, assets->hooks.context);
  *assets = BikeAssets{};
}
