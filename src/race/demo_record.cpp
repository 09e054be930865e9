// Demo recording alongside any race: a header naming the track and the
// recorded bikes, then every 16 steps a chunk of the states taken every 4.
//
// The file is written under a temporary name and takes its own name when
// the recording stops (synced first), so an earlier demo of that name stays
// whole until the new one is complete. The stop writes the states still
// pending, the state at the stop included, as a last chunk: a demo ends
// where its race stopped.
#include <algorithm>
#include <cstdio>

#include "core/data_file.h"
#include "core/log.h"
#include "race/demo_calls.h"
#include "race/replay_internal.h"

namespace {

constexpr int kStateEvery = 4;  // race frames between recorded states
constexpr int kChunkEvery = 16; // race frames between chunks
constexpr size_t kDemoNameMax = 1016;
const char *const kDefaultDemo = "@demos/default.rldemo";
const char *const kTempSuffix = ".part";

bool in_warmup(const RaceSession *s) {
  return s->net.connected && s->net.local_race_slot == kNoSlot;
}

// Whether a slot's bike goes into the recording.
bool recorded(const RaceSession *s, const RaceSlot &slot) {
  if (!slot.bike) return false;
  if (!s->net.connected) return slot.mode == kSlotLocal || slot.mode == kSlotRobot;
  if (in_warmup(s)) return slot.mode == kSlotReplayed || slot.mode == kSlotRobot;
  return true;
}

// The numbered backups: default%02d n -> n + 1 from the oldest kept down,
// then the last demo becomes default00.
void rotate_backups(int count) {
  char from[64], to[64];
  for (int n = count - 2; n >= 0; n--) {
    std::snprintf(from, sizeof from, "@demos/default%02d.rldemo", n);
    std::snprintf(to, sizeof to, "@demos/default%02d.rldemo", n + 1);
    data_rename(from, to);
  }
  if (count > 0) data_rename(kDefaultDemo, "@demos/default00.rldemo");
}

bool write_bytes(DemoRecording &rec, const void *data, size_t n) {
  if (rec.failed) return false;
  if (data_write(rec.file, data, n) != n) {
    rec.failed = true;
    log_print("Can't write demo '%s': recording stops here\n", rec.temp_name.c_str());
    return false;
  }
  return true;
}

void write_chunk(DemoRecording &rec, int frame, int type, const std::vector<uint8_t> &payload) {
  uint8_t header[kDemoChunkHeaderSize];
  demo_chunk_header_bytes(uint32_t(payload.size()), rec.previous, frame, type, header);
  if (write_bytes(rec, header, sizeof header) && write_bytes(rec, payload.data(), payload.size())) {
    rec.previous = uint32_t(payload.size());
    data_flush(rec.file);
  }
}

void put_le32(std::vector<uint8_t> &out, uint32_t v) {
  for (int k = 0; k < 4; k++)
    out.push_back(uint8_t(v >> (8 * k)));
}

} // namespace

void demo_record_start(RaceSession *s) {
  ReplayState &r = replay_of(s);
  demo_record_stop(s);
  DemoRecording &rec = r.rec;
  rec = DemoRecording{};
  std::fill(std::begin(rec.slot_of), std::end(rec.slot_of), kNoSlot);
  if (s->time_trial) {
    rec.final_name = "@" + s->track_dir + "/lastlap.rldemo";
  } else {
    rotate_backups(r.demo_backups);
    rec.final_name = kDefaultDemo;
  }
  rec.temp_name = rec.final_name + kTempSuffix;
  rec.file = data_open(rec.temp_name.c_str(), "wb");
  if (!rec.file) {
    log_print("Can't record demo '%s'\n", rec.final_name.c_str());
    return;
  }
  DemoHeader header;
  header.time_limit = s->time_limit;
  header.laps = s->laps;
  header.start_frame = s->start_frame;
  header.track = s->track_dir;
  for (int i = 0; i < kRaceSlots; i++) {
    if (!recorded(s, s->slots[i])) continue;
    rec.slot_of[rec.bikes++] = i;
    header.riders.push_back(s->slots[i].rider);
    r.history[i].pending = 0;
  }
  header.bikes = rec.bikes;
  const std::string text = demo_header_format(header);
  write_bytes(rec, text.data(), text.size());
  if (s->debug_level >= 1)
    log_print("Recording demo '%s' with %d bikes\n", rec.final_name.c_str(), rec.bikes);
}

void demo_record_step(RaceSession *s, bool force) {
  if (!s->replay || !s->replay->rec.file) return;
  ReplayState &r = *s->replay;
  DemoRecording &rec = r.rec;
  const int frame = s->race_frame;
  if (force || frame % kStateEvery == 0) {
    const StateSpace space = replay_space(s);
    for (int k = 0; k < rec.bikes; k++) {
      const RaceSlot &slot = s->slots[rec.slot_of[k]];
      if (!slot.bike || slot.mode == kSlotReplayed) continue;
      PackedState state;
      state_pack(slot.bike, space, &state);
      history_store(&r.history[rec.slot_of[k]], state, frame);
    }
  }
  if (!force && frame % kChunkEvery != 0) return;
  std::vector<uint8_t> payload;
  for (int k = 0; k < rec.bikes; k++) {
    StateHistory &h = r.history[rec.slot_of[k]];
    for (int back = h.pending - 1; back >= 0; back--) {
      int at = 0;
      const PackedState *state = history_entry(&h, back, &at);
      if (!state) continue;
      payload.push_back(uint8_t(k));
      put_le32(payload, uint32_t(at));
      payload.insert(payload.end(), state->b, state->b + kPackedStateSize);
    }
    h.pending = 0;
  }
  if (!payload.empty()) write_chunk(rec, frame, kDemoChunkStates, payload);
}

void demo_record_stop(RaceSession *s) {
  if (!s->replay || !s->replay->rec.file) return;
  DemoRecording &rec = s->replay->rec;
  demo_record_step(s, true);
  const std::string target = demo_record_target(s);
  const bool flushed = data_flush(rec.file);
  data_close(rec.file);
  rec.file = nullptr;
  if (!flushed || !data_rename(rec.temp_name.c_str(), target.c_str()))
    log_print("Can't save demo '%s' (kept as '%s')\n", target.c_str(), rec.temp_name.c_str());
  rec.pending_name.clear();
}

bool demo_recording(const RaceSession *s) {
  const ReplayState *r = replay_peek(s);
  return r && r->rec.file;
}

std::string demo_record_target(const RaceSession *s) {
  if (!demo_recording(s)) return "";
  const DemoRecording &rec = s->replay->rec;
  return rec.pending_name.empty() ? rec.final_name : "@demos/" + rec.pending_name;
}

bool demo_record_set_name(RaceSession *s, const std::string &name) {
  if (!demo_recording(s) || s->time_trial) return false;
  if (name.empty() || name.size() > kDemoNameMax || name.find("..") != std::string::npos ||
      name.find_first_of("/\\:") != std::string::npos)
    return false;
  s->replay->rec.pending_name = name;
  return true;
}

void demo_record_text(RaceSession *s, const std::string &text) {
  if (!demo_recording(s)) return;
  write_chunk(s->replay->rec, s->race_frame, kDemoChunkText, std::vector<uint8_t>(text.begin(), text.end()));
}
