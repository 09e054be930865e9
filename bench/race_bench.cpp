// The whole race_step on the generated default track (rabbithill): contacts
// with the ground, the scenery and every pair of bikes, roost, the world
// step, bike_step, gates, standings and the starting gate, for 1, 10, 40
// and 160 bikes, in two phases of a race:
//
//   BM_RaceStep/N/0  bunched: the first two seconds after the gate drops,
//                    the field still packed on the gate (the race is reset
//                    and the gate dropped again for every two seconds timed);
//   BM_RaceStep/N/1  spread: the field after 20 s of riding (untimed), then
//                    five seconds timed.
//
// Every bike is a robot riding stand-in lines (gate centre to gate centre,
// as the robot tests use); the robots' own riding is timed apart and left
// out of us_per_bike_step, so the figure is the race step's and compares
// with BM_BikeTick (bike_bench.cpp) at the same bike count. Run both in one
// process for a fair comparison on a busy machine:
//
//   rl_bench --benchmark_filter='BM_RaceStep|BM_BikeTick|BM_BikePileUp'
//
// Reported: us_per_bike_step (CPU time of race_step per bike and step, the
// robots' riding left out; ride_us_per_bike_step is that riding),
// steps_per_s, touching (the share of bikes that touched another bike in a
// step, on average) and spacing_ft (the mean distance from a bike to its
// nearest neighbour, at the end of the timed steps), crashed (riders down
// at the end) and state_hash (of every body at the end: a change meant to
// keep results must keep it).
//
// BM_RaceProfile/N/phase runs one window of a phase for an instruction
// profile of race_step alone:
//   valgrind --tool=callgrind --toggle-collect='*measured_race_steps*'
//     rl_bench --benchmark_filter='BM_RaceProfile/40/0'
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "autopilot/autopilot.h"
#include "autopilot/gate_lines.h"
#include "bike/bike.h"
#include "bike/body_hash.h"
#include "bike/physics_world.h"
#include "core/data_file.h"
#include "race/race.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

constexpr int kBunchedSteps = 2 * 128; // timed after each drop: the field leaves the gate
constexpr int kSpreadAfter = 20 * 128; // riding before the spread field is timed
constexpr int kSpreadSteps = 5 * 128;  // timed per spread field

struct Timed {
  AutoPilot ap;
  double ride_cpu = 0; // seconds spent in the robots' riding
};
AutoPilot *timed_autopilot(void *context) {
  return &static_cast<Timed *>(context)->ap;
}

// A race on rabbithill with its own physics world and auto pilot, every
// slot up to the count a robot.
class BenchRace {
public:
  explicit BenchRace(int bikes) : bikes_(bikes) {
#ifdef RL_GAME_DIR
    const std::string dir = std::string(RL_GAME_DIR) + "/";
    const char *dirs[] = {dir.c_str()};
    data_set_search_dirs(dirs, 1);
#endif
    physics_ok_ = physics_world_create(&physics_);
    if (!physics_ok_) return;
    race_init(&s(), &physics_);
    autopilot_attach(&timed_->ap, &s());
    s().hooks.context = timed_.get();
    autopilot_hooks_set<timed_autopilot>(&s().hooks);
    // The robots' riding is timed apart: it is the auto pilot's cost, not
    // the race step's.
    s().hooks.robot_ride = [](void *c, RaceSession *rs, int slot) {
      Timed *t = static_cast<Timed *>(c);
      const double t0 = cpu_seconds();
      autopilot_ride(&t->ap, rs, slot);
      t->ride_cpu += cpu_seconds() - t0;
    };
    s().selected_track = "rabbithill";
  }
  ~BenchRace() {
    if (!physics_ok_) return;
    race_shutdown(&s());
    physics_world_destroy(&physics_);
  }
  BenchRace(const BenchRace &) = delete;
  BenchRace &operator=(const BenchRace &) = delete;

  // A fresh line-up on the gate, which drops now, the robots on stand-in
  // lines. False when the track did not load.
  bool restart() {
    if (!physics_ok_) return false;
    int lineup[kRaceSlots] = {};
    for (int i = 0; i < bikes_; i++)
      lineup[i] = kLineupRobot;
    s().race_frame = 0;
    if (!race_reset(&s(), lineup, false, 0, 0, 1000, 0)) return false;
    s().race_frame = s().start_frame;
    since_drop_ = 0;
    track_race::straight_lines(s(), timed_->ap, 30.0f);
    return true;
  }

  void step() {
    race_step(&s());
    since_drop_++;
  }
  void ride(int steps) {
    for (int i = 0; i < steps; i++)
      step();
  }

  double ride_cpu() const {
    return timed_->ride_cpu;
  }
  int since_drop() const {
    return since_drop_;
  }
  int bikes() const {
    return bikes_;
  }

  // Bikes that touched another bike in the step just run.
  int touching() {
    int n = 0;
    for (const RaceSlot &slot : s().slots)
      n += slot.bike && slot.bike->last_bike_contact_frame == s().race_frame - 1;
    return n;
  }
  // FNV-1a over every body's position, orientation and velocities, folded
  // to 32 bits (exact in a counter): equal before and after a change that
  // must not alter results.
  double state_hash() {
    uint64_t h = body_hash::kBasis;
    for (const RaceSlot &slot : s().slots)
      if (slot.bike) body_hash::add_bike(&h, slot.bike);
    return double(uint32_t(h ^ (h >> 32)));
  }
  int crashed() {
    int n = 0;
    for (const RaceSlot &slot : s().slots)
      n += slot.bike && slot.bike->crash_timer > 0;
    return n;
  }
  // Mean distance from a bike to its nearest neighbour (0 for one bike).
  double spacing() {
    double sum = 0;
    int n = 0;
    for (const RaceSlot &a : s().slots) {
      if (!a.bike) continue;
      const dReal *p = dBodyGetPosition(a.bike->body[kBikeFrame]);
      double best = -1;
      for (const RaceSlot &b : s().slots) {
        if (!b.bike || b.bike == a.bike) continue;
        const dReal *q = dBodyGetPosition(b.bike->body[kBikeFrame]);
        const double d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
        if (best < 0 || d < best) best = d;
      }
      if (best >= 0) {
        sum += best;
        n++;
      }
    }
    return n ? sum / n : 0;
  }

private:
  RaceSession &s() {
    return *session_;
  }

  int bikes_;
  PhysicsWorld physics_;
  bool physics_ok_ = false;
  std::unique_ptr<RaceSession> session_ = std::make_unique<RaceSession>();
  int since_drop_ = 0;
  std::unique_ptr<Timed> timed_ = std::make_unique<Timed>();
};

// A phase's window: the steps before it are ridden untimed, its steps timed.
struct Phase {
  int before, steps;
};
Phase phase_of(int bunched_or_spread) {
  return bunched_or_spread == 0 ? Phase{0, kBunchedSteps} : Phase{kSpreadAfter, kSpreadSteps};
}

void BM_RaceStep(benchmark::State &state) {
  const int bikes = int(state.range(0));
  const Phase phase = phase_of(int(state.range(1)));
  BenchRace race(bikes);
  long steps = 0, touching = 0;
  double cpu = 0, ride_cpu = 0;
  bool fresh = true; // a new window starts with the next step
  for (auto _ : state) {
    if (fresh || race.since_drop() >= phase.before + phase.steps) {
      if (!race.restart()) {
        state.SkipWithError("the default track did not load (build rl_game_data)");
        return;
      }
      race.ride(phase.before);
      fresh = false;
    }
    const double t0 = cpu_seconds(), r0 = race.ride_cpu();
    race.step();
    const double ride = race.ride_cpu() - r0;
    cpu += cpu_seconds() - t0 - ride;
    ride_cpu += ride;
    steps++;
    touching += race.touching();
  }
  state.counters["us_per_bike_step"] = steps > 0 ? 1e6 * cpu / double(steps) / bikes : 0;
  state.counters["ride_us_per_bike_step"] = steps > 0 ? 1e6 * ride_cpu / double(steps) / bikes : 0;
  state.counters["steps_per_s"] = cpu > 0 ? double(steps) / cpu : 0;
  state.counters["touching"] = steps > 0 ? double(touching) / double(steps) / bikes : 0;
  state.counters["spacing_ft"] = race.spacing();
  state.counters["crashed"] = race.crashed();
  state.counters["state_hash"] = race.state_hash();
  state.SetLabel(state.range(1) == 0 ? "bunched" : "spread");
}
// Whole windows per run: a bunched run restarts every two seconds, a spread
// one rides its 20 s first.
BENCHMARK(BM_RaceStep)
    ->ArgNames({"bikes", "spread"})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Iterations(8 * kBunchedSteps)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceStep)
    ->ArgNames({"bikes", "spread"})
    ->Args({40, 0})
    ->Args({160, 0})
    ->Iterations(2 * kBunchedSteps)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceStep)
    ->ArgNames({"bikes", "spread"})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({40, 1})
    ->Args({160, 1})
    ->Iterations(kSpreadSteps)
    ->Unit(benchmark::kMicrosecond);

__attribute__((noinline)) void measured_race_steps(BenchRace &race, int steps) {
  race.ride(steps);
}

void BM_RaceProfile(benchmark::State &state) {
  const Phase phase = phase_of(int(state.range(1)));
  BenchRace race(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    if (!race.restart()) {
      state.SkipWithError("the default track did not load (build rl_game_data)");
      return;
    }
    race.ride(phase.before);
    state.ResumeTiming();
    measured_race_steps(race, phase.steps);
  }
}
BENCHMARK(BM_RaceProfile)
    ->ArgNames({"bikes", "spread"})
    ->Args({10, 0})
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({160, 0})
    ->Args({160, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
