// Placed 3-D statues: adding, orienting on the ground, the "statues" file
// (reading and writing) and the 8 x 8 grid the bike physics searches.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/model.h"
#include "core/digest.h"
#include "core/runtime.h"
#include "track/scenery_internal.h"
#include "track/terrain.h"

namespace {

// nullptr, "" and "null" all mean none.
const char *name_or_none(const char *name) {
  if (!name || !name[0] || strcmp(name, "null") == 0) return nullptr;
  return name;
}

// A zero-length vector is left unchanged instead of being divided by zero.
void normalise(double v[3]) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}

// The right-handed cross product a x b. out must not alias a or b, since they are still read after
// out[0] is written.
void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The name up to its extension (the last "." after the last "/"), or all of it.
std::string without_extension(const std::string &name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory, not an extension: "models/a.b/rock" comes
  // back whole, "rock.obj" becomes "rock".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

bool ends_with(const std::string &text, const char *tail) {
  const size_t n = strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

} // namespace

// The rows are the statue's axes in world coordinates: X its heading turned
// about y (model x), Y the ground normal (model up), Z = X x Y (model z, the
// way the model faces). Drawing and contacts both map a model point p to
// p.x X + p.y Y + p.z Z.
void statue_orient(const Terrain *terrain, float x, float z, float angle, float rotation[9]) {
  // Camera-facing statues get no heading or lean, only the identity.
  if (angle >= kStatueFacingAngle) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(rotation, identity, sizeof identity);
    return;
  }
  // The heading turns model x about y: angle 0 gives (1, 0, 0) and angle pi/2 gives (0, 0, -1).
  double X[3] = {std::cos(double(angle)), 0, -std::sin(double(angle))};
  double Y[3] = {0, 1, 0};
  // Above -2 pi the statue leans with the ground; subtracting 2 pi more from
  // an angle keeps its heading and stands it upright.
  if (angle > float(-2 * M_PI) && terrain && terrain->heights) {
    const double h = terrain_height(terrain, x, z);
    Y[0] = -(double(terrain_height(terrain, x + 1, z)) - h);
    Y[2] = -(double(terrain_height(terrain, x, z + 1)) - h);
    normalise(Y);
  }
  // Z is perpendicular to the heading and to the tilted Y. Crossing again gives an X perpendicular
  // to both, so the three rows stay orthonormal when the ground leans.
  double Z[3];
  cross(X, Y, Z);
  normalise(Z);
  cross(Y, Z, X);
  normalise(X);
  for (int i = 0; i < 3; i++) {
    rotation[i] = float(X[i]);
    rotation[3 + i] = float(Y[i]);
    rotation[6 + i] = float(Z[i]);
  }
}

// Computes origin + R transposed times p. It uses the stored y, which statue_replace keeps
// current.
void statue_to_world(const Statue &statue, const double p[3], double out[3]) {
  const float *R = statue.rotation;
  const double origin[3] = {statue.x, statue.y, statue.z};
  for (int i = 0; i < 3; i++)
    out[i] = origin[i] + p[0] * R[i] + p[1] * R[3 + i] + p[2] * R[6 + i];
}

// Transposes: M at row r, column c is rotation at row c, column r, so M[1] = rotation[3].
void statue_body_rotation(const Statue &statue, double M[9]) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      M[r * 3 + c] = statue.rotation[c * 3 + r];
}

void statue_replace(Statue *statue, const Terrain *terrain) {
  // Position first, then orientation; both read the terrain as it is now.
  statue->y = scenery_ground_height(terrain, statue->x, statue->z) + statue->y_offset;
  statue_orient(terrain, statue->x, statue->z, statue->angle, statue->rotation);
}

int statue_add(Scenery *s, const Terrain *terrain, float x, float y_offset, float z, float angle,
               const char *model_name, const char *texture_name, const char *shape_name) {
  const float numbers[] = {x, y_offset, z, angle};
  // Every check comes before the model or shape is loaded, so a refused statue loads nothing and
  // adds nothing.
  if (!all_finite(numbers, 4)) {
    console_message("Statue refused: a number is not finite\n");
    return -1;
  }
  if (s->statues.size() >= size_t(kMaxStatues)) {
    console_messagef("Statue refused: there are %d already\n", kMaxStatues);
    return -1;
  }
  model_name = name_or_none(model_name);
  texture_name = name_or_none(texture_name);
  shape_name = name_or_none(shape_name);

  Statue statue;
  statue.x = x;
  statue.z = z;
  statue.y_offset = y_offset;
  statue.angle = angle;
  // The angle is log2 of the facing distance: 3.25 gives about 9.5 feet and 10 gives 1024 feet.
  statue.facing_distance = angle >= kStatueFacingAngle ? std::exp2(angle) : 0.0f;
  if (model_name) {
    statue.model_name = model_name;
    statue.model = model_load(model_name);
  }
  if (texture_name) statue.texture_name = texture_name;
  if (shape_name) {
    statue.shape_name = shape_name;
    Shape shape;
    // A shape that fails to load leaves statue.shape empty, and statue_grid_add then skips the
    // statue, so it has no collisions.
    if (shape_load(shape_name, &shape))
      statue.shape = std::move(shape);
    else
      console_messagef("Warning: missing shape file %.900s", shape_name);
  }
  statue_replace(&statue, terrain);
  // The grid is not touched here; statue_grid_add or statue_grid_build must follow for the statue
  // to be found.
  s->statues.push_back(std::move(statue));
  return int(s->statues.size()) - 1;
}

std::vector<std::string> statue_map_candidates(const std::string &texture_name, const std::string &model_name,
                                               const char *suffix) {
  // Returns up to six names, texture-based first. "rock-repeat.png" with "_norm" gives
  // "rock_norm-repeat" plus .seq, .png and .ppm. Model "models/rock.obj" adds "models/rock_norm"
  // with the same three endings.
  static const char *const kEndings[] = {".seq", ".png", ".ppm"};
  std::vector<std::string> names;
  if (!texture_name.empty()) {
    const bool repeat = ends_with(texture_name, "-repeat.png") || ends_with(texture_name, "-repeat.ppm") ||
                        ends_with(texture_name, "-repeat.seq");
    if (repeat) {
      const std::string base = texture_name.substr(0, texture_name.find_last_of('-'));
      for (const char *e : kEndings)
        names.push_back(base + suffix + "-repeat" + e);
    } else {
      const std::string base = without_extension(texture_name);
      for (const char *e : kEndings)
        names.push_back(base + suffix + e);
    }
  }
  if (!model_name.empty()) {
    const std::string base = without_extension(model_name);
    for (const char *e : kEndings)
      names.push_back(base + suffix + e);
  }
  return names;
}

// ---------------------------------------------------------------------------
// The statue grid
// ---------------------------------------------------------------------------

int statue_grid_cell(float c, float extent) {
  // A non-positive or NaN extent puts every coordinate in cell 0.
  if (!(extent > 0)) return 0;
  // The middle three quarters of the field in eighths; (x * 32) / 3 keeps the
  // cell boundaries exact.
  const double cell = std::floor((double(c) / extent - 0.125) * 32.0 / 3.0);
  if (!(cell >= 0)) return 0; // NaN included
  return cell >= kStatueGridSide - 1 ? kStatueGridSide - 1 : int(cell);
}

void statue_grid_add(Scenery *s, const Terrain *terrain, int index) {
  if (index < 0 || size_t(index) >= s->statues.size()) return;
  const Statue &statue = s->statues[size_t(index)];
  if (!statue.shape) return;
  const float extent = terrain ? terrain->extent : 0.0f;
  const float r = statue.shape->bound_radius;
  // The cell function never decreases, so c0 <= c1 and r0 <= r1, and every cell the square of side
  // 2r around (x, z) touches gets the index.
  const int c0 = statue_grid_cell(statue.x - r, extent), c1 = statue_grid_cell(statue.x + r, extent);
  const int r0 = statue_grid_cell(statue.z - r, extent), r1 = statue_grid_cell(statue.z + r, extent);
  // Adding the same index twice puts it in its cells twice. The lists stay ascending only when
  // indices are added in increasing order, as statue_grid_build does.
  for (int row = r0; row <= r1; row++)
    for (int column = c0; column <= c1; column++)
      s->statue_grid[row * kStatueGridSide + column].push_back(index);
}

void statue_grid_build(Scenery *s, const Terrain *terrain) {
  // Clearing first keeps a rebuild from duplicating entries.
  for (std::vector<int> &cell : s->statue_grid)
    cell.clear();
  for (size_t i = 0; i < s->statues.size(); i++)
    statue_grid_add(s, terrain, int(i));
}

// ---------------------------------------------------------------------------
// The "statues" file
// ---------------------------------------------------------------------------

void statues_parse(Scenery *s, const Terrain *terrain, const std::string &text) {
  // Each record is "[x y_offset z] angle model texture shape". Non-finite records are skipped and
  // reported by their number. Because they are filtered here, a negative result from statue_add
  // below can only mean the list is full, which ends reading.
  TextCursor c = cursor_over(text);
  int record = 0;
  for (;;) {
    float v[4];
    std::string model, texture, shape;
    if (!cursor_vector(&c, v, 3) || !cursor_float(&c, &v[3]) || !cursor_word(&c, &model) ||
        !cursor_word(&c, &texture) || !cursor_word(&c, &shape))
      break;
    record++;
    if (!all_finite(v, 4)) {
      console_messagef("statues: record %d has a number that is not finite; it is skipped\n", record);
      continue;
    }
    if (statue_add(s, terrain, v[0], v[1], v[2], v[3], model.c_str(), texture.c_str(), shape.c_str()) < 0)
      break;
  }
}

void statues_load(Scenery *s, const Terrain *terrain, DigestState *digest) {
  const std::string name = scenery_file_name(s->track, "statues");
  // The digest takes the file as stored, before parsing, so it does not depend on which records
  // parsing accepts.
  if (digest) digest_add_file(digest, name.c_str());
  std::string text;
  if (!scenery_read_file(name, &text)) return;
  statues_parse(s, terrain, text);
}

// Starting gate statues are skipped because they come from the timing gates, not from this file.
// Empty names are written as "null", which name_or_none reads back as none.
std::string statues_format(const Scenery *s) {
  std::string out;
  char line[1024]; // four "%f" numbers of any float fit
  auto name = [](const std::string &n) { return n.empty() ? std::string("null") : n; };
  for (const Statue &statue : s->statues) {
    if (statue.starting_gate) continue;
    snprintf(line, sizeof line, "[%f %f %f] %f ", double(statue.x), double(statue.y_offset), double(statue.z),
             double(statue.angle));
    out += line;
    out += name(statue.model_name) + " " + name(statue.texture_name) + " " + name(statue.shape_name) + "\n";
  }
  return out;
}

bool statues_save(const Scenery *s) {
  // The whole file is rewritten from statues_format; on failure only a console line reports it.
  if (!scenery_write_file(scenery_file_name(s->track, "statues"), statues_format(s))) {
    console_message("Can't open 'statues'\n");
    return false;
  }
  return true;
}
