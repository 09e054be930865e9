#include "game/render_params.h"

#include <algorithm>

#include "core/config.h"

RenderParams render_params_derive(const Config *config) {
  RenderParams p;
  // A ground detail of 0 gives an infinite tolerance: the coarsest ground.
  p.terrain_detail = 0.125 / config->ground_detail.value;
  p.ground_texture_reduction = int(std::clamp(10.0 - config->ground_texture_detail.value, 0.0, 10.0));
  p.ground_texture_size = 32 << std::clamp(config->ground_texture_dim.selected, 0, 5);
  double s = std::clamp(100.0 - config->model_detail.value, 0.0, 100.0) * 0.02;
  // Below normal detail the scale grows quickly so that far models drop out.
  p.model_lod_scale = s > 1.0 ? s * s * s : s;
  p.model_lod_bias = 50.0 - 50.0 * std::clamp((config->model_detail.value - 10.0) * 0.05, 0.0, 1.0);
  p.model_texture_reduction = int(std::clamp(10.0 - config->model_texture_detail.value, 0.0, 10.0));
  p.texture_compression = config->texture_compress.selected;
  p.roost_density = int(config->roost_density.value);
  p.reflections = config->reflections.selected;
  return p;
}
