// The renderer's working parameters, derived from the graphics settings at
// start-up (the command line may then override single values).
#pragma once

struct Config;

struct RenderParams {
  double terrain_detail = 0.125 / 70.0; // terrain LOD tolerance factor (0.125 / ground_detail)
  int ground_texture_reduction = 1;     // finest ground texture levels skipped, 0..10
  int ground_texture_size = 64;         // ground texture cell size, texels, 32..1024
  double model_lod_scale = 1.0;         // distance scale of the model level choice
  double model_lod_bias = 0.0;          // distance bias of the model level choice, feet
  int model_texture_reduction = 1;      // finest model texture levels skipped, 0..10
  int texture_compression = 0;          // 0 No, 1 Yes, 2 Always
  int roost_density = 1000;             // roost particles per thousand, 0..1000
  int reflections = 1;                  // 0 No, 1 Yes
};

// Derives the parameters from the twelve graphics settings.
RenderParams render_params_derive(const Config *config);
