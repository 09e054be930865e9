// Demonstration laps and robot training for one track.
#include "train/line_training.h"

#include "autopilot/autopilot.h"
#include "core/rng.h"

namespace {

constexpr double kDemoLapLimit = 240; // seconds of race time per demonstration lap at most
constexpr double kCalmPace = 0.8;     // share of the speed profile on a calm lap

int table_lines(const LineTable &t) {
  int n = 0;
  for (int r = 0; r < int(t.rows.size()); r++)
    n += line_row_used(&t, r);
  return n;
}

// Writes the table's lines into the files of all three skills.
bool save_all_skills(AutoPilot *ap) {
  bool ok = true;
  for (int k = 0; k < kLineSkills; k++) {
    ap->table.skill = k;
    ok = autopilot_lines_save(ap) && ok;
  }
  return ok;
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
  result.demo = train_ride(w, track, laps + 1, plans, 1.0, o.seed, kDemoLapLimit * (laps + 1), true, paces);
  result.lines = table_lines(ap->table);
  if (o.log)
    std::fprintf(o.log, "%s: %d demonstration laps, %d crashes, %d lines\n", track.c_str(),
                 result.demo.laps_done, result.demo.crashes, result.lines);
  if (!result.demo.track_loaded || result.lines == 0 || !save_all_skills(ap)) {
    s.learn = false;
    return result;
  }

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
