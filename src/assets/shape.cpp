// ".shp" collision shapes and their cache.

#include "assets/shape.h"

#include <cmath>
#include <memory>

#include "assets/model_text.h"
#include "core/log.h"

namespace {

// Owns every successfully parsed shape. Lookups walk the entries in the order they were added.
struct ShapeCacheState {
  std::vector<std::unique_ptr<Shape>> shapes;
};

ShapeCacheState g_shapes;

} // namespace

// The distance of the centre from the body origin plus the radius. A centre of (3, 4, 0) with
// radius 1 gives 6. An empty list gives 0.
float shape_bound_radius(const std::vector<ShapeSphere> &spheres) {
  float bound = 0.0f;
  for (const ShapeSphere &s : spheres) {
    float d = std::sqrt(s.centre[0] * s.centre[0] + s.centre[1] * s.centre[1] + s.centre[2] * s.centre[2]);
    bound = std::max(bound, d + s.radius);
  }
  return bound;
}

bool shape_parse_shp(const char *text, size_t length, const char *name, Shape *out) {
  // The name is stored even when parsing then fails, so messages and the result agree.
  if (!name) name = "";
  out->name = name;
  out->spheres.clear();
  out->bound_radius = 0.0f;
  // Null text is read as zero bytes, so the count read fails and is logged.
  TextCursor c = text_cursor(text, text ? length : 0);
  int count = 0;
  if (!text_read_int(c, &count)) {
    log_print("%.900s: no sphere count\n", name);
    return false;
  }
  // Seven numbers of at least one byte each per sphere: a count the file
  // cannot hold is refused before it sizes anything.
  if (count < 0 || count > kShapeMaxSpheres || uint64_t(count) * 7 > text_remaining(c)) {
    log_print("%.900s: sphere count %d out of range\n", name, count);
    return false;
  }
  // A count of 10 needs at least 70 bytes left after it; fewer is refused by the test above.
  out->spheres.resize(size_t(count));
  for (int i = 0; i < count; i++) {
    ShapeSphere &s = out->spheres[size_t(i)];
    // The seven fields in their file order.
    float *fields[7] = {&s.centre[0], &s.centre[1], &s.centre[2], &s.radius,
                        &s.friction,  &s.extra[0],  &s.extra[1]};
    for (float *f : fields) {
      if (!text_read_float(c, f)) {
        log_print("%.900s: bad sphere %d\n", name, i);
        // Drops spheres already read, so a failed parse leaves no partial shape behind.
        out->spheres.clear();
        return false;
      }
    }
  }
  out->bound_radius = shape_bound_radius(out->spheres);
  return true;
}

// Cache names are compared exactly, letter case included. The caller always receives a copy and
// never the cached object.
bool shape_load(const char *name, Shape *out) {
  if (!name || !*name) return false;
  for (const auto &s : g_shapes.shapes) {
    if (s->name == name) {
      *out = *s;
      return true;
    }
  }
  std::string text;
  if (!text_read_data_file(name, kShapeMaxFileBytes, &text)) return false;
  auto shape = std::make_unique<Shape>();
  // A file that fails to parse is not cached, so the next request reads it again.
  if (!shape_parse_shp(text.data(), text.size(), name, shape.get())) return false;
  *out = *shape;
  g_shapes.shapes.push_back(std::move(shape));
  return true;
}

void shape_cache_reset() {
  // Copies already handed out are unaffected, since callers own them.
  g_shapes.shapes.clear();
}

int shape_cache_count() {
  return int(g_shapes.shapes.size());
}

// Nine significant digits bring every float back bit for bit.
void shape_format_shp(const Shape &shape, std::string *out) {
  out->clear();
  // Only the spheres are written. name and bound_radius are not stored in the file; the parser
  // recomputes the bound.
  text_appendf(out, "%zu\n", shape.spheres.size());
  for (const ShapeSphere &s : shape.spheres)
    text_appendf(out, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", s.centre[0], s.centre[1], s.centre[2], s.radius,
                 s.friction, s.extra[0], s.extra[1]);
}

bool shape_write_shp(const Shape &shape, const char *name) {
  std::string text;
  shape_format_shp(shape, &text);
  return text_write_data_file(name, text);
}
