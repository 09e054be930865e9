// Results of a finished race: lap times and best laps, the expected time of a
// stretch of the course, penalties for cutting it, the final order, the
// results file in the home folder and the rows of the results board.
//
// standings_update scores the race once, when every bike has finished
// (results_finalize); until the next reset the final list is what the board
// and the points series read.
//
// [SECTION] The final list
// [SECTION] Lap times and stretches
// [SECTION] Scoring
// [SECTION] The results file
// [SECTION] The results board
#pragma once

#include <string>
#include <vector>

#include "core/runtime.h"

struct Bike;
struct RaceSession;

// ---------------------------------------------------------------------------
// [SECTION] The final list
// ---------------------------------------------------------------------------

constexpr int kCleanSectionFallback = 7680; // steps (60 s): a stretch nobody rode cleanly
constexpr int kCuttingAllowance = 128;      // steps (1 s) of grace on top of the field's time

// One bike's line of the final list; the same shape as a standing.
struct ResultEntry {
  int slot = kNoSlot;
  int gates_passed = 0; // after the laps taken off for cutting
  int time = 0;         // race frame of its last passed gate + the penalty left, steps
};

// A bike's penalty for cutting the course.
struct CuttingPenalty {
  int steps = 0;        // penalty left after the laps taken off, steps
  int laps_removed = 0; // whole laps taken off its count
  int gates_passed = 0; // its gate count after that
  int last_frame = 0;   // race frame of its last passed gate, 0 when none
};

// Kept by the session from the scoring to the next reset.
struct RaceResults {
  ResultEntry final_list[kRaceSlots];
  int final_count = 0;
  CuttingPenalty penalty[kRaceSlots]; // per slot, valid for slots in the final list
};

// ---------------------------------------------------------------------------
// [SECTION] Lap times and stretches
// ---------------------------------------------------------------------------

// Lap k's time in steps (k from 1): lap 1 from the gate drop to the gate
// ending it, later laps between the gates ending the laps; 0 when k is not
// a completed lap or either gate was missed.
int results_lap_time(const RaceSession *session, const Bike *bike, int k);

struct BestLap {
  int lap = 0;   // 0 when the bike has fewer than two laps
  int steps = 0; // 0 when none
};
// The smallest non-zero lap time among laps 2 and later (the earlier lap on
// equal times); lap 1 starts at the gate and never counts.
BestLap results_best_lap(const RaceSession *session, const Bike *bike);

// Expected steps from sequence position `from` (-1: the gate drop) to `to`:
// the mean over the bikes in the standings of each bike's mean clean
// traversal, kCleanSectionFallback when no bike rode it cleanly.
int results_section_time(const RaceSession *session, int from, int to);

// ---------------------------------------------------------------------------
// [SECTION] Scoring
// ---------------------------------------------------------------------------

// Time gained over the field by missing gates, in steps, with whole laps
// taken off when the penalty exceeds the bike's best lap.
CuttingPenalty results_penalty(const RaceSession *session, const Bike *bike);

// Builds the final list in session->results: every bike in the standings with
// its penalty, sorted by more gates, then the earlier time, then the lower slot.
void results_build_final(RaceSession *session);

// The scoring at the end of a race, once per session: builds the final list,
// writes "@results.txt" when the winner has finished, records the event into
// the points series (the session's series hook) and sets results_written.
void results_finalize(RaceSession *session);

// ---------------------------------------------------------------------------
// [SECTION] The results file
// ---------------------------------------------------------------------------

constexpr const char *kResultsFile = "@results.txt";

// Minutes, seconds and milliseconds of a time in steps:
// ms = floor(steps x step x 1000). "%3d:%02d.%03d" for the file,
// "%d:%02d.%03d" for the board.
std::string results_format_time(int steps, bool padded);

// The whole text of the results file for the final list (lines end in CR LF).
// date: seconds since 1970-01-01 UTC.
std::string results_file_text(const RaceSession *session, long date);

// Writes text to a home-folder name through a temporary file renamed over
// it; a failed write keeps the file that was there. False on failure.
bool results_save_text(const char *name, const std::string &text);

// ---------------------------------------------------------------------------
// [SECTION] The results board
// ---------------------------------------------------------------------------

struct ResultsRow {
  int slot = kNoSlot;
  int position = 0;      // from 1
  std::string number;    // race number
  int laps = 0;          // laps completed
  double gap = 0.0;      // seconds behind the bike one place ahead (the leader: the second behind it)
  int best_lap = 0;      // lap number, 0 = none
  int best_lap_time = 0; // steps
};

struct ResultsPenaltyLine {
  int slot = kNoSlot;
  std::string number;
  int laps_removed = 0;
  double seconds = 0.0; // penalty left
};

struct ResultsBoard {
  bool shown = false; // the first bike of the shown list has finished
  bool final = false; // "Final Results" (else "Unofficial Results")
  std::vector<ResultsRow> rows;
  int total_race_time = 0;                   // steps, final only: the winner's entry time - start frame
  std::vector<ResultsPenaltyLine> penalties; // final only
};

// What the board shows this frame: the final list once results are written,
// else the live standings (finished bikes only).
ResultsBoard results_board(RaceSession *session);
