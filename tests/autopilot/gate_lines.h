// Stand-in lines for robot races without recorded laps: straight from gate
// centre to gate centre. Used by the robot race tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>

#include "autopilot/autopilot.h"
#include "race/race.h"

namespace track_race {

// Lines from gate centre to gate centre for every row, at `speed` ft/s with
// a third of it at the corners, 2 ft above the ground, ridden 5 times each
// so that every skill's plan names them, in place of any loaded lines.
// Stand-ins for recorded laps.
inline void straight_lines(RaceSession &s, AutoPilot &ap, float speed) {
  LineTable &t = ap.table;
  line_table_clear(&t); // only the stand-ins, whatever the track ships
  const TimingGates &g = s.gates;
  const int first = int(g.first_lap.size());
  double from[2] = {g.starting_gates[0].position[0], g.starting_gates[0].position[2]};
  for (int p = 0; p < first + int(g.normal_lap.size()); p++) {
    const Checkpoint &c = g.checkpoints[size_t(gate_sequence_checkpoint(&g, p))];
    const int row = line_row_of_section(&t, line_section_of_gate(&g, p));
    if (p == first) {
      const Checkpoint &last = g.checkpoints[size_t(gate_sequence_checkpoint(&g, first - 1))];
      from[0] = last.centre[0];
      from[1] = last.centre[2];
    }
    const double dx = c.centre[0] - from[0], dz = c.centre[2] - from[1];
    const double length = std::hypot(dx, dz);
    LineSlot &slot = t.rows[size_t(row)].slot[0];
    slot = LineSlot{};
    const int n = std::max(3, int(length / (speed * 0.25)));
    for (int i = 1; i <= n; i++) {
      const double a = double(i) / n;
      const float x = float(from[0] + dx * a), z = float(from[1] + dz * a);
      const float corner = float(std::min(1.0, 4 * std::min(a, 1 - a) + 0.33));
      slot.points.push_back(
          LinePoint{x, terrain_height(s.terrain.get(), x, z) + 2.0f, z, speed * corner, 0.0f});
    }
    slot.time1 = slot.time2 = int(length / speed * 128);
    slot.runs = 5;
    slot.sum1 = 5LL * slot.time1;
    slot.sum2 = 5LL * slot.time2;
    slot.id = ++t.next_id;
    from[0] = c.centre[0];
    from[1] = c.centre[2];
  }
  lines_analyze(&t, &ap.plans, 0);
}

} // namespace track_race
