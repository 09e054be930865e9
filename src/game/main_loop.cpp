// The frame loop. Drawing, sound, timing and the simulation steps join here
// with their subsystems; until then the loop ends at once and the game shuts
// down in order.
#include "game/game.h"

void main_loop_run(Game *) {}

bool wait_until_drawable(bool (*ready)(void *context), void *context, void (*sleep_seconds)(double seconds),
                         int max_sleeps) {
  for (int sleeps = 0;; sleeps++) {
    if (ready(context)) return true;
    if (sleeps >= max_sleeps) return false;
    sleep_seconds(1.0 / 16.0);
  }
}
