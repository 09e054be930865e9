// Per-slot histories of packed states: the last 128 states of a bike with
// their race frames, kept in frame order, from which a replayed bike is shown
// at any frame (interpolated between the two stored states around it, or
// extrapolated at most half a second past the newest).
#pragma once

#include <cstdint>

#include "bike/bike_state.h"

constexpr int kHistoryLength = 128;
constexpr int kExtrapolateLimit = 64; // steps shown past the newest state at most (0.5 s)
static_assert((kHistoryLength & (kHistoryLength - 1)) == 0, "ring index wraps with a mask");

struct StateHistory {
  int frames[kHistoryLength];         // race frame of each entry, -1 = empty
  PackedState states[kHistoryLength]; // in frame order, oldest to newest ending at `newest`
  int newest = 0;                     // 0..127
  int pending = 0;                    // entries added since the last demo chunk, 0..128
};

// All frames -1, pending 0, states zeroed.
void history_reset(StateHistory *h);
// Stores a state at its frame in frame order. A frame already stored, a
// negative frame, or one older than a full ring's every entry changes
// nothing; false then.
bool history_store(StateHistory *h, const PackedState &state, int frame);
// The entry `back` places before the newest (0 = newest); nullptr when empty.
const PackedState *history_entry(const StateHistory *h, int back, int *frame);
// Drops every entry later than frame.
void history_cut_after(StateHistory *h, int frame);

// What to show at a frame: the state (stored or interpolated), the two
// stored states around the frame and their distance in frames (>= 1).
struct HistoryPick {
  PackedState show, earlier, later;
  int frames = 1;
  int earlier_frame = -1, later_frame = -1;
};
// False when nothing is stored. version 4 states are not interpolated.
bool history_pick(const StateHistory *h, int frame, int version, HistoryPick *out);

// Interpolates two states (t may exceed 1: extrapolation): positions, offsets,
// angles and engine speed linearly, clamped to their ranges; orientations the
// shorter way round with min(t, 1), normalised; wheel angles across the turn;
// the drive state keeps a's throttle (or crash time), and its gear moves
// between the two gears only when both show the rider up with the same foot.
void state_interpolate(const PackedState &a, const PackedState &b, double t, PackedState *out);
