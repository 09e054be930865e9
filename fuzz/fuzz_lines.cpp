// Feeds arbitrary text to the lines file reader for a small table, then
// checks that every loaded slot is sound, that the costs and the chain search
// run on it, and that what is written reads back the same.
#include <cmath>
#include <cstdint>
#include <string>

#include "autopilot/lines.h"
#include "track/gates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TimingGates gates;
  gates.checkpoints.resize(3, Checkpoint{{0, 0, 0}, {1, 0, 0}, 5});
  gates.first_lap = {0, kLapEntryFlag + 1};
  gates.normal_lap = {1, 2, 0};
  gates.first_lap_counted = 1;
  gates.normal_lap_counted = 3;
  LineTable t;
  line_table_build(&t, &gates); // 4 rows
  const int loaded = lines_parse(&t, reinterpret_cast<const char *>(data), size, 0);
  if (loaded > int(t.rows.size()) * kLineSlots) __builtin_trap();
  for (const LineRow &row : t.rows)
    for (const LineSlot &s : row.slot) {
      if (s.points.empty()) continue;
      if (s.points.size() > size_t(kLineMaxPoints) || s.id <= 0) __builtin_trap();
      if (s.runs < 0 || s.runs > kLineCounterCap || s.failures < 0 || s.failures > kLineCounterCap)
        __builtin_trap();
      if (s.sum1 < 0 || s.sum1 > kLineSumCap || s.sum2 < 0 || s.sum2 > kLineSumCap) __builtin_trap();
      if (s.time1 < 0 || s.time2 < 0 || line_score(s) < 0) __builtin_trap();
      for (int mode = 0; mode < kLineModes; mode++)
        if (line_cost(s, mode) < 0) __builtin_trap();
      for (const LinePoint &p : s.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.speed))
          __builtin_trap();
    }
  lines_prune_first_lap(&t);
  LinePlans plans;
  lines_analyze(&t, &plans, 0);
  int64_t costs[kLineSlots];
  line_chain_costs(&t, 1, 8, 3, costs);

  const std::string text = lines_format(&t);
  LineTable again;
  line_table_build(&again, &gates);
  lines_parse(&again, text.data(), text.size(), 0);
  if (lines_format(&again) != text) __builtin_trap();
  return 0;
}
