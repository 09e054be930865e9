// No state histories or demo files yet: the replay code replaces this file.
// Each call answers "nothing there" so that the session behaves as one with
// no demo open and no recording running.
#include "race/demo_calls.h"

bool demo_open(RaceSession *) {
  return false;
}
bool demo_is_open(const RaceSession *) {
  return false;
}
void demo_close(RaceSession *) {}
std::string demo_track(const RaceSession *) {
  return std::string();
}
bool demo_next_rider(RaceSession *, int, RiderInfo *) {
  return false;
}
void demo_record_start(RaceSession *) {}
void demo_record_step(RaceSession *, bool) {}
void demo_record_stop(RaceSession *) {}
bool demo_recording(const RaceSession *) {
  return false;
}
void demo_play_step(RaceSession *) {}

void history_clear(RaceSession *, int) {}
bool history_apply(RaceSession *, int, int) {
  return false;
}
bool history_nearest_frames(const RaceSession *, int, int, int *, int *) {
  return false;
}
void history_cut(RaceSession *, int, int) {}
