// The HUD's numbers from the race session.
#include "ui/hud_model.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "race/results.h"

namespace {

// Returns null for a null session or a slot outside 0..kRaceSlots-1, so callers may pass -1 or any
// unchecked slot; every caller treats null as "no rider" and returns its empty value.
const Bike *slot_bike(const RaceSession *s, int slot) {
  if (!s || slot < 0 || slot >= kRaceSlots) return nullptr;
  return s->slots[slot].bike;
}

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 255 characters is cut short by vsnprintf, which is enough for the short HUD
// lines built here.
std::string format(const char *f, ...) {
  char buf[256];
  va_list args;
  va_start(args, f);
  vsnprintf(buf, sizeof buf, f, args);
  va_end(args);
  return buf;
}

// The rider's race number, or the name when the number is empty.
const std::string &rider_label(const RaceSession *s, int slot) {
  // Does no range check: callers pass a slot that slot_bike has already accepted.
  const RiderInfo &r = s->slots[slot].rider;
  return r.number.empty() ? r.name : r.number;
}

// A missing bike counts as no laps, so lap-based lines fall back to lap 0.
int laps_completed(const RaceSession *s, const Bike *b) {
  return b ? race_laps_completed(s, b->gates_passed) : 0;
}

} // namespace

// Worked numbers: 0 rpm gives (0 - 0.375) * 360 = -135 degrees, 8000 rpm gives 0 (straight up),
// and 16000 rpm gives (0.75 - 0.375) * 360 = +135 degrees.
double hud_needle_degrees(double rpm) {
  return (rpm * kTachNeedleTurnsPerRpm - kTachNeedleZeroTurns) * 360.0;
}

void hud_gear_cell(int gear, int *column, int *row) {
  // Negative gears share cell 0. For example, gear 4 gives column 1, row 1, and gear 10 gives
  // column 1, row 3 % 3 = 0, so gears past the nine cells wrap.
  const int g = gear < 0 ? 0 : gear;
  *column = g % 3;
  *row = (g / 3) % 3;
}

int hud_lean_steps(double angle) {
  // The sign is dropped, so left and right leans of the same size get the same count, and an
  // upright bike still gets 2 steps.
  return int(std::trunc(std::fabs(angle) * kLeanStepsPerRadian)) + 2;
}

bool hud_lean_red(double angle) {
  return std::fabs(angle) > kLeanWarnAngle;
}

// The frame count is widened to 64 bits before the multiply so long sessions cannot overflow.
// Division truncates: 7744 frames gives 77440 / 128 = 605 tenths, which prints as "1:00.5".
std::string hud_time_tenths(int frames) {
  if (frames < 0) frames = 0;
  const int tenths = int((long long)frames * 10 / kRaceFramesPerSecond);
  return format("%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
}

// Truncates like the tenths form: 200 frames gives 200000 / 128 = 1562 ms, which prints as
// "0:01.562".
std::string hud_time_thousandths(int frames) {
  if (frames < 0) frames = 0;
  const long long ms = (long long)frames * 1000 / kRaceFramesPerSecond;
  return format("%d:%02d.%03d", int(ms / 60000), int(ms / 1000 % 60), int(ms % 1000));
}

double hud_gap_seconds(const RaceSession *s, int a, int b) {
  const Bike *ba = slot_bike(s, a), *bb = slot_bike(s, b);
  if (!ba || !bb) return 0.0;
  // The last gate both have passed; on the same gate that is both riders'
  // last gate.
  const int position = std::min(ba->gates_passed, bb->gates_passed) - 1;
  // Worked example: with a at 10 gates and b at 12, position 9 is compared, and fa = 1300, fb =
  // 1044 gives 256 / 128 = +2.0 s, so a is behind.
  const int fa = race_pass_frame(ba, position), fb = race_pass_frame(bb, position);
  if (fa < 0 || fb < 0) return 0.0;
  return double(fa - fb) / kRaceFramesPerSecond;
}

// Linear search over the standings' first standings_count entries. Index order is race order.
int hud_standing_index(const RaceSession *s, int slot) {
  if (!s) return -1;
  for (int i = 0; i < s->standings_count; i++)
    if (s->standings[i].slot == slot) return i;
  return -1;
}

// For the leader the result is the gap to second place, which is normally negative, since the
// leader passed the gate first. A lone rider or an unlisted slot gets 0.
double hud_board_gap(const RaceSession *s, int slot) {
  const int i = hud_standing_index(s, slot);
  if (i < 0) return 0.0;
  const int other = i == 0 ? 1 : i - 1;
  if (other >= s->standings_count) return 0.0;
  return hud_gap_seconds(s, slot, s->standings[other].slot);
}

// Lap k ends at the pass frame of race_lap_end_position(k). Any missing pass frame, or a
// non-positive duration, yields 0 rather than a bogus time.
int hud_lap_frames(const RaceSession *s, int slot, int lap) {
  const Bike *b = slot_bike(s, slot);
  if (!b || lap < 1) return 0;
  const int end = race_pass_frame(b, race_lap_end_position(s, lap));
  const int begin = lap == 1 ? s->start_frame : race_pass_frame(b, race_lap_end_position(s, lap - 1));
  if (end < 0 || begin < 0 || end <= begin) return 0;
  return end - begin;
}

int hud_last_lap_frames(const RaceSession *s, int slot) {
  const int laps = laps_completed(s, slot_bike(s, slot));
  return laps >= 1 ? hud_lap_frames(s, slot, laps) : 0;
}

// Lap 1 is skipped, and ties keep the earlier lap because the test is strict. With fewer than two
// completed laps, both the time and *best_lap are 0.
int hud_best_lap_frames(const RaceSession *s, int slot, int *best_lap) {
  const int laps = laps_completed(s, slot_bike(s, slot));
  int best = 0, which = 0;
  for (int k = 2; k <= laps; k++) { // lap 1 is the start lap
    const int t = hud_lap_frames(s, slot, k);
    if (t > 0 && (best == 0 || t < best)) best = t, which = k;
  }
  if (best_lap) *best_lap = which;
  return best;
}

// An unlisted slot shows "P0", since the index -1 plus 1 is 0. In a race the lap shown is the one
// being ridden (completed + 1). A time trial takes its last and best times from the session's own
// fields, not from gate pass frames.
PitBoardText hud_pit_board_text(const RaceSession *s, int slot) {
  PitBoardText t;
  const Bike *b = slot_bike(s, slot);
  if (!b) return t;
  t.number = s->slots[slot].rider.number;
  const int position = hud_standing_index(s, slot) + 1;
  t.place = s->time_trial ? format("P%d", position) : format("L%d P%d", laps_completed(s, b) + 1, position);
  t.gap = format("%+.1f ", hud_board_gap(s, slot));
  const int last = s->time_trial ? s->last_lap_time : hud_last_lap_frames(s, slot);
  if (last > 0) t.last = "Last - " + hud_time_tenths(last) + " ";
  const int best = s->time_trial ? s->best_lap_time : hud_best_lap_frames(s, slot, nullptr);
  if (best > 0) t.best = "Best - " + hud_time_tenths(best);
  return t;
}

// Only riders listed ahead of the viewed one are checked. Each must have finished a lap, must have
// passed the viewed rider's latest gate position, must have been there at most
// kCloseRiderMaxBehind seconds earlier, and must lead by no more than kCloseRiderMaxGap. An entry
// looks like " 12 (1.4) ", with the label cut to 5 characters.
std::string hud_close_riders(const RaceSession *s, int slot) {
  std::string strip;
  const Bike *viewed = slot_bike(s, slot);
  const int index = hud_standing_index(s, slot);
  if (!viewed || index < 0 || s->standings_count < 2) return strip;
  const int position = viewed->gates_passed - 1; // the viewed rider's last gate
  const int own = race_pass_frame(viewed, position);
  if (own < 0) return strip;
  for (int i = 0; i < index; i++) {
    const int other = s->standings[i].slot;
    const Bike *ahead = slot_bike(s, other);
    if (!ahead || laps_completed(s, ahead) < 1) continue;
    // Both riders at the same gate of the same lap: the gate's sequence
    // position counts laps, so a rider a lap up passed it long before.
    const int theirs = race_pass_frame(ahead, position);
    if (theirs < 0) continue;
    const double behind = double(own - theirs) / kRaceFramesPerSecond;
    if (behind > kCloseRiderMaxBehind) continue;
    const double gap = hud_gap_seconds(s, slot, other);
    if (gap > kCloseRiderMaxGap) continue;
    char entry[64];
    snprintf(entry, sizeof entry, " %.5s (%.1f) ", rider_label(s, other).c_str(), gap);
    strip += entry;
  }
  return strip;
}

namespace {

// The results module's board; it reads the final list, with the penalties
// for cutting the course, once the race is scored. (It only marks finished
// bikes, which every bike on a written list already is.)
ResultsBoard final_board(const RaceSession *s) {
  // results_board takes a non-const session, so the const is cast away here.
  return results_board(const_cast<RaceSession *>(s));
}

} // namespace

// Before the results are written, the board appears as soon as the standings leader has finished.
bool hud_results_shown(const RaceSession *s) {
  if (!s) return false;
  if (s->results_written) return final_board(s).shown;
  if (s->standings_count == 0) return false;
  const Bike *first = slot_bike(s, s->standings[0].slot);
  return first && first->finished;
}

// The final board, once written, supplies its own positions, gaps and best laps. Otherwise the
// rows come from the live standings. Unfinished riders are skipped unless final_results is set,
// while position stays the standing index + 1. The gap is measured to the rider one place ahead,
// and the leader shows 0.000.
std::vector<ResultRow> hud_result_rows(const RaceSession *s, bool final_results) {
  std::vector<ResultRow> rows;
  if (!s) return rows;
  if (final_results && s->results_written) {
    for (const ResultsRow &f : final_board(s).rows) {
      ResultRow r;
      r.slot = f.slot;
      r.position = format("%d", f.position);
      r.number = format("%3s", f.number.c_str());
      r.lap = format("L%d", f.laps);
      r.gap = format("%7.3f", f.gap);
      if (f.best_lap_time > 0) {
        r.best = hud_time_thousandths(f.best_lap_time);
        r.best_lap = format("(%d)", f.best_lap);
      }
      rows.push_back(r);
    }
    return rows;
  }
  for (int i = 0; i < s->standings_count; i++) {
    const int slot = s->standings[i].slot;
    const Bike *b = slot_bike(s, slot);
    if (!b || (!final_results && !b->finished)) continue;
    ResultRow r;
    r.slot = slot;
    r.position = format("%d", i + 1);
    r.number = format("%3s", s->slots[slot].rider.number.c_str());
    r.lap = format("L%d", laps_completed(s, b));
    r.gap = format("%7.3f", i == 0 ? 0.0 : hud_gap_seconds(s, slot, s->standings[i - 1].slot));
    int lap = 0;
    const int best = hud_best_lap_frames(s, slot, &lap);
    if (best > 0) {
      r.best = hud_time_thousandths(best);
      r.best_lap = format("(%d)", lap);
    }
    rows.push_back(r);
  }
  return rows;
}

// The live total is the leader's pass frame at the final gate minus start_frame. It is 0 until the
// leader has passed that gate.
std::string hud_total_race_time(const RaceSession *s) {
  int frames = 0;
  if (s->results_written) {
    frames = final_board(s).total_race_time;
  } else {
    const int leader = race_leader(s);
    const Bike *b = slot_bike(s, leader);
    const int end = race_pass_frame(b, race_final_gate(s));
    frames = end >= 0 ? end - s->start_frame : 0;
  }
  return "Total Race Time: " + hud_time_thousandths(frames);
}

// Example: number "7", one lap removed and 2.5 s gives "  7 penalized 1 lap 2.50 seconds for
// cutting track".
std::vector<std::string> hud_penalty_lines(const RaceSession *s) {
  std::vector<std::string> lines;
  if (!s || !s->results_written) return lines;
  for (const ResultsPenaltyLine &p : final_board(s).penalties) {
    std::string line = format("%3s penalized ", p.number.c_str());
    if (p.laps_removed > 0) line += format("%d %s ", p.laps_removed, p.laps_removed == 1 ? "lap" : "laps");
    lines.push_back(line + format("%.2f seconds for cutting track", p.seconds));
  }
  return lines;
}

// Example: t = 7.3 with count = 3 gives floor(3.65) = 3, and 3 % 4 = 3, which is the black gap.
// Negative times act as 0, and the + 1 keeps the modulo non-zero when count is 0.
int hud_ticker_first(double t, int count) {
  if (count < 0) count = 0;
  const long long k = (long long)std::floor((t < 0 ? 0 : t) / 2.0);
  return int(k % (count + 1));
}
