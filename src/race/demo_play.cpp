// Demo playback: opening a demo, feeding the replayed slots' histories a
// little ahead of the race clock, one-second skips and seeking to any frame.
//
// Every chunk header read is remembered in an index (offset, frame, the
// length before it), so that going back to any earlier place is a search in
// the index, never a walk along the chain from where reading stands.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/log.h"
#include "core/runtime.h"
#include "race/demo_calls.h"
#include "race/replay_internal.h"

namespace {

// The race clock is never below this value plus the read-ahead, so the next demo_read_ahead reads
// at once. Halving LLONG_MIN keeps the subtraction of kDemoReadAhead from overflowing.
constexpr long long kReadAtOnce = LLONG_MIN / 2; // a next-chunk frame that makes the next step read

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool all_replayed(const RaceSession *s) {
  // Empty slots are ignored, so a session with no bikes counts as all replayed.
  for (const RaceSlot &slot : s->slots)
    if (slot.bike && slot.mode != kSlotReplayed) return false;
  return true;
}

void end_playback(DemoPlayback &p, const char *why, int64_t offset) {
  // A null `why` is a clean end: it sets the flag without a log line.
  p.ended = true;
  if (why)
    log_print("Demo '%s': %s at byte %lld; playback ends there\n", p.src.name.c_str(), why,
              (long long)offset);
}

void remember_chunk(DemoPlayback &p, const DemoChunk &c, uint32_t previous) {
  // Chunks already indexed are skipped when re-read after a seek back, so the index stays strictly
  // sorted by offset.
  if (!p.index.empty() && p.index.back().offset >= c.offset) return;
  p.index.push_back(ChunkIndexEntry{c.offset, previous, c.frame});
}

// Chunks are written every 16 steps: a frame that goes back, or leaps
// further ahead than any recording makes, is damage.
bool chunk_in_order(const DemoPlayback &p, const DemoChunk &c) {
  // Chunks at or before the last indexed offset were checked when first read, so they pass.
  // Example: after a chunk at frame 320, frame 336 passes but 300 fails.
  if (p.index.empty() || c.offset <= p.index.back().offset) return true;
  const long long last = p.index.back().frame;
  return c.frame >= last && c.frame - last <= kDemoChunkGapMost;
}

// Adds a states payload's entries to the slots' histories.
void store_entries(RaceSession *s, DemoPlayback &p, const uint8_t *data, size_t length) {
  ReplayState &r = replay_of(s);
  // Each 44-byte entry is the ordinal byte, a 4-byte frame and then the packed state. A trailing
  // partial entry is ignored.
  for (size_t at = 0; at + kDemoEntrySize <= length; at += kDemoEntrySize) {
    const int ordinal = data[at];
    if (ordinal >= p.header.bikes) continue;
    const int slot = p.slot_of[ordinal];
    if (slot < 0 || slot >= kRaceSlots) continue;
    // The offset moves demo frames onto the session clock (non-zero for time trials). States
    // landing outside 0..INT_MAX are dropped.
    const long long frame = (long long)int32_t(le32(data + at + 1)) + p.frame_offset;
    if (frame < 0 || frame > INT_MAX) continue;
    PackedState state;
    std::memcpy(state.b, data + at + 5, kPackedStateSize);
    history_store(&r.history[slot], state, int(frame));
  }
}

// One chunk at the read position; false when playback ended.
bool read_chunk(RaceSession *s, DemoPlayback &p) {
  DemoChunk c;
  const ChunkStatus status = demo_chunk_read_header(&p.src, p.previous, &c);
  if (status == ChunkStatus::kEnd) {
    end_playback(p, nullptr, c.offset);
    return false;
  }
  if (status == ChunkStatus::kDamaged) {
    end_playback(p, "chunk cut short or longer than any chunk", c.offset);
    return false;
  }
  // The payload buffer is reused between chunks and only resized.
  p.payload.resize(c.length);
  if (c.length > 0 && demo_source_read(&p.src, p.payload.data(), c.length) != c.length) {
    end_playback(p, "chunk cut short", c.offset);
    return false;
  }
  if (!chunk_in_order(p, c)) {
    end_playback(p, "chunk frame out of order", c.offset);
    return false;
  }
  // The index and the XOR key advance only for accepted chunks, so a damaged chunk leaves reading
  // resumable from the last good one.
  remember_chunk(p, c, p.previous);
  p.previous = c.length;
  // A states chunk whose length is not a multiple of 44 is indexed but its states are skipped.
  if (c.type == kDemoChunkStates && c.length % kDemoEntrySize == 0) {
    if (p.base_frame < 0) {
      p.base_frame = c.frame;
      if (s->time_trial) {
        // A time trial keeps its own clock and shifts the demo onto it. Example: race_frame 1800
        // and first chunk frame 16 give frame_offset 1784.
        p.frame_offset = s->race_frame - c.frame;
      } else {
        // A demo starts where its recording did.
        s->race_frame = std::max(0, int(c.frame));
        s->world.race_frame = s->race_frame;
      }
    }
    store_entries(s, p, p.payload.data(), c.length);
  } else if (c.type == kDemoChunkText) {
    std::string text(reinterpret_cast<const char *>(p.payload.data()),
                     std::min<size_t>(c.length, kDemoTextShown));
    // NULs become spaces so the message is not cut short when passed as a C string.
    std::replace(text.begin(), text.end(), '\0', ' ');
    console_message(text.c_str());
  }
  // Until the first states chunk sets the base, next_frame is not updated and demo_read_ahead
  // keeps reading without waiting.
  if (p.base_frame >= 0) p.next_frame = (long long)c.frame + p.frame_offset;
  return true;
}

// Formats 4 and 5: one block of every bike's record per frame.
void read_blocks(RaceSession *s, DemoPlayback &p) {
  ReplayState &r = replay_of(s);
  const int bikes = p.header.bikes;
  // With no bikes a block is zero bytes and every read would succeed without advancing, so
  // playback ends at once.
  if (bikes == 0) {
    end_playback(p, nullptr, p.src.position);
    return;
  }
  p.payload.resize(size_t(bikes) * size_t(p.record_size));
  // Reads at most kDemoChunksPerStep blocks per call, and only while the next block is within
  // kDemoBlockReadAhead frames of the clock.
  for (int n = 0; n < kDemoChunksPerStep && p.next_block <= (long long)s->race_frame + kDemoBlockReadAhead;
       n++) {
    // A short block means the file ended; that ends playback without a message.
    if (demo_source_read(&p.src, p.payload.data(), p.payload.size()) != p.payload.size()) {
      end_playback(p, nullptr, p.src.position);
      return;
    }
    // Blocks numbered outside the int range are read past without storing anything.
    if (p.next_block >= 0 && p.next_block <= INT_MAX)
      for (int k = 0; k < bikes; k++) {
        const int slot = p.slot_of[k];
        if (slot < 0 || slot >= kRaceSlots) continue;
        PackedState state;
        std::memcpy(state.b, p.payload.data() + size_t(k) * size_t(p.record_size), size_t(p.record_size));
        history_store(&r.history[slot], state, int(p.next_block));
      }
    p.next_block++;
  }
}

// The latest remembered chunk written at or before `frame`; the first chunk
// when none is. Chunk frames only grow along the file.
const ChunkIndexEntry *chunk_at_or_before(const DemoPlayback &p, long long frame) {
  // Null only for an empty index; reposition then starts at the header's end.
  if (p.index.empty()) return nullptr;
  const ChunkIndexEntry *best = &p.index.front();
  for (const ChunkIndexEntry &e : p.index)
    if ((long long)e.frame + p.frame_offset <= frame) best = &e;
  return best;
}

// Puts the read position where the states for `target` start coming.
void reposition(DemoPlayback &p, int target) {
  // Clearing `ended` lets playback resume after the end was reached. kReadAtOnce makes the next
  // read step read immediately.
  p.ended = false;
  p.next_frame = kReadAtOnce;
  if (p.header.version == 6) {
    // Searches from kDemoReadAhead before the target so the states leading up to it are read
    // again.
    const ChunkIndexEntry *e = chunk_at_or_before(p, std::max(0, target - kDemoReadAhead));
    const int64_t offset = e ? e->offset : p.header.body_start;
    // Restores the XOR key that the chosen chunk's header was written with.
    p.previous = e ? e->previous : 0;
    if (!demo_source_seek(&p.src, offset)) end_playback(p, "cannot seek", offset);
    return;
  }
  const int64_t block = int64_t(p.header.bikes) * p.record_size;
  // Formats 4 and 5 have fixed-size blocks, so the offset is computed. Example: 2 bikes with
  // record size R put frame 100 at body_start + 200·R.
  const int64_t offset = p.header.body_start + int64_t(target) * block;
  p.next_block = target;
  if (!demo_source_seek(&p.src, offset)) end_playback(p, nullptr, offset);
}

// Gate records later than the target go when the clock is set back.
void forget_later_gates(RaceSession *s, int target) {
  // Drops passes from the latest backward while their step is missing (-1) or later than the
  // target. Finished is cleared with each pass removed.
  bool removed = false;
  for (RaceSlot &slot : s->slots) {
    Bike *b = slot.bike;
    if (!b) continue;
    while (b->gates_passed > 0) {
      const size_t last = size_t(b->gates_passed - 1);
      const int frame = last < b->pass_steps.size() ? b->pass_steps[last] : -1;
      if (frame != -1 && frame <= target) break;
      b->gates_passed--;
      if (b->pass_steps.size() > size_t(b->gates_passed)) b->pass_steps.resize(size_t(b->gates_passed));
      b->finished = false;
      removed = true;
    }
  }
  // Results may be written again only when a pass was actually taken back.
  if (removed) s->results_written = false;
  standings_update(s);
}

// The clock to `target`, every history empty, the demo read from there and
// one step run.
void jump_to(RaceSession *s, int target) {
  DemoPlayback &p = replay_of(s).play;
  // Repositions before the clock changes. Histories are cleared so states from the old place do
  // not mix with the new, and the read ahead then uses the new clock.
  reposition(p, target);
  if (target < s->race_frame) forget_later_gates(s, target);
  s->race_frame = target;
  s->world.race_frame = target;
  for (int i = 0; i < kRaceSlots; i++)
    history_clear(s, i);
  demo_read_ahead(s);
  race_step(s);
}

// Gate passes of the stretch a forward seek jumps over, tested at every
// stored state from the bikes' recorded front wheel positions.
void pass_gates_between(RaceSession *s, int from, int to) {
  DemoPlayback &p = replay_of(s).play;
  // Only version-6 demos on tracks with timed gates are replayed for gates. Formats 4 and 5 skip
  // this.
  if (p.header.version != 6 || !gates_have_timing(&s->gates)) return;
  reposition(p, from);
  const StateSpace space = replay_space(s);
  for (;;) {
    DemoChunk c;
    // Stops quietly at the end or on damage; the jump_to that follows repositions and reports any
    // damage on normal reading.
    if (demo_chunk_read_header(&p.src, p.previous, &c) != ChunkStatus::kOk || !chunk_in_order(p, c)) break;
    remember_chunk(p, c, p.previous);
    p.previous = c.length;
    // The header is indexed even for the chunk that stops the loop. States up to kHistoryLength
    // frames older than their chunk's frame still count.
    if ((long long)c.frame + p.frame_offset - kHistoryLength > to) break;
    p.payload.resize(c.length);
    if (c.length > 0 && demo_source_read(&p.src, p.payload.data(), c.length) != c.length) break;
    if (c.type != kDemoChunkStates || c.length % kDemoEntrySize != 0) continue;
    for (size_t at = 0; at + kDemoEntrySize <= c.length; at += kDemoEntrySize) {
      const uint8_t *e = p.payload.data() + at;
      const long long frame = (long long)int32_t(le32(e + 1)) + p.frame_offset;
      // Only states strictly after `from` and up to `to` are tested, and only for ordinals the
      // header names.
      if (frame <= from || frame > to || e[0] >= p.header.bikes) continue;
      const int slot = p.slot_of[e[0]];
      if (slot < 0 || slot >= kRaceSlots || !s->slots[slot].bike) continue;
      Bike *bike = s->slots[slot].bike;
      const Vec3 front = state_front_wheel(e + 5, p.header.version, bike->info, space);
      GateProgress progress;
      progress.gates_passed = bike->gates_passed;
      // The bike's pass steps move into the progress record and back by swapping, without copying.
      progress.pass_steps.swap(bike->pass_steps);
      const GatePass pass = gates_check_pass(&s->gates, &progress, float(front.x), float(front.z),
                                             int32_t(frame), bike->finished);
      bike->pass_steps.swap(progress.pass_steps);
      bike->gates_passed = progress.gates_passed;
      if (pass.passed && pass.lap_end) race_finish_at_lap_end(s, bike);
    }
  }
  standings_update(s);
}

} // namespace

// ---------------------------------------------------------------------------
// Open and close
// ---------------------------------------------------------------------------

bool demo_open(RaceSession *s) {
  ReplayState &r = replay_of(s);
  demo_close(s);
  DemoPlayback &p = r.play;
  std::string name;
  // A time trial plays the track's fast lap. Otherwise the command-line file is used, or the
  // default demo when none was given.
  if (s->time_trial)
    name = "@" + s->track_dir + "/fastlap.rldemo";
  else
    name = r.command_line_file.empty() ? std::string("@demos/default.rldemo") : r.command_line_file;
  if (!demo_source_open_file(&p.src, name)) {
    // A missing fast lap in a time trial is not logged.
    if (!s->time_trial) log_print("Can't open demo '%s'\n", name.c_str());
    return false;
  }
  std::string error;
  if (!demo_header_read(&p.src, &p.header, &error)) {
    console_messagef("Can't play demo '%s': %s", name.c_str(), error.c_str());
    // Closing on a bad header leaves the playback state reset and not open.
    demo_close(s);
    return false;
  }
  p.open = true;
  // Version 4 records are kPackedStateSizeV4 bytes; versions 5 and 6 use kPackedStateSize.
  p.record_size = p.header.version == 4 ? kPackedStateSizeV4 : kPackedStateSize;
  if (s->debug_level >= 1)
    log_print("Playing demo '%s': version %d, %d bikes on '%s'\n", name.c_str(), p.header.version,
              p.header.bikes, p.header.track.c_str());
  return true;
}

void demo_take_race_settings(RaceSession *s) {
  if (!demo_is_open(s)) return;
  const DemoHeader &h = s->replay->play.header;
  // Copies the header's race settings into the session; does nothing when no demo is open.
  s->time_limit = h.time_limit;
  s->laps = h.laps;
  s->start_frame = h.start_frame;
}

bool demo_is_open(const RaceSession *s) {
  const ReplayState *r = replay_peek(s);
  return r && r->play.open;
}

void demo_close(RaceSession *s) {
  if (!s->replay) return;
  DemoPlayback &p = s->replay->play;
  demo_source_close(&p.src);
  p = DemoPlayback{};
  // Every ordinal starts unassigned until demo_next_rider hands it a slot; store_entries and
  // read_blocks skip unassigned ones.
  std::fill(std::begin(p.slot_of), std::end(p.slot_of), kNoSlot);
}

std::string demo_track(const RaceSession *s) {
  return demo_is_open(s) ? s->replay->play.header.track : std::string();
}

bool demo_next_rider(RaceSession *s, int slot, RiderInfo *out) {
  if (!demo_is_open(s)) return false;
  DemoPlayback &p = s->replay->play;
  // Riders are handed out in header order, one per call, each bound to the given slot. Returns
  // false once every bike is taken or the slot is out of range.
  if (p.next_rider >= p.header.bikes || slot < 0 || slot >= kRaceSlots) return false;
  *out = p.header.riders[size_t(p.next_rider)];
  p.slot_of[p.next_rider++] = slot;
  return true;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void demo_read_ahead(RaceSession *s) {
  if (!demo_is_open(s)) return;
  DemoPlayback &p = s->replay->play;
  if (p.ended) return;
  if (p.header.version != 6) {
    read_blocks(s, p);
    return;
  }
  // Reads at most kDemoChunksPerStep chunks per call. It stops once the clock is more than
  // kDemoReadAhead before the last chunk's frame.
  for (int n = 0; n < kDemoChunksPerStep && !p.ended; n++) {
    if (p.base_frame >= 0 && (long long)s->race_frame < p.next_frame - kDemoReadAhead) break;
    if (!read_chunk(s, p)) break;
  }
}

void demo_play_step(RaceSession *s) {
  demo_read_ahead(s);
}

bool demo_ended(const RaceSession *s) {
  const ReplayState *r = replay_peek(s);
  if (!r || !r->play.open) return true;
  // A closed demo counts as ended. For version 6 the clock must also pass the last chunk's frame,
  // so states read ahead are still played. Example: with next_frame 3200 it ends at frame 3201.
  return r->play.ended && (r->play.header.version != 6 || (long long)s->race_frame > r->play.next_frame);
}

// ---------------------------------------------------------------------------
// Skip and seek
// ---------------------------------------------------------------------------

bool demo_rewind_skip(RaceSession *s, int direction) {
  // Refuses while recording, while any bike is not replayed, or for direction 0.
  if (!demo_is_open(s) || demo_recording(s) || !all_replayed(s) || direction == 0) return false;
  DemoPlayback &p = s->replay->play;
  if (direction > 0 && (p.header.version == 6 || s->replay->accurate_skip)) {
    // Forward, every step is simulated, without roost.
    const int roost = s->world.roost_frequency;
    // Roost is switched off while the steps run and restored afterwards.
    s->world.roost_frequency = 0;
    const int target = s->race_frame + kDemoSkipSteps;
    while (s->race_frame < target)
      race_step(s);
    s->world.roost_frequency = roost;
    return true;
  }
  // Otherwise the clock jumps. The target is one short of the skip because jump_to runs a step
  // after it, and it is clamped at 0.
  jump_to(s, std::max(0, s->race_frame + (direction > 0 ? 1 : -1) * kDemoSkipSteps - 1));
  return true;
}

int demo_last_frame(RaceSession *s) {
  if (!demo_is_open(s)) return -1;
  DemoPlayback &p = s->replay->play;
  if (p.header.version != 6) {
    const int64_t block = int64_t(p.header.bikes) * p.record_size;
    // With an unknown size or zero-byte blocks the current frame is returned.
    if (block <= 0 || p.src.size < 0) return s->race_frame;
    // Counts whole blocks after the header, minus one. Example: 1000 body bytes with 100-byte
    // blocks give frame 9.
    return int(
        std::min<int64_t>(INT_MAX, std::max<int64_t>(0, (p.src.size - p.header.body_start) / block - 1)));
  }
  // Chunk headers from the last one known to the end, payloads skipped.
  const int64_t keep = p.src.position;
  const uint32_t keep_previous = p.previous;
  // Starts from the last indexed chunk, read again with its saved key, or from the body start.
  int64_t at = p.index.empty() ? p.header.body_start : p.index.back().offset;
  uint32_t previous = p.index.empty() ? 0 : p.index.back().previous;
  int last = p.index.empty() ? s->race_frame : p.index.back().frame;
  for (;;) {
    DemoChunk c;
    if (!demo_source_seek(&p.src, at) || demo_chunk_read_header(&p.src, previous, &c) != ChunkStatus::kOk ||
        !chunk_in_order(p, c))
      break;
    remember_chunk(p, c, previous);
    if (c.type == kDemoChunkStates) last = c.frame;
    previous = c.length;
    // Each next header is reached by seeking past the payload, which is never read.
    at = c.offset + kDemoChunkHeaderSize + int64_t(c.length);
  }
  demo_source_seek(&p.src, keep);
  p.previous = keep_previous;
  // Only states chunks set the last frame. It is shifted like playback frames and clamped to
  // 0..INT_MAX.
  return int(std::clamp<long long>((long long)last + p.frame_offset, 0, INT_MAX));
}

bool demo_seek(RaceSession *s, int frame) {
  if (!demo_is_open(s) || demo_recording(s) || !all_replayed(s)) return false;
  // Reading every chunk header once puts every place of the demo in the index.
  const int target = std::clamp(frame, 0, std::max(0, demo_last_frame(s)));
  // Gate passes over the skipped stretch are applied before the jump.
  if (target > s->race_frame) pass_gates_between(s, s->race_frame, target);
  jump_to(s, target);
  return true;
}
