// Control setters, shifting by hand and the input layer (clutch lever rate,
// sticky sit/dab, reversed steering, shift requests).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bike/bike_assist.h"
#include "bike_sim_fixture.h"

namespace {

using bike_fixture::BikeSim;

// Adds nothing to BikeSim; it only gives these tests their own suite name.
class Input : public BikeSim {};

TEST_F(Input, SettersClampAndACrashedRiderLetsGo) {
  Bike *b = add_bike();
  // Each case pairs a setter with the control field it writes, through a pointer to member, so one
  // loop checks every control the same way.
  struct Case {
    void (*set)(Bike *, float);
    float BikeControls::*field;
    float lo, hi;
    bool zero_when_crashed;
  } cases[] = {
      {bike_set_throttle, &BikeControls::throttle, 0, 1, true},
      {bike_set_clutch, &BikeControls::clutch, 0, 1, false},
      {bike_set_front_brake, &BikeControls::front_brake, 0, 1, false},
      {bike_set_rear_brake, &BikeControls::rear_brake, 0, 1, false},
      {bike_set_steer, &BikeControls::steer, -1, 1, false},
      {bike_set_sit_dab, &BikeControls::sit_dab, 0, 1, true},
      {bike_set_back_up, &BikeControls::back_up, 0, 1, true},
      {bike_set_lean, &BikeControls::lean, -1, 1, true},
  };
  for (const Case &c : cases) {
    b->crash_timer = 0;
    // Both 5 and -5 lie outside every range here, so each must clamp to the field's bound, while
    // 0.25 is inside all of them and passes through unchanged.
    c.set(b, 5);
    EXPECT_EQ(b->controls.*c.field, c.hi);
    c.set(b, -5);
    EXPECT_EQ(b->controls.*c.field, c.lo);
    c.set(b, 0.25f);
    EXPECT_EQ(b->controls.*c.field, 0.25f);
    // Only finiteness is required after a NaN request, not any particular value.
    c.set(b, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(b->controls.*c.field));
    // With crash_timer nonzero, throttle, sit/dab, back-up and lean read 0 whatever is asked;
    // clutch, brakes and steer still take 0.75.
    b->crash_timer = 300;
    c.set(b, 0.75f);
    EXPECT_EQ(b->controls.*c.field, c.zero_when_crashed ? 0.0f : 0.75f);
  }
}

TEST_F(Input, HeldUpshiftShiftsOnce) {
  Bike *b = add_bike();
  BikeInputState state;
  BikeInputFrame in;
  in.shift = 1;
  // Fifty frames of a held up request end in gear 1: a request counts once, on its press, not on
  // every frame.
  for (int t = 0; t < 50; t++)
    bike_input_apply(b, in, true, false, &state);
  EXPECT_EQ(b->controls.gear, 1);
  // 0.4 is under half a step, so it counts as a release and re-arms the next request.
  in.shift = 0.4f; // back within the dead band: released
  bike_input_apply(b, in, true, false, &state);
  in.shift = 0.9f;
  bike_input_apply(b, in, true, false, &state);
  EXPECT_EQ(b->controls.gear, 2);
  // Going from +1 to -1 never passes through the dead band, yet still counts as a fresh request.
  in.shift = -1; // straight from up to down counts as a new request
  bike_input_apply(b, in, true, false, &state);
  EXPECT_EQ(b->controls.gear, 1);
}

TEST_F(Input, ShiftingStaysWithinTheGearbox) {
  struct Case {
    const char *bike;
    int top; // highest gear index
  } cases[] = {{"crf450(2013)", 4}, {"250sxf(2013)", 5}};
  for (const Case &c : cases) {
    Bike *b = add_bike(64, 64, c.bike);
    // Each request is followed by a 0 so the next one is a new press; eight presses exceed either
    // gearbox, so the gear must pin at the top index.
    for (int i = 0; i < 8; i++) {
      bike_shift(b, 1);
      bike_shift(b, 0);
    }
    EXPECT_EQ(b->controls.gear, c.top) << c.bike;
    for (int i = 0; i < 8; i++) {
      bike_shift(b, -1);
      bike_shift(b, 0);
    }
    EXPECT_EQ(b->controls.gear, 0) << c.bike;
  }
  // A missing gear asked for directly lands on the one below it.
  Bike *five = bikes[0];
  // bikes[0] is the crf450 added first, whose top index is 4, so asking for 5 lands on 4.
  bike_set_gear(five, 5);
  EXPECT_EQ(five->controls.gear, 4);
  // Nothing while crashed, nothing for a request outside -1..1.
  five->crash_timer = 100;
  bike_shift(five, -1);
  EXPECT_EQ(five->controls.gear, 4);
  five->crash_timer = 0;
  bike_shift(five, -2);
  EXPECT_EQ(five->controls.gear, 4);
}

TEST_F(Input, ClutchDropsAtOnceAndEngagesWithinAQuarterSecond) {
  float c = 1;
  c = bike_clutch_from_lever(1, c);
  EXPECT_EQ(c, 0);                                      // pulled: disengaged at once
  EXPECT_EQ(bike_clutch_from_lever(7.0f / 8, 1), 0.0f); // the last eighth is free play
  // 0.4375 is half of the 7/8 of travel before the free play, and gives half engagement.
  EXPECT_NEAR(bike_clutch_from_lever(0.4375f, 1), 0.5f, 1e-6);
  int ticks = 0;
  float previous = c;
  // The 1000-tick cap makes a clutch that never reaches 1 fail the test rather than hang it.
  while (c < 1 && ticks < 1000) {
    c = bike_clutch_from_lever(0, c);
    EXPECT_LE(c - previous, float(4 * sim_step) + 1e-6f);
    previous = c;
    ticks++;
  }
  EXPECT_EQ(c, 1);
  // At 4 per second, 0 to 1 takes 0.25 s; 32 ticks is that time for a step of 1/128 s.
  EXPECT_LE(ticks, 32); // 0.25 s
  // A NaN lever is handled like a released one: the clutch rises one step from 0.5.
  EXPECT_EQ(bike_clutch_from_lever(std::numeric_limits<float>::quiet_NaN(), 0.5f), 0.5f + float(4 * sim_step));
}

TEST_F(Input, ApplyFeedsTheBikeThroughItsSetters) {
  Bike *b = add_bike();
  BikeInputState state;
  BikeInputFrame in;
  in.steer = 0.5f;
  in.throttle = 2;
  in.front_brake = 0.25f;
  in.rear_brake = 0.75f;
  in.back_up = 1;
  in.lean = -0.5f;
  in.dab = 0.3f;
  // The third argument true reverses steering, and throttle 2 is clamped by its setter; the lever
  // is left at 0, so the clutch rises one step from 0.
  bike_input_apply(b, in, true, false, &state);
  EXPECT_EQ(b->controls.steer, -0.5f); // reversed
  EXPECT_EQ(b->controls.throttle, 1);
  EXPECT_EQ(b->controls.front_brake, 0.25f);
  EXPECT_EQ(b->controls.rear_brake, 0.75f);
  EXPECT_EQ(b->controls.back_up, 1);
  EXPECT_EQ(b->controls.lean, -0.5f);
  EXPECT_EQ(b->controls.sit_dab, 0.3f);
  EXPECT_EQ(b->controls.clutch, float(4 * sim_step)); // from 0, lever released
  // With the third argument false the same frame steers as given.
  bike_input_apply(b, in, false, false, &state);
  EXPECT_EQ(b->controls.steer, 0.5f);
}

TEST_F(Input, StickySitDabTogglesOnEachPress) {
  Bike *b = add_bike();
  BikeInputState state;
  BikeInputFrame in;
  // With the fourth argument true, dab is a latch: a press above half after a release flips
  // sit_dab; 0.5 counts as released, so 0.9 turns it off and 0.51 turns it on again.
  const float key[] = {0, 1, 1, 0.6f, 0.2f, 0.9f, 0.5f, 0.51f, 0};
  const float sticky[] = {0, 1, 1, 1, 1, 0, 0, 1, 1};
  for (size_t i = 0; i < sizeof key / sizeof key[0]; i++) {
    in.dab = key[i];
    bike_input_apply(b, in, true, true, &state);
    EXPECT_EQ(b->controls.sit_dab, sticky[i]) << "step " << i;
  }
  // Crashed: the latch may flip but the rider cannot sit.
  b->crash_timer = 10;
  in.dab = 0;
  // Dab 0 is a release here; sit_dab still reads 0 because the crash zeroes it.
  bike_input_apply(b, in, true, true, &state);
  EXPECT_EQ(b->controls.sit_dab, 0);
}

} // namespace
