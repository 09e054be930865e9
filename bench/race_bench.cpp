// Race steps per second on the generated default track for 1, 10 and 40
// bikes: the whole race_step (contacts with every pair, roost, the world
// step, bike_step, gates, standings) with every bike ridden away from the
// gate at part throttle, weaving, as riders do in the first seconds.
//
// Reported: steps_per_s (race steps per second of CPU time) and
// us_per_bike_step.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <string>

#include "bike/physics_world.h"
#include "core/data_file.h"
#include "race/race.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

void BM_RaceStep(benchmark::State &state) {
  const int bikes = int(state.range(0));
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
  RaceSession &s = *session;
  race_init(&s, &physics);
  s.selected_track = "rabbithill";
  int lineup[kRaceSlots] = {};
  for (int i = 0; i < bikes; i++)
    lineup[i] = kLineupRobot;
  if (!race_reset(&s, lineup, false, 0, 0, 1000, 0)) {
    state.SkipWithError("the default track did not load (build rl_game_data)");
    race_shutdown(&s);
    physics_world_destroy(&physics);
    return;
  }
  s.race_frame = s.start_frame; // the gate drops now

  long steps = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = cpu_seconds();
    for (int i = 0; i < kRaceSlots; i++) {
      Bike *b = s.slots[i].bike;
      if (!b) continue;
      bike_set_clutch(b, 1);
      bike_set_throttle(b, 0.5f);
      bike_set_steer(b, float(0.4 * std::sin(0.01 * double(steps) + i)));
    }
    race_step(&s);
    cpu += cpu_seconds() - t0;
    steps++;
  }
  state.counters["steps_per_s"] = cpu > 0 ? double(steps) / cpu : 0;
  state.counters["us_per_bike_step"] = steps > 0 ? 1e6 * cpu / double(steps) / bikes : 0;
  race_shutdown(&s);
  physics_world_destroy(&physics);
}
BENCHMARK(BM_RaceStep)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

} // namespace
