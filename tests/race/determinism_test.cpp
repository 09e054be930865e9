// The same line-up, seed and inputs give bit-identical bikes after a minute
// of racing: everything the step does is a function of the session alone.
// And a fixed 40-bike race ends in a stored state, so that a change of
// behaviour between commits is caught too, not only a difference inside one
// run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "bike/body_hash.h"
#include "race/race.h"
#include "race/race_fixture.h"

using race_fixture::RaceTest;

namespace {

// FNV-1a over every body's position, rotation and velocities.
uint64_t hash_bikes(const RaceSession &s) {
  uint64_t h = body_hash::kBasis;
  for (const RaceSlot &slot : s.slots)
    if (slot.bike) body_hash::add_bike(&h, slot.bike);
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

// The bodies of every bike, and what the race made of them: the clock, each
// bike's gates, crash timer, engine speed and gear, and the standings.
uint64_t hash_race(const RaceSession &s) {
  uint64_t h = hash_bikes(s);
  body_hash::add(&h, &s.race_frame, 1);
  for (const RaceSlot &slot : s.slots) {
    if (!slot.bike) continue;
    const Bike *b = slot.bike;
    body_hash::add(&h, &b->gates_passed, 1);
    body_hash::add(&h, b->pass_steps.data(), int(b->pass_steps.size()));
    body_hash::add(&h, &b->crash_timer, 1);
    const double rpm = bike_engine_rpm(b);
    const int gear = bike_gear(b);
    body_hash::add(&h, &rpm, 1);
    body_hash::add(&h, &gear, 1);
  }
  for (int i = 0; i < s.standings_count; i++)
    body_hash::add(&h, &s.standings[i].slot, 1);
  return h;
}

// The stored end of the fixed race below. It changes only with the
// simulation's behaviour: when a change means to alter the physics, contacts
// or race rules, run the test, check the new value is the intended one, and
// update it here in the same commit with a line in the message saying why.
constexpr uint64_t kFortyBikeRaceHash = 0xc21972ccb26672ddull;

// Forty bikes on a 512 ft field, each with its own throttle and weave, from
// the reset through the gate drop to ten seconds of racing: most of the pack
// stays jammed behind the gate, so bike-to-bike contacts weigh in heavily.
TEST_F(Determinism, FortyBikeRaceEndsInTheStoredState) {
  write_track([](int, int) { return uint16_t(0); }, 4);
  put("timing_gates", "startinggate:\n"
                      "[ 240 0 300 ] 0\n[ 250 0 300 ] 0\n[ 260 0 300 ] 0\n[ 270 0 300 ] 0\n"
                      "checkpoints:\n"
                      "10 [ 250 0 380 ] [ 0 0 1 ]\n"
                      "10 [ 400 0 380 ] [ 1 0 0 ]\n"
                      "10 [ 400 0 100 ] [ 0 0 -1 ]\n"
                      "firstlap: 0 1\n"
                      "normallap: 2 0 1\n");
  s.race_frame = 0;
  int lineup[kRaceSlots] = {kLineupLocal};
  for (int i = 1; i < 40; i++)
    lineup[i] = kLineupRobot;
  ASSERT_TRUE(race_reset(&s, lineup, false, 0, 0, 3, 0));
  int bikes = 0;
  for (const RaceSlot &slot : s.slots)
    bikes += slot.bike != nullptr;
  ASSERT_EQ(bikes, 40);
  // The gate drops a second after the reset, so that the test stays short.
  s.start_frame = s.race_frame + 128;
  const int end = s.start_frame + 10 * 128;
  for (int k = 0; s.race_frame < end; k++) {
    for (int i = 0; i < 40; i++) {
      Bike *b = s.slots[i].bike;
      if (s.race_frame < s.start_frame) {
        bike_set_front_brake(b, 1.0f);
        continue;
      }
      bike_set_front_brake(b, 0.0f);
      bike_set_clutch(b, 1.0f);
      bike_set_throttle(b, 0.5f + 0.1f * float(i % 5));
      bike_set_steer(b, float(0.4 * std::sin(k * 0.004 + i)));
    }
    race_step(&s);
  }
  for (const RaceSlot &slot : s.slots)
    if (slot.bike) {
      EXPECT_TRUE(bike_state_finite(slot.bike));
    }
  EXPECT_EQ(hash_race(s), kFortyBikeRaceHash) << std::hex << "final state hash 0x" << hash_race(s);
}

TEST_F(Determinism, SameRaceTwiceIsBitIdentical) {
  double d1 = 0, d2 = 0;
  const uint64_t h1 = run_race(&d1);
  const uint64_t h2 = run_race(&d2);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(d1, d2);
  EXPECT_GT(d1, 5.0); // the rider did ride somewhere
}

} // namespace
