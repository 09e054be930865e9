// The track's "lighting" file: one keyword and its value per line. Reading
// stops at the first unknown keyword; what was read before it stays.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/runtime.h"
#include "track/scenery_internal.h"

// Stock sky pictures in the n, e, s, w, u order of the sky_ keywords. scenery_resolve_textures
// uses them only when a lighting file was read.
const char *const kDefaultSkyNames[kSkyFaces] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                 "@sky-u.ppm"};
const char *const kDefaultSkyEnvName = "@sky-env.ppm";

namespace {

// A flare under construction: elements gather until flare_point or
// flare_vector finishes it.
struct FlareBuilder {
  Flare flare;
  FlareNames names;
};

// Zeroes every element slot and the position, so a new flare starts with no elements.
void flare_start(FlareBuilder *b) {
  memset(&b->flare, 0, sizeof b->flare);
  b->flare.kind = kFlareDirectional;
  b->names = FlareNames{};
}

void bad_value(const char *key) {
  console_messagef("Error reading lighting: bad value for '%.900s'; it is ignored\n", key);
}

// " [ %f %f %f ] " into out (all or nothing; numbers must be finite).
bool read_triple(const std::string &value, const char *key, float out[3]) {
  TextCursor c = cursor_over(value);
  float v[3];
  if (!cursor_vector(&c, v, 3) || !all_finite(v, 3)) {
    bad_value(key);
    return false;
  }
  std::copy(v, v + 3, out);
  return true;
}

bool read_single(const std::string &value, const char *key, float *out) {
  TextCursor c = cursor_over(value);
  float v;
  if (!cursor_float(&c, &v) || !std::isfinite(v)) {
    bad_value(key);
    return false;
  }
  *out = v;
  return true;
}

// Extra elements and lines missing a part are dropped without a message. Only numbers that are not
// finite are reported. The texture id stays 0 until scenery_resolve_textures loads the name.
void add_element(FlareBuilder *b, const std::string &value) {
  Flare &f = b->flare;
  if (f.element_count >= kFlareElements) return;
  TextCursor c = cursor_over(value);
  float ab[2], rgb[3], size;
  std::string name;
  if (!cursor_vector(&c, ab, 2) || !cursor_vector(&c, rgb, 3) || !cursor_float(&c, &size) ||
      !cursor_word(&c, &name))
    return;
  if (!all_finite(ab, 2) || !all_finite(rgb, 3) || !std::isfinite(size)) {
    bad_value("flare_element");
    return;
  }
  const int e = f.element_count++;
  f.offsets[e][0] = ab[0];
  f.offsets[e][1] = ab[1];
  std::copy(rgb, rgb + 3, f.colours[e]);
  f.sizes[e] = size;
  f.textures[e] = 0;
  b->names.texture[e] = name;
}

void finish_flare(Lighting *l, FlareBuilder *b, const std::string &value, int32_t kind, const char *key) {
  float v[3];
  // A bad position returns before flare_start, so the gathered elements carry over to the next
  // flare.
  if (!read_triple(value, key, v)) return;
  // Past kMaxFlares the builder is still reset, so the flare's elements are lost.
  if (l->flares.size() >= size_t(kMaxFlares)) {
    console_messagef("Error reading lighting: more than %d flares; the rest are ignored\n", kMaxFlares);
  } else {
    b->flare.kind = kind;
    std::copy(v, v + 3, b->flare.position);
    // flares and flare_names grow together, and scenery_resolve_textures pairs them by index.
    l->flares.push_back(b->flare);
    l->flare_names.push_back(b->names);
  }
  flare_start(b);
}

// An element's defaults, for the slots a flare does not use.
void flare_element_defaults(Flare *f) {
  for (int e = f->element_count; e < kFlareElements; e++) {
    f->offsets[e][0] = f->offsets[e][1] = 0;
    f->colours[e][0] = f->colours[e][1] = f->colours[e][2] = 1;
    f->sizes[e] = 1;
    f->textures[e] = 0;
  }
}

} // namespace

// Fields the text does not mention keep the values they had. lighting_load starts from Lighting{}.
void lighting_parse(Lighting *l, const std::string &text) {
  FlareBuilder builder;
  flare_start(&builder);
  flare_element_defaults(&builder.flare);
  TextCursor c = cursor_over(text);
  std::string line;
  while (cursor_line(&c, &line)) {
    // Keyword: the first word after blanks and tabs. Value: the rest after
    // the blanks that follow it, without trailing white space.
    size_t k = line.find_first_not_of(" \t");
    if (k == std::string::npos) continue;
    size_t key_end = k;
    // The key ends at any space character, so a trailing "\r" is not part of it.
    while (key_end < line.size() && !cursor_is_space(line[key_end]))
      key_end++;
    const std::string key = line.substr(k, key_end - k);
    size_t v = key_end;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
      v++;
    size_t v_end = line.size();
    while (v_end > v && cursor_is_space(line[v_end - 1]))
      v_end--;
    const std::string value = line.substr(v, v_end - v);
    if (key.empty()) continue; // only white space ("\r" of a CRLF file)

    if (key == "sun_vector") {
      read_triple(value, "sun_vector", l->sun_vector);
    } else if (key == "sun_color") {
      read_triple(value, "sun_color", l->sun_color);
    } else if (key == "ambient") {
      read_triple(value, "ambient", l->ambient);
    } else if (key == "global_ambient") {
      read_triple(value, "global_ambient", l->global_ambient);
    } else if (key == "sky_n" || key == "sky_e" || key == "sky_s" || key == "sky_w" || key == "sky_u") {
      static const char faces[] = "neswu";
      // key[4] is the face letter, so "sky_e" gives index 1. Names longer than kSceneryNameMax
      // characters are cut.
      l->sky_names[strchr(faces, key[4]) - faces] = value.substr(0, kSceneryNameMax);
    } else if (key == "sky_env") {
      l->sky_env_name = value.substr(0, kSceneryNameMax);
    } else if (key == "flare_element") {
      add_element(&builder, value);
    } else if (key == "flare_point") {
      finish_flare(l, &builder, value, kFlarePoint, "flare_point");
      flare_element_defaults(&builder.flare);
    } else if (key == "flare_vector") {
      finish_flare(l, &builder, value, kFlareDirectional, "flare_vector");
      flare_element_defaults(&builder.flare);
    } else if (key == "fog") {
      TextCursor f = cursor_over(value);
      float rgbd[4];
      // A fog line without four numbers is skipped silently. Non-finite numbers are reported.
      if (cursor_vector(&f, rgbd, 3) && cursor_float(&f, &rgbd[3])) {
        if (all_finite(rgbd, 4)) {
          std::copy(rgbd, rgbd + 3, l->fog_color);
          l->fog_density = rgbd[3];
        } else {
          bad_value("fog");
        }
      }
    } else if (key == "dynamic_lighting") {
      TextCursor d = cursor_over(value);
      int on = 0;
      // Any integer above 0 turns it on. A value that is not an integer leaves the setting as it
      // was.
      if (cursor_int(&d, &on)) l->dynamic_lighting = on > 0;
    } else if (key == "near_plane") {
      read_single(value, "near_plane", &l->near_plane);
    } else if (key == "far_plane") {
      read_single(value, "far_plane", &l->far_plane);
    } else {
      console_messagef("Error reading lighting: Unknown identifier '%.950s'\n", key.c_str());
      // Later lines are ignored, including a flare whose elements were still gathering.
      break;
    }
  }
}

void lighting_finish(Lighting *l) {
  // For example, if the clamped near is 2 and far is 1, far is first raised to 2 and then doubled
  // to 4 below.
  l->near_plane = std::clamp(l->near_plane, kNearPlaneMin, kNearPlaneMax);
  if (l->far_plane < l->near_plane) l->far_plane = l->near_plane;
  l->far_plane = std::min(l->far_plane, kFarPlaneMax);
  // Equal planes leave the projection no depth range at all (a division by
  // zero in the depth mapping): give it some.
  if (l->far_plane <= l->near_plane) {
    l->far_plane = 2 * l->near_plane;
    console_messagef("lighting: far_plane equals near_plane; far_plane raised to %g\n", double(l->far_plane));
  }
  const float *s = l->sun_vector;
  // The sum is taken in double. A length that overflows to infinity takes the default direction.
  // For example, (0, 3, 4) becomes (0, 0.6, 0.8).
  const double length = std::sqrt(double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2]);
  if (length > 0 && std::isfinite(length)) {
    for (int i = 0; i < 3; i++)
      l->sun_vector[i] = float(s[i] / length);
  } else {
    // A zero vector has no direction: light from the default one.
    console_message("lighting: sun_vector has no length; the default direction is used\n");
    const float d = float(1 / std::sqrt(3.0));
    l->sun_vector[0] = l->sun_vector[1] = l->sun_vector[2] = d;
  }
  // Tells scenery_resolve_textures to fall back to the stock sky.
  l->from_file = true;
}

void lighting_load(Lighting *l, const char *track_dir) {
  *l = Lighting{};
  std::string text;
  // Without a file the defaults stay, from_file stays false and lighting_finish is not run.
  if (!scenery_read_file(scenery_file_name(scenery_track_dir(track_dir), "lighting"), &text)) return;
  lighting_parse(l, text);
  lighting_finish(l);
}
