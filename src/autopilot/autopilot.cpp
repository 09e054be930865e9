// The auto pilot's life cycle with the race session, the recording of human
// riders' lines at every step and gate, the robots' run and crash counts, and
// the realign target the bikes ask for.
#include <algorithm>
#include <cmath>

#include "autopilot/autopilot.h"
#include "core/log.h"

namespace {

// Personalities: cost modes near and far ahead, the lead (seconds) that
// separates them, and the reaction to the gate drop (seconds).
const AutoPilotPersonality kPersonalities[kPersonalityCount] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f}, {"zorp", 0, 0, 1.0f, 0.2f, 0.4f},   {"flent", 2, 1, 10.0f, 0.2f, 0.4f},
    {"brax", 1, 0, 10.0f, 0.0f, 0.1f}, {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

constexpr int kRingSize = 4;
static_assert(kRingSize == int(sizeof(Bike::autopilot_picked_lines) / sizeof(int)), "ring of picked lines");

int row_of(const AutoPilot *ap, int section) {
  return line_row_of_section(&ap->table, section);
}

// A robot rode a section on a line it crashed on.
void add_failure(AutoPilot *ap, const Bike *bike, int section) {
  if (section < 0) return;
  if (LineSlot *s =
          line_find(&ap->table, row_of(ap, section), bike->autopilot_picked_lines[section % kRingSize]))
    s->failures = std::min(s->failures + 1, kLineCounterCap);
}

LinePoint sample(const Bike *bike) {
  const dReal *p = dBodyGetPosition(bike->body[kBikeFrame]);
  const dReal *v = dBodyGetLinearVel(bike->body[kBikeFrame]);
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const bool airborne = !(bike->wheel[0].depth > 0) && !(bike->wheel[1].depth > 0);
  LinePoint out;
  out.x = float(p[0]);
  out.y = float(p[1]);
  out.z = float(p[2]);
  out.speed = airborne ? -float(speed) : float(speed);
  out.lean = float(bike_lean_angle(bike->body[kBikeFrame]));
  return out;
}

// The last three section boundaries passed, walking back from `position`:
// their pass times T0, T1, T2, the gate drop standing in for the boundary
// before the first gate. False when fewer than three exist or a gate between
// them has no recorded time.
bool boundary_times(const RaceSession *s, const Bike *bike, int position, int *t0, int *t1, int *t2) {
  int found[3];
  int n = 0;
  for (int p = position; p >= 0 && n < 3; p--)
    if (gate_sequence_entry(&s->gates, p) >= 0 && gate_sequence_entry(&s->gates, p) < kLapEntryFlag)
      found[n++] = p;
  // The gate drop starts the race's first section as a boundary would, so
  // the stretch from the start to the first gate is learnt too.
  const bool from_start = n == 2 && line_section_of_gate(&s->gates, found[1]) == 0;
  if (n < 3 && !from_start) return false;
  for (int p = from_start ? 0 : found[2]; p <= found[0]; p++)
    if (race_pass_frame(bike, p) < 0) return false;
  *t2 = race_pass_frame(bike, found[0]);
  *t1 = race_pass_frame(bike, found[1]);
  *t0 = from_start ? s->start_frame : race_pass_frame(bike, found[2]);
  return *t1 >= *t0;
}

// A human passed the boundary ending section c: judge the recording of
// section c - 1 by its own time and the time over it and section c.
void human_boundary(AutoPilot *ap, RaceSession *s, int slot, int position, int c, bool mishap) {
  Bike *bike = s->slots[slot].bike;
  LineRecorder &rec = ap->recorder[slot];
  if (mishap) rec.crashed[c & 1] = true;
  int t0, t1, t2;
  if (!bike->finished && c >= 1 && boundary_times(s, bike, position, &t0, &t1, &t2)) {
    const int b = (c - 1) & 1;
    const int row = row_of(ap, c - 1);
    if (rec.buffer[b].empty() || rec.crashed[b])
      log_print("auto pilot: %d canceled\n", row);
    else
      line_offer(&ap->table, row, rec.buffer[b], t1 - t0, t2 - t0);
  }
  rec.buffer[(c + 1) & 1].clear();
  rec.crashed[(c + 1) & 1] = false;
}

// A robot passed the boundary ending section c: one run on the line it rode
// through section c - 1.
void robot_boundary(AutoPilot *ap, RaceSession *s, const Bike *bike, int position, int c) {
  int t0, t1, t2;
  if (c < 1 || !boundary_times(s, bike, position, &t0, &t1, &t2)) return;
  if (LineSlot *line =
          line_find(&ap->table, row_of(ap, c - 1), bike->autopilot_picked_lines[(c - 1) % kRingSize]))
    line_add_run(line, t1 - t0, t2 - t0);
}

// The best line of a row for realigning: the used slot with the least time1.
const LineSlot *fastest_line(const AutoPilot *ap, int section) {
  const int row = row_of(ap, section);
  if (row < 0) return nullptr;
  const LineSlot *best = nullptr;
  for (const LineSlot &slot : ap->table.rows[size_t(row)].slot)
    if (!slot.points.empty() && (!best || slot.time1 < best->time1)) best = &slot;
  return best;
}

void copy_point(const LinePoint &p, double out[3]) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

AutoPilot *self_context(void *context) {
  return static_cast<AutoPilot *>(context);
}

} // namespace

const AutoPilotPersonality &autopilot_personality(int index) {
  return kPersonalities[index >= 0 && index < kPersonalityCount ? index : 1];
}

bool autopilot_lines_save(AutoPilot *ap) {
  return lines_save(&ap->table, ap->track_dir);
}

void autopilot_lines_clear(AutoPilot *ap) {
  line_table_clear(&ap->table);
}

void autopilot_lines_load(AutoPilot *ap, const RaceSession *s, const char *name) {
  ap->debug = s->debug_level;
  ap->track_dir = s->track_dir;
  line_table_build(&ap->table, &s->gates);
  if (!line_table_present(&ap->table)) {
    ap->table.skill = s->skill;
    return;
  }
  if (!lines_load(&ap->table, name, s->skill, ap->debug) && ap->debug >= 1)
    log_print("auto pilot: no lines in '%s'\n", name);
}

void autopilot_lines_prune(AutoPilot *ap) {
  lines_prune_first_lap(&ap->table);
  lines_analyze(&ap->table, &ap->plans, ap->debug);
}

void autopilot_reset_riders(AutoPilot *ap) {
  for (LineRecorder &r : ap->recorder)
    r = LineRecorder{};
  for (RobotState &r : ap->robot)
    r = RobotState{};
  for (LineRow &row : ap->table.rows)
    for (LineSlot &slot : row.slot)
      slot.last_picked = 0;
}

void autopilot_record(AutoPilot *ap, RaceSession *s, int slot, const GatePass &pass) {
  if (slot < 0 || slot >= kRaceSlots || !s->slots[slot].bike) return;
  Bike *bike = s->slots[slot].bike;
  const bool human = s->slots[slot].personality == kPersonalityNone;
  const int mishap = bike->mishap;
  if (line_table_present(&ap->table) && gates_have_timing(&s->gates)) {
    if (!human && mishap == 1) {
      // The robot fell or stopped: the lines of this section, and of the one
      // before when its gate was only just passed, take the blame.
      const int section = line_section_of_gate(&s->gates, bike->gates_passed);
      add_failure(ap, bike, section);
      const int last = race_pass_frame(bike, bike->gates_passed - 1);
      if (last >= 0 && s->race_frame - last < kStepsPerSecond) add_failure(ap, bike, section - 1);
      std::fill(std::begin(bike->autopilot_picked_lines), std::end(bike->autopilot_picked_lines), 0);
      bike->mishap = 2;
    }
    if (human && s->race_frame % kLineSampleSteps == 0 && !bike->finished) {
      const int section = line_section_of_gate(&s->gates, bike->gates_passed);
      std::vector<LinePoint> &buffer = ap->recorder[slot].buffer[section & 1];
      if (buffer.size() < size_t(kLineMaxPoints)) buffer.push_back(sample(bike));
    }
    if (pass.passed && pass.counted) {
      const int c = line_section_of_gate(&s->gates, pass.position);
      if (human)
        human_boundary(ap, s, slot, pass.position, c, mishap != 0);
      else
        robot_boundary(ap, s, bike, pass.position, c);
    }
  }
  if (pass.passed || bike->finished) bike->mishap = 0;
}

bool autopilot_realign_target(const AutoPilot *ap, const RaceSession *s, const Bike *bike, double out[3]) {
  const int slot = bike->slot;
  if (slot >= 0 && slot < kRaceSlots && s->slots[slot].bike == bike &&
      s->slots[slot].personality != kPersonalityNone) {
    const RobotState &r = ap->robot[slot];
    if (r.cursor >= 0 && r.cursor < int(r.route.size())) {
      copy_point(r.route[size_t(r.cursor)], out);
      return true;
    }
  }
  if (!line_table_present(&ap->table)) return false;
  const dReal *p = dBodyGetPosition(bike->body[kBikeFrame]);
  const int section = line_section_of_gate(&s->gates, bike->gates_passed);
  for (int d = 0; d < 2; d++) {
    const LineSlot *line = fastest_line(ap, section + d);
    if (!line || line->points.size() < 2) return false;
    // The point nearest the bike, then four points on.
    int nearest = 0;
    double best = 0;
    for (int i = 0; i < int(line->points.size()); i++) {
      const LinePoint &q = line->points[size_t(i)];
      const double dx = q.x - p[0], dy = q.y - p[1], dz = q.z - p[2];
      const double d2 = dx * dx + dy * dy + dz * dz;
      if (i == 0 || d2 < best) {
        best = d2;
        nearest = i;
      }
    }
    const int n = int(line->points.size());
    if (nearest == n - 1) continue;
    if (nearest + 4 < n) {
      copy_point(line->points[size_t(nearest + 4)], out);
      return true;
    }
    const LineSlot *next = fastest_line(ap, section + d + 1);
    if (next && !next->points.empty()) {
      const int k = std::min(nearest + 4 - n, int(next->points.size()) - 1);
      copy_point(next->points[size_t(k)], out);
    } else {
      copy_point(line->points[size_t(nearest)], out);
    }
    return true;
  }
  return false;
}

void autopilot_attach(AutoPilot *ap, RaceSession *s) {
  ap->session = s;
  s->world.realign_context = ap;
  s->world.realign_line_target = [](void *c, const Bike *bike, double out[3]) {
    const AutoPilot *a = static_cast<const AutoPilot *>(c);
    return a->session && autopilot_realign_target(a, a->session, bike, out);
  };
}

void autopilot_hooks_install(AutoPilot *ap, RaceSession *s) {
  autopilot_attach(ap, s);
  s->hooks.context = ap;
  autopilot_hooks_set<self_context>(&s->hooks);
}
