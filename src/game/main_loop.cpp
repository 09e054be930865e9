// The frame loop. Drawing, sound, timing and the simulation steps join here
// with their subsystems; until then the loop ends at once and the game shuts
// down in order.
#include "game/game.h"

void main_loop_run(Game *) {}
