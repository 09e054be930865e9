// The line trainer's in-process race session.
#include "train/train_session.h"

#include <algorithm>
#include <cmath>

#include "bike/bike_setup.h"
#include "core/config.h"
#include "core/data_file.h"
#include "core/runtime.h"
#include "train/demo_rider.h"

namespace {

// A new mishap is forgiven as a graze only while the frame moves faster than this; the check
// compares squared speeds, so 6 ft/s (36 > 25) is a graze and 4 ft/s (16 < 25) stays a mishap.
constexpr double kGrazeSpeed = 5.0; // ft/s: a touch of the ground at more than this is a graze

// Race frame of a position's pass, -1 when none.
int pass_frame(const Bike *b, long long position) {
  // Returns -1 when the bike has not passed that position; train_ride stops collecting lap times
  // at the first such lap.
  return race_pass_frame(b, position);
}

} // namespace

bool train_world_open(TrainWorld *w, const std::string &game_dir, const std::string &home_dir,
                      const std::string &player_dir) {
  // Gives every non-empty directory a trailing "/" ("game" becomes "game/") and leaves "" as "",
  // so an absent player folder is still detected as empty below.
  auto folder = [](const std::string &dir) { return dir.empty() || dir.back() == '/' ? dir : dir + "/"; };
  w->game_dir = folder(game_dir);
  w->home_dir = folder(home_dir);
  w->player_dir = folder(player_dir);
  // Search order: the scratch home first, so the lines files the session writes are the ones read
  // back, then the player's folder when given, then the game directory; at most three entries.
  const char *dirs[3];
  int n = 0;
  dirs[n++] = w->home_dir.c_str();
  if (!w->player_dir.empty()) dirs[n++] = w->player_dir.c_str();
  dirs[n++] = w->game_dir.c_str();
  data_set_search_dirs(dirs, n);
  if (!physics_world_create(&w->physics)) return false;
  w->session = std::make_unique<RaceSession>();
  RaceSession &s = *w->session;
  race_init(&s, &w->physics);
  w->autopilot = std::make_unique<AutoPilot>();
  autopilot_hooks_install(w->autopilot.get(), &s);
  // The local rider as a new player has it: the default profile and riding
  // settings (arcade physics, stability 100, automatic shifting).
  std::unique_ptr<Config> config = std::make_unique<Config>();
  config_init(config.get(), nullptr);
  s.local.settings = bike_settings_from_config(*config);
  s.local.info.bike = choice_label(&config->profile.bike);
  s.local.info.number = "1";
  s.local.info.name = "Trainer";
  return true;
}

void train_world_close(TrainWorld *w) {
  if (w->session) race_shutdown(w->session.get());
  w->session.reset();
  w->autopilot.reset();
  physics_world_destroy(&w->physics);
  data_reset();
}

RideReport train_ride(TrainWorld *w, const std::string &track, int laps,
                      const std::vector<std::vector<LineVariant>> &plans, double pace, int seed, double limit,
                      bool fresh_lines, const std::vector<double> &lap_paces) {
  RideReport report;
  RaceSession &s = *w->session;
  s.selected_track = track;
  // Setting the race frame before the reset makes the reset seed the generator with it, so the
  // same seed gives the same ride.
  s.race_frame = seed; // the reset seeds the generator with the race frame
  int lineup[kRaceSlots] = {};
  const int slot = std::clamp(w->rider_slot, 0, kRaceSlots - 1);
  lineup[slot] = kLineupLocal;
  // On a failed reset or an unloaded track the report comes back with track_loaded still false and
  // no laps.
  if (!race_reset(&s, lineup, false, 0, 0, laps, s.skill) || !s.track_loaded) return report;
  report.track_loaded = true;
  // Clearing only after the reset leaves the line table holding this ride's lines alone.
  if (fresh_lines && s.hooks.lines_clear) s.hooks.lines_clear(s.hooks.context);
  Bike *bike = s.slots[slot].bike;
  CoursePath centre;
  if (!bike || !course_centreline(&s.gates, s.terrain.get(), &centre)) return report;
  centre.obstacles = course_obstacles(&s.scenery);

  // One path per lap of the plan.
  std::vector<CoursePath> lap_paths;
  // An empty plan list is replaced by one empty plan, so lap_paths is never empty and the modulo
  // below never divides by zero.
  for (const std::vector<LineVariant> &plan :
       plans.empty() ? std::vector<std::vector<LineVariant>>{{}} : plans) {
    lap_paths.push_back(course_variant(centre, s.terrain.get(), plan));
    course_speed_profile(&lap_paths.back(), s.terrain.get(), SpeedLimits{});
  }

  DemoRider rider;
  demo_rider_start(&rider, &lap_paths[0], pace);
  // The time limit becomes a step count; measure passes 240 s per lap, so 2 laps allow 480 s of
  // simulated time.
  const int steps = int(limit / sim_step);
  double stall = 0;
  int lap = 0;
  for (int i = 0; i < steps && !bike->finished; i++) {
    const bool go = s.race_frame >= s.start_frame;
    const int done = race_laps_completed(&s, bike->gates_passed);
    // The i == 0 case sets the first path and pace even though lap already equals 0; with 9 plans,
    // lap 10 rides path 10 % 9 = 1.
    if (done != lap || i == 0) {
      lap = done;
      rider.path = &lap_paths[size_t(lap) % lap_paths.size()];
      if (!lap_paces.empty()) rider.pace = lap_paces[size_t(lap) % lap_paces.size()];
    }
    demo_rider_step(&rider, bike, go);
    // Only a mishap that starts during this step and has not become a crash is tested for being a
    // graze.
    const bool mishap_before = bike->mishap != 0;
    race_step(&s);
    if (!mishap_before && bike->mishap && bike->crash_timer == 0) {
      const dReal *v = dBodyGetLinearVel(bike->body[kBikeFrame]);
      if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > kGrazeSpeed * kGrazeSpeed) {
        bike->mishap = 0;
        report.grazes++;
      }
    }
    // Traces every 128th race frame, and only after the start.
    if (w->trace && go && s.race_frame % 128 == 0) {
      const dReal *p = dBodyGetPosition(bike->body[kBikeFrame]),
                  *v = dBodyGetLinearVel(bike->body[kBikeFrame]);
      // The cursor can be negative, so it is clamped to the first point before indexing.
      const CoursePoint &c = rider.path->points[size_t(std::max(0, rider.cursor))];
      std::fprintf(w->trace,
                   "%7.1f s lap %d gate %d at %.1f %.1f %.1f speed %.1f plan %.1f cursor %d seg %d lean %.2f "
                   "crash %d thr %.2f brk %.2f steer %.2f gear %d\n",
                   (s.race_frame - s.start_frame) * sim_step, lap, bike->gates_passed, p[0], p[1], p[2],
                   std::hypot(v[0], v[2]), c.speed, rider.cursor, c.segment,
                   bike_lean_angle(bike->body[kBikeFrame]), bike->crash_timer, bike->controls.throttle,
                   bike->controls.front_brake, bike->controls.steer, bike->controls.gear);
    }
    if (!bike_state_finite(bike)) report.finite = false;
    const dReal *v = dBodyGetLinearVel(bike->body[kBikeFrame]);
    // Stall time grows while horizontal speed (x and z only) stays below 3 after the start and
    // resets as soon as the bike moves faster; only the longest run is reported.
    if (go && std::hypot(v[0], v[2]) < 3) {
      stall += sim_step;
      report.longest_stall = std::max(report.longest_stall, stall);
    } else {
      stall = 0;
    }
  }
  report.crashes = bike->crash_count;
  report.laps_done = race_laps_completed(&s, bike->gates_passed);
  // The first lap is timed from the start frame and each later lap from the previous lap's pass,
  // so the lap times add up to the total race time.
  int from = s.start_frame;
  for (int k = 1; k <= report.laps_done; k++) {
    const int at = pass_frame(bike, race_lap_end_position(&s, k));
    if (at < 0) break;
    report.lap_times.push_back((at - from) * sim_step);
    from = at;
  }
  return report;
}

RaceReport train_race(TrainWorld *w, const std::string &track, const std::vector<int> &lineup, int laps,
                      int seed) {
  RaceReport report;
  RaceSession &s = *w->session;
  s.selected_track = track;
  s.race_frame = seed;
  int codes[kRaceSlots] = {};
  for (size_t i = 0; i < lineup.size() && i < size_t(kRaceSlots); i++)
    codes[i] = lineup[i];
  if (!race_reset(&s, codes, false, 0, 0, laps, s.skill)) return report;
  // Steps the race until race_single_end reports anything other than kRunning; report.end keeps
  // that final result.
  while ((report.end = race_single_end(&s)) == RaceEnd::kRunning)
    race_step(&s);
  for (int i = 0; i < s.standings_count; i++) {
    Bike *b = s.slots[s.standings[i].slot].bike;
    report.riders++;
    if (race_finished(&s, b)) report.finished++;
  }
  const int leader = race_leader(&s);
  // The winner's time is set only when a leader has finished and passed the final gate at or after
  // the start; otherwise it stays 0.
  if (leader != kNoSlot && race_leader_finished(&s)) {
    const int won_at = race_pass_frame(s.slots[leader].bike, race_final_gate(&s));
    if (won_at >= s.start_frame) report.winner_time = (won_at - s.start_frame) * sim_step;
  }
  report.race_time = (s.race_frame - s.start_frame) * sim_step;
  return report;
}
