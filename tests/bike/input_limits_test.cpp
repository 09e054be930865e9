// The edges of the control input rules the game loop relies on: shift
// requests need more than half a step of the control, and a released clutch
// lever re-engages at its rate but never past where the lever stands.
#include <gtest/gtest.h>

#include "bike/bike_assist.h"
#include "bike_sim_fixture.h"

namespace {

using bike_fixture::BikeSim;

TEST_F(BikeSim, ShiftRequestsNeedMoreThanHalfAStep) {
  struct Case {
    float shift;
    int gear; // from gear index 2, each case after a released control
  } cases[] = {{0.5f, 2}, {-0.5f, 2}, {0.6f, 3}, {-0.6f, 1}, {0.51f, 3}};
  Bike *b = add_bike();
  for (const Case &c : cases) {
    bike_set_gear(b, 2);
    BikeInputState state;
    BikeInputFrame in;
    bike_input_apply(b, in, false, false, &state); // released first
    in.shift = c.shift;
    bike_input_apply(b, in, false, false, &state);
    EXPECT_EQ(b->controls.gear, c.gear) << "shift " << c.shift;
  }
}

TEST_F(BikeSim, ClutchReengagesUpToTheLeverOnly) {
  struct Case {
    float lever;   // 0 released .. 1 pulled
    float current; // clutch before the step
    float after;
  } cases[] = {
      {0.0f, 0.99f, 1.0f},                      // the last bit of travel, not beyond 1
      {0.35f, 0.59f, 0.6f},                     // the lever at 0.6 stops the rise there
      {0.35f, 0.2f, 0.2f + float(4 * sim_step)}, // rising at 4 per second
      {0.35f, 0.9f, 0.6f},                      // pulled further: down at once
  };
  Bike *b = add_bike();
  for (const Case &c : cases) {
    bike_set_clutch(b, c.current);
    BikeInputState state;
    BikeInputFrame in;
    in.clutch_lever = c.lever;
    bike_input_apply(b, in, false, false, &state);
    EXPECT_FLOAT_EQ(b->controls.clutch, c.after) << "lever " << c.lever << " from " << c.current;
  }
}

} // namespace
