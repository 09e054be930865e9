// Fuzzes the gzip header reader and the inflating stream: input is one
// compressed file or member. The first byte picks how the member is bounded
// and how it is read; reading stops after 1 MiB of output.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!data || size < 2) return 0;
  uint8_t mode = data[0];
  data++;
  size--;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!f) return 0;
  // A member ends somewhere inside the file (bytes of the next member
  // follow), or the data runs to the end of the file.
  int64_t limit = (mode & 1) ? int64_t(size) * ((mode >> 1 & 3) + 1) / 5 : -1;
  DataFile *s = data_open_stream(f, 0, limit, true);
  if (!s) return 0;
  const long kMaxOutput = 1 << 20;
  char line[100];
  uint8_t block[4096];
  for (int step = 0; data_tell(s) < kMaxOutput; step++) {
    int how = (mode >> 3) + step;
    if (how % 4 == 0) {
      if (data_getc(s) < 0) break;
    } else if (how % 4 == 1) {
      if (data_peek(s) < 0) break;
      data_getc(s);
    } else if (how % 4 == 2) {
      if (!data_read_line(s, line, sizeof line)) break;
    } else if (data_read(s, block, 1 + (mode * 37 + step) % sizeof block) == 0) {
      break;
    }
  }
  if (data_seek(s, 0)) __builtin_trap(); // compressed data never seeks
  data_close(s);
  return 0;
}
