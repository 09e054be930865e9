// The session's replay state and its per-slot state histories.
#include <algorithm>

#include "core/runtime.h"
#include "race/demo_calls.h"
#include "race/replay_internal.h"

// Closes the played demo's source before the state is deleted, so an open demo is closed whenever
// the session drops its replay state; a null pointer is ignored.
void ReplayStateFree::operator()(ReplayState *replay) const {
  if (!replay) return;
  demo_source_close(&replay->play.src);
  delete replay;
}

// Makes the state on first use: every history is reset and both ordinal-to-slot maps start at
// kNoSlot, so no demo or recording ordinal points at a slot until one is handed out. The setters
// below all go through here, so setting an option creates the state.
ReplayState &replay_of(RaceSession *s) {
  if (!s->replay) {
    s->replay.reset(new ReplayState);
    for (StateHistory &h : s->replay->history)
      history_reset(&h);
    std::fill(std::begin(s->replay->play.slot_of), std::end(s->replay->play.slot_of), kNoSlot);
    std::fill(std::begin(s->replay->rec.slot_of), std::end(s->replay->rec.slot_of), kNoSlot);
  }
  return *s->replay;
}

// Never creates the state, unlike replay_of; use it where a missing state must stay missing.
const ReplayState *replay_peek(const RaceSession *s) {
  return s->replay.get();
}

// A default StateSpace unless a track is loaded and has terrain, in which case the terrain's
// extent and base height are used.
StateSpace replay_space(const RaceSession *s) {
  StateSpace space;
  if (s->track_loaded && s->terrain) {
    space.extent = s->terrain->extent;
    space.base = s->terrain->base_height;
  }
  return space;
}

void demo_set_file(RaceSession *s, const std::string &name) {
  replay_of(s).command_line_file = name;
}

void demo_set_accurate_skip(RaceSession *s, bool accurate) {
  replay_of(s).accurate_skip = accurate;
}

void demo_set_backups(RaceSession *s, int count) {
  // Keeps the backup count in 0..100: 150 becomes 100, -3 becomes 0.
  replay_of(s).demo_backups = std::clamp(count, 0, 100);
}

// ---------------------------------------------------------------------------
// Histories
// ---------------------------------------------------------------------------

void history_add(RaceSession *s, int slot, const PackedState &state, int frame) {
  if (slot < 0 || slot >= kRaceSlots) {
    console_message("add_state_to_history: slot out of range");
    return;
  }
  history_store(&replay_of(s).history[slot], state, frame);
}

void history_clear(RaceSession *s, int slot) {
  if (slot < 0 || slot >= kRaceSlots) return;
  // Clearing never creates the replay state; with none there is no history to reset.
  if (!s->replay && slot >= 0) return; // nothing was ever stored
  history_reset(&s->replay->history[slot]);
}

// Needs a bike in the slot. States are read with the played demo's header version while a demo is
// open, else as version 5. history_pick finds the state to show and the ones before and after the
// frame, and all three go to the bike with the frame count and the terrain space.
bool history_apply(RaceSession *s, int slot, int frame) {
  if (slot < 0 || slot >= kRaceSlots || !s->replay || !s->slots[slot].bike) return false;
  const ReplayState &r = *s->replay;
  const int version = r.play.open ? r.play.header.version : 5;
  HistoryPick pick;
  if (!history_pick(&r.history[slot], frame, version, &pick)) return false;
  bike_apply_states(s->slots[slot].bike, pick.show.b, pick.earlier.b, pick.later.b, pick.frames, version,
                    replay_space(s));
  return true;
}

// Always picks as version 5, whatever demo is open; before and after are left untouched when it
// returns false.
bool history_nearest_frames(const RaceSession *s, int slot, int frame, int *before, int *after) {
  if (slot < 0 || slot >= kRaceSlots || !s->replay) return false;
  HistoryPick pick;
  if (!history_pick(&s->replay->history[slot], frame, 5, &pick)) return false;
  *before = pick.earlier_frame;
  *after = pick.later_frame;
  return true;
}

void history_cut(RaceSession *s, int slot, int frame) {
  if (slot < 0 || slot >= kRaceSlots || !s->replay) return;
  history_cut_after(&s->replay->history[slot], frame);
}
