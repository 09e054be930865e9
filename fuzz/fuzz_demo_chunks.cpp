// Feeds arbitrary bytes as the body of a three-bike demo and plays it the
// way the race clock does: chunks read ahead, histories filled, states picked
// and decoded into poses at every frame. Playback must end (the end of the
// data, or damage) within a bounded number of frames, and everything shown
// must be finite.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "bike/bike_info.h"
#include "bike/bike_state.h"
#include "fuzz_support.h"
#include "race/demo_calls.h"
#include "race/history.h"
#include "race/replay_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = fuzz_home("demo_chunks") + "body.rldemo";
  {
    std::ofstream out(path, std::ios::binary);
    out << "RL06 3 0 1 1792\ntracks/t\nrm125||||\n1\nA\n\nrm125||||\n2\nB\n\ncr125||||\n3\nC\n\n";
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
  }
  RaceSession s;
  demo_set_file(&s, path);
  if (!demo_open(&s)) __builtin_trap(); // the header is sound
  RiderInfo r;
  for (int slot = 0; demo_next_rider(&s, slot, &r); slot++) {
  }
  const BikeInfo &info = *bike_info_resolve("rm125");
  const StateSpace space{1024, -50};
  // A body of n bytes holds at most n / 9 chunks, each at most 1024 steps on.
  const long long most_frames = 4096 + (long long)(size / 9 + 1) * (kDemoChunkGapMost + kDemoReadAhead);
  demo_play_step(&s);
  for (long long frame = 0; !demo_ended(&s); frame++) {
    if (frame > most_frames) __builtin_trap();
    s.race_frame++;
    demo_play_step(&s);
    for (int slot = 0; slot < 3; slot++) {
      HistoryPick pick;
      if (!history_pick(&replay_of(&s).history[slot], s.race_frame, 6, &pick)) continue;
      if (pick.frames < 1) __builtin_trap();
      BodyPose poses[kBikeBodyCount];
      state_body_poses(state_decode(pick.show.b, 6, info, space), info, poses);
      for (const BodyPose &p : poses)
        if (!is_finite(p.position) || !std::isfinite(p.orientation.w)) __builtin_trap();
    }
  }
  if (demo_last_frame(&s) < 0) __builtin_trap();
  return 0;
}
