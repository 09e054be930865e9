// The ground tile files ("tileinfo", the older "texturelist"), the corner keys
// derived from tile names, and the "decals" file with its region grid.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "track/terrain.h"
#include "track/terrain_internal.h"

namespace {

// Used by roost_defaults for the slow and fast spray angles (a quarter turn and a sixteenth of a
// half turn).
constexpr float kPi = 3.14159265358979f;

// Splits text into lines the way a 1024-byte line reader does: at most 1023
// bytes, up to and including a line feed. A zero byte ends the line's text.
template <typename Fn> void for_each_line(const char *text, size_t length, Fn &&fn) {
  // The line buffer is reused between calls, so `fn` gets a pointer that is only valid during its
  // own call; returning false from `fn` stops the walk.
  size_t pos = 0;
  std::string line;
  while (pos < length) {
    size_t end = pos;
    // A line longer than the limit is cut: the first kTileInfoLineChars bytes come as one line and
    // the rest, up to its line feed, as the next. A last line with no line feed is still passed
    // on.
    while (end < length && end - pos < size_t(kTileInfoLineChars)) {
      if (text[end++] == '\n') break;
    }
    line.assign(text + pos, end - pos);
    pos = end;
    if (!fn(line.c_str())) return;
  }
}

// Unlike skip_space this ignores form feed and vertical tab, so a line holding only those is not
// blank.
bool is_line_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One finite float from text; false when none can be read.
bool read_float(const char *text, float *out) {
  float v;
  // sscanf accepts text such as "inf" or "nan", so the finiteness check is what keeps them out; on
  // failure `*out` is left as it was.
  if (sscanf(text, "%f", &v) != 1 || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A stable sort keeps points with equal speeds in file order.
template <typename T> void sort_by_speed(T *points, int count) {
  std::stable_sort(points, points + count, [](const T &a, const T &b) { return a.speed < b.speed; });
}

// Clamp, then truncate: 300 gives 255, -5 gives 0, 12.7 gives 12.
uint8_t colour_byte(float v) {
  return uint8_t(std::clamp(v, 0.0f, 255.0f));
}
// The file value is scaled down by 128 and truncated toward zero: 256 gives 2, -300 gives -2,
// 20000 gives 127 after the clamp.
int8_t fade_byte(float v) {
  return int8_t(std::clamp(v / 128.0f, -128.0f, 127.0f));
}

// The tile being built while a tileinfo file is read.
struct TileBuilder {
  GroundTile tile;
  std::string texture_name;
  int friction_count = 0;
  int roll_count = 0;
  int roost_count = 0;
};

void builder_reset(TileBuilder *b) {
  b->tile = tile_defaults();
  b->texture_name.clear();
  b->friction_count = b->roll_count = b->roost_count = 0;
}

uint32_t load_roost_texture(const Terrain *t, const char *name) {
  // With no texture hook the roost gets texture 0.
  if (!t->hooks || !t->hooks->texture_load) return 0;
  return t->hooks->texture_load(t->hooks->context, name);
}

// Splits the roost argument into words at blanks; a double-quoted stretch
// keeps its blanks and loses its quotes.
std::vector<std::string> roost_words(const char *text) {
  // Example: `texture="my dirt.png" dig=2` gives the words `texture=my dirt.png` and `dig=2`. An
  // empty pair of quotes still makes an empty word, and an unclosed quote keeps blanks to the end
  // of the text.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (const char *p = text; *p; p++) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
      continue;
    }
    bool blank = c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
    if (blank && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    word += c;
    in_word = true;
  }
  if (in_word) words.push_back(word);
  return words;
}

void parse_roost(const Terrain *t, TileBuilder *b, const char *arg) {
  // Roost lines beyond kRoostTypes per tile are reported and skipped whole.
  if (b->roost_count >= kRoostTypes) {
    console_message("tileinfo warning: too many roost types\n");
    return;
  }
  RoostType r = roost_defaults();
  // Used unless a `texture=` word overrides it; the last such word wins, because the texture is
  // loaded only once all words are read.
  std::string texture = "@roost.png";
  struct FloatKey {
    const char *key;
    float RoostType::*field;
  };
  // Each key keeps its "=" so that a word without one never matches; the member pointer says which
  // field the number goes to.
  static const FloatKey float_keys[] = {
      {"count=", &RoostType::count},
      {"dig=", &RoostType::dig},
      {"slip_threshold=", &RoostType::slip_threshold},
      {"slow_angle=", &RoostType::slow_angle},
      {"fast_angle=", &RoostType::fast_angle},
      {"slow_speed=", &RoostType::slow_speed},
      {"fast_speed=", &RoostType::fast_speed},
      {"size=", &RoostType::size},
      {"grow=", &RoostType::grow},
      {"drag=", &RoostType::drag},
      {"vscale=", &RoostType::vscale},
      {"randomize=", &RoostType::randomize},
  };
  struct ByteKey {
    const char *key;
    uint8_t RoostType::*colour;
    int8_t RoostType::*fade;
  };
  // Exactly one of the two member pointers is set in each entry: plain channels take a clamped
  // byte, fade channels a scaled signed byte.
  static const ByteKey byte_keys[] = {
      {"r=", &RoostType::r, nullptr},           {"g=", &RoostType::g, nullptr},
      {"b=", &RoostType::b, nullptr},           {"a=", &RoostType::a, nullptr},
      {"fade_r=", nullptr, &RoostType::fade_r}, {"fade_g=", nullptr, &RoostType::fade_g},
      {"fade_b=", nullptr, &RoostType::fade_b}, {"fade_a=", nullptr, &RoostType::fade_a},
  };

  for (const std::string &word : roost_words(arg)) {
    size_t eq = word.find('=');
    // "dig=2.5" splits into key "dig=" and value "2.5"; a word with no "=" becomes the whole key
    // with an empty value, so it ends up as an unknown parameter.
    std::string key = eq == std::string::npos ? word : word.substr(0, eq + 1);
    const char *value = eq == std::string::npos ? "" : word.c_str() + eq + 1;
    if (key == "texture=") {
      texture = value;
      continue;
    }
    float v = 0;
    bool ok = read_float(value, &v);
    // Any readable non-zero number makes the roost a splash; zero or bad text leaves the kind as
    // set by roost_defaults, with no warning.
    if (key == "splash=") {
      if (ok && v != 0) r.kind = kRoostSplash;
      continue;
    }
    bool known = false;
    for (const FloatKey &k : float_keys) {
      if (key == k.key) {
        // A known key with an unreadable value still stores 0, then is reported below as bad.
        r.*k.field = ok ? v : 0;
        known = true;
      }
    }
    for (const ByteKey &k : byte_keys) {
      if (key != k.key) continue;
      if (k.colour) r.*k.colour = ok ? colour_byte(v) : 0;
      if (k.fade) r.*k.fade = ok ? fade_byte(v) : 0;
      known = true;
    }
    if (!known) {
      console_messagef("tileinfo warning: unknown roost parameter '%.40s'\n", word.c_str());
    } else if (!ok) {
      // The trailing "=" is dropped for the message; `key` is never empty here because it matched
      // a table key.
      console_messagef("tileinfo warning: bad %s\n", key.substr(0, key.size() - 1).c_str());
    }
  }
  r.texture = load_roost_texture(t, texture.c_str());
  // Roost slots fill in file order; slots left unused keep the kRoostNone kind from tile_defaults.
  b->tile.roost[b->roost_count++] = r;
}

// tileinfo_parse stops reading as soon as tile_count reaches kMaxGroundTiles, so there is always a
// free slot when this runs. Only the filled prefix of each curve is sorted.
void store_tile(Terrain *t, TileBuilder *b) {
  GroundTile &tile = b->tile;
  sort_by_speed(tile.friction, b->friction_count);
  sort_by_speed(tile.roll_resist, b->roll_count);
  // A tile without friction lines gets coefficient 1 at speed 1 in slot 0, in place of the speed 0
  // that tile_defaults put there.
  if (b->friction_count == 0) tile.friction[0] = {1.0f, 1.0f};
  if (b->roll_count == 0) tile.roll_resist[0] = {5.0f, 15.0f, 1.0f};
  t->tiles[t->tile_count] = tile;
  t->tile_texture_names[t->tile_count] = b->texture_name;
  t->tile_count++;
  builder_reset(b);
}

void load_tile_texture(const Terrain *t, TileBuilder *b, const char *name) {
  // The name is kept even when nothing loads, leaving texture 0 and no image;
  // tiles_derive_corner_keys later works from these names.
  b->texture_name = name;
  TerrainImage image;
  uint32_t texture = 0;
  terrain_load_texture(t, name, &texture, &image);
  b->tile.texture = texture;
  b->tile.image = image.pixels;
  b->tile.image_width = image.width;
  b->tile.image_height = image.height;
}

// Corner key name matching: the characters of `part` up to a "-" or its end
// equal the start of `name`, and `name` has "." where `part` stops. When
// `need_dash` is set, `part` must stop at a "-".
bool name_part_matches(const char *part, const std::string &name, bool need_dash) {
  // Example: part "dirt-grass-0011" against name "dirt.png" compares "dirt", then finds "-" in the
  // part and "." in the name, so it matches; "dirt2.png" fails on the "2".
  size_t k = 0;
  for (; part[k] && part[k] != '-'; k++) {
    if (k >= name.size() || name[k] != part[k]) return false;
  }
  if (need_dash && part[k] != '-') return false;
  return k < name.size() && name[k] == '.';
}

int find_tile_named(const std::vector<std::string> &names, const char *part, bool need_dash) {
  // The first matching name wins; -1 when none matches.
  for (size_t i = 0; i < names.size(); i++) {
    if (name_part_matches(part, names[i], need_dash)) return int(i);
  }
  return -1;
}

// Skips white space like the space in a scanf format.
const char *skip_space(const char *p) {
  // The same set as isspace in the C locale.
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
    p++;
  return p;
}

// One "%f" conversion: leading white space, then a number. nullptr when none.
const char *scan_float(const char *p, float *out) {
  p = skip_space(p);
  // strtof also takes "inf", "nan" and hex forms; callers check finiteness themselves.
  char *end = nullptr;
  *out = strtof(p, &end);
  return end == p ? nullptr : end;
}

} // namespace

RoostType roost_defaults() {
  RoostType r{};
  r.kind = kRoostDirt;
  r.texture = 0;
  r.count = 10;
  r.dig = 1;
  r.slip_threshold = 4;
  r.slow_angle = kPi / 2;
  r.fast_angle = kPi / 16;
  r.slow_speed = 0;
  r.fast_speed = 64;
  r.size = 0.25f;
  r.grow = 4;
  r.drag = 0.5f;
  r.vscale = 1;
  r.randomize = 15;
  r.r = r.g = r.b = r.a = 255;
  r.fade_r = r.fade_g = r.fade_b = 0;
  // Only alpha fades by default; the colour channels stay constant.
  r.fade_a = -2;
  return r;
}

GroundTile tile_defaults() {
  GroundTile tile{};
  for (FrictionPoint &p : tile.friction)
    p = {1.0f, 0.0f};
  for (RollResistPoint &p : tile.roll_resist)
    p = {5.0f, 15.0f, 0.0f};
  // Every roost slot carries the default parameters but kind kRoostNone, so parse_roost only needs
  // to switch on the slots it fills.
  for (RoostType &r : tile.roost) {
    r = roost_defaults();
    r.kind = kRoostNone;
  }
  tile.erode = ErodeParams{};
  return tile;
}

bool terrain_load_texture(const Terrain *t, const char *name, uint32_t *texture, TerrainImage *image) {
  *texture = 0;
  *image = TerrainImage{};
  const TerrainRenderHooks *h = t->hooks;
  if (!h) return false;
  // The texture-substitution method wants CPU pixels from image_load; any other method, or that
  // method without image_load, gets a texture handle from texture_load. An image counts only with
  // pixels and a positive size.
  if (t->ground.method == kGroundMethodTexSub && h->image_load) {
    TerrainImage got;
    if (h->image_load(h->context, name, &got) && got.pixels && got.width > 0 && got.height > 0) *image = got;
  } else if (h->texture_load) {
    *texture = h->texture_load(h->context, name);
  }
  // Success means either a handle or pixels came back; both outputs are reset first, so a failure
  // leaves 0 and an empty image.
  return *texture != 0 || image->pixels != nullptr;
}

void tileinfo_parse(Terrain *t, const char *text, size_t length) {
  // Parallel to erode_fields: index k ties each key name to its ErodeParams member.
  static const char *const erode_keys[8] = {"erode_depth",        "erode_lower",   "erode_upper",
                                            "erode_displacement", "erode_radius",  "erode_max_slope",
                                            "erode_off_speed",    "erode_on_speed"};
  static float ErodeParams::*const erode_fields[8] = {
      &ErodeParams::depth,  &ErodeParams::lower,     &ErodeParams::upper,     &ErodeParams::displacement,
      &ErodeParams::radius, &ErodeParams::max_slope, &ErodeParams::off_speed, &ErodeParams::on_speed};
  // Tiles are rewritten from slot 0; the old count is discarded without clearing the slots
  // themselves.
  t->tile_count = 0;
  TileBuilder builder;
  builder_reset(&builder);
  for_each_line(text, length, [&](const char *line) {
    const char *p = line;
    while (is_line_space(*p))
      p++;
    if (!*p) return true;
    const char *key_end = p;
    while (*key_end && !is_line_space(*key_end))
      key_end++;
    std::string key(p, key_end);
    const char *arg_start = key_end;
    while (*arg_start == ' ' || *arg_start == '\t')
      arg_start++;
    // The argument runs from the first non-blank after the key up to the line end, so trailing
    // spaces stay part of a texture name.
    std::string arg(arg_start, strcspn(arg_start, "\r\n"));

    if (key == "texture") {
      load_tile_texture(t, &builder, arg.c_str());
    } else if (key == "friction") {
      float c, s;
      // Coefficient, then speed: a negative coefficient is stored as 0 and the speed is raised to
      // at least kMinCurveSpeed.
      if (sscanf(arg.c_str(), "%f %f", &c, &s) == 2 && std::isfinite(c) && std::isfinite(s)) {
        if (builder.friction_count >= kFrictionPoints) {
          console_message("tileinfo warning: too many friction points\n");
        } else {
          builder.tile.friction[builder.friction_count++] = {c > 0 ? c : 0.0f, std::max(s, kMinCurveSpeed)};
        }
      } else {
        console_message("tileinfo warning: bad friction parameters\n");
      }
    } else if (key == "roll_resist") {
      float lo, hi, s;
      if (sscanf(arg.c_str(), "%f %f %f", &lo, &hi, &s) == 3 && std::isfinite(lo) && std::isfinite(hi) &&
          std::isfinite(s)) {
        if (builder.roll_count >= kRollResistPoints) {
          console_message("tileinfo warning: too many roll_resist points\n");
        } else {
          builder.tile.roll_resist[builder.roll_count++] = {lo > 0 ? lo : 0.0f, hi > 0 ? hi : 0.0f,
                                                            std::max(s, kMinCurveSpeed)};
        }
      } else {
        console_message("tileinfo warning: bad roll_resist parameters\n");
      }
    } else if (key == "roost") {
      parse_roost(t, &builder, arg.c_str());
    } else if (key == "addtile") {
      // Only "addtile" stores a tile, so settings after the last one are dropped; the builder
      // starts again from defaults.
      store_tile(t, &builder);
      // Returning false ends the line walk once the tile table is full.
      if (t->tile_count >= kMaxGroundTiles) return false;
    } else {
      int erode = -1;
      for (int k = 0; k < 8; k++) {
        if (key == erode_keys[k]) erode = k;
      }
      if (erode < 0) {
        console_messagef("tileinfo warning: Unknown identifier '%.950s'\n", key.c_str());
      } else {
        float v;
        if (read_float(arg.c_str(), &v)) {
          builder.tile.erode.*erode_fields[erode] = v;
        } else {
          console_messagef("tileinfo warning: bad %s\n", erode_keys[erode]);
        }
      }
    }
    return true;
  });
}

// Each non-blank line is one tile: an optional "friction low high" triple, then the texture name.
// "0.8 4 12 grass.png" gives friction 0.8, roll resistance 4..12 and texture "@grass.png"; a line
// with fewer than three leading numbers is taken whole as the name with defaults 1, 5 and 15.
void texturelist_parse(Terrain *t, const char *text, size_t length) {
  t->tile_count = 0;
  int line_number = 0;
  for_each_line(text, length, [&](const char *line) {
    line_number++;
    std::string body(line, strcspn(line, "\r\n"));
    const char *p = body.c_str();
    while (*p == ' ' || *p == '\t')
      p++;
    if (!*p) return true;
    float friction = 1.0f, low = 5.0f, high = 15.0f;
    float a, b, c;
    int used = 0;
    // %n records how many bytes the three numbers used, so `p` can step past them to the name.
    if (sscanf(p, "%f %f %f%n", &a, &b, &c, &used) == 3) {
      if (std::isfinite(a) && std::isfinite(b) && std::isfinite(c)) {
        friction = a > 0 ? a : 0.0f;
        low = b > 0 ? b : 0.0f;
        high = c > 0 ? c : 0.0f;
      } else {
        console_messagef("texturelist warning: numbers on line %d are not finite; defaults used\n",
                         line_number);
      }
      p += used;
      while (*p == ' ' || *p == '\t')
        p++;
    }
    GroundTile tile = tile_defaults();
    tile.friction[0] = {friction, 1.0f};
    tile.roll_resist[0] = {low, high, 1.0f};
    // Every texturelist tile gets one roost of default dirt kind, unlike tileinfo tiles, whose
    // roosts come only from "roost" lines.
    tile.roost[0] = roost_defaults();
    tile.roost[0].texture = load_roost_texture(t, "@roost.png");
    std::string name = std::string("@") + p;
    TerrainImage image;
    terrain_load_texture(t, name.c_str(), &tile.texture, &image);
    tile.image = image.pixels;
    tile.image_width = image.width;
    tile.image_height = image.height;
    t->tiles[t->tile_count] = tile;
    t->tile_texture_names[t->tile_count] = name;
    t->tile_count++;
    return t->tile_count < kMaxGroundTiles;
  });
}

// "@tiles/dirt-grass-0011.png" gives "/dirt-grass-0011.png" (the slash is kept); "@grass.png"
// gives "grass.png".
std::string tile_name_from_texture(const std::string &texture_name) {
  std::string name = texture_name;
  if (!name.empty() && name[0] == '@') name.erase(0, 1);
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash);
  return name;
}

// A plain tile's key pairs its own index with itself and mask 0. A name "A-B-xxxx" looks up tile A
// among the full names and tile B among the names without their leading slash, with four 0/1
// digits as the corner mask.
void tiles_derive_corner_keys(Terrain *t) {
  std::vector<std::string> names(size_t(t->tile_count));
  for (int i = 0; i < t->tile_count; i++)
    names[size_t(i)] = tile_name_from_texture(t->tile_texture_names[i]);
  // The second ground of a transition tile is named after the "-", without
  // the folder that the tile's own name keeps ("/dirt-grass-0011.png" names
  // "grass"): it is looked for among the names as the tiles file writes them
  // after their folder, or every transition tile of a track whose textures
  // lie in a folder would lose its second ground.
  std::vector<std::string> bare(names);
  for (std::string &name : bare)
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
  for (int i = 0; i < t->tile_count; i++) {
    const char *name = names[size_t(i)].c_str();
    uint32_t key = corner_key_make(uint32_t(i), uint32_t(i), 0);
    const char *dash = strchr(name, '-');
    // Without a dash, or when no tile is named by the text before it, the tile keeps its own plain
    // key.
    int primary = dash ? find_tile_named(names, name, true) : -1;
    if (primary >= 0) {
      const char *second = dash + 1;
      // "A-alt" followed by a digit marks a variant of A, so the tile takes A's plain key.
      if (strncmp(second, "alt", 3) == 0 && second[3] >= '0' && second[3] <= '9') {
        key = corner_key_make(uint32_t(primary), uint32_t(primary), 0);
      } else {
        int secondary = find_tile_named(bare, second, false);
        uint32_t mask = 0;
        const char *dash2 = strchr(second, '-');
        if (dash2) {
          // The four digits fill the mask from the high bit down: "0011" gives 3. A character
          // other than 0 or 1, including an early end of the name, leaves the mask 0.
          for (int k = 0; k < 4; k++) {
            char c = dash2[1 + k];
            if (c != '0' && c != '1') {
              mask = 0;
              break;
            }
            mask |= uint32_t(c - '0') << (3 - k);
          }
        }
        // When the second ground names no tile, the key is built from 255, 255 and 0 regardless of
        // the primary.
        key = secondary < 0 ? corner_key_make(255, 255, 0)
                            : corner_key_make(uint32_t(primary), uint32_t(secondary), mask);
      }
    }
    t->tiles[i].corner_key = key;
  }
}

// Each decal's index is added to every region of the kDecalGrid by kDecalGrid grid that its
// bounding box touches; regions are extent / kDecalGrid wide. With regions 100 wide, a decal at x
// 250 with half width 30 spans floor(2.2) to floor(2.8), a single column.
void decals_build_grid(Terrain *t) {
  for (std::vector<int> &region : t->decal_grid)
    region.clear();
  // A zero, negative or NaN extent leaves every region empty.
  if (!(t->extent > 0)) return;
  const double region_size = double(t->extent) / kDecalGrid;
  for (size_t k = 0; k < t->decals.size(); k++) {
    const Decal &d = t->decals[k];
    // Half extents of the rotated rectangle's bounding box: size * aspect
    // along local x, size along local z.
    double half_x = 0.5 * std::fabs(double(d.size) * d.aspect), half_z = 0.5 * std::fabs(double(d.size));
    double c = std::fabs(double(d.cos_angle)), s = std::fabs(double(d.sin_angle));
    // Example: size 4, aspect 2, at a quarter turn: half_x 4, half_z 2, c 0, s 1, so the box is 2
    // across x and 4 across z.
    double box_x = c * half_x + s * half_z, box_z = s * half_x + c * half_z;
    double x0 = std::floor((d.x - box_x) / region_size), x1 = std::floor((d.x + box_x) / region_size);
    double z0 = std::floor((d.z - box_z) / region_size), z1 = std::floor((d.z + box_z) / region_size);
    if (!(x1 >= 0 && z1 >= 0 && x0 < kDecalGrid && z0 < kDecalGrid)) continue; // off the field (or NaN)
    // The ranges are cut to the grid before conversion to int, so a decal far outside the field
    // never converts a huge double.
    int ix0 = int(std::max(x0, 0.0)), ix1 = int(std::min(x1, double(kDecalGrid - 1)));
    int iz0 = int(std::max(z0, 0.0)), iz1 = int(std::min(z1, double(kDecalGrid - 1)));
    for (int rz = iz0; rz <= iz1; rz++) {
      for (int rx = ix0; rx <= ix1; rx++)
        t->decal_grid[rz * kDecalGrid + rx].push_back(int(k));
    }
  }
}

// Name of a decal's companion map: the extension (from the last ".")
// replaced by suffix.
static std::string companion_name(const std::string &name, const char *suffix) {
  // "marks/oil.png" with "_tnorm.png" gives "marks/oil_tnorm.png"; a name without "." just gets
  // the suffix appended.
  size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + suffix;
}

bool decal_make(const Terrain *t, float x, float z, float angle, float size, float aspect,
                const std::string &name, Decal *out) {
  const TerrainRenderHooks *h = t->hooks;
  // True only when the hook that terrain_load_texture would prefer for this ground method exists.
  const bool have_loader =
      h && (t->ground.method == kGroundMethodTexSub ? h->image_load != nullptr : h->texture_load != nullptr);
  Decal d;
  d.x = x;
  d.z = z;
  d.angle = angle;
  d.size = size;
  d.aspect = aspect;
  // Sine and cosine are cached for decals_build_grid and the per-sample placement.
  d.sin_angle = std::sin(angle);
  d.cos_angle = std::cos(angle);
  d.name = name;
  TerrainImage image;
  const bool loaded = terrain_load_texture(t, name.c_str(), &d.texture, &image);
  d.image = image.pixels;
  d.image_width = image.width;
  d.image_height = image.height;
  // A decal is refused only when a loader was there and failed; with no such loader it is kept
  // without a picture.
  if (have_loader && !loaded) return false;
  // Companion maps try the PNG name first and fall back to PPM; a missing map leaves handle 0.
  if (t->ground.normal_mapped && h && h->texture_load) {
    d.normal_texture = h->texture_load(h->context, companion_name(name, "_tnorm.png").c_str());
    if (!d.normal_texture)
      d.normal_texture = h->texture_load(h->context, companion_name(name, "_tnorm.ppm").c_str());
    d.specular_texture = h->texture_load(h->context, companion_name(name, "_tspec.png").c_str());
    if (!d.specular_texture)
      d.specular_texture = h->texture_load(h->context, companion_name(name, "_tspec.ppm").c_str());
  }
  *out = std::move(d);
  return true;
}

void decals_parse(Terrain *t, const char *text, size_t length) {
  // The decal list is replaced, not appended to, and the grid is rebuilt at the end to match.
  t->decals.clear();
  // The parser reads records "[ x z ] angle size aspect name" until one does
  // not parse; it needs a terminated copy for strtof.
  std::string copy(text, length);
  const char *p = copy.c_str();
  int record = 0;
  for (;;) {
    p = skip_space(p);
    // End of text or any other character ends the file; records after the first malformed one are
    // ignored without a message.
    if (*p != '[') break;
    float x, z, angle, size, aspect;
    if (!(p = scan_float(p + 1, &x)) || !(p = scan_float(p, &z))) break;
    p = skip_space(p);
    if (*p != ']') break;
    if (!(p = scan_float(p + 1, &angle)) || !(p = scan_float(p, &size)) || !(p = scan_float(p, &aspect)))
      break;
    p = skip_space(p);
    size_t name_length = 0;
    // Names stop at white space or after 1023 bytes; the rest of a longer name is then read as the
    // next record.
    while (p[name_length] && name_length < 1023 && !isspace(static_cast<unsigned char>(p[name_length])))
      name_length++;
    if (name_length == 0) break;
    std::string name(p, name_length);
    p += name_length;
    // Record numbers count dropped decals too, so messages refer to positions in the file.
    record++;
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(angle) || !std::isfinite(size) ||
        !std::isfinite(aspect)) {
      console_messagef("decals: decal %d ('%.900s') has a number that is not finite; dropped", record,
                       name.c_str());
      continue;
    }
    // The limit is checked after the finiteness test, so non-finite records never use up a slot.
    if (t->decals.size() >= size_t(kMaxDecals)) {
      console_messagef("decals: more than %d decals; the rest are ignored", kMaxDecals);
      break;
    }
    Decal d;
    // A decal whose picture fails to load is skipped without a message and does not stop the
    // parse.
    if (!decal_make(t, x, z, angle, size, aspect, name, &d)) continue; // no picture: the decal is dropped
    t->decals.push_back(std::move(d));
  }
  decals_build_grid(t);
}
