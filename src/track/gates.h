// Timing gates: where riders start (starting gates, each shown by a gate
// statue), the checkpoints a front wheel must pass, and the first-lap and
// normal-lap sequences of checkpoints. Riders count passed gates along one
// endless sequence: the first lap's entries, then the normal lap's, repeated.
//
// [SECTION] Limits and records
// [SECTION] Loading and saving
// [SECTION] The gate sequence
// [SECTION] Per-rider progress and the pass test
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime.h"

struct Scenery;
struct Terrain;

// ---------------------------------------------------------------------------
// [SECTION] Limits and records
// ---------------------------------------------------------------------------

constexpr int kMaxCheckpoints = 256;
constexpr int kMaxLapEntries = 256; // per lap list
// A lap entry of this or more is this plus a checkpoint number: the gate
// counts for timing but does not begin a new auto pilot segment.
constexpr int kLapEntryFlag = 100000;
// Highest sequence position a rider's progress may reach (4096 laps of the
// longest lap): a bound on the per-rider pass list whatever sets it.
constexpr int kMaxGatePositions = kMaxLapEntries * 4096;
static_assert(kMaxCheckpoints <= kLapEntryFlag, "checkpoint numbers stay below the flag");

// Stock starting gate model, texture and collision shape.
extern const char *const kStartGateModel;
extern const char *const kStartGateTexture;
extern const char *const kStartGateShape;

struct StartingGate {
  float position[3];                                // feet; y above the ground
  float angle;                                      // heading, radians, -pi..pi
  int statue;                                       // scenery statue showing the gate, -1 = none
  std::string model_name, texture_name, shape_name; // "" = none
};

struct Checkpoint {
  float centre[3];    // feet; the height is not used
  float direction[3]; // the way riders travel through; only x and z are used, any length
  float radius;       // feet: horizontal reach from the centre
};

struct TimingGates {
  std::string track;                        // track directory ("tracks/mx1")
  std::vector<StartingGate> starting_gates; // file order, at most 160
  // Timing: all empty unless the file's timing was accepted.
  std::vector<Checkpoint> checkpoints; // at most 256
  std::vector<int> first_lap;          // entries: checkpoint, or kLapEntryFlag + checkpoint
  std::vector<int> normal_lap;
  int first_lap_counted = 0;  // entries below kLapEntryFlag in first_lap
  int normal_lap_counted = 0; // and in normal_lap
};

// Whether the track has timing (checkpoints and both lap lists).
bool gates_have_timing(const TimingGates *gates);

// ---------------------------------------------------------------------------
// [SECTION] Loading and saving
// ---------------------------------------------------------------------------

// Empties every table.
void gates_free(TimingGates *gates);
// Reads "@<track_dir>/timing_gates", replacing every table, and adds one
// statue per starting gate to the scenery (even when the timing part is
// refused). A missing file gives no gates and no timing. Returns whether the
// track has timing.
bool gates_load(TimingGates *gates, Scenery *scenery, const Terrain *terrain, const char *track_dir,
                int log_verbosity);
// The same from text held in memory (gates->track is kept).
bool gates_parse(TimingGates *gates, Scenery *scenery, const Terrain *terrain, const std::string &text,
                 int log_verbosity);
// Writes the tables back as "timing_gates" in the track's home directory
// (temporary file, then rename). False with "Can't open 'timing_gates'".
bool gates_save(const TimingGates *gates);
std::string gates_format(const TimingGates *gates);

// ---------------------------------------------------------------------------
// [SECTION] The gate sequence
// ---------------------------------------------------------------------------

// The lap entry at a sequence position (flag included), -1 without timing or
// for a negative position.
int gate_sequence_entry(const TimingGates *gates, int position);
// The checkpoint number at a sequence position (flag removed), -1 as above.
int gate_sequence_checkpoint(const TimingGates *gates, int position);
// Whether the position is the last gate of a lap.
bool gate_ends_lap(const TimingGates *gates, int position);
// Laps completed by a rider who has passed `passed` positions.
int gate_laps_completed(const TimingGates *gates, int passed);
// Positions below `position` whose entry is below kLapEntryFlag.
int gate_counted_before(const TimingGates *gates, int position);

// ---------------------------------------------------------------------------
// [SECTION] Per-rider progress and the pass test
// ---------------------------------------------------------------------------

// A rider's progress, kept in the bike.
struct GateProgress {
  int gates_passed = 0;            // sequence position of the next gate, 0..kMaxGatePositions
  std::vector<int32_t> pass_steps; // per position: step counter when passed, -1 = missed
};

// Race start: nothing passed.
void gate_progress_reset(GateProgress *progress);
// Sets the next gate to `position` (clamped to 0..kMaxGatePositions) and
// drops the passes at and after it.
void gate_progress_set(GateProgress *progress, int position);
// Records a pass of `position` at `step` (missing positions before it become
// -1) and sets gates_passed to position + 1. False for a position outside
// 0..kMaxGatePositions - 1 (a report from outside that would grow the list
// without bound).
bool gate_progress_record(GateProgress *progress, int position, int32_t step);

// What one pass test found.
struct GatePass {
  bool passed = false;  // a gate was passed this step
  int position = -1;    // its sequence position
  int checkpoint = -1;  // its checkpoint number
  bool counted = false; // its entry is below kLapEntryFlag (tell the auto pilot)
  bool lap_end = false; // it is the last gate of a lap (run the lap and finish rules)
};

// Tests whether the front wheel at (x, z) has passed a gate this step and
// records the pass. Nothing happens without timing or for a finished rider.
GatePass gates_check_pass(const TimingGates *gates, GateProgress *progress, float front_x, float front_z,
                          int32_t step, bool finished);
