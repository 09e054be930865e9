/*
 * Small text-parsing and file helpers: a TextCursor walks a byte range, and each reader first
 * skips whitespace, then parses one token and moves the cursor past it only on success, so a
 * failed read leaves the cursor just after the skipped space. Whole files are read through the
 * data locations under a byte cap, written by replacing, and text_appendf formats printf-style
 * onto a string.
 */
#include "assets/model_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/data_file.h"
#include "core/log.h"

void text_skip_space(TextCursor &c) {
  while (c.p < c.end && text_is_space(*c.p))
    c.p++;
}

bool text_read_int(TextCursor &c, int *out) {
  text_skip_space(c);
  const char *p = c.p;
  if (p < c.end && *p == '+') p++; // from_chars takes '-' but not '+'
  // "+-5" is not a number for %d either.
  if (p > c.p && p < c.end && *p == '-') return false;
  long long v = 0;
  auto [next, ec] = std::from_chars(p, c.end, v, 10);
  // Parsed into a long long so that a value such as 3000000000 is refused instead of wrapping into
  // an int.
  if (ec != std::errc() || v < INT32_MIN || v > INT32_MAX) return false;
  *out = int(v);
  c.p = next;
  return true;
}

bool text_read_float(TextCursor &c, float *out) {
  text_skip_space(c);
  const char *p = c.p;
  if (p < c.end && *p == '+') p++;
  if (p > c.p && p < c.end && *p == '-') return false;
  // Parsed as a double first so that tiny values such as 1e-50 become 0 the
  // way "%f" would store them, rather than being refused as out of range.
  double v = 0.0;
  auto [next, ec] = std::from_chars(p, c.end, v, std::chars_format::general);
  // Infinities, NaN and magnitudes above FLT_MAX, such as 1e39, are refused because the cast to
  // float would overflow.
  if (ec != std::errc() || !std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) return false;
  *out = float(v);
  c.p = next;
  return true;
}

bool text_read_word(TextCursor &c, std::string *out, size_t max_chars) {
  text_skip_space(c);
  const char *start = c.p;
  // A token longer than max_chars is cut there, and the rest is left for the next read.
  while (c.p < c.end && !text_is_space(*c.p) && size_t(c.p - start) < max_chars)
    c.p++;
  if (c.p == start) return false;
  out->assign(start, c.p);
  return true;
}

bool text_match(TextCursor &c, const char *word) {
  text_skip_space(c);
  size_t n = std::strlen(word);
  // This is a prefix match: "mesh" also matches "meshes" and leaves "es" unread.
  if (text_remaining(c) < n || std::memcmp(c.p, word, n) != 0) return false;
  c.p += n;
  return true;
}

bool text_read_data_file(const char *name, size_t max_bytes, std::string *out) {
  out->clear();
  DataFile *f = data_open(name, "rb");
  if (!f) return false;
  char block[65536];
  bool ok = true;
  for (;;) {
    size_t n = data_read(f, block, sizeof block);
    if (n == 0) break;
    // The cap is checked before appending, so out never grows past max_bytes.
    if (out->size() + n > max_bytes) {
      log_print("%.900s: larger than %zu bytes, not read\n", name, max_bytes);
      ok = false;
      break;
    }
    out->append(block, n);
  }
  data_close(f);
  if (!ok) out->clear();
  return ok;
}

bool text_write_data_file(const char *name, const std::string &text) {
  if (data_write_replacing(name, text.data(), text.size())) return true;
  log_print("Writing %.900s failed\n", name);
  return false;
}

void text_appendf(std::string *out, const char *format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // A copy is kept because args is used up by the first vsnprintf. For a 300-character result, the
  // string grows by 301 for the terminator and is then cut back to 300.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (size_t(n) < sizeof small) {
    out->append(small, size_t(n));
  } else {
    size_t at = out->size();
    out->resize(at + size_t(n) + 1);
    std::vsnprintf(&(*out)[at], size_t(n) + 1, format, again);
    out->resize(at + size_t(n));
  }
  va_end(again);
}
