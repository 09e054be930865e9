// scanf over a DataFile, reading the stream a character at a time with one
// character of look-ahead (data_peek), so that a file of any size, inflated
// or not, is parsed in place. The conversions follow the C library's: a
// failed conversion leaves at most the one looked-at character unread.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <type_traits>

#include "core/data_file.h"

namespace {

// Longest number text collected for one floating-point conversion; a longer
// run of digits ends the field there, as a field width would.
constexpr int kMaxNumberText = 1023;

enum class Size { kChar, kShort, kInt, kLong, kLongLong, kLongDouble, kIntMax, kSize, kPtrDiff };

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The reader: the stream plus the count of characters consumed (for %n).
struct Reader {
  DataFile *file;
  long long consumed = 0;

  int peek() { return data_peek(file); }
  void take() {
    if (data_getc(file) >= 0) consumed++;
  }
  void skip_space() {
    while (is_space(peek()))
      take();
  }
};

// Number conversions are made in the C locale whatever the program set, so
// that "1.5" always reads as one and a half.
locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

// Integer field: sign, an optional "0x" for base 16 (and base 0), digits.
// Returns false on a matching failure. The magnitude saturates; the value
// is then cut to the destination type, as the C library does.
bool scan_integer(Reader &r, int base, long long width, bool &negative, unsigned long long &magnitude,
                  bool &overflow) {
  negative = false;
  overflow = false;
  magnitude = 0;
  long long used = 0;
  bool digits = false;
  int c = r.peek();
  if ((c == '+' || c == '-') && used < width) {
    negative = c == '-';
    r.take();
    used++;
  }
  if ((base == 0 || base == 16) && used < width && r.peek() == '0') {
    r.take();
    used++;
    digits = true;
    c = r.peek();
    if ((c == 'x' || c == 'X') && used < width) {
      r.take();
      used++;
      base = 16;
    } else if (base == 0) {
      base = 8;
    }
  }
  if (base == 0) base = 10;
  while (used < width) {
    int d = digit_value(r.peek());
    if (d >= base) break;
    r.take();
    used++;
    digits = true;
    if (magnitude > (~0ull - unsigned(d)) / unsigned(base))
      overflow = true;
    else
      magnitude = magnitude * unsigned(base) + unsigned(d);
  }
  if (overflow) magnitude = ~0ull;
  return digits;
}

// The signed or unsigned form of U, as T is.
template <typename T, typename U>
using SameSign = std::conditional_t<std::is_signed_v<T>, std::make_signed_t<U>, std::make_unsigned_t<U>>;

template <typename To, typename T> void put(void *p, T v) {
  *static_cast<To *>(p) = static_cast<To>(v);
}

// Stores v, cut to the integer the size modifier names: signed destinations
// for a signed v (%d, %i, %n), unsigned ones for an unsigned v. %z and %t
// name size_t and ptrdiff_t either way.
template <typename T> void store_integer(void *p, Size size, T v) {
  switch (size) {
  case Size::kChar:
    return put<SameSign<T, char>>(p, v);
  case Size::kShort:
    return put<SameSign<T, short>>(p, v);
  case Size::kInt:
    return put<SameSign<T, int>>(p, v);
  case Size::kLong:
    return put<SameSign<T, long>>(p, v);
  case Size::kIntMax:
    return put<SameSign<T, intmax_t>>(p, v);
  case Size::kSize:
    return put<size_t>(p, v);
  case Size::kPtrDiff:
    return put<ptrdiff_t>(p, v);
  default:
    return put<T>(p, v);
  }
}

// Collects a floating-point field as strtod would accept it: sign, then
// "inf"/"infinity", "nan" with an optional "(chars)", or a decimal or "0x"
// hexadecimal mantissa with an optional exponent. Characters are taken
// while they can still continue a number; whether the text taken is one is
// decided afterwards. Returns the text length.
int collect_float(Reader &r, long long width, char *text) {
  int n = 0;
  auto room = [&] { return n < width && n < kMaxNumberText; };
  auto take = [&] {
    text[n++] = char(r.peek());
    r.take();
  };
  int c = r.peek();
  if ((c == '+' || c == '-') && room()) take();
  c = r.peek();
  if (c == 'i' || c == 'I' || c == 'n' || c == 'N') {
    const char *word = (c == 'i' || c == 'I') ? "infinity" : "nan";
    int matched = 0;
    for (; word[matched] && room(); matched++) {
      c = r.peek();
      if (c < 0 || (c | 0x20) != word[matched]) break;
      take();
    }
    if (word[0] == 'n' && matched == 3 && room() && r.peek() == '(') {
      take();
      for (;;) {
        c = r.peek();
        if (!room() || c < 0) break;
        if (c == ')') {
          take();
          break;
        }
        if (!(c == '_' || digit_value(c) < 36)) break;
        take();
      }
    }
    text[n] = 0;
    return n;
  }
  bool hex = false;
  if (c == '0' && room()) {
    take();
    c = r.peek();
    if ((c == 'x' || c == 'X') && room()) {
      take();
      hex = true;
    }
  }
  int base = hex ? 16 : 10;
  while (room() && digit_value(r.peek()) < base)
    take();
  if (room() && r.peek() == '.') {
    take();
    while (room() && digit_value(r.peek()) < base)
      take();
  }
  c = r.peek();
  if (room() && (hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E'))) {
    take();
    c = r.peek();
    if (room() && (c == '+' || c == '-')) take();
    while (room() && digit_value(r.peek()) < 10)
      take();
  }
  text[n] = 0;
  return n;
}

// Reads a "%[...]" scan set starting after the "["; returns the format
// position after the closing "]", or nullptr when there is none.
const char *parse_scan_set(const char *f, bool set[256]) {
  bool invert = false;
  if (*f == '^') {
    invert = true;
    f++;
  }
  memset(set, 0, 256);
  bool first = true;
  for (; *f && (first || *f != ']'); f++, first = false) {
    unsigned char lo = (unsigned char)*f;
    if (f[1] == '-' && f[2] && f[2] != ']' && (unsigned char)f[2] >= lo) {
      for (int ch = lo; ch <= (unsigned char)f[2]; ch++)
        set[ch] = true;
      f += 2;
    } else {
      set[lo] = true;
    }
  }
  if (*f != ']') return nullptr;
  if (invert)
    for (int i = 0; i < 256; i++)
      set[i] = !set[i];
  return f + 1;
}

// One conversion directive: "%" [*] [width] [size] conversion.
struct Directive {
  bool suppress = false; // "*": matched but not stored
  bool has_width = false;
  long long width = 0; // characters at most
  Size size = Size::kInt;
  bool long_double = false; // "L" or "q"
  char conv = 0;
};

// Reads a directive from just after its "%". Returns the format position
// after the conversion character, or nullptr for a zero width or a format
// that ends inside the directive (both end the scan).
const char *parse_directive(const char *f, Directive *d) {
  if (*f == '*') {
    d->suppress = true;
    f++;
  }
  while (*f >= '0' && *f <= '9') {
    if (d->width < (1ll << 40)) d->width = d->width * 10 + (*f - '0');
    d->has_width = true;
    f++;
  }
  if (d->has_width && d->width == 0) return nullptr; // a zero width is not a field width
  switch (*f) {
  case 'h':
  case 'l': {
    // Doubled, "h" and "l" name the next size down and up.
    const bool twice = f[1] == f[0];
    if (*f == 'h')
      d->size = twice ? Size::kChar : Size::kShort;
    else
      d->size = twice ? Size::kLongLong : Size::kLong;
    f += twice ? 2 : 1;
    break;
  }
  case 'L':
  case 'q':
    f++;
    d->size = Size::kLongLong;
    d->long_double = true;
    break;
  case 'j':
    f++, d->size = Size::kIntMax;
    break;
  case 'z':
    f++, d->size = Size::kSize;
    break;
  case 't':
    f++, d->size = Size::kPtrDiff;
    break;
  default:
    break;
  }
  d->conv = *f;
  if (!d->conv) return nullptr;
  if (!d->has_width) d->width = (d->conv == 'c') ? 1 : (1ll << 62);
  return f + 1;
}

// What one conversion did with the input.
enum class Outcome {
  kFailed,  // a matching failure: the scan ends
  kMatched, // matched, nothing stored (suppressed)
  kStored,  // matched and stored: counts as assigned
};

// Where a conversion stores, nullptr when it is suppressed.
template <typename T> T *destination(const Directive &d, va_list *args) {
  return d.suppress ? nullptr : static_cast<T *>(va_arg(*args, void *));
}

// %d %i %o %u %x %X.
Outcome convert_integer(Reader &r, const Directive &d, va_list *args) {
  const char c = d.conv;
  const int base = c == 'd' || c == 'u' ? 10 : c == 'i' ? 0 : c == 'o' ? 8 : 16;
  bool negative, overflow;
  unsigned long long magnitude;
  if (!scan_integer(r, base, d.width, negative, magnitude, overflow)) return Outcome::kFailed;
  void *p = destination<void>(d, args);
  if (!p) return Outcome::kMatched;
  if (c == 'd' || c == 'i') {
    long long v;
    if (!negative)
      v = magnitude > 0x7fffffffffffffffull ? 0x7fffffffffffffffll : (long long)magnitude;
    else
      v = magnitude > 0x8000000000000000ull ? (-0x7fffffffffffffffll - 1) : (long long)(0 - magnitude);
    store_integer(p, d.size, v);
  } else {
    // Out of range saturates before the sign applies, as in strtoull.
    store_integer(p, d.size, overflow ? magnitude : negative ? 0 - magnitude : magnitude);
  }
  return Outcome::kStored;
}

// %a %e %f %g and their capitals: float, double ("l") or long double ("L").
Outcome convert_float(Reader &r, const Directive &d, va_list *args) {
  char text[kMaxNumberText + 1];
  int n = collect_float(r, d.width, text);
  char *end = nullptr;
  long double v = strtold_l(text, &end, c_locale());
  if (n == 0 || end != text + n) return Outcome::kFailed;
  void *p = destination<void>(d, args);
  if (!p) return Outcome::kMatched;
  if (d.long_double || d.size == Size::kLongLong)
    *static_cast<long double *>(p) = v;
  else if (d.size == Size::kLong)
    *static_cast<double *>(p) = strtod_l(text, nullptr, c_locale());
  else
    *static_cast<float *>(p) = strtof_l(text, nullptr, c_locale());
  return Outcome::kStored;
}

// Copies up to `width` characters while accept(c) holds into p (when not
// suppressed). Returns the count copied.
template <typename Accept> long long copy_run(Reader &r, long long width, char *p, Accept accept) {
  long long k = 0;
  for (int c = r.peek(); c >= 0 && accept(c) && k < width; c = r.peek(), k++) {
    if (p) *p++ = char(c);
    r.take();
  }
  return k;
}

// %s: a run of non-space characters, ended by a 0.
Outcome convert_string(Reader &r, const Directive &d, va_list *args) {
  char *p = destination<char>(d, args);
  const long long k = copy_run(r, d.width, p, [](int c) { return !is_space(c); });
  if (!p) return Outcome::kMatched;
  p[k] = 0;
  return Outcome::kStored;
}

// %c: exactly the characters there are, up to the width, with no 0.
Outcome convert_chars(Reader &r, const Directive &d, va_list *args) {
  char *p = destination<char>(d, args);
  copy_run(r, d.width, p, [](int) { return true; });
  return p ? Outcome::kStored : Outcome::kMatched;
}

// %[...]: a non-empty run of characters of the set, ended by a 0. *f is the
// format just after the "[" and moves past the closing "]".
Outcome convert_scan_set(Reader &r, const Directive &d, const char **f, va_list *args) {
  bool set[256];
  const char *after = parse_scan_set(*f, set);
  if (!after) return Outcome::kFailed;
  *f = after;
  char *p = destination<char>(d, args);
  const long long k = copy_run(r, d.width, p, [&set](int c) { return set[c]; });
  if (k == 0) return Outcome::kFailed;
  if (!p) return Outcome::kMatched;
  p[k] = 0;
  return Outcome::kStored;
}

// One conversion after its white space is skipped and input is known to be
// there.
Outcome convert(Reader &r, const Directive &d, const char **f, va_list *args) {
  switch (d.conv) {
  case 'd':
  case 'i':
  case 'o':
  case 'u':
  case 'x':
  case 'X':
    return convert_integer(r, d, args);
  case 'a':
  case 'A':
  case 'e':
  case 'E':
  case 'f':
  case 'F':
  case 'g':
  case 'G':
    return convert_float(r, d, args);
  case 's':
    return convert_string(r, d, args);
  case 'c':
    return convert_chars(r, d, args);
  case '[':
    return convert_scan_set(r, d, f, args);
  default:
    return Outcome::kFailed; // an unknown conversion ends the scan
  }
}

} // namespace

int data_vscanf(DataFile *file, const char *format, va_list args_in) {
  if (!file || !format) return -1;
  va_list args;
  va_copy(args, args_in);
  Reader r{file};
  int assigned = 0;
  bool converted = false; // a conversion has completed; end of data no longer gives -1
  // The count to return: -1 when the input ends before any conversion.
  auto finish = [&](bool input_failure) {
    va_end(args);
    return input_failure && !converted ? -1 : assigned;
  };
  const char *f = format;
  while (*f) {
    unsigned char fc = (unsigned char)*f;
    // White space in the format matches any amount of it in the input.
    if (is_space(fc)) {
      r.skip_space();
      while (is_space((unsigned char)*f))
        f++;
      continue;
    }
    // Any other character but "%" matches itself.
    if (fc != '%') {
      int c = r.peek();
      if (c < 0) return finish(true);
      if (c != fc) return finish(false);
      r.take();
      f++;
      continue;
    }
    Directive d;
    f = parse_directive(f + 1, &d);
    if (!f) return finish(false);
    if (d.conv == 'n') {
      if (long long *p = destination<long long>(d, &args)) store_integer(p, d.size, r.consumed);
      continue;
    }
    // Every conversion but %c and %[ starts by skipping white space.
    if (d.conv != 'c' && d.conv != '[') r.skip_space();
    if (d.conv == '%') {
      int c = r.peek();
      if (c < 0) return finish(true);
      if (c != '%') return finish(false);
      r.take();
      continue;
    }
    if (r.peek() < 0) return finish(true);
    const Outcome outcome = convert(r, d, &f, &args);
    if (outcome == Outcome::kFailed) return finish(false);
    if (outcome == Outcome::kStored) assigned++;
    converted = true;
  }
  return finish(false);
}

int data_scanf(DataFile *file, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = data_vscanf(file, format, args);
  va_end(args);
  return n;
}
