// Demo file format: byte sources, the header and the chunk headers.
#include "race/demo_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/data_file.h"

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

bool demo_source_open_file(DemoSource *src, const std::string &name) {
  // Closing first releases any handle or memory pointer the source held and resets every field, so
  // a reopened source starts from a clean state.
  demo_source_close(src);
  src->file = data_open(name.c_str(), "rb");
  if (!src->file) return false;
  src->name = name;
  src->position = 0;
  // The size is what the data layer reports as remaining right after opening; seeks and chunk
  // checks test against it only while it is not negative.
  const int64_t left = data_remaining(src->file);
  src->size = left;
  return true;
}

void demo_source_open_memory(DemoSource *src, const void *data, size_t size) {
  demo_source_close(src);
  // Only the pointer is kept, not the bytes, so the buffer must stay valid until the source is
  // closed or reopened.
  src->memory = static_cast<const uint8_t *>(data);
  src->memory_size = size;
  src->size = int64_t(size);
  src->position = 0;
}

// Resetting to the defaults also puts the size back to -1 and clears both the file and the memory
// pointers.
void demo_source_close(DemoSource *src) {
  if (src->file) data_close(src->file);
  *src = DemoSource{};
}

size_t demo_source_read(DemoSource *src, void *buffer, size_t n) {
  size_t got = 0;
  if (src->memory) {
    if (src->position < int64_t(src->memory_size)) {
      // Copies at most what is left past the position, so reading at or beyond the end gives 0.
      // Example: memory_size 10, position 8, n 4 gives 2 bytes and position 10.
      got = std::min(n, src->memory_size - size_t(src->position));
      std::memcpy(buffer, src->memory + src->position, got);
    }
  } else if (src->file) {
    got = data_read(src->file, buffer, n);
  }
  // Both branches advance the position by the bytes actually got, so a short read leaves it at the
  // true end of the data.
  src->position += int64_t(got);
  return got;
}

bool demo_source_seek(DemoSource *src, int64_t position) {
  // A negative target is always refused. A target past a known size is also refused. Seeking
  // exactly to the size is allowed.
  if (position < 0 || (src->size >= 0 && position > src->size)) return false;
  if (src->memory) {
    src->position = position;
    return true;
  }
  if (!src->file) return false;
  if (position == src->position) return true;
  // The data layer is only asked to seek to positions before the end. A failed seek, or a target
  // equal to the size, falls through to reading forward.
  if (position < src->size && data_seek(src->file, long(position))) {
    src->position = position;
    return true;
  }
  // A stream that cannot seek (inflated on the fly) is opened again and
  // read forward to the place.
  if (position < src->position) {
    data_close(src->file);
    src->file = data_open(src->name.c_str(), "rb");
    src->position = 0;
    if (!src->file) return false;
  }
  char skip[4096];
  // Reads forward in 4096-byte pieces. Example: going from 0 to 10000 reads 4096, 4096 and then
  // 1808 bytes. A short read means the target lies past the real end, so the seek fails.
  while (src->position < position) {
    const size_t want = size_t(std::min<int64_t>(int64_t(sizeof skip), position - src->position));
    if (demo_source_read(src, skip, want) != want) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

namespace {

// One header line without its line feed and carriage returns; false when the line has none
// (the file ended, or the line is longer than any header line may be).
bool read_line(DemoSource *src, std::string *line) {
  // A last line without a line feed counts as missing, even when characters were read.
  line->clear();
  char c;
  while (demo_source_read(src, &c, 1) == 1) {
    if (c == '\n') return true;
    // Carriage returns (a header saved with CR LF line ends, or junk) are
    // never part of a field: dropping them all keeps a field that is cut to
    // its length from ending in one and reading back differently.
    if (c == '\r') continue;
    // Keeps at most kDemoLineMax characters; one more character makes the whole line fail.
    if (line->size() >= size_t(kDemoLineMax)) return false;
    *line += c;
  }
  return false;
}

// Always returns exactly `fields` parts: bars after the last field stay inside it, and fields not
// present are empty. Example: with 5 fields, "a|b" gives a, b and three empty parts; "a|b|c|d|e|f"
// leaves "e|f" as the last part.
std::vector<std::string> split_bars(const std::string &line, size_t fields) {
  std::vector<std::string> out(fields);
  size_t k = 0;
  for (char c : line) {
    if (c == '|' && k + 1 < fields) {
      k++;
      continue;
    }
    out[k] += c;
  }
  return out;
}

// `error` may be null; the false result is what callers return.
bool fail(std::string *error, const char *why) {
  if (error) *error = why;
  return false;
}

} // namespace

std::string demo_safe_texture(const std::string &name) {
  // Rejects names shorter than two characters, names not starting with "@", and "@/". For example,
  // "@../x" becomes "".
  if (name.size() < 2 || name[0] != '@' || name[1] == '/') return std::string();
  if (name.find("..") != std::string::npos || name.find_first_of(":\\") != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::string();
  return name;
}

bool demo_track_name_ok(const std::string &name) {
  // Rejects empty names, a leading "/", and names over 255 bytes. Bytes of 128 and above pass,
  // since they are compared unsigned.
  if (name.empty() || name[0] == '/' || name.size() > 255) return false;
  if (name.find("..") != std::string::npos || name.find_first_of(":\\") != std::string::npos) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32) return false;
  return true;
}

bool demo_header_read(DemoSource *src, DemoHeader *out, std::string *error) {
  *out = DemoHeader{};
  std::string line;
  if (!read_line(src, &line)) return fail(error, "no header line");
  // The fourth number defaults to the start frame, so a header that stops early keeps
  // kDemoDefaultStartFrame.
  int version = 0, numbers[4] = {0, 0, 0, kDemoDefaultStartFrame};
  const int got = std::sscanf(line.c_str(), "RL%d %d %d %d %d", &version, &numbers[0], &numbers[1],
                              &numbers[2], &numbers[3]);
  // The version, bike count and time limit must all parse. Example: "RL05 2 0 3" gives got 4, laps
  // 3, and the default start frame.
  if (got < 3) return fail(error, "not a demo file");
  if (version < 4 || version > 6) return fail(error, "unknown demo version");
  if (numbers[0] < 0 || numbers[0] > kDemoMaxBikes) return fail(error, "bad bike count");
  out->version = version;
  out->bikes = numbers[0];
  // Negative time limits, laps and start frames are clamped to 0 instead of rejected.
  out->time_limit = std::max(0, numbers[1]);
  out->laps = got >= 4 ? std::max(0, numbers[2]) : 0;
  out->start_frame = std::max(0, numbers[3]);
  if (!read_line(src, &out->track)) return fail(error, "no track line");
  if (!demo_track_name_ok(out->track)) return fail(error, "bad track name");
  // Each bike takes a bar-separated texture line and a race number line. Version 6 adds a name
  // line and then any further lines up to an empty one.
  for (int k = 0; k < out->bikes; k++) {
    if (!read_line(src, &line)) return fail(error, "bike line missing");
    const std::vector<std::string> f = split_bars(line, 5);
    RiderInfo r;
    r.bike = f[0];
    r.body_texture = demo_safe_texture(f[1]);
    r.bike_texture = demo_safe_texture(f[2]);
    r.wheels_texture = demo_safe_texture(f[3]);
    r.head_texture = demo_safe_texture(f[4]);
    if (!read_line(src, &line)) return fail(error, "race number missing");
    r.number = line.substr(0, kDemoNumberMax);
    if (version == 6) {
      if (!read_line(src, &r.name)) return fail(error, "rider name missing");
      // Lines a later writer may add, up to the empty line.
      do {
        // Running out of file before the empty line fails the whole header.
        if (!read_line(src, &line)) return fail(error, "bike entry not ended");
      } while (!line.empty());
    }
    out->riders.push_back(r);
  }
  // Chunks (version 6) or frame blocks (versions 4 and 5) start at this offset.
  out->body_start = src->position;
  return true;
}

std::string demo_header_format(const DemoHeader &h) {
  char first[96];
  // Always writes version 6 with all four numbers. h.bikes should match the riders written, since
  // the reader reads exactly that many entries.
  std::snprintf(first, sizeof first, "RL06 %d %d %d %d\n", h.bikes, h.time_limit, h.laps, h.start_frame);
  std::string text = first;
  text += h.track + "\n";
  for (const RiderInfo &r : h.riders) {
    text += r.bike + "|" + r.body_texture + "|" + r.bike_texture + "|" + r.wheels_texture + "|" +
            r.head_texture + "\n";
    text += r.number.substr(0, kDemoNumberMax) + "\n";
    // The empty line after the name ends the entry, as the version-6 reader's loop expects.
    text += r.name + "\n\n";
  }
  return text;
}

// ---------------------------------------------------------------------------
// Chunks
// ---------------------------------------------------------------------------

namespace {

uint32_t le32(const uint8_t *p) {
  // Little-endian whatever the host byte order; put_le32 below is its inverse.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put_le32(uint8_t *p, uint32_t v) {
  for (int k = 0; k < 4; k++)
    p[k] = uint8_t(v >> (8 * k));
}

} // namespace

ChunkStatus demo_chunk_read_header(DemoSource *src, uint32_t previous, DemoChunk *out) {
  uint8_t h[kDemoChunkHeaderSize];
  // The offset is taken before reading, so a damage report names where the chunk began.
  out->offset = src->position;
  const size_t got = demo_source_read(src, h, sizeof h);
  // Zero bytes is a clean end; 1 to 8 bytes is a header cut short.
  if (got == 0) return ChunkStatus::kEnd;
  if (got != sizeof h) return ChunkStatus::kDamaged;
  // Undoes the XOR with the previous payload length. Example: previous 440 with stored 440^880
  // gives 880. Reading from a chunk therefore needs that chunk's predecessor length.
  out->length = le32(h) ^ previous;
  out->frame = int32_t(le32(h + 4));
  out->type = h[8];
  if (out->length > kDemoChunkMax) return ChunkStatus::kDamaged;
  // With an unknown size (-1) a payload beyond the data goes unnoticed here and shows up as a
  // short payload read.
  if (src->size >= 0 && out->offset + kDemoChunkHeaderSize + int64_t(out->length) > src->size)
    return ChunkStatus::kDamaged;
  return ChunkStatus::kOk;
}

void demo_chunk_header_bytes(uint32_t length, uint32_t previous, int32_t frame, int type, uint8_t out[9]) {
  // `previous` must be the payload length of the chunk written just before, or 0 for the first, to
  // match the reader.
  put_le32(out, length ^ previous);
  put_le32(out + 4, uint32_t(frame));
  out[8] = uint8_t(type);
}
