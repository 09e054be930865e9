// Camera-facing sprites: sprite_add with its colour prefix, the "billboards"
// file (reading and writing) and the "flaggers" file.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/runtime.h"
#include "track/scenery_internal.h"

namespace {

// Gives the value of one hexadecimal digit of either case, or -1 for any other character;
// sprite_name_colour treats -1 as "no colour prefix" and leaves the name whole.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

// Needs at least eight characters, '#' at positions 0 and 7, and six hex digits between them.
// "#ff8000#tree" gives rgb 255, 128, 0 and rest "tree". "#ff8000#" alone passes with an empty
// rest. rest points into name, so it is valid only as long as name is.
bool sprite_name_colour(const char *name, uint8_t rgb[3], const char **rest) {
  if (!name || strlen(name) <= 7 || name[0] != '#' || name[7] != '#') return false;
  int digits[6];
  for (int i = 0; i < 6; i++) {
    digits[i] = hex_digit(name[1 + i]);
    if (digits[i] < 0) return false;
  }
  // Each pair of digits makes one channel, high digit times 16 plus low: "80" is 8 * 16 + 0 = 128.
  for (int i = 0; i < 3; i++)
    rgb[i] = uint8_t(digits[2 * i] * 16 + digits[2 * i + 1]);
  *rest = name + 8;
  return true;
}

int sprite_add(Scenery *s, const Terrain *terrain, float x, float y_offset, float z, float height,
               float aspect, const char *texture_name) {
  // Non-finite numbers are refused before anything is pushed, so a refused sprite leaves sprites
  // and sprite_texture_names untouched and still the same length.
  const float numbers[] = {x, y_offset, z, height, aspect};
  if (!all_finite(numbers, 5)) {
    console_message("Sprite refused: a number is not finite\n");
    return -1;
  }
  Sprite sprite{};
  sprite.x = x;
  sprite.z = z;
  sprite.y_offset = y_offset;
  // y is fixed from the ground as it is now; y_offset is kept beside it because billboards_format
  // writes the offset, not the absolute height.
  sprite.y = scenery_ground_height(terrain, x, z) + y_offset;
  sprite.height = height;
  sprite.aspect = aspect;
  // Opaque white unless the name carries a prefix. The prefix sets only r, g and b, so alpha is
  // always 255 here.
  sprite.colour[0] = sprite.colour[1] = sprite.colour[2] = sprite.colour[3] = 255;
  const char *name = texture_name ? texture_name : "";
  uint8_t rgb[3];
  const char *rest = nullptr;
  if (sprite_name_colour(name, rgb, &rest)) {
    memcpy(sprite.colour, rgb, 3);
    name = rest;
  }
  // Both vectors are pushed together so that one index names a sprite and its texture name; that
  // shared index is returned.
  s->sprites.push_back(sprite);
  s->sprite_texture_names.emplace_back(name);
  return int(s->sprites.size()) - 1;
}

// ---------------------------------------------------------------------------
// Billboards
// ---------------------------------------------------------------------------

void billboards_parse(Scenery *s, const Terrain *terrain, const std::string &text) {
  // Each record is "[x y_offset z] height aspect name". Reading stops at the first record that
  // does not parse whole. A non-finite record is skipped but still counted, so the numbers in
  // messages match record positions in the file.
  TextCursor c = cursor_over(text);
  int count = 0;
  for (;;) {
    float v[5];
    std::string name;
    if (!cursor_vector(&c, v, 3) || !cursor_float(&c, &v[3]) || !cursor_float(&c, &v[4]) ||
        !cursor_word(&c, &name))
      break;
    if (!all_finite(v, 5)) {
      console_messagef("billboards: record %d has a number that is not finite; it is skipped\n", count + 1);
      count++;
      continue;
    }
    // The limit counts only sprites at or after first_billboard, so particles and flagger sprites
    // added earlier do not use it up.
    if (int(s->sprites.size()) - s->first_billboard >= kMaxBillboards) {
      console_messagef("billboards: more than %d; the rest are ignored\n", kMaxBillboards);
      break;
    }
    sprite_add(s, terrain, v[0], v[1], v[2], v[3], v[4], name.c_str());
    count++;
  }
}

void billboards_load(Scenery *s, const Terrain *terrain) {
  std::string text;
  // A missing file returns here and leaves the sprites as they were.
  if (!scenery_read_file(scenery_file_name(s->track, "billboards"), &text)) return;
  billboards_parse(s, terrain, text);
}

// Writes the billboards in the form billboards_parse reads back. Sprites with an empty texture
// name are left out, so such a billboard does not survive a save. Alpha is never written.
std::string billboards_format(const Scenery *s) {
  std::string out;
  char line[1024]; // five "%f" numbers of any float fit
  for (size_t i = size_t(s->first_billboard); i < s->sprites.size(); i++) {
    const Sprite &b = s->sprites[i];
    const std::string &name = s->sprite_texture_names[i];
    if (name.empty()) continue;
    snprintf(line, sizeof line, "[%f %f %f] %f %f ", double(b.x), double(b.y_offset), double(b.z),
             double(b.height), double(b.aspect));
    out += line;
    // White is what sprite_add gives a name without a prefix, so no prefix is written. Any other
    // colour is written as lowercase "#rrggbb#", which sprite_name_colour parses back to the same
    // colour.
    if (b.colour[0] == 255 && b.colour[1] == 255 && b.colour[2] == 255) {
      out += name;
    } else {
      snprintf(line, sizeof line, "#%02x%02x%02x#", b.colour[0], b.colour[1], b.colour[2]);
      out += line;
      out += name;
    }
    out += '\n';
  }
  return out;
}

bool billboards_save(const Scenery *s) {
  if (!scenery_write_file(scenery_file_name(s->track, "billboards"), billboards_format(s))) {
    console_message("Can't open 'billboards'\n");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Flaggers
// ---------------------------------------------------------------------------

namespace {

// On failure, words read before the failing one are already stored in out; callers then drop the
// whole record.
bool read_words(TextCursor *c, std::string *out, int count) {
  for (int i = 0; i < count; i++)
    if (!cursor_word(c, &out[i])) return false;
  return true;
}

bool finite_or_say(const float *v, int count, const char *what) {
  if (all_finite(v, count)) return true;
  console_messagef("flaggers: the %s has a number that is not finite; reading stops\n", what);
  return false;
}

} // namespace

// The file is read in a fixed order: one start sprite record, one lap sprite record, then gate
// markers. Each step returns on the first bad record, keeping what earlier steps already set, so a
// bad lap record still leaves the start sprite in place.
void flaggers_parse(Scenery *s, const Terrain *terrain, const std::string &text, int checkpoint_count) {
  Flaggers &f = s->flaggers;
  TextCursor c = cursor_over(text);

  // Start sprite: positions A and B, height, aspect, drop time, five stages.
  float start[9];
  std::string start_names[kStartSpriteStages];
  // start holds A in 0..2, B in 3..5, then height, aspect and drop time in 6, 7 and 8.
  if (!cursor_vector(&c, start, 3) || !cursor_vector(&c, start + 3, 3) || !cursor_float(&c, &start[6]) ||
      !cursor_float(&c, &start[7]) || !cursor_float(&c, &start[8]) ||
      !read_words(&c, start_names, kStartSpriteStages))
    return;
  if (!finite_or_say(start, 9, "start sprite")) return;
  float drop_time = start[8];
  // The prop slides from A to B over the drop time: it must take some time.
  if (!(drop_time > 0)) {
    console_messagef("flaggers: drop time %g raised to one step\n", double(drop_time));
    // Zero and negative drop times land here. NaN cannot, because finite_or_say has already
    // stopped on it.
    drop_time = float(sim_step);
  }
  // The sprite starts at A and shows the first stage's texture.
  int sprite =
      sprite_add(s, terrain, start[0], start[1], start[2], start[6], start[7], start_names[0].c_str());
  if (sprite < 0) return;
  f.start_sprite = sprite;
  // A and B are kept as read, with y still an offset above the ground.
  memcpy(f.start_a, start, sizeof f.start_a);
  memcpy(f.start_b, start + 3, sizeof f.start_b);
  f.drop_time = drop_time;
  for (int i = 0; i < kStartSpriteStages; i++)
    f.start_names[i] = start_names[i];

  // Lap sprite.
  float lap[5];
  std::string lap_names[kLapSpriteTextures];
  if (!cursor_vector(&c, lap, 3) || !cursor_float(&c, &lap[3]) || !cursor_float(&c, &lap[4]) ||
      !read_words(&c, lap_names, kLapSpriteTextures))
    return;
  if (!finite_or_say(lap, 5, "lap sprite")) return;
  // The lap sprite shows its first texture, the normal one, until the race changes it.
  sprite = sprite_add(s, terrain, lap[0], lap[1], lap[2], lap[3], lap[4], lap_names[0].c_str());
  if (sprite < 0) return;
  f.lap_sprite = sprite;
  for (int i = 0; i < kLapSpriteTextures; i++)
    f.lap_names[i] = lap_names[i];

  // Gate markers until one does not parse.
  const int last_checkpoint = checkpoint_count - 1;
  for (;;) {
    float m[5];
    int numbers[kMarkerCheckpoints];
    std::string names[2];
    // A marker record is "[x y_offset z] height aspect", then four checkpoint numbers, then the
    // normal and highlighted texture names.
    bool ok = cursor_vector(&c, m, 3) && cursor_float(&c, &m[3]) && cursor_float(&c, &m[4]);
    for (int i = 0; ok && i < kMarkerCheckpoints; i++)
      ok = cursor_int(&c, &numbers[i]);
    if (!ok || !read_words(&c, names, 2)) return;
    if (!finite_or_say(m, 5, "gate marker")) return;
    // The limit is checked after a record parses, so the 1025th marker gets the message instead of
    // being read.
    if (f.markers.size() >= size_t(kMaxGateMarkers)) {
      console_messagef("flaggers: more than %d gate markers; the rest are ignored\n", kMaxGateMarkers);
      return;
    }
    GateMarker marker;
    marker.sprite = sprite_add(s, terrain, m[0], m[1], m[2], m[3], m[4], names[0].c_str());
    if (marker.sprite < 0) return;
    marker.normal_name = names[0];
    marker.highlighted_name = names[1];
    // Clamps each number into -1..last_checkpoint. With checkpoint_count 10: 12 becomes 9 and -5
    // becomes -1. With checkpoint_count 0, last_checkpoint is -1, so every number becomes -1
    // (none).
    for (int i = 0; i < kMarkerCheckpoints; i++) {
      int n = numbers[i];
      if (n > last_checkpoint) n = last_checkpoint;
      if (n < -1) n = -1;
      marker.checkpoints[i] = n;
    }
    f.markers.push_back(marker);
  }
}

void flaggers_load(Scenery *s, const Terrain *terrain, int checkpoint_count) {
  std::string text;
  if (!scenery_read_file(scenery_file_name(s->track, "flaggers"), &text)) return;
  flaggers_parse(s, terrain, text, checkpoint_count);
}
