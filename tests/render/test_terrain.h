// An in-memory terrain for renderer tests: heights from a function, grey
// shading, no tiles. Enough for the level of detail, deformation and the
// particle ground test; terrain_free releases it.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "track/terrain.h"

inline std::unique_ptr<Terrain> make_test_terrain(int n, float spacing,
                                                  const std::function<float(int i, int j)> &height) {
  auto t = std::make_unique<Terrain>();
  t->n = n;
  t->R = 1 << n;
  t->S = 2 * t->R + 1;
  t->spacing = spacing;
  t->extent = 2.0f * t->R * spacing;
  t->tile_cell = 2 * spacing;
  const size_t count = size_t(t->S) * t->S;
  t->heights = static_cast<float *>(std::malloc(count * sizeof(float)));
  t->shading = static_cast<uint8_t *>(std::malloc(count * 3));
  t->shadow = static_cast<uint8_t *>(std::calloc(count, 1));
  std::memset(t->shading, 128, count * 3);
  t->min_height = 1e30f, t->max_height = -1e30f;
  for (int j = 0; j < t->S; j++)
    for (int i = 0; i < t->S; i++) {
      const float h = height(i, j);
      t->heights[size_t(j) * t->S + i] = h;
      t->min_height = std::fmin(t->min_height, h);
      t->max_height = std::fmax(t->max_height, h);
    }
  t->change_count = 1;
  return t;
}

// Rolling hills with detail at several scales.
inline float test_hills(int i, int j) {
  return 6.0f * std::sin(i * 0.05f) * std::cos(j * 0.043f) + 1.5f * std::sin(i * 0.31f + j * 0.17f) +
         0.4f * std::cos(i * 1.3f - j * 0.9f);
}
