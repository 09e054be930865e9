// scanf over a DataFile, reading the stream a character at a time with one
// character of look-ahead (data_peek), so that a file of any size, inflated
// or not, is parsed in place. The conversions follow the C library's: a
// failed conversion leaves at most the one looked-at character unread.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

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

void store_signed(void *p, Size size, long long v) {
  switch (size) {
  case Size::kChar:
    *static_cast<signed char *>(p) = static_cast<signed char>(v);
    break;
  case Size::kShort:
    *static_cast<short *>(p) = static_cast<short>(v);
    break;
  case Size::kInt:
    *static_cast<int *>(p) = static_cast<int>(v);
    break;
  case Size::kLong:
    *static_cast<long *>(p) = static_cast<long>(v);
    break;
  case Size::kIntMax:
    *static_cast<intmax_t *>(p) = static_cast<intmax_t>(v);
    break;
  case Size::kSize:
    *static_cast<size_t *>(p) = static_cast<size_t>(v);
    break;
  case Size::kPtrDiff:
    *static_cast<ptrdiff_t *>(p) = static_cast<ptrdiff_t>(v);
    break;
  default:
    *static_cast<long long *>(p) = v;
    break;
  }
}

void store_unsigned(void *p, Size size, unsigned long long v) {
  switch (size) {
  case Size::kChar:
    *static_cast<unsigned char *>(p) = static_cast<unsigned char>(v);
    break;
  case Size::kShort:
    *static_cast<unsigned short *>(p) = static_cast<unsigned short>(v);
    break;
  case Size::kInt:
    *static_cast<unsigned *>(p) = static_cast<unsigned>(v);
    break;
  case Size::kLong:
    *static_cast<unsigned long *>(p) = static_cast<unsigned long>(v);
    break;
  case Size::kIntMax:
    *static_cast<uintmax_t *>(p) = static_cast<uintmax_t>(v);
    break;
  case Size::kSize:
    *static_cast<size_t *>(p) = static_cast<size_t>(v);
    break;
  case Size::kPtrDiff:
    *static_cast<ptrdiff_t *>(p) = static_cast<ptrdiff_t>(v);
    break;
  default:
    *static_cast<unsigned long long *>(p) = v;
    break;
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

} // namespace

int data_vscanf(DataFile *file, const char *format, va_list args) {
  if (!file || !format) return -1;
  Reader r{file};
  int assigned = 0;
  bool converted = false; // a conversion has completed; end of data no longer gives -1
  auto input_failure = [&] { return converted ? assigned : -1; };
  const char *f = format;
  while (*f) {
    unsigned char fc = (unsigned char)*f;
    if (is_space(fc)) {
      r.skip_space();
      while (is_space((unsigned char)*f))
        f++;
      continue;
    }
    if (fc != '%') {
      int c = r.peek();
      if (c < 0) return input_failure();
      if (c != fc) return assigned;
      r.take();
      f++;
      continue;
    }
    f++;
    bool suppress = false;
    if (*f == '*') {
      suppress = true;
      f++;
    }
    long long width = 0;
    bool has_width = false;
    while (*f >= '0' && *f <= '9') {
      if (width < (1ll << 40)) width = width * 10 + (*f - '0');
      has_width = true;
      f++;
    }
    if (has_width && width == 0) return assigned; // a zero width is not a field width
    Size size = Size::kInt;
    bool long_double = false;
    switch (*f) {
    case 'h':
      f++;
      size = Size::kShort;
      if (*f == 'h') {
        f++;
        size = Size::kChar;
      }
      break;
    case 'l':
      f++;
      size = Size::kLong;
      if (*f == 'l') {
        f++;
        size = Size::kLongLong;
      }
      break;
    case 'L':
    case 'q':
      f++;
      size = Size::kLongLong;
      long_double = true;
      break;
    case 'j':
      f++, size = Size::kIntMax;
      break;
    case 'z':
      f++, size = Size::kSize;
      break;
    case 't':
      f++, size = Size::kPtrDiff;
      break;
    default:
      break;
    }
    char conv = *f;
    if (!conv) return assigned;
    f++;
    if (!has_width) width = (conv == 'c') ? 1 : (1ll << 62);

    if (conv == 'n') {
      if (!suppress) store_signed(va_arg(args, void *), size, r.consumed);
      continue;
    }
    // Every conversion but %c and %[ starts by skipping white space.
    if (conv != 'c' && conv != '[') r.skip_space();
    if (conv == '%') {
      int c = r.peek();
      if (c < 0) return input_failure();
      if (c != '%') return assigned;
      r.take();
      continue;
    }
    if (r.peek() < 0) return input_failure();

    switch (conv) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
      int base = conv == 'd' || conv == 'u' ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
      bool negative, overflow;
      unsigned long long magnitude;
      if (!scan_integer(r, base, width, negative, magnitude, overflow)) return assigned;
      if (!suppress) {
        void *p = va_arg(args, void *);
        if (conv == 'd' || conv == 'i') {
          long long v;
          if (!negative)
            v = magnitude > 0x7fffffffffffffffull ? 0x7fffffffffffffffll : (long long)magnitude;
          else
            v = magnitude > 0x8000000000000000ull ? (-0x7fffffffffffffffll - 1) : (long long)(0 - magnitude);
          store_signed(p, size, v);
        } else {
          // Out of range saturates before the sign applies, as in strtoull.
          store_unsigned(p, size, overflow ? magnitude : negative ? 0 - magnitude : magnitude);
        }
        assigned++;
      }
      break;
    }
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
      char text[kMaxNumberText + 1];
      int n = collect_float(r, width, text);
      char *end = nullptr;
      long double v = strtold_l(text, &end, c_locale());
      if (n == 0 || end != text + n) return assigned;
      if (!suppress) {
        void *p = va_arg(args, void *);
        if (long_double || size == Size::kLongLong)
          *static_cast<long double *>(p) = v;
        else if (size == Size::kLong)
          *static_cast<double *>(p) = strtod_l(text, nullptr, c_locale());
        else
          *static_cast<float *>(p) = strtof_l(text, nullptr, c_locale());
        assigned++;
      }
      break;
    }
    case 's': {
      char *p = suppress ? nullptr : va_arg(args, char *);
      long long k = 0;
      for (int c = r.peek(); c >= 0 && !is_space(c) && k < width; c = r.peek(), k++) {
        if (p) *p++ = char(c);
        r.take();
      }
      if (p) {
        *p = 0;
        assigned++;
      }
      break;
    }
    case 'c': {
      char *p = suppress ? nullptr : va_arg(args, char *);
      long long k = 0;
      for (int c = r.peek(); c >= 0 && k < width; c = r.peek(), k++) {
        if (p) *p++ = char(c);
        r.take();
      }
      if (p) assigned++;
      break;
    }
    case '[': {
      bool set[256];
      const char *after = parse_scan_set(f, set);
      if (!after) return assigned;
      f = after;
      char *p = suppress ? nullptr : va_arg(args, char *);
      long long k = 0;
      for (int c = r.peek(); c >= 0 && set[c] && k < width; c = r.peek(), k++) {
        if (p) *p++ = char(c);
        r.take();
      }
      if (k == 0) return assigned;
      if (p) {
        *p = 0;
        assigned++;
      }
      break;
    }
    default:
      return assigned; // an unknown conversion ends the scan
    }
    converted = true;
  }
  return assigned;
}

int data_scanf(DataFile *file, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = data_vscanf(file, format, args);
  va_end(args);
  return n;
}
