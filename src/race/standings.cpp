// Laps, standings, the length of a timed race, finishing, the end of the
// race, off course and hidden bikes.
#include <algorithm>
#include <climits>

#include "core/log.h"
#include "race/demo_calls.h"
#include "race/race.h"

namespace {

int first_lap_gates(const RaceSession *s) {
  return int(s->gates.first_lap.size());
}
int lap_gates(const RaceSession *s) {
  return int(s->gates.normal_lap.size());
}

bool in_warmup(const RaceSession *s) {
  // Connected to a network race, but without a race slot yet.
  return s->net.connected && s->net.local_race_slot == kNoSlot;
}

// The local player's bike (the first slot in mode 0).
const Bike *local_bike(const RaceSession *s) {
  for (const RaceSlot &slot : s->slots)
    if (slot.bike && slot.mode == kSlotLocal) return slot.bike;
  return nullptr;
}

// A remote bike whose last state is 1 s old or more has dropped out of view.
bool remote_stale(const RaceSession *s, int slot) {
  // Measured from the frame of the rider's last received state.
  return s->race_frame - s->slots[slot].rider.last_state_frame >= kReplayHideSteps;
}

} // namespace

int race_laps_completed(const RaceSession *s, int passed) {
  return gate_laps_completed(&s->gates, passed);
}

long long race_lap_end_position(const RaceSession *s, long long k) {
  if (!gates_have_timing(&s->gates) || k < 1) return -1;
  // This is the 0-based pass index of the gate that completes lap k: the first lap's gates, then k
  // - 1 normal laps. For example, 12 first-lap gates and 10 per lap give 11 for lap 1 and 31 for
  // lap 3.
  return first_lap_gates(s) + (long long)lap_gates(s) * (k - 1) - 1;
}

long long race_final_gate(const RaceSession *s) {
  // An unset or non-positive lap count gives gate 0.
  if (s->total_laps <= 0) return 0;
  long long p = race_lap_end_position(s, s->total_laps);
  return p < 0 ? 0 : p;
}

int race_pass_frame(const Bike *bike, long long position) {
  // Null bikes and positions outside the recorded passes give -1.
  if (!bike || position < 0 || position >= (long long)bike->pass_steps.size()) return -1;
  return bike->pass_steps[size_t(position)];
}

int race_leader(const RaceSession *s) {
  return s->standings_count > 0 ? s->standings[0].slot : kNoSlot;
}

// The earliest frame at which any bike passed a position, -1 when none did.
static int earliest_pass(const RaceSession *s, long long position) {
  int best = -1;
  for (const RaceSlot &slot : s->slots) {
    const int f = race_pass_frame(slot.bike, position);
    if (f >= 0 && (best < 0 || f < best)) best = f;
  }
  return best;
}

void race_settle_length(RaceSession *s) {
  // Only timed races with timing gates and at least one standing settle their length.
  if (s->time_limit <= 0 || s->standings_count == 0 || !gates_have_timing(&s->gates)) return;
  const Bike *leader = s->slots[s->standings[0].slot].bike;
  const int leader_laps = race_laps_completed(s, leader ? leader->gates_passed : 0);
  const long long half = (long long)s->start_frame + s->time_limit / 2;
  const long long end = (long long)s->start_frame + s->time_limit;
  // Set once: the lap the leader is on when half the time has gone.
  if (s->race_frame >= half && s->halfway_lap == kLapsUnknown) s->halfway_lap = leader_laps + 1;
  if (s->race_frame < end) return;
  // Walk the laps from just before the leader's: the first lap anybody
  // completed at or after the time limit fixes the length; a lap completed
  // before it means at least one more.
  for (int r = std::max(1, std::min(leader_laps - 1, s->total_laps));; r++) {
    const int f = earliest_pass(s, race_lap_end_position(s, r));
    // No one has completed lap r yet, so the length waits for later frames.
    if (f < 0) break;
    if (f >= end) {
      s->total_laps = r + s->laps;
      break;
    }
    const int at_least = r + s->laps + 1;
    if (s->total_laps == kLapsUnknown || s->total_laps < at_least) s->total_laps = at_least;
  }
}

void standings_update(RaceSession *s) {
  // Standings freeze once results are written.
  if (s->results_written) return;
  int n = 0;
  for (int i = 0; i < kRaceSlots; i++) {
    const Bike *b = s->slots[i].bike;
    if (!b) continue;
    // Occupied slots are packed to the front of the array.
    Standing &e = s->standings[n++];
    e.slot = i;
    e.gates_passed = b->gates_passed;
    const int last = race_pass_frame(b, (long long)b->gates_passed - 1);
    // A bike with no gates passed looks up position -1, which gives -1, and is stored as 0.
    e.last_frame = last > 0 ? last : 0;
  }
  s->standings_count = n;
  // More gates first, then the earlier last pass, then the lower slot.
  std::sort(s->standings, s->standings + n, [](const Standing &a, const Standing &b) {
    if (a.gates_passed != b.gates_passed) return a.gates_passed > b.gates_passed;
    if (a.last_frame != b.last_frame) return a.last_frame < b.last_frame;
    return a.slot < b.slot;
  });
  // Length settling runs after sorting, since it reads the leader from standings[0].
  race_settle_length(s);
  if (race_over(s)) results_finalize(s);
}

void race_finish_at_lap_end(RaceSession *s, Bike *bike) {
  if (bike->finished || !gates_have_timing(&s->gates)) return;
  if (race_laps_completed(s, bike->gates_passed) >= s->total_laps) {
    bike->finished = true;
    return;
  }
  const int leader = race_leader(s);
  // Once the leader has passed the final gate, this bike counts as finished regardless of its own
  // laps.
  if (leader != kNoSlot && s->slots[leader].bike &&
      (long long)s->slots[leader].bike->gates_passed > race_final_gate(s))
    bike->finished = true;
}

bool race_finished(RaceSession *s, Bike *bike) {
  if (!bike) return false;
  if (bike->finished) return true;
  if (!gates_have_timing(&s->gates)) return false;
  const int leader = race_leader(s);
  if (leader == kNoSlot || !s->slots[leader].bike) return false;
  const Bike *lb = s->slots[leader].bike;
  const long long final_gate = race_final_gate(s);
  // Nobody is finished until the leader has passed the final gate.
  if ((long long)lb->gates_passed <= final_gate) return false;
  const int leader_frame = race_pass_frame(lb, final_gate);
  if (leader_frame < 0) return false;
  const int laps = race_laps_completed(s, bike->gates_passed);
  const long long own = laps > 0 ? race_lap_end_position(s, laps) : 0;
  // The bike is finished once it completed its latest lap at or after the leader's winning frame.
  // With no lap completed, its first gate pass is used. For example, a lapped bike ending lap 4 at
  // frame 9050, after a win at 9000, is finished. The flag set here stays set.
  if (race_pass_frame(bike, own) >= leader_frame) {
    bike->finished = true;
    return true;
  }
  return false;
}

bool race_over(RaceSession *s) {
  if (s->standings_count == 0) return false;
  for (int i = 0; i < s->standings_count; i++) {
    const int slot = s->standings[i].slot;
    RaceSlot &rs = s->slots[slot];
    // Every standing must be finished or excused, so an empty standings list never ends the race.
    if (race_finished(s, rs.bike)) continue;
    if (s->net.connected) {
      if (rs.mode == kSlotLocal && in_warmup(s)) continue;
      if (rs.mode == kSlotReplayed && slot != s->net.local_race_slot && remote_stale(s, slot)) continue;
    }
    return false;
  }
  return true;
}

bool race_leader_finished(const RaceSession *s) {
  const int leader = race_leader(s);
  if (leader == kNoSlot || !s->slots[leader].bike || !gates_have_timing(&s->gates)) return false;
  return race_laps_completed(s, s->slots[leader].bike->gates_passed) >= s->total_laps;
}

bool race_off_course(const RaceSession *s, const Bike *bike) {
  if (!bike || !gates_have_timing(&s->gates)) return false;
  const int passed = bike->gates_passed;
  // The section ending at gate j is checked for each of the bike's last three gates and for the
  // section in progress.
  for (int j = std::max(1, passed - 3); j <= passed; j++) {
    int entry = -1;
    // Entry is the latest pass found among the three gates before j, otherwise the race start.
    for (int k = j - 1; k >= std::max(0, j - 3) && entry < 0; k--)
      entry = race_pass_frame(bike, k);
    if (entry < 0) entry = s->start_frame;
    int exit = -1;
    for (int k = j; k < passed && exit < 0; k++)
      exit = race_pass_frame(bike, k);
    // An unfinished section is timed up to the current frame.
    if (exit < 0) exit = s->race_frame;

    // The first rider in the standings with both ends of the section timed.
    const Bike *ref = nullptr;
    for (int i = 0; i < s->standings_count; i++) {
      const Bike *b = s->slots[s->standings[i].slot].bike;
      // Standings are sorted by gates passed, so the search stops at the first rider who is not
      // beyond gate j.
      if (!b || b->gates_passed <= j) break;
      if (race_pass_frame(b, j - 1) >= 0 && race_pass_frame(b, j) >= 0) {
        ref = b;
        break;
      }
    }
    if (!ref) continue;
    const double took = double(exit - entry) * sim_step;
    const double allowed = double(race_pass_frame(ref, j) - race_pass_frame(ref, j - 1)) * sim_step *
                               double(s->off_course_scale) +
                           double(s->off_course_bias);
    // For example, with a reference of 200 steps, a scale of 2 and a bias of 0, the bike is off
    // course after 400 steps in the section.
    if (took >= allowed) return true;
  }
  return false;
}

// Past the start by the off-course grace, with at least two riders: the
// network race compares riders who are racing normally only.
static bool off_course_rules_apply(const RaceSession *s) {
  return s->standings_count >= 2 &&
         double(s->race_frame - s->start_frame) * sim_step >= double(s->off_course_bias);
}

// Racing normally: not finished, past a gate and on course.
static bool racing_normally(const RaceSession *s, const Bike *b) {
  return b && !b->finished && b->gates_passed > 0 && !race_off_course(s, b);
}

bool race_bike_hidden(const RaceSession *s, int slot) {
  if (slot < 0 || slot >= kRaceSlots) return true;
  const RaceSlot &rs = s->slots[slot];
  if (!rs.bike) return true;
  // Outside the race in warmup, a local bike is shown only when it has the focus.
  if (rs.mode == kSlotLocal && in_warmup(s) && slot != s->focus) return true;
  if (rs.mode != kSlotReplayed) return false;
  int before = 0, after = 0;
  // A replayed bike with no stored frames around the current one is hidden.
  if (!history_nearest_frames(s, slot, s->race_frame, &before, &after)) return true;
  // Also hidden more than kReplayHideSteps before or after the nearest stored frames.
  if (s->race_frame < std::min(before, after) - kReplayHideSteps ||
      s->race_frame > std::max(before, after) + kReplayHideSteps)
    return true;
  if (s->net.connected) {
    if (slot != s->net.local_race_slot && remote_stale(s, slot)) return true;
    // Once the rules apply, a local rider racing normally does not see remote riders who are not
    // racing normally.
    if (off_course_rules_apply(s) && racing_normally(s, local_bike(s)) && !racing_normally(s, rs.bike))
      return true;
  }
  return false;
}

RaceEnd race_single_end(const RaceSession *s) {
  if (!s->track_loaded) return RaceEnd::kNoTrack;
  if (s->results_written) return RaceEnd::kResultsWritten;
  const long long raced = (long long)s->race_frame - s->start_frame;
  if (race_leader_finished(s)) {
    const Bike *leader = s->slots[race_leader(s)].bike;
    const int won_at = race_pass_frame(leader, race_final_gate(s));
    // Stragglers end the race once it has run three times the winner's time. For example, a win
    // 2000 steps after the start ends the race after 6000 steps.
    if (won_at >= 0 && raced > 3LL * std::max(0, won_at - s->start_frame)) return RaceEnd::kStragglers;
  }
  // A timed race is capped at three times its limit; a lap race uses kSingleRaceCap.
  const long long cap = s->time_limit > 0 ? 3LL * s->time_limit : (long long)kSingleRaceCap;
  if (raced > cap) return RaceEnd::kTimeLimit;
  return RaceEnd::kRunning;
}
