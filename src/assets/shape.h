// Collision shapes (".shp"): lists of spheres in a body's own coordinates,
// read once and cached by name; every caller gets its own copy to transform.
//
// File layout: "N" then N spheres of seven numbers: centre x y z, radius,
// friction and two carried values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int kShapeMaxSpheres = 1 << 16; // refused above this
constexpr size_t kShapeMaxFileBytes = size_t(16) << 20;

struct ShapeSphere {
  float centre[3] = {0, 0, 0}; // feet, body coordinates
  float radius = 0.0f;         // feet
  float friction = 0.0f;       // friction coefficient of this sphere's ground contacts
  float extra[2] = {0, 0};     // read and written back, no effect
};

struct Shape {
  std::string name;
  std::vector<ShapeSphere> spheres;
  float bound_radius = 0.0f; // feet: the largest |centre| + radius
};

// Parses ".shp" text held in memory (name for messages). False with a log line
// when the count or any sphere does not parse; out is then left empty.
bool shape_parse_shp(const char *text, size_t length, const char *name, Shape *out);
// The largest |centre| + radius over the spheres, 0 for none.
float shape_bound_radius(const std::vector<ShapeSphere> &spheres);

// A copy of the cached shape (read on first request). False when the file is
// missing or damaged; a failed name is tried again on the next request.
bool shape_load(const char *name, Shape *out);
// Forgets every cached shape (tests, shutdown).
void shape_cache_reset();
int shape_cache_count();

// ".shp" text for a shape, and a safe write (temporary file, then rename).
void shape_format_shp(const Shape &shape, std::string *out);
bool shape_write_shp(const Shape &shape, const char *name);
