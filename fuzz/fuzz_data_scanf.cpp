// Fuzzes data_scanf: the first byte picks a format (all with bounded string
// widths) and how the text is stored (plain, a member inside other bytes, or
// gzip-compressed here and inflated by the stream); the rest is the text.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/data_file.h"

namespace {

const char *const kFormats[] = {
    "%d %i %o %x",       "%hhd%hd%ld%lld",
    "%f %lf %Lf %e",     "%63s %n%c",
    "%63[a-z0-9_] %*d",  "%63[^\n]\n",
    "x%d,%u%%",          "%5c%3d",
    "%g%a%G%X",          "%qd %jd %zd %td",
    "%*f %*s %*[^#]#%n", " # %*[^\n] %hhn%5s",
    "%2i%3o%4x%5u",      "%63[]-] %63[^]a-c] %lln",
};
constexpr int kFormatCount = int(sizeof kFormats / sizeof kFormats[0]);

std::string gzip(const uint8_t *data, size_t size) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::string();
  std::string out(deflateBound(&z, uLong(size)) + 32, '\0');
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = uInt(size);
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  int r = deflate(&z, Z_FINISH);
  out.resize(r == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!data || size < 1) return 0;
  const char *format = kFormats[data[0] % kFormatCount];
  int storage = data[0] / kFormatCount % 3;
  const uint8_t *text = data + 1;
  size_t n = size - 1;

  std::string bytes;
  int64_t offset = 0, limit = -1;
  if (storage == 0) {
    bytes.assign(reinterpret_cast<const char *>(text), n);
  } else if (storage == 1) {
    bytes = "12 ";
    bytes.append(reinterpret_cast<const char *>(text), n);
    bytes += " 34 abc";
    offset = 3;
    limit = int64_t(n);
  } else {
    bytes = gzip(text, n);
    if (bytes.empty()) return 0;
    bytes += "56 trailer";
  }
  if (bytes.empty()) bytes = " "; // fmemopen wants at least one byte
  FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!f) return 0;
  DataFile *s = data_open_stream(f, offset, limit, storage == 2);
  if (!s) return 0;
  alignas(16) unsigned char slots[4][64];
  for (int i = 0; i < 256; i++) {
    int r = data_scanf(s, format, slots[0], slots[1], slots[2], slots[3]);
    if (r > 4) __builtin_trap();
    // A failed or empty match consumes nothing more: step past one byte.
    if (r <= 0 && data_getc(s) < 0) break;
  }
  data_skip_comments(s);
  data_read_int(s);
  data_close(s);
  return 0;
}
