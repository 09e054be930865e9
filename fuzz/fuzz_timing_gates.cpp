// Feeds arbitrary text to the "timing_gates" reader, then walks a rider
// through the sequence with the pass test and checks every invariant of the
// tables and of the rider's progress.
#include <cstdint>
#include <string>

#include "fuzz_scenery_common.h"
#include "track/gates.h"
#include "track/scenery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_scenery::use_empty_data_dir();
  auto terrain = fuzz_scenery::flat_terrain();
  Scenery scenery;
  TimingGates g;
  const bool timing =
      gates_parse(&g, &scenery, terrain.get(), std::string(reinterpret_cast<const char *>(data), size), 0);
  if (timing != gates_have_timing(&g)) __builtin_trap();
  if (g.starting_gates.size() > size_t(kRaceSlots) || g.checkpoints.size() > size_t(kMaxCheckpoints) ||
      g.first_lap.size() > size_t(kMaxLapEntries) || g.normal_lap.size() > size_t(kMaxLapEntries))
    __builtin_trap();
  for (const StartingGate &s : g.starting_gates)
    if (!(s.angle >= -3.1416f && s.angle <= 3.1416f) || s.statue >= int(scenery.statues.size()))
      __builtin_trap();
  const int last = int(g.checkpoints.size()) - 1;
  for (const std::vector<int> *list : {&g.first_lap, &g.normal_lap})
    for (int e : *list)
      if (e < 0 || e % kLapEntryFlag > last || e >= 2 * kLapEntryFlag) __builtin_trap();

  // Ride through every gate of three laps, centre of each checkpoint nudged
  // along its direction, and through a few that are out of turn.
  GateProgress rider;
  int32_t step = 0;
  const int positions = timing ? int(g.first_lap.size() + 3 * g.normal_lap.size()) : 4;
  for (int p = 0; p < positions; p++) {
    const int c = gate_sequence_checkpoint(&g, p % 7 == 6 ? p + 2 : p);
    if (c < 0) break;
    const Checkpoint &cp = g.checkpoints[size_t(c)];
    const GatePass pass = gates_check_pass(&g, &rider, cp.centre[0] + cp.direction[0] * 1e-3f,
                                           cp.centre[2] + cp.direction[2] * 1e-3f, ++step, false);
    if (pass.passed &&
        (rider.gates_passed != pass.position + 1 || rider.pass_steps.size() <= size_t(pass.position)))
      __builtin_trap();
  }
  if (rider.pass_steps.size() > size_t(kMaxGatePositions)) __builtin_trap();
  if (gate_counted_before(&g, rider.gates_passed) > rider.gates_passed) __builtin_trap();

  // What is written reads back with the same tables.
  TimingGates again;
  Scenery again_scenery;
  gates_parse(&again, &again_scenery, terrain.get(), gates_format(&g), 0);
  if (again.starting_gates.size() != g.starting_gates.size() ||
      again.checkpoints.size() != g.checkpoints.size() || again.first_lap != g.first_lap ||
      again.normal_lap != g.normal_lap)
    __builtin_trap();
  terrain_free(terrain.get());
  return 0;
}
