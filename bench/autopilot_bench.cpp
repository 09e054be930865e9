// The auto pilot's cost beside the rest of the race step: 40 robots racing
// on the generated default track on stand-in lines (gate centre to gate
// centre), timing every ride step of every robot apart from the whole
// race_step (contacts, world step, bike_step, gates, recording).
//
// Reported: us_per_race_step (the whole step, riding included),
// us_per_robot_step (one robot's ride step), us_per_bike_rest (the rest of
// the step per bike), autopilot_share (riding time / the rest of the step;
// target at most 0.10).
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <string>

#include "autopilot/autopilot.h"
#include "autopilot/gate_lines.h"
#include "bike/physics_world.h"
#include "core/data_file.h"
#include "race/race.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct Timed {
  AutoPilot ap;
  double ride_cpu = 0;
  long rides = 0;
};

AutoPilot *timed_autopilot(void *context) {
  return &static_cast<Timed *>(context)->ap;
}

void BM_AutoPilotRace(benchmark::State &state) {
  const int robots = int(state.range(0));
#ifdef RL_GAME_DIR
  const std::string dir = std::string(RL_GAME_DIR) + "/";
  const char *dirs[] = {dir.c_str()};
  data_set_search_dirs(dirs, 1);
#endif
  PhysicsWorld physics;
  if (!physics_world_create(&physics)) {
    state.SkipWithError("no physics world");
    return;
  }
  auto session = std::make_unique<RaceSession>();
  auto timed = std::make_unique<Timed>();
  RaceSession &s = *session;
  race_init(&s, &physics);
  autopilot_attach(&timed->ap, &s);
  s.hooks.context = timed.get();
  autopilot_hooks_set<timed_autopilot>(&s.hooks);
  s.hooks.robot_ride = [](void *c, RaceSession *rs, int slot) {
    Timed *t = static_cast<Timed *>(c);
    const double t0 = cpu_seconds();
    autopilot_ride(&t->ap, rs, slot);
    t->ride_cpu += cpu_seconds() - t0;
    t->rides++;
  };
  s.selected_track = "rabbithill";
  int lineup[kRaceSlots] = {};
  for (int i = 0; i < robots; i++)
    lineup[i] = kLineupRobot;
  if (!race_reset(&s, lineup, false, 0, 0, 1000, 2)) {
    state.SkipWithError("the default track did not load (build rl_game_data)");
    race_shutdown(&s);
    physics_world_destroy(&physics);
    return;
  }
  track_race::straight_lines(s, timed->ap, 30.0f);
  // Past the start: the robots are riding their lines.
  while (s.race_frame < s.start_frame + 3 * 128)
    race_step(&s);
  timed->ride_cpu = 0;
  timed->rides = 0;

  long steps = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = cpu_seconds();
    race_step(&s);
    cpu += cpu_seconds() - t0;
    steps++;
  }
  const double rest = cpu - timed->ride_cpu;
  state.counters["us_per_race_step"] = steps > 0 ? 1e6 * cpu / double(steps) : 0;
  state.counters["us_per_robot_step"] = timed->rides > 0 ? 1e6 * timed->ride_cpu / double(timed->rides) : 0;
  state.counters["us_per_bike_rest"] = steps > 0 ? 1e6 * rest / double(steps) / robots : 0;
  state.counters["autopilot_share"] = rest > 0 ? timed->ride_cpu / rest : 0;
  race_shutdown(&s);
  physics_world_destroy(&physics);
}
BENCHMARK(BM_AutoPilotRace)->Arg(1)->Arg(40)->Unit(benchmark::kMicrosecond)->MinTime(5.0);

} // namespace
