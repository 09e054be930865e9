// The line table: sections from the gate lists, slots, scores, offering a
// recorded line and choosing which line to give up.
#include <algorithm>
#include <cmath>

#include "autopilot/lines.h"
#include "core/log.h"
#include "core/runtime.h"
#include "track/gates.h"

namespace {

// Two recordings are the same line when every point pair is this close.
constexpr float kDuplicateSpeed = 1.0f / 16.0f;      // ft/s
// Compared with a squared distance, so point pairs match when they lie within 1/16 ft of each
// other.
constexpr float kDuplicateDistance2 = 1.0f / 256.0f; // square feet
// A line starting this far (3-D) from every other line's start is kept longer.
constexpr float kUniqueStart2 = 4.0f; // square feet: 2 ft
// Eviction looks among all lines once this many have proved themselves.
constexpr int kGoodLinesForAny = 23;

// Lines of different lengths never match. The negated tests make a NaN difference count as a
// mismatch. Speeds are compared with their sign, so an airborne point and a grounded one of equal
// speed differ by twice that speed.
bool same_path(const std::vector<LinePoint> &a, const std::vector<LinePoint> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    const float dx = a[i].x - b[i].x, dy = a[i].y - b[i].y, dz = a[i].z - b[i].z;
    if (!(std::fabs(a[i].speed - b[i].speed) <= kDuplicateSpeed)) return false;
    if (!(dx * dx + dy * dy + dz * dz <= kDuplicateDistance2)) return false;
  }
  return true;
}

// Converts step counts into seconds for the log lines only.
double seconds(double steps) {
  return steps * sim_step;
}

} // namespace

bool line_point_airborne(const LinePoint &p) {
  return std::signbit(p.speed);
}

bool line_table_present(const LineTable *t) {
  return t && !t->rows.empty();
}

void line_slot_clear(LineSlot *slot) {
  *slot = LineSlot{};
}

void line_table_build(LineTable *t, const TimingGates *gates) {
  // The table is emptied before the gates are checked, so a track that fails the checks keeps no
  // rows, while next_id carries on.
  t->rows.clear();
  t->first_lap_sections = t->lap_sections = 0;
  if (!gates || !gates_have_timing(gates)) return;
  // A normal lap without a boundary would give sections no row to wrap into.
  if (gates->normal_lap_counted <= 0) return;
  t->first_lap_sections = gates->first_lap_counted;
  t->lap_sections = gates->normal_lap_counted;
  // For example, 3 first-lap and 5 normal-lap boundaries give 8 rows: rows 0..2 for the first lap,
  // then 3..7.
  t->rows.resize(size_t(t->first_lap_sections + t->lap_sections));
}

void line_table_clear(LineTable *t) {
  for (LineRow &row : t->rows)
    for (LineSlot &slot : row.slot)
      line_slot_clear(&slot);
}

int line_row_used(const LineTable *t, int row) {
  if (row < 0 || row >= int(t->rows.size())) return 0;
  int used = 0;
  for (const LineSlot &slot : t->rows[size_t(row)].slot)
    used += !slot.points.empty();
  return used;
}

LineSlot *line_find(LineTable *t, int row, int id) {
  if (id == 0 || row < 0 || row >= int(t->rows.size())) return nullptr;
  for (LineSlot &slot : t->rows[size_t(row)].slot)
    if (slot.id == id && !slot.points.empty()) return &slot;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Sections

int line_section_of_gate(const TimingGates *gates, int position) {
  return gate_counted_before(gates, position);
}

// With rows present, build guarantees L > 0, so the modulo is defined.
int line_row_of_section(const LineTable *t, int section) {
  if (section < 0 || t->rows.empty()) return -1;
  const int O = t->first_lap_sections, L = t->lap_sections;
  if (section < O) return section;
  // With O = 3 and L = 5, section 9 maps to row 3 + (6 % 5) = 4, and section 8 wraps to row 3.
  return O + (section - O) % L;
}

// ---------------------------------------------------------------------------
// Scores, offering and eviction

int line_score(const LineSlot &s) {
  // A tested line scores its robots' average time2 plus the penalty scaled by its crash share. For
  // example, sum2 = 2000, runs = 4 and failures = 1 give 500 + 640 * 1 / 5 = 628.
  if (s.runs >= 1)
    return int(s.sum2 / s.runs +
               (int64_t(kLineFailurePenalty) * s.failures) / (int64_t(s.runs) + s.failures));
  // An untested line is judged by its recording, padded by a quarter, plus the full penalty after
  // any crash.
  return int((int64_t(s.time2) * 5) / 4 + (s.failures >= 1 ? kLineFailurePenalty : 0));
}

int line_eviction_choice(const LineRow &row) {
  int score[kLineSlots];
  bool good[kLineSlots];
  int good_count = 0;
  for (int i = 0; i < kLineSlots; i++) {
    const LineSlot &s = row.slot[i];
    score[i] = line_score(s);
    // A line is good when robots finished it more often than they crashed on it.
    good[i] = s.failures < s.runs;
    good_count += good[i];
  }
  // Lines that start where no other does are kept longer.
  for (int i = 0; i < kLineSlots; i++) {
    const LineSlot &s = row.slot[i];
    if (s.points.empty()) continue;
    bool shared = false;
    for (int j = 0; j < kLineSlots && !shared; j++) {
      const LineSlot &o = row.slot[j];
      if (j == i || o.points.empty()) continue;
      const float dx = s.points[0].x - o.points[0].x, dy = s.points[0].y - o.points[0].y,
                  dz = s.points[0].z - o.points[0].z;
      // A start within 2 ft (squared distance up to 4) of another line's start counts as shared.
      shared = dx * dx + dy * dy + dz * dz <= kUniqueStart2;
    }
    // Lowering the score of a unique line makes it less likely to be picked, since the highest
    // score is evicted; for example, 800 becomes 600.
    if (!shared) score[i] = int((int64_t(score[i]) * 3) / 4);
  }
  const bool any = good_count >= kGoodLinesForAny;
  int choice = -1;
  for (int i = 0; i < kLineSlots; i++) {
    // Until 23 lines are good, good lines are never evicted.
    if (!any && good[i]) continue;
    // The strict comparison keeps the lowest index on ties.
    if (choice < 0 || score[i] > score[choice]) choice = i;
  }
  return choice < 0 ? 0 : choice;
}

LineOfferResult line_offer(LineTable *t, int row, const std::vector<LinePoint> &points, int time1, int time2,
                           int *slot_out) {
  if (slot_out) *slot_out = -1;
  if (row < 0 || row >= int(t->rows.size())) return LineOfferResult::kTooSlow;
  LineRow &r = t->rows[size_t(row)];
  for (const LineSlot &s : r.slot)
    if (!s.points.empty() && same_path(s.points, points)) {
      log_print("auto pilot: %d rejected (duplicate)\n", row);
      return LineOfferResult::kDuplicate;
    }
  int chosen = -1;
  // An empty slot is always taken before anything is evicted.
  for (int i = 0; i < kLineSlots && chosen < 0; i++)
    if (r.slot[i].points.empty()) chosen = i;
  const bool replacing = chosen < 0;
  if (replacing) chosen = line_eviction_choice(r);
  LineSlot &s = r.slot[chosen];
  // The new line is scored as an untested line would be, so an empty slot (1250000) accepts any
  // time2 up to 1000000. Ties are accepted.
  const int64_t wanted = (int64_t(time2) * 5) / 4;
  if (wanted > line_score(s)) {
    log_print("auto pilot: %d rejected (too slow)\n", row);
    return LineOfferResult::kTooSlow;
  }
  if (replacing) {
    // These averages feed the log line only.
    const double avg2 = s.runs > 0 ? double(s.sum2 / s.runs) : 0.0;
    const double avg1 = s.runs > 0 ? double(s.sum1 / s.runs) : 0.0;
    log_print("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", row,
              seconds(s.time1), seconds(s.time2), s.runs, s.failures, seconds(avg2), seconds(avg1),
              seconds(time1), seconds(time2));
  }
  line_slot_clear(&s);
  s.points = points;
  s.time1 = time1;
  s.time2 = time2;
  // The pre-increment keeps ids at 1 or more, since 0 means no line.
  s.id = ++t->next_id;
  if (slot_out) *slot_out = chosen;
  return replacing ? LineOfferResult::kReplaced : LineOfferResult::kAccepted;
}

void line_add_run(LineSlot *s, int time1, int time2) {
  s->runs++;
  // The best times start at kLineNoTime, so the first run always sets them. No counter is capped
  // here.
  s->best1 = std::min(s->best1, time1);
  s->best2 = std::min(s->best2, time2);
  s->sum1 += time1;
  s->sum2 += time2;
}
