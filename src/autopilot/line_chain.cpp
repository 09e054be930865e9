// Costs of lines, which line can follow which, the chain search over
// sections, the per-skill plans and the pruning of crossing first-lap lines.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "autopilot/lines.h"
#include "core/log.h"
#include "core/runtime.h"

namespace {

constexpr int kPlanMinRuns = 5;             // a plan names only lines robots rode this often
constexpr int kPruneFullRow = 44;           // first-lap rows this full are thinned out
constexpr double kJoinRadial = 2.5;         // feet: a following line starts this close to the turning circle
constexpr double kJoinHeading = 2.0;        // feet: its first two points differ this little in radius
constexpr double kJoinSpeed = 15.0;         // ft/s: it may start this much slower than the line ends
constexpr double kCollinearFar = 1000000.0; // feet: the centre of a straight line's "circle"

using Table = std::array<std::array<int64_t, kLineSlots>, kLineSlots>; // [start][line]
using Choice = std::array<std::array<int8_t, kLineSlots>, kLineSlots>;

double dist_xz(double ax, double az, double bx, double bz) {
  return std::hypot(ax - bx, az - bz);
}

// Line costs of one row, and whether each slot may follow each of the
// previous row's slots.
std::array<int, kLineSlots> row_costs(const LineRow &row, int mode) {
  std::array<int, kLineSlots> c;
  for (int i = 0; i < kLineSlots; i++)
    c[size_t(i)] = line_cost(row.slot[i], mode);
  return c;
}

// One step of the chain: T'[r][x] = min over y allowed into x of
// T[r][y] + cost(y). Ties keep the lowest y.
void chain_step(const Table &t, const LineRow &from, const std::array<int, kLineSlots> &cost_from,
                const LineRow &to, Table *out, Choice *choice) {
  bool allowed[kLineSlots][kLineSlots];
  for (int y = 0; y < kLineSlots; y++)
    for (int x = 0; x < kLineSlots; x++)
      allowed[y][x] = line_transition_allowed(from.slot[y], to.slot[x]);
  for (int r = 0; r < kLineSlots; r++)
    for (int x = 0; x < kLineSlots; x++) {
      int64_t best = kChainNoPath;
      int pick = 0;
      bool found = false;
      for (int y = 0; y < kLineSlots; y++) {
        if (!allowed[y][x]) continue;
        const int64_t v = t[size_t(r)][size_t(y)] + cost_from[size_t(y)];
        if (!found || v < best) {
          best = v;
          pick = y;
          found = true;
        }
      }
      (*out)[size_t(r)][size_t(x)] = found ? best : kChainNoPath;
      (*choice)[size_t(r)][size_t(x)] = int8_t(pick);
    }
}

// The first step: T[r][x] = cost(r) where r may continue into x.
void chain_start(const LineRow &from, const std::array<int, kLineSlots> &cost_from, const LineRow &to,
                 Table *out) {
  for (int r = 0; r < kLineSlots; r++)
    for (int x = 0; x < kLineSlots; x++)
      (*out)[size_t(r)][size_t(x)] =
          line_transition_allowed(from.slot[r], to.slot[x]) ? int64_t(cost_from[size_t(r)]) : kChainNoPath;
}

// A chain through `steps` transitions from start_section; choices[k] holds
// the choice made when reaching section start + k + 2 (k >= 0).
Table run_chain(const LineTable *t, int start_section, int steps, int mode, std::vector<Choice> *choices) {
  Table table;
  auto row = [&](int section) -> const LineRow & { return t->rows[size_t(line_row_of_section(t, section))]; };
  chain_start(row(start_section), row_costs(row(start_section), mode), row(start_section + 1), &table);
  for (int k = 1; k < steps; k++) {
    Table next;
    Choice choice;
    const LineRow &from = row(start_section + k);
    chain_step(table, from, row_costs(from, mode), row(start_section + k + 1), &next, &choice);
    table = next;
    if (choices) choices->push_back(choice);
  }
  return table;
}

// Segment pq crosses segment uv in the x-z plane (each pair of endpoints on
// opposite sides of the other segment).
bool segments_cross(const LinePoint &p, const LinePoint &q, const LinePoint &u, const LinePoint &v) {
  auto side = [](const LinePoint &a, const LinePoint &b, const LinePoint &c) {
    return (double(b.x) - a.x) * (double(c.z) - a.z) - (double(b.z) - a.z) * (double(c.x) - a.x);
  };
  return side(p, q, u) * side(p, q, v) < 0 && side(u, v, p) * side(u, v, q) < 0;
}

bool polylines_cross(const std::vector<LinePoint> &a, const std::vector<LinePoint> &b) {
  for (size_t i = 0; i + 1 < a.size(); i++)
    for (size_t j = 0; j + 1 < b.size(); j++)
      if (segments_cross(a[i], a[i + 1], b[j], b[j + 1])) return true;
  return false;
}

} // namespace

int line_cost(const LineSlot &s, int mode) {
  const double tries = double(s.runs) + double(s.failures);
  const double failure_rate = tries > 0 ? double(s.failures) / tries : 0.0;
  auto timed = [&](double failure_weight) {
    const double share = std::clamp(failure_weight * failure_rate, 0.0, 1.0);
    return int(s.sum1 / s.runs + int64_t(share * kLineFailurePenalty));
  };
  switch (mode) {
  case 0:
    return s.runs < 5 ? kLineUnusableCost : timed(1.0);
  case 1:
    return s.runs < 5 ? kLineUnusableCost : timed(8.0 / 7.0);
  case 2:
    return s.runs < 1 ? kLineUnusableCost : timed(4.0);
  default: {
    // Exploration: lines little tried cost least, lines that mostly crash most.
    const long long weight = (long long)s.runs + 4LL * s.failures;
    if (s.runs + (long long)s.failures > 5 && 4LL * s.runs < s.failures) return 100000;
    if (weight == 0) return 0;
    return (std::bit_width((unsigned long long)weight) + 4) * 1000;
  }
  }
}

void line_circle_centre(const LinePoint &a, const LinePoint &b, const LinePoint &c, double *cx, double *cz) {
  const double ax = a.x, az = a.z, bx = b.x, bz = b.z, qx = c.x, qz = c.z;
  const double d = 2.0 * (ax * (bz - qz) + bx * (qz - az) + qx * (az - bz));
  if (std::fabs(d) < 1e-9) {
    // Straight: far out along the perpendicular bisector of the first two.
    const double mx = 0.5 * (ax + bx), mz = 0.5 * (az + bz);
    double nx = -(bz - az), nz = bx - ax;
    const double n = std::hypot(nx, nz);
    if (n > 0) {
      nx /= n;
      nz /= n;
    } else {
      nx = 1;
      nz = 0;
    }
    *cx = mx + nx * kCollinearFar;
    *cz = mz + nz * kCollinearFar;
    return;
  }
  const double a2 = ax * ax + az * az, b2 = bx * bx + bz * bz, c2 = qx * qx + qz * qz;
  *cx = (a2 * (bz - qz) + b2 * (qz - az) + c2 * (az - bz)) / d;
  *cz = (a2 * (qx - bx) + b2 * (ax - qx) + c2 * (bx - ax)) / d;
}

bool line_transition_allowed(const LineSlot &from, const LineSlot &to) {
  const size_t n = from.points.size();
  if (n < 3 || to.points.size() < 2) return false;
  const LinePoint &last = from.points[n - 1];
  double cx, cz;
  line_circle_centre(from.points[n - 3], from.points[n - 2], last, &cx, &cz);
  const double R = dist_xz(cx, cz, last.x, last.z);
  const double d0 = dist_xz(cx, cz, to.points[0].x, to.points[0].z);
  const double d1 = dist_xz(cx, cz, to.points[1].x, to.points[1].z);
  if (d0 < std::max(R - kJoinRadial, 0.0) || d0 > R + kJoinRadial) return false;
  if (std::fabs(d1 - d0) > kJoinHeading) return false;
  return std::fabs(last.speed) <= std::fabs(to.points[0].speed) + kJoinSpeed;
}

void line_chain_costs(const LineTable *t, int start_section, int sections, int mode,
                      int64_t out[kLineSlots]) {
  for (int i = 0; i < kLineSlots; i++)
    out[i] = kChainNoPath;
  const int start_row = line_row_of_section(t, start_section);
  if (start_row < 0 || sections < 1) return;
  const LineRow &first = t->rows[size_t(start_row)];
  const std::array<int, kLineSlots> first_cost = row_costs(first, mode);
  if (sections == 1) {
    for (int i = 0; i < kLineSlots; i++)
      if (!first.slot[i].points.empty()) out[i] = first_cost[size_t(i)];
    return;
  }
  const Table table = run_chain(t, start_section, sections - 1, mode, nullptr);
  const LineRow &last = t->rows[size_t(line_row_of_section(t, start_section + sections - 1))];
  const std::array<int, kLineSlots> last_cost = row_costs(last, mode);
  for (int r = 0; r < kLineSlots; r++) {
    if (first.slot[r].points.empty()) continue;
    int64_t best = kChainNoPath;
    for (int x = 0; x < kLineSlots; x++)
      if (table[size_t(r)][size_t(x)] < kChainNoPath)
        best = std::min(best, table[size_t(r)][size_t(x)] + last_cost[size_t(x)]);
    out[r] = best;
  }
}

void lines_analyze(const LineTable *t, LinePlans *plans, int debug) {
  const int O = t->first_lap_sections, L = t->lap_sections;
  for (int skill = 0; skill < kLineSkills; skill++) {
    std::vector<int> &plan = plans->line[skill];
    plan.assign(t->rows.size(), 0);
    if (t->rows.empty() || L <= 0) continue;
    auto id_of = [&](int section, int slot) {
      const LineSlot &s = t->rows[size_t(line_row_of_section(t, section))].slot[slot];
      return s.runs >= kPlanMinRuns ? s.id : 0;
    };
    // Normal lap: a closed chain from section O round to it again.
    std::vector<Choice> choices;
    const Table lap = run_chain(t, O, L, skill, &choices);
    int f = 0;
    for (int r = 1; r < kLineSlots; r++)
      if (lap[size_t(r)][size_t(r)] < lap[size_t(f)][size_t(f)]) f = r;
    const int64_t lap_cost = lap[size_t(f)][size_t(f)];
    if (lap_cost < kChainNoPath) {
      // Walk back: the line reaching section O + L (= O) is f; choices[k]
      // chose the line of section O + k + 1.
      int x = f;
      for (int k = L - 2; k >= 0; k--) {
        x = choices[size_t(k)][size_t(f)][size_t(x)];
        plan[size_t(line_row_of_section(t, O + k + 1))] = id_of(O + k + 1, x);
      }
      plan[size_t(O)] = id_of(O, f);
    }
    // First lap: sections 0..O-1 ending in f.
    int64_t first_cost = 0;
    if (O > 0 && lap_cost < kChainNoPath) {
      std::vector<Choice> first_choices;
      const Table first = run_chain(t, 0, O, skill, &first_choices);
      int w = 0;
      for (int r = 1; r < kLineSlots; r++)
        if (first[size_t(r)][size_t(f)] < first[size_t(w)][size_t(f)]) w = r;
      first_cost = first[size_t(w)][size_t(f)];
      if (first_cost < kChainNoPath) {
        int x = f;
        for (int k = O - 2; k >= 0; k--) {
          x = first_choices[size_t(k)][size_t(w)][size_t(x)];
          plan[size_t(k + 1)] = id_of(k + 1, x);
        }
        plan[0] = id_of(0, w);
      }
    }
    if (debug >= 1) {
      log_print("First lap: %f\n", double(first_cost) * sim_step);
      log_print("Normal lap: %f\n", double(lap_cost) * sim_step);
    }
  }
}

int line_plan(const LinePlans *plans, const LineTable *t, int skill, int section) {
  if (skill < 0 || skill >= kLineSkills) return 0;
  const int row = line_row_of_section(t, section);
  const std::vector<int> &plan = plans->line[skill];
  return row >= 0 && row < int(plan.size()) ? plan[size_t(row)] : 0;
}

void lines_prune_first_lap(LineTable *t) {
  for (int row = 0; row < t->first_lap_sections && row < int(t->rows.size()); row++) {
    LineRow &r = t->rows[size_t(row)];
    for (int used = line_row_used(t, row); used >= kPruneFullRow; used -= 2) {
      int crossings[kLineSlots] = {};
      for (int i = 0; i < kLineSlots; i++)
        for (int j = i + 1; j < kLineSlots; j++)
          if (!r.slot[i].points.empty() && !r.slot[j].points.empty() &&
              polylines_cross(r.slot[i].points, r.slot[j].points)) {
            crossings[i]++;
            crossings[j]++;
          }
      int pick = -1;
      for (int i = 0; i < kLineSlots; i++) {
        if (crossings[i] < 1) continue;
        if (pick < 0 || crossings[i] > crossings[pick]) {
          pick = i;
          continue;
        }
        if (crossings[i] < crossings[pick]) continue;
        const LineSlot &c = r.slot[pick], &o = r.slot[i];
        const bool slower = c.runs == 0 ? o.time2 > c.time2 : o.runs > 0 && o.sum2 / o.runs > c.sum2 / c.runs;
        if (slower) pick = i;
      }
      if (pick >= 0) line_slot_clear(&r.slot[pick]);
      line_slot_clear(&r.slot[line_eviction_choice(r)]);
    }
  }
}
