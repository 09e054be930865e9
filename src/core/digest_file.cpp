// Digests over game-data files. Kept apart from the hash itself so that code
// hashing only memory does not pull in the data file layer.
#include "core/data_file.h"
#include "core/digest.h"

bool digest_add_file(DigestState *state, const char *name) {
  DataFile *file = data_open(name, "rb");
  if (!file) return false;
  uint8_t buffer[1024];
  size_t n;
  while ((n = data_read(file, buffer, sizeof buffer)) > 0)
    digest_update(state, buffer, n);
  data_close(file);
  return true;
}
