// The text cursor the scenery and gate readers share, and whole-file reading
// and safe writing through the game data locations.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/data_file.h"
#include "core/runtime.h"
#include "track/scenery_internal.h"

TextCursor cursor_over(const std::string &text) {
  return TextCursor{text.c_str(), text.c_str() + text.size()};
}

bool cursor_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void cursor_skip_space(TextCursor *c) {
  while (c->p < c->end && cursor_is_space(*c->p))
    c->p++;
}

bool cursor_at_end(TextCursor *c) {
  cursor_skip_space(c);
  return c->p >= c->end;
}

bool cursor_literal(TextCursor *c, char ch) {
  const char *save = c->p;
  cursor_skip_space(c);
  if (c->p < c->end && *c->p == ch) {
    c->p++;
    return true;
  }
  c->p = save;
  return false;
}

namespace {

// One number at the cursor after white space: parse (strtof or strtoll) reads
// it and says where it stopped; the cursor moves past it, or stays where it
// was when there is none. The text ends with a zero byte at c->end, and a
// number never spans white space, so parse cannot run past the cursor's end;
// a zero byte inside the text ends a number like any other non-number
// character.
template <typename Parse> bool cursor_number(TextCursor *c, Parse parse) {
  const char *save = c->p;
  cursor_skip_space(c);
  char *stop = nullptr;
  if (c->p < c->end) parse(c->p, &stop);
  if (!stop || stop == c->p || stop > c->end) {
    c->p = save;
    return false;
  }
  c->p = stop;
  return true;
}

} // namespace

bool cursor_float(TextCursor *c, float *out) {
  float v = 0;
  if (!cursor_number(c, [&v](const char *p, char **stop) { v = strtof(p, stop); })) return false;
  *out = v;
  return true;
}

bool cursor_int(TextCursor *c, int *out) {
  long long v = 0;
  auto parse = [&v](const char *p, char **stop) {
    errno = 0;
    v = strtoll(p, stop, 10);
  };
  if (!cursor_number(c, parse)) return false;
  *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
  return true;
}

bool cursor_word(TextCursor *c, std::string *out, size_t max) {
  const char *save = c->p;
  cursor_skip_space(c);
  const char *start = c->p;
  while (c->p < c->end && size_t(c->p - start) < max && !cursor_is_space(*c->p))
    c->p++;
  if (c->p == start) {
    c->p = save;
    return false;
  }
  out->assign(start, size_t(c->p - start));
  return true;
}

bool cursor_vector(TextCursor *c, float *out, int count) {
  const char *save = c->p;
  bool ok = cursor_literal(c, '[');
  for (int i = 0; ok && i < count; i++)
    ok = cursor_float(c, &out[i]);
  ok = ok && cursor_literal(c, ']');
  if (!ok) c->p = save;
  return ok;
}

bool cursor_line(TextCursor *c, std::string *line) {
  if (c->p >= c->end) return false;
  const char *start = c->p;
  const void *nl = memchr(start, '\n', size_t(c->end - start));
  const char *stop = nl ? static_cast<const char *>(nl) : c->end;
  line->assign(start, size_t(stop - start));
  c->p = nl ? stop + 1 : c->end;
  return true;
}

bool all_finite(const float *values, int count) {
  for (int i = 0; i < count; i++)
    if (!std::isfinite(values[i])) return false;
  return true;
}

std::string scenery_track_dir(const char *dir) {
  std::string track = dir ? dir : "";
  if (!track.empty() && track[0] == '@') track.erase(0, 1);
  while (!track.empty() && track.back() == '/')
    track.pop_back();
  return track;
}

std::string scenery_file_name(const std::string &track, const char *file) {
  std::string name = "@";
  name += track;
  if (!track.empty() && track.back() != '/') name += '/';
  name += file;
  return name;
}

bool scenery_read_file(const std::string &name, std::string *text) {
  DataFile *file = data_open(name.c_str(), "rb");
  text->clear();
  if (!file) return false;
  char buffer[16384];
  size_t n;
  while (text->size() < kSceneryMaxFile && (n = data_read(file, buffer, sizeof buffer)) > 0) {
    const size_t room = kSceneryMaxFile - text->size();
    text->append(buffer, n < room ? n : room);
  }
  if (text->size() >= kSceneryMaxFile && data_getc(file) != -1)
    console_messagef("'%.900s' is longer than %zu bytes; the rest is ignored", name.c_str(), kSceneryMaxFile);
  data_close(file);
  return true;
}

bool scenery_write_file(const std::string &name, const std::string &text) {
  return data_write_replacing(name.c_str(), text.data(), text.size());
}
