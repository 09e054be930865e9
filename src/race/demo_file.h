// The demo file format: a text header naming the track and the bikes, then
// the body. Format 6 bodies are chunks (a 9-byte header: payload length XOR
// the previous chunk's length, the race frame it was written at, the type;
// then the payload: 44-byte state entries or a text message). Formats 4 and 5
// are one block per race frame of one record per bike, and are only played.
//
// Everything read here comes from a file of unknown origin: every count and
// length is checked against fixed caps and the bytes actually there, so a
// damaged file ends cleanly with a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "race/race.h"

struct DataFile;

constexpr int kDemoMaxBikes = kRaceSlots;        // bikes a header may name
constexpr int kDemoLineMax = 1023;               // longest header line, line feed included
constexpr int kDemoDefaultStartFrame = 14 * 128; // a header without a start frame: 14 s
constexpr int kDemoChunkHeaderSize = 9;
constexpr int kDemoEntrySize = 44; // ordinal, frame, packed state
constexpr int kDemoChunkStates = 1;
constexpr int kDemoChunkText = 2;
constexpr int kDemoTextShown = 1023; // characters of a text chunk shown
// No chunk the recorder writes is longer than every slot's whole history.
constexpr uint32_t kDemoChunkMax = uint32_t(kDemoMaxBikes) * 128 * kDemoEntrySize;
constexpr int kDemoNumberMax = 3; // race number characters kept

// Where a demo's bytes come from: a file through the data layer (reopened
// and read forward when it cannot seek, as inside a compressed archive
// member), or memory (tests, fuzzing). Offsets are 64-bit.
struct DemoSource {
  DataFile *file = nullptr;
  std::string name; // data name the file was opened by
  const uint8_t *memory = nullptr;
  size_t memory_size = 0;
  int64_t position = 0;
  int64_t size = -1; // bytes in all, -1 while not known
};
bool demo_source_open_file(DemoSource *src, const std::string &name);
void demo_source_open_memory(DemoSource *src, const void *data, size_t size);
void demo_source_close(DemoSource *src);
size_t demo_source_read(DemoSource *src, void *buffer, size_t n);
bool demo_source_seek(DemoSource *src, int64_t position);

struct DemoHeader {
  int version = 6;               // 4, 5 or 6
  int bikes = 0;                 // 0..160
  int time_limit = 0;            // steps, 0 = lap race
  int laps = 0;                  // >= 0
  int start_frame = 0;           // >= 0
  std::string track;             // track directory
  std::vector<RiderInfo> riders; // one per bike, in ordinal order
  int64_t body_start = 0;        // offset of the first byte after the header
};

// Reads and checks a header; on failure `error` says why.
bool demo_header_read(DemoSource *src, DemoHeader *out, std::string *error);
// The version-6 header text.
std::string demo_header_format(const DemoHeader &header);
// A texture name from a header as the bike may use it: "" (the bike's own),
// or an "@" game-data name without "..", ":", "\" or a leading "/"; anything
// else is "".
std::string demo_safe_texture(const std::string &name);
// A track directory from a header: plain names below the data root only.
bool demo_track_name_ok(const std::string &name);

// One chunk's header as found in a format-6 body.
struct DemoChunk {
  int64_t offset = 0;  // of its 9-byte header
  uint32_t length = 0; // payload bytes
  int32_t frame = 0;   // race frame it was written at
  int type = 0;
};
enum class ChunkStatus { kOk, kEnd, kDamaged };
// Reads the chunk header at the source's position (the previous chunk's
// payload length is `previous`). kEnd at the clean end of the file; kDamaged
// for a header cut short, a length over the cap, or a payload the file does
// not hold (when its size is known).
ChunkStatus demo_chunk_read_header(DemoSource *src, uint32_t previous, DemoChunk *out);
// The 9-byte header of a chunk to write.
void demo_chunk_header_bytes(uint32_t length, uint32_t previous, int32_t frame, int type, uint8_t out[9]);
