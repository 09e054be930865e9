// Lap times, stretch times, penalties for cutting the course, the final
// order, the results file and the rows of the results board.
#include "race/results.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "core/data_file.h"
#include "core/log.h"
#include "race/race.h"

namespace {

// Lap 1 takes this many sequence positions (0..F-1); each later lap takes lap_gates more.
int first_lap_gates(const RaceSession *s) {
  return int(s->gates.first_lap.size());
}
int lap_gates(const RaceSession *s) {
  return int(s->gates.normal_lap.size());
}

// Last sequence position with a recorded pass below `passed`, -1 when none.
int last_passed_position(const Bike *bike, int passed) {
  // Walks down from passed - 1, skipping missed gates (negative pass frame).
  for (int p = passed - 1; p >= 0; p--)
    if (race_pass_frame(bike, p) >= 0) return p;
  return -1;
}

// Frame 0 when the bike has passed no gate at all.
int last_passed_frame(const Bike *bike) {
  const int p = last_passed_position(bike, bike->gates_passed);
  return p < 0 ? 0 : race_pass_frame(bike, p);
}

// One clean traversal from `from` (-1: frame 0) to `to`: every gate between
// passed and not backwards in time. -1 when not clean.
long long traversal(const Bike *bike, int from, int to) {
  // Every position from max(from, 0) through to must have a pass frame. For example, from = -1 and
  // to = 2 needs positions 0..2 passed and times frame(2) - 0. A negative time, from passes out of
  // order, also counts as not clean.
  for (int p = std::max(from, 0); p <= to; p++)
    if (race_pass_frame(bike, p) < 0) return -1;
  const long long start = from < 0 ? 0 : race_pass_frame(bike, from);
  const long long t = (long long)race_pass_frame(bike, to) - start;
  return t < 0 ? -1 : t;
}

// The bikes simulated here sit out while the local player warms up online.
bool counts_for_sections(const RaceSession *s, int slot) {
  // Online, connected with no local race slot means the local player is warming up; only replayed
  // slots count then.
  const bool warmup = s->net.connected && s->net.local_race_slot == kNoSlot;
  return !(warmup && s->slots[slot].mode != kSlotReplayed);
}

// The list the board shows: the final list or the live standings.
struct ShownEntry {
  int slot, gates, time;
};
// The final list's time includes the penalty (last frame + penalty steps); the live standings'
// time is just the last pass frame.
std::vector<ShownEntry> shown_list(const RaceSession *s) {
  std::vector<ShownEntry> list;
  if (s->results_written) {
    for (int i = 0; i < s->results.final_count; i++) {
      const ResultEntry &e = s->results.final_list[i];
      list.push_back({e.slot, e.gates_passed, e.time});
    }
  } else {
    for (int i = 0; i < s->standings_count; i++) {
      const Standing &e = s->standings[i];
      list.push_back({e.slot, e.gates_passed, e.last_frame});
    }
  }
  return list;
}

// Gap of `behind` to `ahead` in steps, 0 when not behind or a frame is missing.
int gap_steps(const RaceSession *s, const ShownEntry &behind, const ShownEntry &ahead) {
  long long d;
  if (behind.gates == ahead.gates) {
    d = (long long)behind.time - ahead.time;
  } else {
    const int both = std::min(behind.gates, ahead.gates) - 1;
    const int fb = race_pass_frame(s->slots[behind.slot].bike, both);
    const int fa = race_pass_frame(s->slots[ahead.slot].bike, both);
    if (fb < 0 || fa < 0) return 0;
    d = (long long)fb - fa;
  }
  return d > 0 && d <= INT32_MAX ? int(d) : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// [SECTION] Lap times and stretches
// ---------------------------------------------------------------------------

int results_lap_time(const RaceSession *s, const Bike *bike, int k) {
  // Lap 1 is timed from the session's start frame, not from a gate.
  if (!bike || k < 1 || k > race_laps_completed(s, bike->gates_passed)) return 0;
  const int later = race_pass_frame(bike, race_lap_end_position(s, k));
  const int earlier = k == 1 ? s->start_frame : race_pass_frame(bike, race_lap_end_position(s, k - 1));
  if (later < 0 || earlier < 0) return 0;
  return later - earlier;
}

BestLap results_best_lap(const RaceSession *s, const Bike *bike) {
  BestLap best;
  if (!bike) return best;
  const int laps = race_laps_completed(s, bike->gates_passed);
  // Starts at lap 2; the strict < keeps the earlier lap on equal times.
  for (int k = 2; k <= laps; k++) {
    const int t = results_lap_time(s, bike, k);
    if (t > 0 && (best.steps == 0 || t < best.steps)) best = {k, t};
  }
  return best;
}

int results_section_time(const RaceSession *s, int from, int to) {
  const int F = first_lap_gates(s), P = lap_gates(s);
  long long sum = 0;
  int contributors = 0;
  for (int i = 0; i < s->standings_count; i++) {
    const int slot = s->standings[i].slot;
    const Bike *bike = s->slots[slot].bike;
    // A reversed stretch makes every bike skip, so the result is the fallback.
    if (!bike || !counts_for_sections(s, slot) || to < from) continue;
    long long total = 0;
    int count = 0;
    // A stretch starting in lap 1, or a course with no later-lap gates, is ridden once. Otherwise
    // it is mapped into lap 2 and stepped one lap at a time: with F = 10, P = 8 and from = 21,
    // first = 10 + 11 % 8 = 13, then 21, 29, and so on. Each must end below the gates passed.
    if (from < F || P <= 0) {
      const long long t = traversal(bike, from, to);
      if (t >= 0) total += t, count++;
    } else {
      // The same stretch in every later lap the bike completed.
      const int first = F + (from - F) % P, span = to - from;
      const int laps = race_laps_completed(s, bike->gates_passed);
      for (int k = 2, at = first; k <= laps && at + span < bike->gates_passed; k++, at += P) {
        const long long t = traversal(bike, at, at + span);
        if (t >= 0) total += t, count++;
      }
    }
    if (count == 0) continue;
    // Each bike adds its own mean, truncated, so a bike that rode the stretch in many laps weighs
    // no more than one that rode it once.
    sum += total / count;
    contributors++;
  }
  return contributors ? int(sum / contributors) : kCleanSectionFallback;
}

// ---------------------------------------------------------------------------
// [SECTION] Scoring
// ---------------------------------------------------------------------------

CuttingPenalty results_penalty(const RaceSession *s, const Bike *bike) {
  CuttingPenalty out;
  if (!bike) return out;
  // Each run of missed gates: the time gained on the field's clean time for
  // the stretch (with a second of grace) is owed back.
  long long penalty = 0;
  // last starts at 0, so a run missed from the very first gate is measured from frame 0 and timed
  // against section -1.
  int last = 0, missed = 0;
  for (int m = 0; m < bike->gates_passed; m++) {
    const int f = race_pass_frame(bike, m);
    if (f < 0) {
      missed++;
      continue;
    }
    if (missed > 0) {
      // The stretch runs from the last passed position before the run to this one. If the field's
      // clean time is 600 steps, 728 are allowed; taking 400 adds 328.
      const long long allowed = (long long)results_section_time(s, m - missed - 1, m) + kCuttingAllowance;
      if (f - last < allowed) penalty += allowed - (f - last);
    }
    last = f;
    missed = 0;
  }
  // A penalty longer than the best lap costs whole laps instead.
  out.gates_passed = bike->gates_passed;
  const BestLap best = results_best_lap(s, bike);
  // Each lap removed pays off one best lap, while the penalty still exceeds it and the count stays
  // above the first lap's gates. A best of 3000 and a penalty of 7000 removes two laps and leaves
  // 1000.
  if (best.lap >= 2 && best.steps < penalty) {
    while (penalty > best.steps && out.gates_passed > first_lap_gates(s)) {
      out.gates_passed -= lap_gates(s);
      penalty -= best.steps;
      out.laps_removed++;
    }
  }
  // The summed penalty is capped at INT32_MAX / 2 before it is narrowed to int.
  out.steps = int(std::min<long long>(penalty, INT32_MAX / 2));
  // Taken from the original gate count, not the count after laps were removed.
  out.last_frame = last_passed_frame(bike);
  return out;
}

void results_build_final(RaceSession *s) {
  RaceResults &r = s->results;
  // The list is rebuilt from scratch each call; bikes without a Bike object get no entry and no
  // penalty.
  r.final_count = 0;
  for (int i = 0; i < s->standings_count; i++) {
    const int slot = s->standings[i].slot;
    const Bike *bike = s->slots[slot].bike;
    if (!bike) continue;
    const CuttingPenalty p = results_penalty(s, bike);
    r.penalty[slot] = p;
    r.final_list[r.final_count++] = {slot, p.gates_passed, p.last_frame + p.steps};
  }
  // The slot tie-break makes the order total, so equal gate counts and times still sort the same
  // way every time.
  std::sort(r.final_list, r.final_list + r.final_count, [](const ResultEntry &a, const ResultEntry &b) {
    if (a.gates_passed != b.gates_passed) return a.gates_passed > b.gates_passed;
    if (a.time != b.time) return a.time < b.time;
    return a.slot < b.slot;
  });
}

// The results file is written only when the first bike of the sorted list has finished; a failed
// write is logged and scoring goes on.
void results_finalize(RaceSession *s) {
  results_build_final(s);
  const RaceResults &r = s->results;
  if (r.final_count > 0 && race_finished(s, s->slots[r.final_list[0].slot].bike) &&
      !results_save_text(kResultsFile, results_file_text(s, long(std::time(nullptr)))))
    log_print("Can't write %s\n", kResultsFile);
  // The series reads the final order, so the results count as written first.
  s->results_written = true;
  if (s->hooks.series_record_event) s->hooks.series_record_event(s->hooks.context);
  if (s->hooks.results_write) s->hooks.results_write(s->hooks.context, s);
}

// ---------------------------------------------------------------------------
// [SECTION] The results file
// ---------------------------------------------------------------------------

std::string results_format_time(int steps, bool padded) {
  // Floors the millisecond count, then splits it. For 7680 steps (60 s): ms 60000, minutes 1,
  // seconds 0, millis 0, giving "1:00.000".
  const long long ms = (long long)std::floor(double(steps) * sim_step * 1000.0);
  const long long minutes = ms / 60000, seconds = ms / 1000 - minutes * 60, millis = ms % 1000;
  char text[64];
  std::snprintf(text, sizeof text, padded ? "%3lld:%02lld.%03lld" : "%lld:%02lld.%03lld", minutes, seconds,
                millis);
  return text;
}

std::string results_file_text(const RaceSession *s, long date) {
  RaceSession *session = const_cast<RaceSession *>(s); // race_finished marks finished bikes
  const RaceResults &r = s->results;
  std::string out;
  char line[512];
  // The time limit is stored in steps and written in seconds.
  std::snprintf(line, sizeof line, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", s->time_limit * sim_step,
                s->laps, s->track_dir.c_str(), date);
  out += line;
  std::snprintf(line, sizeof line, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps",
                "Total Time", "BLap", "Best Time");
  out += line;
  std::vector<const ResultEntry *> finished;
  // Only finishers get a table row and a gate record; bikes that did not finish are left out of
  // the file.
  for (int i = 0; i < r.final_count; i++)
    if (race_finished(session, s->slots[r.final_list[i].slot].bike)) finished.push_back(&r.final_list[i]);
  for (const ResultEntry *e : finished) {
    const RaceSlot &slot = s->slots[e->slot];
    const BestLap best = results_best_lap(s, slot.bike);
    // Total time is the entry time minus the start frame, so it includes the penalty left.
    std::snprintf(line, sizeof line, "%4s | %12s | %4d | %s | %4d | %s\r\n", slot.rider.number.c_str(),
                  slot.rider.bike.c_str(), race_laps_completed(s, e->gates_passed),
                  results_format_time(e->time - s->start_frame, true).c_str(), best.lap,
                  results_format_time(best.steps, true).c_str());
    out += line;
  }
  // Every gate of each finisher's record, one lap a line.
  for (const ResultEntry *e : finished) {
    const Bike *bike = s->slots[e->slot].bike;
    std::snprintf(line, sizeof line, "\r\n%d\r\n", bike->gates_passed);
    out += line;
    // Position of lap 1's last gate; after writing it the line ends and the mark moves on by one
    // lap's gates.
    long long lap_end = race_lap_end_position(s, 1);
    bool line_open = false;
    for (int p = 0; p < bike->gates_passed; p++) {
      const int f = race_pass_frame(bike, p);
      // A missed gate is written as -1 in place of its time.
      if (f < 0)
        std::snprintf(line, sizeof line, "%s%8d", line_open ? " " : "", -1);
      else
        std::snprintf(line, sizeof line, "%s%8.3f", line_open ? " " : "", (f - s->start_frame) * sim_step);
      out += line;
      line_open = true;
      if (p == lap_end) {
        out += "\r\n";
        line_open = false;
        lap_end += lap_gates(s);
      }
    }
    if (line_open) out += "\r\n"; // a lap cut short still ends its line
  }
  return out;
}

bool results_save_text(const char *name, const std::string &text) {
  // The unfinished copy goes; the file that was there stays as it was.
  return data_write_replacing(name, text.data(), text.size());
}

// ---------------------------------------------------------------------------
// [SECTION] The results board
// ---------------------------------------------------------------------------

ResultsBoard results_board(RaceSession *s) {
  ResultsBoard board;
  const std::vector<ShownEntry> list = shown_list(s);
  // Nothing is shown until the first bike of the shown list has finished.
  if (list.empty() || !race_finished(s, s->slots[list[0].slot].bike)) return board;
  board.shown = true;
  board.final = s->results_written;
  for (size_t i = 0; i < list.size(); i++) {
    const ShownEntry &e = list[i];
    Bike *bike = s->slots[e.slot].bike;
    // Live, unfinished bikes are skipped, but the position still comes from the list index, so
    // each finisher keeps its place.
    if (!board.final && !race_finished(s, bike)) continue;
    ResultsRow row;
    row.slot = e.slot;
    row.position = int(i) + 1;
    row.number = s->slots[e.slot].rider.number;
    row.laps = race_laps_completed(s, e.gates);
    // Compared with the second for the leader and with the row above for the others; gap_steps
    // gives 0 when the frames are missing.
    if (list.size() > 1) row.gap = gap_steps(s, e, list[i == 0 ? 1 : i - 1]) * sim_step;
    const BestLap best = results_best_lap(s, bike);
    row.best_lap = best.lap;
    row.best_lap_time = best.steps;
    board.rows.push_back(row);
  }
  if (!board.final) return board;
  board.total_race_time = list[0].time - s->start_frame;
  for (const ShownEntry &e : list) {
    const CuttingPenalty &p = s->results.penalty[e.slot];
    // In the final list, time is last frame + penalty steps, so a line appears only when penalty
    // steps are left. A bike with laps removed but nothing left over gets no line.
    if (e.time <= p.last_frame) continue;
    board.penalties.push_back({e.slot, s->slots[e.slot].rider.number, p.laps_removed, p.steps * sim_step});
  }
  return board;
}
