// Internal: number reading over text held in memory, shared by the ".jm" and
// ".shp" readers, and the safe whole-file read they both use.
//
// The readers take the numbers the way "%d" and "%f" would (white space
// skipped, an optional sign), but never read past the end of the text and
// refuse values that are not finite: a NaN in a vertex poisons every bound
// and contact computed from it.
#pragma once

#include <cstddef>
#include <string>

struct TextCursor {
  const char *p;
  const char *end;
};

inline TextCursor text_cursor(const char *text, size_t length) {
  return TextCursor{text, text + length};
}

inline bool text_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
void text_skip_space(TextCursor &c);
inline size_t text_remaining(const TextCursor &c) {
  return size_t(c.end - c.p);
}
// One decimal integer that fits an int.
bool text_read_int(TextCursor &c, int *out);
// One finite real number that fits a float.
bool text_read_float(TextCursor &c, float *out);
// One white-space delimited word of at most max_chars characters.
bool text_read_word(TextCursor &c, std::string *out, size_t max_chars);
// Whether the text at the cursor (after white space) starts with word; the
// cursor moves past it when it does.
bool text_match(TextCursor &c, const char *word);

// Reads a whole data file (any name data_open takes) into memory, at most
// max_bytes. False with a log line when it cannot be opened or is too large.
bool text_read_data_file(const char *name, size_t max_bytes, std::string *out);
// Writes text to name safely: "<name>.tmp" is written and flushed, then
// renamed over name. False (and the temporary removed) on any failure.
bool text_write_data_file(const char *name, const std::string &text);

// Appends printf-style text to out.
void text_appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
