// The session's calls into state histories and demo files. The replay code
// that records, reads and plays them back replaces race/demo_calls.cpp; until
// then no demo is ever open, nothing is recorded and no replayed bike has a
// stored state, and every call below says so through its result.
#pragma once

#include "race/race.h"

// Opens the demo to play (the command-line file, in time trial the track's
// "fastlap.rldemo"); false when none opens. Fills the demo roster.
bool demo_open(RaceSession *session);
// Whether a played demo is open now.
bool demo_is_open(const RaceSession *session);
void demo_close(RaceSession *session);
// The track the open demo was recorded on, "" when none is open.
std::string demo_track(const RaceSession *session);
// The next rider of the open demo's roster for a line-up code 0 slot; false
// when none is left.
bool demo_next_rider(RaceSession *session, int slot, RiderInfo *out);
// Recording (the record setting, or the time trial's "lastlap.rldemo").
void demo_record_start(RaceSession *session);
void demo_record_step(RaceSession *session, bool force);
void demo_record_stop(RaceSession *session);
bool demo_recording(const RaceSession *session);
// Reads ahead in the played demo.
void demo_play_step(RaceSession *session);

// State histories (one per slot).
void history_clear(RaceSession *session, int slot);
// Sets a replayed slot's bike from its history at `frame`; false when the
// slot has no stored state.
bool history_apply(RaceSession *session, int slot, int frame);
// The frames of the two stored states nearest `frame`; false when none is
// stored.
bool history_nearest_frames(const RaceSession *session, int slot, int frame, int *before, int *after);
// Drops every state of a slot after `frame`.
void history_cut(RaceSession *session, int slot, int frame);
