// Inside the replay code: the session's histories, the played demo and the
// recording, shared by history, demo_play and demo_record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "race/demo_file.h"
#include "race/history.h"
#include "race/race.h"

struct DataFile;

// A chunk header read once, kept so that any earlier place of the demo is
// found again without walking the chain back.
struct ChunkIndexEntry {
  int64_t offset = 0;    // of the chunk header
  uint32_t previous = 0; // payload length of the chunk before it
  int32_t frame = 0;     // written at this race frame
};

constexpr int kDemoReadAhead = 64;      // steps of states read ahead of the race clock (v6)
constexpr int kDemoBlockReadAhead = 8;  // frames of blocks read ahead (v4, v5)
constexpr int kDemoChunksPerStep = 128; // chunks (or blocks) read in one step at most
constexpr int kDemoSkipSteps = 128;     // one skip: 1 s
constexpr int kDemoChunkGapMost = 1024; // steps between two chunks at most (a recorder writes every 16)

struct DemoPlayback {
  bool open = false;
  bool ended = false; // the body has no more to give (its end, or damage)
  DemoSource src;
  DemoHeader header;
  int record_size = kPackedStateSize; // v4: 26, v5: 39
  uint32_t previous = 0;              // payload length of the chunk before the read position
  long long next_frame = 0;           // frame of the last chunk read (+ offset)
  int base_frame = -1;                // frame of the first states chunk, -1 until read
  int frame_offset = 0;               // time-trial ghost: race frame minus demo frame
  int slot_of[kDemoMaxBikes];         // ordinal -> slot, kNoSlot when not in the race
  int next_rider = 0;                 // next ordinal handed to the line-up
  long long next_block = 0;           // v4, v5: frame of the next block
  std::vector<ChunkIndexEntry> index; // chunks read so far, in file order
  std::vector<uint8_t> payload;       // the chunk being read
};

struct DemoRecording {
  DataFile *file = nullptr;
  std::string temp_name;  // written here, renamed to final_name at the stop
  std::string final_name; // "@demos/default.rldemo" or the time trial's lap
  uint32_t previous = 0;  // payload length of the last chunk written
  int bikes = 0;
  int slot_of[kRaceSlots];  // ordinal -> slot
  std::string pending_name; // set by "namedemo": the name the demo takes at the stop
  bool failed = false;      // a write failed: the file is kept as far as it got
};

struct ReplayState {
  StateHistory history[kRaceSlots];
  DemoPlayback play;
  DemoRecording rec;
  std::string command_line_file; // the demo named to play ("" = the default one)
  bool accurate_skip = false;
  int demo_backups = 0; // 0..100
};

// The session's replay state, made on first use.
ReplayState &replay_of(RaceSession *session);
// nullptr when the session never had one.
const ReplayState *replay_peek(const RaceSession *session);

// The terrain field states are packed over.
StateSpace replay_space(const RaceSession *session);
// Reads ahead in the played demo (no race frame jump after the first chunk).
void demo_read_ahead(RaceSession *session);
