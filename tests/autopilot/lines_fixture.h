// Small line tables for the auto pilot tests: straight lanes along x at a
// chosen z, and hand-made gate lists.
#pragma once

#include <vector>

#include "autopilot/lines.h"
#include "track/gates.h"

namespace lines_fixture {

// n points from x0 every `step` feet along +x at height 0 and lane z, all at
// `speed` ft/s.
inline std::vector<LinePoint> lane(int n, float x0, float z, float speed = 30.0f, float step = 8.0f) {
  std::vector<LinePoint> v;
  for (int i = 0; i < n; i++)
    v.push_back(LinePoint{x0 + step * float(i), 0.0f, z, speed, 0.0f});
  return v;
}

// Gate lists with the given lap entries; every checkpoint used exists.
inline TimingGates gates(std::vector<int> first_lap, std::vector<int> normal_lap) {
  TimingGates g;
  int highest = 0;
  for (const std::vector<int> *list : {&first_lap, &normal_lap})
    for (int e : *list)
      highest = std::max(highest, e % kLapEntryFlag);
  g.checkpoints.resize(size_t(highest + 1), Checkpoint{{0, 0, 0}, {1, 0, 0}, 5});
  g.first_lap = first_lap;
  g.normal_lap = normal_lap;
  for (int e : first_lap)
    g.first_lap_counted += e < kLapEntryFlag;
  for (int e : normal_lap)
    g.normal_lap_counted += e < kLapEntryFlag;
  return g;
}

// A table of `rows` rows (all normal-lap sections).
inline LineTable table(int rows) {
  LineTable t;
  t.lap_sections = rows;
  t.rows.resize(size_t(rows));
  return t;
}

// Puts a line straight into a slot with robot statistics.
inline LineSlot &put(LineTable &t, int row, int slot, std::vector<LinePoint> points, int time1, int time2,
                     int runs = 0, int failures = 0, long long sum2 = 0, long long sum1 = 0) {
  LineSlot &s = t.rows[size_t(row)].slot[slot];
  s = LineSlot{};
  s.points = std::move(points);
  s.time1 = time1;
  s.time2 = time2;
  s.runs = runs;
  s.failures = failures;
  s.sum1 = sum1;
  s.sum2 = sum2;
  s.id = ++t.next_id;
  return s;
}

} // namespace lines_fixture
