// Demonstration laps and robot training for one track.
#include "train/line_training.h"

#include <iterator>

#include "autopilot/autopilot.h"
#include "core/rng.h"

namespace {

constexpr double kDemoLapLimit = 240; // seconds of race time per demonstration lap at most
constexpr double kCalmPace = 0.8;     // share of the speed profile on a calm lap
// Share of the speed profile each skill's demonstration rides at.
constexpr double kSkillPace[kLineSkills] = {0.8, 0.9, 1.0};
// Gate slots of the extra first laps, spread along the gate's 40.
constexpr int kFirstLapSlots[] = {3, 10, 30, 37};

int table_lines(const LineTable &t) {
  int n = 0;
  for (int r = 0; r < int(t.rows.size()); r++)
    n += line_row_used(&t, r);
  return n;
}

// The demonstration laps of one skill at its pace, written into that
// skill's lines file: the long ride from the middle of the gate, then first
// laps from slots spread along it. The first lap's sections are ridden only
// from the gate, so one ride gives each of them one line, and the whole field
// would follow it there; the extra first laps, each on plans of its own, give
// the first lap lines to choose from, and each one's second lap
// judges the first lap's last section. Every reset loads what the rides before
// it saved. False when the long ride left no lines or a file was not written.
bool demonstrate(TrainWorld *w, const std::string &track, const TrainOptions &o,
                 const std::vector<std::vector<LineVariant>> &plans, std::vector<double> paces, int skill,
                 TrackTraining *result) {
  RaceSession &s = *w->session;
  AutoPilot *ap = w->autopilot.get();
  s.skill = skill;
  for (double &p : paces)
    p *= kSkillPace[skill];
  const int laps = int(plans.size());
  w->rider_slot = kTrainRiderSlot;
  result->demo = train_ride(w, track, laps, plans, kSkillPace[skill], o.seed, kDemoLapLimit * laps, true, paces);
  if (o.log)
    std::fprintf(o.log, "%s %s: %d demonstration laps, %d crashes, %d grazes, %d lines\n", track.c_str(),
                 line_file_name(skill), result->demo.laps_done, result->demo.crashes, result->demo.grazes,
                 table_lines(ap->table));
  ap->table.skill = skill;
  if (!result->demo.track_loaded || table_lines(ap->table) == 0 || !autopilot_lines_save(ap)) return false;
  // The section from the gate keeps the middle slot's line only: a line from
  // a slot at the side swings in towards the course and brakes for it, and
  // robots ride the middle line shifted to where they stand instead.
  const LineRow from_gate = ap->table.rows[0];
  for (size_t k = 0; k < std::size(kFirstLapSlots); k++) {
    w->rider_slot = kFirstLapSlots[k];
    const std::vector<std::vector<LineVariant>> first = {plans[(k + 1) % plans.size()],
                                                         plans[(k + 2) % plans.size()]};
    const RideReport r =
        train_ride(w, track, 2, first, kSkillPace[skill], o.seed + int(k) + 1, kDemoLapLimit * 2);
    if (o.log)
      std::fprintf(o.log, "%s %s: first lap from slot %d: %d laps, %d crashes, %d grazes, %d lines\n",
                   track.c_str(), line_file_name(skill), w->rider_slot, r.laps_done, r.crashes, r.grazes,
                   table_lines(ap->table));
    if (!ap->table.rows.empty()) ap->table.rows[0] = from_gate;
    ap->table.skill = skill;
    if (!autopilot_lines_save(ap)) return false;
  }
  w->rider_slot = kTrainRiderSlot;
  result->lines = table_lines(ap->table);
  return true;
}

} // namespace

std::vector<std::vector<LineVariant>> train_demo_plans(int segments, int laps, int seed) {
  std::vector<std::vector<LineVariant>> plans;
  const LineVariant fixed[] = {LineVariant::kMiddle, LineVariant::kInside, LineVariant::kOutside};
  Rng rng;
  rng_seed(&rng, uint32_t(seed));
  for (int lap = 0; lap < laps; lap++) {
    std::vector<LineVariant> plan(size_t(segments), LineVariant::kMiddle);
    for (int k = 0; k < segments; k++)
      plan[size_t(k)] = lap < 3 ? fixed[lap] : LineVariant(rng_next(&rng) % kLineVariants);
    plans.push_back(plan);
  }
  return plans;
}

TrackTraining train_track(TrainWorld *w, const std::string &track, const TrainOptions &o) {
  TrackTraining result;
  RaceSession &s = *w->session;
  AutoPilot *ap = w->autopilot.get();
  s.learn = false; // the demonstration's table is saved below, once it is complete
  s.practice = false;
  s.skill = 0;

  // Demonstration: the first lap from the gate and one lap per plan, plus
  // one more so that the last plan's final section is judged too (a line is
  // judged at the end of the section after it).
  const int laps = 1 + o.demo_laps;
  s.selected_track = track; // the plans need the lap's segment count: a first reset tells
  int segments = 0;
  {
    int lineup[kRaceSlots] = {};
    if (!race_reset(&s, lineup, false, 0, 0, 1, 0) || !s.track_loaded) return result;
    segments = int(s.gates.normal_lap.size());
  }
  std::vector<std::vector<LineVariant>> plans = train_demo_plans(segments, laps, o.seed);
  plans.push_back(plans.front());
  // Every other mixed lap a little slower: where a section sees a stall or a
  // touch of the ground at full pace on every lap, a calmer lap may still
  // give it a line.
  std::vector<double> paces(plans.size(), 1.0);
  for (size_t k = 3; k < paces.size(); k += 2)
    paces[k] = kCalmPace;
  // Each skill's lines are ridden at its own pace, so that novices follow
  // slower speeds than experts from the first race on.
  for (int k = 0; k < kLineSkills; k++) {
    if (!demonstrate(w, track, o, plans, paces, k, &result)) {
      s.learn = false;
      return result;
    }
  }
  s.skill = 0;

  // Robot races per skill until the skill's plan settles. Each reset saves
  // the last race's statistics (learning is on) and loads the skill's file.
  result.ok = true;
  if (o.demo_only) return result;
  if (!s.hooks.robot_ride) {
    // An auto pilot that cannot ride yet: the demonstration's lines are all
    // there is to learn from.
    if (o.log) std::fprintf(o.log, "%s: robots do not ride; no robot training\n", track.c_str());
    return result;
  }
  std::vector<int> lineup(size_t(o.robots), kLineupRobot);
  s.learn = true;
  for (int k = 0; k < kLineSkills && k < o.robot_skills; k++) {
    s.skill = k;
    std::vector<int> last_plan;
    for (int r = 0; r < o.robot_races; r++) {
      RaceReport rep = train_race(w, track, lineup, o.race_laps, o.seed + 1000 * (k + 1) + r);
      result.reports.push_back(rep);
      result.races[k]++;
      if (o.log)
        std::fprintf(o.log, "%s skill %d race %d: %d of %d finished, winner %.2f s, race %.2f s\n",
                     track.c_str(), k, r, rep.finished, rep.riders, rep.winner_time, rep.race_time);
      // The plan was made from the statistics before this race.
      const std::vector<int> &plan = ap->plans.line[k];
      const bool settled = r + 1 >= o.settle_races && plan == last_plan;
      last_plan = plan;
      if (settled) break;
    }
    // The last race's statistics.
    ap->table.skill = k;
    if (!autopilot_lines_save(ap)) {
      s.learn = false;
      result.ok = false;
      return result;
    }
  }
  s.learn = false;
  result.ok = true;
  return result;
}
