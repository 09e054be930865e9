// The same line-up, seed and inputs give bit-identical bikes after a minute
// of racing: everything the step does is a function of the session alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "race/race.h"
#include "race/race_fixture.h"

using race_fixture::RaceTest;

namespace {

// FNV-1a over every body's position, rotation and velocities.
uint64_t hash_bikes(const RaceSession &s) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const dReal *v, int n) {
    for (int i = 0; i < n; i++) {
      uint64_t bits;
      std::memcpy(&bits, &v[i], sizeof bits);
      for (int b = 0; b < 8; b++) {
        h ^= (bits >> (8 * b)) & 0xff;
        h *= 1099511628211ull;
      }
    }
  };
  for (const RaceSlot &slot : s.slots) {
    if (!slot.bike) continue;
    for (dBodyID body : slot.bike->body) {
      add(dBodyGetPosition(body), 3);
      add(dBodyGetRotation(body), 12);
      add(dBodyGetLinearVel(body), 3);
      add(dBodyGetAngularVel(body), 3);
    }
  }
  return h;
}

class Determinism : public RaceTest {
protected:
  // A minute of racing for the local rider in slot 0, with robots beside it:
  // full throttle from the drop and a slow weave.
  uint64_t run_race(double *travelled) {
    s.race_frame = 0; // the reset seeds the generator with the race frame
    int lineup[kRaceSlots] = {1, 2, 2, 2};
    EXPECT_TRUE(race_reset(&s, lineup, false, 0, 0, 5, 0));
    Bike *me = s.slots[0].bike;
    const double x0 = dBodyGetPosition(me->body[kBikeFrame])[0],
                 z0 = dBodyGetPosition(me->body[kBikeFrame])[2];
    for (int i = 0; i < 60 * 128; i++) {
      if (s.race_frame >= s.start_frame) {
        bike_set_front_brake(me, 0.0f);
        bike_set_throttle(me, 0.8f);
        bike_set_clutch(me, 1.0f);
        bike_set_steer(me, float(0.3 * std::sin(i * 0.01)));
      } else {
        bike_set_front_brake(me, 1.0f);
      }
      race_step(&s);
    }
    const dReal *p = dBodyGetPosition(me->body[kBikeFrame]);
    *travelled = std::hypot(p[0] - x0, p[2] - z0);
    for (const RaceSlot &slot : s.slots)
      if (slot.bike) {
        EXPECT_TRUE(bike_state_finite(slot.bike));
      }
    return hash_bikes(s);
  }
};

TEST_F(Determinism, SameRaceTwiceIsBitIdentical) {
  double d1 = 0, d2 = 0;
  const uint64_t h1 = run_race(&d1);
  const uint64_t h2 = run_race(&d2);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(d1, d2);
  EXPECT_GT(d1, 5.0); // the rider did ride somewhere
}

} // namespace
