// Pieces shared by the scenery and gate readers and reachable by the tests
// and fuzz harnesses: a scanf-like cursor over text held in memory, whole-file
// reading, safe writing, and the parsers fed from memory.
#pragma once

#include <cstddef>
#include <string>

#include "track/scenery.h"

struct DataFile;

// Largest scenery or gates file read. Real ones are a few kilobytes.
constexpr size_t kSceneryMaxFile = size_t(4) << 20;

// A read position in text that ends with a zero byte at `end`. The readers
// work like scanf directives, except that a failed one consumes nothing, so
// a caller can always tell where a bad record started.
struct TextCursor {
  const char *p;
  const char *end;
};

TextCursor cursor_over(const std::string &text);
bool cursor_is_space(char c);
void cursor_skip_space(TextCursor *c);
bool cursor_at_end(TextCursor *c); // after white space
// White space, then the character.
bool cursor_literal(TextCursor *c, char ch);
// White space, then a number as "%f" reads it (NaN and infinities included:
// callers check finiteness themselves).
bool cursor_float(TextCursor *c, float *out);
// White space, then a decimal integer, saturated to the int range.
bool cursor_int(TextCursor *c, int *out);
// White space, then up to max non-space characters.
bool cursor_word(TextCursor *c, std::string *out, size_t max = kSceneryNameMax);
// "[ x y z ]" / "[ a b ]".
bool cursor_vector(TextCursor *c, float *out, int count);
// The next whole line (without its line feed); false at the end.
bool cursor_line(TextCursor *c, std::string *line);

bool all_finite(const float *values, int count);
// Terrain height at (x, z), 0 without a loaded terrain.
float scenery_ground_height(const Terrain *terrain, float x, float z);
// A track directory as the loaders keep it: no leading "@", no trailing "/".
std::string scenery_track_dir(const char *dir);
// "@" + track + "/" + file.
std::string scenery_file_name(const std::string &track, const char *file);

// The parsers behind the loaders.
void lighting_parse(Lighting *lighting, const std::string &text);
// Clamps and normalises what the file gave (the step after reading a file).
void lighting_finish(Lighting *lighting);
void billboards_parse(Scenery *scenery, const Terrain *terrain, const std::string &text);
void statues_parse(Scenery *scenery, const Terrain *terrain, const std::string &text);
void flaggers_parse(Scenery *scenery, const Terrain *terrain, const std::string &text, int checkpoint_count);
void cameras_parse(Scenery *scenery, const Terrain *terrain, const std::string &text);

// Splits "#RRGGBB#rest": true with the colour and the rest when the name
// carries a colour.
bool sprite_name_colour(const char *name, uint8_t rgb[3], const char **rest);

// The text billboards_save / statues_save write.
std::string billboards_format(const Scenery *scenery);
std::string statues_format(const Scenery *scenery);
