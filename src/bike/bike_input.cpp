// The input layer's last step: one simulation step's control values turned
// into control setter calls.
#include <cmath>

#include "bike/bike_assist.h"

float bike_clutch_from_lever(float lever, float current_clutch) {
  if (!std::isfinite(lever)) lever = 0;
  if (!std::isfinite(current_clutch)) current_clutch = 0;
  // The last eighth of the lever's travel is free play: 7/8 pulled is fully
  // disengaged.
  float c = 1.0f - lever * 8.0f / 7.0f;
  c = c < 0 ? 0 : (c > 1 ? 1 : c);
  // Dropped at once, let out at 4 per second, so a tap cannot launch the bike.
  const float rise = current_clutch + float(4 * sim_step);
  return c > rise ? rise : c;
}

void bike_input_apply(Bike *bike, const BikeInputFrame &in, bool reversed_steering, bool sticky_dab,
                      BikeInputState *state) {
  bike_set_steer(bike, reversed_steering ? -in.steer : in.steer);
  bike_set_throttle(bike, in.throttle);
  bike_set_front_brake(bike, in.front_brake);
  bike_set_rear_brake(bike, in.rear_brake);
  bike_set_back_up(bike, in.back_up);
  bike_set_lean(bike, in.lean);
  bike_set_clutch(bike, bike_clutch_from_lever(in.clutch_lever, bike->controls.clutch));

  const bool down = in.dab > 0.5f;
  float dab = in.dab;
  if (state) {
    if (sticky_dab) {
      if (down && !state->dab_key_down) state->dab_latched = !state->dab_latched;
      dab = state->dab_latched ? 1.0f : 0.0f;
    }
    state->dab_key_down = down;
  }
  bike_set_sit_dab(bike, dab);

  bike_shift(bike, in.shift > 0.5f ? 1 : (in.shift < -0.5f ? -1 : 0));
}
