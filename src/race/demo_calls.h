// The session's calls into state histories and demo files: recording any
// race alongside it, playing a demo back by feeding the replayed slots'
// histories ahead of the race clock, skipping and seeking within it, and
// setting replayed bikes from their histories every step.
#pragma once

#include <string>

#include "bike/bike_state.h"
#include "race/race.h"

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

// The demo named on the command line ("" = none: "@demos/default.rldemo").
// A name starting with "@" is a game-data name, any other a file path.
void demo_set_file(RaceSession *session, const std::string &name);
// --accurate-skip: a forward skip simulates every step in any format.
void demo_set_accurate_skip(RaceSession *session, bool accurate);
// Numbered backups of the default demo kept when a recording starts, 0..100.
void demo_set_backups(RaceSession *session, int count);

// ---------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------

// Opens the demo to play (the command-line file, in time trial the track's
// "fastlap.rldemo", else "@demos/default.rldemo"); false when none opens or
// its header is bad. Fills the demo roster and the session's race length.
bool demo_open(RaceSession *session);
// A race reset that plays the open demo takes its time limit, laps and
// start frame.
void demo_take_race_settings(RaceSession *session);
// Whether a played demo is open now.
bool demo_is_open(const RaceSession *session);
void demo_close(RaceSession *session);
// The track the open demo was recorded on, "" when none is open.
std::string demo_track(const RaceSession *session);
// The next rider of the open demo's roster for a line-up code 0 slot; false
// when none is left.
bool demo_next_rider(RaceSession *session, int slot, RiderInfo *out);
// Reads ahead in the played demo (every step).
void demo_play_step(RaceSession *session);
// Whether the played demo's body has ended (its end, or damage that stops it).
bool demo_ended(const RaceSession *session);
// One second back (-1) or on (+1); only while a demo is open, nothing is
// being recorded and every bike is replayed. False when nothing happened.
bool demo_rewind_skip(RaceSession *session, int direction);
// Moves playback to any race frame at once (clamped to the demo's frames).
// False when it cannot (no demo, recording, a bike not replayed).
bool demo_seek(RaceSession *session, int frame);
// The race frame of the demo's last chunk (reads the chunk headers to the
// end once); -1 without a demo.
int demo_last_frame(RaceSession *session);

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

// Starts recording (the record setting, or the time trial's "lastlap.rldemo").
void demo_record_start(RaceSession *session);
// Every step: states every 4th frame, a chunk every 16th; force does both now.
void demo_record_step(RaceSession *session, bool force);
// Writes what is still pending as a last chunk, closes the file and gives it
// its name.
void demo_record_stop(RaceSession *session);
bool demo_recording(const RaceSession *session);
// The game-data name ("@demos/default.rldemo") the running recording takes
// when it stops; "" when nothing is being recorded.
std::string demo_record_target(const RaceSession *session);
// "namedemo": the name (a plain file name in "demos/") the recording takes
// when it stops. False when nothing is being recorded (or in a time trial)
// or the name would leave the demo folder.
bool demo_record_set_name(RaceSession *session, const std::string &name);
// A text message written into the recording (chat while recording).
void demo_record_text(RaceSession *session, const std::string &text);

// ---------------------------------------------------------------------------
// State histories (one per slot)
// ---------------------------------------------------------------------------

// Stores a state for a slot at a frame; a slot outside 0..159 is reported on
// the console and nothing is stored.
void history_add(RaceSession *session, int slot, const PackedState &state, int frame);
void history_clear(RaceSession *session, int slot);
// Sets a replayed slot's bike from its history at `frame`; false when the
// slot has no stored state.
bool history_apply(RaceSession *session, int slot, int frame);
// The frames of the two stored states nearest `frame`; false when none is
// stored.
bool history_nearest_frames(const RaceSession *session, int slot, int frame, int *before, int *after);
// Drops every state of a slot after `frame`.
void history_cut(RaceSession *session, int slot, int frame);
