// Demo playback speed and seeking on the generated default track.
//
// BM_Race40/live: 40 robots racing (race_step with every bike simulated).
// BM_Race40/playback: the same race recorded and played back as a demo
// (every bike a ghost set from its states). Reported side by side:
// x_real_time (simulated seconds per second of CPU time).
//
// BM_SeekFiveMinutes/0 and /1: from the middle of a five-minute 40-bike demo
// (150 s in) to its start, and to its end. Reported: ms_per_seek (the target
// is under 50 ms each).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "autopilot/autopilot.h"
#include "bike/physics_world.h"
#include "core/data_file.h"
#include "race/demo_calls.h"
#include "race/demo_file.h"
#include "race/race.h"

namespace {

// Forty of the lineup slots get a robot in live races; the remaining slots stay 0.
constexpr int kBikes = 40;
// That is 1024 steps, 8 s at the 128 steps per second that the x_real_time counter assumes.
constexpr int kRecordedSteps = 8 * 128; // of racing after a gate drop 2 s in

// Reads this thread's CPU clock, so time spent blocked or on other threads is not counted.
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// A scratch home searched before the game directory, made once.
const std::string &bench_home() {
  // Stays empty until the directory exists; if mkdtemp fails, the empty string is returned, no
  // search directories are set, and the next call tries again.
  static std::string home;
  if (home.empty()) {
    std::string pattern = "/tmp/rl_replay_bench_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created directory's name.
    if (!mkdtemp(pattern.data())) return home;
    home = pattern + "/";
#ifdef RL_GAME_DIR
    const std::string game = std::string(RL_GAME_DIR) + "/";
#else
    const std::string game = "./";
#endif
    // Static, so the strings behind the c_str pointers outlive this call. The scratch home is
    // listed first, so files written there, such as demos, are found before the game directory's.
    static std::string dirs_text[2] = {home, game};
    const char *dirs[] = {dirs_text[0].c_str(), dirs_text[1].c_str()};
    data_set_search_dirs(dirs, 2);
    // The lambda captures nothing; it reaches the static home. The error_code overload keeps
    // removal failures from throwing at exit.
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(home, ec);
    });
  }
  return home;
}

// ok becomes true only after the physics world is created and the race is initialised, so the
// destructor tears down only what was set up.
struct Session {
  PhysicsWorld physics;
  std::unique_ptr<RaceSession> s = std::make_unique<RaceSession>();
  std::unique_ptr<AutoPilot> ap = std::make_unique<AutoPilot>();
  bool ok = false;

  Session() {
    // Called first so the search directories are set before anything below runs.
    bench_home();
    if (!physics_world_create(&physics)) return;
    race_init(s.get(), &physics);
    autopilot_hooks_install(ap.get(), s.get());
    s->selected_track = "rabbithill";
    ok = true;
  }
  ~Session() {
    if (!ok) return;
    race_shutdown(s.get());
    physics_world_destroy(&physics);
  }
  // Fills the first kBikes slots with robots and passes 1 or 0 for recording. Setting start_frame
  // to 256 after the reset puts the gate drop 2 s in at 128 steps per second.
  bool live(bool record) {
    int lineup[kRaceSlots] = {};
    for (int i = 0; i < kBikes; i++)
      lineup[i] = kLineupRobot;
    if (!race_reset(s.get(), lineup, false, record ? 1 : 0, 0, 1000, 0)) return false;
    s->start_frame = 2 * 128;
    return true;
  }
  bool play(const std::string &file) {
    demo_set_file(s.get(), file);
    if (!demo_open(s.get())) return false;
    int lineup[kRaceSlots] = {};
    return race_reset(s.get(), lineup, true, 0, 0, 1000, 0);
  }
};

// The live race, recorded once as "@demos/race40.rldemo"; its CPU time.
double recorded_race_cpu() {
  // -1 means not yet run. A failure caches 0, which BM_Race40 treats as "could not run" rather
  // than retrying.
  static double cpu = -1;
  if (cpu >= 0) return cpu;
  Session live;
  if (!live.ok || !live.live(true)) return cpu = 0;
  const double t0 = cpu_seconds();
  // Runs 256 + 1024 = 1280 steps: the wait for the gate plus the recorded racing.
  for (int k = 0; k < live.s->start_frame + kRecordedSteps; k++)
    race_step(live.s.get());
  cpu = cpu_seconds() - t0;
  // Recording stops before the rename so the file is complete. The rename overload without
  // error_code throws if default.rldemo is absent.
  demo_record_stop(live.s.get());
  std::filesystem::rename(bench_home() + "demos/default.rldemo", bench_home() + "demos/race40.rldemo");
  return cpu;
}

void BM_Race40(benchmark::State &state) {
  const bool playback = state.range(0) == 1;
  const double live_cpu = recorded_race_cpu();
  if (!(live_cpu > 0)) {
    state.SkipWithError("the race could not run (build rl_game_data)");
    return;
  }
  // The same 1280 steps as the recording, so live and playback cover the same simulated time.
  const int steps = 2 * 128 + kRecordedSteps;
  double cpu = 0;
  long runs = 0;
  // Setup and teardown run with timing paused, and the counter uses the thread CPU time summed in
  // cpu, not the library's timer.
  for (auto _ : state) {
    if (!playback) {
      state.PauseTiming();
      Session live;
      live.live(false);
      state.ResumeTiming();
      const double t0 = cpu_seconds();
      for (int k = 0; k < steps; k++)
        race_step(live.s.get());
      cpu += cpu_seconds() - t0;
      state.PauseTiming(); // the session's teardown is not racing
    } else {
      state.PauseTiming();
      Session replay;
      if (!replay.play("@demos/race40.rldemo")) {
        state.SkipWithError("the recorded demo did not open");
        return;
      }
      state.ResumeTiming();
      const double t0 = cpu_seconds();
      // Playback stops when the demo ends rather than after a fixed count; the counter still
      // divides by steps, so it assumes the demo spans those 1280 steps.
      while (!demo_ended(replay.s.get()))
        race_step(replay.s.get());
      cpu += cpu_seconds() - t0;
      state.PauseTiming();
    }
    runs++;
    // Resumed at the end of every iteration so that each PauseTiming above is paired.
    state.ResumeTiming();
  }
  // For example, 2 runs × 1280 steps / 128 = 20 simulated seconds; with cpu = 0.5 s, x_real_time
  // is 40.
  state.counters["x_real_time"] = cpu > 0 ? double(runs) * steps / 128.0 / cpu : 0;
}
BENCHMARK(BM_Race40)->Arg(0)->Arg(1)->ArgNames({"playback"})->Unit(benchmark::kMillisecond)->Iterations(2);

// A five-minute demo of 40 bikes circling the field, written directly.
std::string five_minute_demo() {
  // Empty until written. A failed fopen resets it to empty, so callers see the failure and the
  // next call tries again.
  static std::string name;
  if (!name.empty()) return name;
  name = "@demos/five_minutes.rldemo";
  const std::string path = bench_home() + "demos/five_minutes.rldemo";
  // Created here because the demos directory may not exist if recorded_race_cpu has not run.
  std::filesystem::create_directories(bench_home() + "demos");
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return name = "";
  DemoHeader h;
  h.bikes = kBikes;
  h.track = "rabbithill";
  h.start_frame = 256;
  for (int i = 0; i < kBikes; i++) {
    RiderInfo r;
    r.bike = "rm125";
    r.number = std::to_string(i + 1);
    r.name = "Rider";
    h.riders.push_back(r);
  }
  const std::string text = demo_header_format(h);
  std::fwrite(text.data(), 1, text.size(), f);
  uint32_t previous = 0;
  std::vector<uint8_t> payload;
  // One chunk every 16 frames from 0 through 38400 (5 × 60 × 128), which makes 2401 chunks.
  for (int frame = 0; frame <= 5 * 60 * 128; frame += 16) {
    payload.clear();
    for (int bike = 0; bike < kBikes; bike++)
      for (int at = std::max(0, frame - 12); at <= frame; at += 4) {
        PackedState st;
        // Bikes circle with radius 0.3 around 0.5 in both X and Z, advancing 0.002 radians per
        // frame and spaced 0.15 radians apart.
        const double a = at * 0.002 + bike * 0.15;
        state_set_fraction(st.b, kStateX, 3, 0.5 + 0.3 * std::cos(a));
        state_set_fraction(st.b, kStateY, 3, 0.1);
        state_set_fraction(st.b, kStateZ, 3, 0.5 + 0.3 * std::sin(a));
        for (int k = 0; k < 4; k++)
          state_set_fraction(st.b, kStateOrientation + 2 * k, 2, k == 0 ? 1.0 : 0.5);
        // Each record is one bike byte, the frame as four bytes with the low byte first, then the
        // packed state.
        payload.push_back(uint8_t(bike));
        for (int k = 0; k < 4; k++)
          payload.push_back(uint8_t(uint32_t(at) >> (8 * k)));
        payload.insert(payload.end(), st.b, st.b + kPackedStateSize);
        // Leaves only the inner loop, so frame 0 holds a single state per bike.
        if (frame == 0) break;
      }
    uint8_t header[kDemoChunkHeaderSize];
    // Passes the previous chunk's payload size, which is 0 for the first chunk.
    demo_chunk_header_bytes(uint32_t(payload.size()), previous, frame, kDemoChunkStates, header);
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(payload.data(), 1, payload.size(), f);
    previous = uint32_t(payload.size());
  }
  std::fclose(f);
  return name;
}

void BM_SeekFiveMinutes(benchmark::State &state) {
  const bool to_end = state.range(0) == 1;
  const std::string file = five_minute_demo();
  Session replay;
  if (file.empty() || !replay.ok || !replay.play(file)) {
    state.SkipWithError("the five-minute demo did not play (build rl_game_data)");
    return;
  }
  RaceSession *s = replay.s.get();
  // 19200 frames, 150 s at 128 frames per second.
  const int middle = 150 * 128;
  double wall = 0;
  long seeks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // An untimed seek back to the middle, so each timed seek starts from the same place.
    demo_seek(s, middle);
    state.ResumeTiming();
    const double t0 = cpu_seconds();
    // 1 << 30 is far past the last frame (38400) and asks for the end.
    demo_seek(s, to_end ? 1 << 30 : 0);
    wall += cpu_seconds() - t0;
    seeks++;
  }
  // wall actually holds thread CPU time: for example, 5 seeks totalling 0.1 s give 20 ms.
  state.counters["ms_per_seek"] = seeks > 0 ? 1e3 * wall / double(seeks) : 0;
}
BENCHMARK(BM_SeekFiveMinutes)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"to_end"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
