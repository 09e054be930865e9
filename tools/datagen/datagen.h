// The data tool's shared pieces: byte buffers, deterministic text formatting,
// the ".saf" archive builder and safe file output. Every stage of the tool
// produces the same bytes on every run so that the digests compiled into the
// game stay valid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// printf into a std::string (the C locale's "%f" is the same everywhere).
std::string strprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
Bytes to_bytes(const std::string &text);

// One archive member: data-relative name and contents.
struct ArchiveMember {
  std::string name;
  Bytes data;
};

// Lays out an archive: index lines "<bytes> <name>\n", the line "-\n", then
// the members back to back in index order.
Bytes saf_build(const std::vector<ArchiveMember> &members);

// Writes bytes to path through a temporary file and a rename, creating parent
// directories. A file that already holds exactly these bytes is left alone so
// that its time stamp does not trigger rebuilds. Prints the reason and returns
// false on failure.
bool write_file_atomic(const std::string &path, const Bytes &bytes);

// RIPEMD-160 hex of a byte range.
std::string digest_hex_of(const uint8_t *data, size_t n);

// The stages. Each appends archive members or writes plain files below out_dir.

// The seven stock collision shapes, in the order their digest is taken.
extern const char *const kStockShapeNames[7];
// Text of the stock shape file with that name.
std::string stock_shape_text(const std::string &name);

// Writes the plain track directories (rabbithill/...). False on failure.
bool tracks_write(const std::string &out_dir);
// Contents of the flat height field "terrain.hf": n, spacing in feet, the
// sample value (0..65535) used everywhere.
Bytes terrain_flat_hf(int n, double spacing, double base, double top, uint16_t sample);
