// Fuzzes the ".saf" index reader and the member streams it leads to: input
// is a whole archive file. Every member reported must lie inside the file,
// and reading a member must give exactly its bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/data_file.h"

namespace {

// Keeps a member's reported range; compressed is set when the name ends in ".gz".
struct Member {
  int64_t offset, size;
  bool compressed;
};

struct Collected {
  int64_t file_size;
  std::vector<Member> members;
};

void on_member(void *context, const char *name, int64_t offset, int64_t size) {
  Collected *c = static_cast<Collected *>(context);
  size_t len = strlen(name);
  // Writing the check as size > file_size − offset avoids overflowing offset + size. Empty names
  // and any range outside the file abort.
  if (len == 0 || offset < 0 || size < 0 || offset > c->file_size || size > c->file_size - offset) abort();
  bool compressed = len > 3 && strcmp(name + len - 3, ".gz") == 0;
  // Only the first 64 members are kept for the stream checks.
  if (c->members.size() < 64) c->members.push_back({offset, size, compressed});
}

// The const_cast is needed for fmemopen's signature; the stream is opened read-only.
FILE *open_memory(const uint8_t *data, size_t size) {
  return fmemopen(const_cast<uint8_t *>(data), size, "rb");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!data || size == 0) return 0;
  FILE *f = open_memory(data, size);
  if (!f) return 0;
  Collected c{int64_t(size), {}};
  int n = data_archive_read_index(f, int64_t(size), on_member, &c);
  fclose(f);
  // Only −1 is allowed below zero. A nonnegative count must cover every member collected.
  if (n < -1 || (n >= 0 && size_t(n) < c.members.size())) abort();

  for (const Member &m : c.members) {
    // Each member gets its own memory stream. The reads, 512 bytes at a time, must match the input
    // at offset + at and stop at exactly m.size.
    DataFile *s = data_open_stream(open_memory(data, size), m.offset, m.size, false);
    if (!s) continue;
    uint8_t buf[512];
    int64_t at = 0;
    size_t got;
    while ((got = data_read(s, buf, sizeof buf)) > 0) {
      if (at + int64_t(got) > m.size || memcmp(buf, data + m.offset + at, got) != 0) abort();
      at += int64_t(got);
    }
    if (at != m.size) abort();
    data_close(s);
    if (m.compressed) {
      DataFile *z = data_open_stream(open_memory(data, size), m.offset, m.size, true);
      int64_t total = 0;
      // Decompressed members are only read, to check they do not crash, and reading stops past 1
      // MiB.
      while (z && total < (1 << 20) && (got = data_read(z, buf, sizeof buf)) > 0)
        total += int64_t(got);
      data_close(z);
    }
  }
  return 0;
}
