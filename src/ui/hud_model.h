// What the HUD shows, worked out from the race session without drawing:
// the tachometer needle, the gear cell, the pit board's lines, gaps, the
// close riders strip, the results board rows, the ticker's first entry and
// the lean indicator's sector. GL-free so that tests check the numbers.
#pragma once

#include <string>
#include <vector>

#include "race/race.h"

constexpr double kTachNeedleTurnsPerRpm = 0.000046875; // 16000 rpm: 0.75 of a turn
constexpr double kTachNeedleZeroTurns = 0.375;         // 0 rpm points 135 degrees left
constexpr double kLeanWarnAngle = 0.6283185307179586;  // pi/5 radians: beyond it the sector turns red
constexpr double kLeanStepsPerRadian = 9.8676;
constexpr int kRaceFramesPerSecond = 128;
constexpr double kCloseRiderMaxGap = 3.0;     // seconds
constexpr double kCloseRiderMaxBehind = 15.0; // seconds after the rider ahead passed the gate

// Clockwise needle rotation from straight up, degrees.
double hud_needle_degrees(double rpm);
// Shifter atlas cell of a gear (0 = first): column gear mod 3, row
// (gear div 3) mod 3.
void hud_gear_cell(int gear, int *column, int *row);
// Quad strip steps of the lean sector for a lean angle (radians), and
// whether it is drawn red.
int hud_lean_steps(double angle);
bool hud_lean_red(double angle);

// Minutes, seconds and tenths of a race-frame count: "%d:%02d.%d".
std::string hud_time_tenths(int frames);
// Minutes, seconds and thousandths: "%d:%02d.%03d".
std::string hud_time_thousandths(int frames);

// Gap in seconds of slot a behind slot b, taken at the last gate both have
// passed; 0 when either time is missing. Positive when a is behind.
double hud_gap_seconds(const RaceSession *session, int a, int b);
// The gap the pit board shows for a slot: to the rider one place ahead, for
// the leader to the rider in second place.
double hud_board_gap(const RaceSession *session, int slot);
// The slot's place in the standings (0 = leader), -1 when not listed.
int hud_standing_index(const RaceSession *session, int slot);
// Lap time of lap k (k >= 1) in frames, 0 when not recorded. Lap 1 runs
// from the start frame.
int hud_lap_frames(const RaceSession *session, int slot, int lap);
// The latest completed lap's time (0 = none) and the best lap's time and
// number among laps from 2 (0 = none).
int hud_last_lap_frames(const RaceSession *session, int slot);
int hud_best_lap_frames(const RaceSession *session, int slot, int *lap);

// The pit board's text lines (number, "L%d P%d" or "P%d", gap, last, best);
// the last two are empty when there is no such time.
struct PitBoardText {
  std::string number, place, gap, last, best;
};
PitBoardText hud_pit_board_text(const RaceSession *session, int slot);

// The close riders strip for the viewed slot ("" when nobody qualifies).
std::string hud_close_riders(const RaceSession *session, int slot);

// One row of the results board.
struct ResultRow {
  int slot;
  std::string position, number, lap, gap, best, best_lap;
};
// Rows in standings order: finished riders, or every rider when final.
std::vector<ResultRow> hud_result_rows(const RaceSession *session, bool final_results);
// The board is shown while the first rider listed has finished.
bool hud_results_shown(const RaceSession *session);
// "Total Race Time: %d:%02d.%03d": the winner's time from the gate drop.
std::string hud_total_race_time(const RaceSession *session);
// Once the race is scored, one line per rider penalized for cutting the
// track: "%3s penalized ", "%d lap(s) " when laps were taken off, then
// "%.2f seconds for cutting track".
std::vector<std::string> hud_penalty_lines(const RaceSession *session);

// The ticker's first entry shown at program time t (seconds) with count
// riders: floor(t / 2) mod (count + 1); index count is the black gap.
int hud_ticker_first(double t, int count);
