/*
 * Checks how render_params_derive turns a Config's graphics settings into RenderParams: the stock
 * values, the model-detail curve, and the texture, density and on/off choices. Each test starts
 * from a defaulted Config, changes fields in place, then derives again.
 */
#include "game/render_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/config.h"

namespace {

// Each call gives a fresh Config filled by config_defaults, so one loop case never sees another's
// edits.
std::unique_ptr<Config> defaults() {
  auto config = std::make_unique<Config>();
  config_defaults(config.get(), nullptr);
  return config;
}

// The built-in graphics column (Compatibility): ground detail 70, ground
// texture levels 9, 64x64, model detail 50, model texture detail 9.
TEST(RenderParams, CompatibilityDefaults) {
  auto config = defaults();
  RenderParams p = render_params_derive(config.get());
  // The terrain step is 0.125 divided by ground detail, so 70 gives 0.125/70 and 100 gives
  // 0.00125.
  EXPECT_DOUBLE_EQ(p.terrain_detail, 0.125 / 70.0);
  // Texture levels count down from 10: level 9 gives a reduction of 1.
  EXPECT_EQ(p.ground_texture_reduction, 1);
  EXPECT_EQ(p.ground_texture_size, 64);
  EXPECT_DOUBLE_EQ(p.model_lod_scale, 1.0);
  EXPECT_DOUBLE_EQ(p.model_lod_bias, 0.0);
  EXPECT_EQ(p.model_texture_reduction, 1);
  EXPECT_EQ(p.texture_compression, 0);
  EXPECT_EQ(p.roost_density, 1000);
  EXPECT_EQ(p.reflections, 1);
}

TEST(RenderParams, ModelDetailCurve) {
  struct Case {
    double model_detail, scale, bias;
  };
  // Scale is ((100 - detail) / 50) cubed once it is above 1. For example, 25 gives 1.5 cubed. Bias
  // is 0 from detail 50 upward and rises below it.
  const Case cases[] = {
      {0, 8.0, 50.0}, // s = 2 grows to 2^3
      {25, 1.5 * 1.5 * 1.5, 12.5},
      {50, 1.0, 0.0},
      {75, 0.5, 0.0}, // at or below 1 the scale stays linear
      {100, 0.0, 0.0},
      {10, 1.8 * 1.8 * 1.8, 50.0},
      {20, 1.6 * 1.6 * 1.6, 25.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model_detail);
    auto config = defaults();
    config->model_detail.value = c.model_detail;
    RenderParams p = render_params_derive(config.get());
    // A tolerance is used because the cubes are computed in floating point.
    EXPECT_NEAR(p.model_lod_scale, c.scale, 1e-12);
    EXPECT_NEAR(p.model_lod_bias, c.bias, 1e-12);
  }
}

TEST(RenderParams, TextureLevelsSizesAndChoices) {
  auto config = defaults();
  config->ground_texture_detail.value = 3.7; // 10 - 3.7 = 6.3 truncates to 6
  config->model_texture_detail.value = 10;
  config->ground_texture_dim.selected = 5; // 1024x1024
  config->texture_compress.selected = 2;   // Always
  config->roost_density.value = 455.9;
  config->reflections.selected = 0;
  config->ground_detail.value = 100;
  RenderParams p = render_params_derive(config.get());
  EXPECT_EQ(p.ground_texture_reduction, 6);
  EXPECT_EQ(p.model_texture_reduction, 0);
  EXPECT_EQ(p.ground_texture_size, 1024);
  EXPECT_EQ(p.texture_compression, 2);
  // A density of 455.9 truncates to 455.
  EXPECT_EQ(p.roost_density, 455);
  EXPECT_EQ(p.reflections, 0);
  EXPECT_DOUBLE_EQ(p.terrain_detail, 0.00125);

  config->ground_texture_dim.selected = 0;
  config->ground_texture_detail.value = 0;
  // The smallest size choice gives 32, and level 0 gives the full reduction of 10.
  EXPECT_EQ(render_params_derive(config.get()).ground_texture_size, 32);
  EXPECT_EQ(render_params_derive(config.get()).ground_texture_reduction, 10);
}

} // namespace
