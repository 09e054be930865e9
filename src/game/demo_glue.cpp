// Demos inside the game: the demo named on the command line, the rewind and
// skip keys (held down they move through the demo faster and faster), --seek,
// and a headless run that plays a demo to its end and prints the standings.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/config.h"
#include "core/log.h"
#include "game/game.h"
#include "game/subsystems.h"
#include "platform/platform.h"
#include "race/demo_calls.h"

namespace {

// Holding a skip key: after a short wait the demo runs past at a pace that
// grows with the time held, up to a minute of race per second.
constexpr double kHoldDelay = 0.4;      // seconds before holding moves on its own
constexpr double kHoldPaceStart = 4.0;  // race seconds per second once moving
constexpr double kHoldPaceGrowth = 8.0; // added per second held
constexpr double kHoldPaceMost = 60.0;

} // namespace

void demo_configure_session(Game *game) {
  RaceSession *s = game->race.get();
  demo_set_accurate_skip(s, game->cmdline.accurate_skip);
  demo_set_backups(s, config_demo_backups(&game->config));
}

bool startup_open_demo(Game *game, const char *file) {
  // A file path as given, else a name in the game data (the demo list's).
  RaceSession *s = game->race.get();
  demo_set_file(s, file);
  bool opened = demo_open(s);
  if (!opened && file[0] != '@') {
    demo_set_file(s, std::string("@") + file);
    opened = demo_open(s);
  }
  if (!opened) {
    log_print("Can't play demo '%s'\n", file);
    return false;
  }
  game->track_to_load = demo_track(s);
  return true;
}

void startup_seek_demo(Game *game) {
  if (!game->cmdline.seek || !game->race_ready || !demo_is_open(game->race.get())) return;
  const double frames = std::floor(*game->cmdline.seek * kStepsPerSecond);
  demo_seek(game->race.get(), int(std::min(frames, 2147483647.0)));
}

void loop_demo_rewind_skip(Game *game, int direction) {
  if (!game->race_ready) return;
  demo_rewind_skip(game->race.get(), direction);
  game->demo_hold_direction = direction;
  game->demo_hold_seconds = 0;
}

void loop_demo_key_released(Game *game) {
  game->demo_hold_direction = 0;
  game->demo_hold_seconds = 0;
}

void loop_demo_frame(Game *game, double frame_seconds) {
  if (game->demo_hold_direction == 0 || !game->race_ready) return;
  RaceSession *s = game->race.get();
  if (!demo_is_open(s)) {
    loop_demo_key_released(game);
    return;
  }
  game->demo_hold_seconds += frame_seconds;
  const double held = game->demo_hold_seconds - kHoldDelay;
  if (held <= 0) return;
  const double pace = std::min(kHoldPaceStart + kHoldPaceGrowth * held, kHoldPaceMost);
  const int step = std::max(1, int(pace * frame_seconds * kStepsPerSecond));
  demo_seek(s, std::max(0, s->race_frame + game->demo_hold_direction * step));
}

bool loop_demo_playing(const Game *game) {
  return game->race_ready && demo_is_open(game->race.get());
}

bool loop_demo_done(Game *game) {
  if (!game->run.headless || !game->cmdline.file || game->cmdline.race) return false;
  RaceSession &s = *game->race;
  if (!game->race_ready || !demo_is_open(&s)) {
    std::fprintf(stderr, "Can't play demo '%s'\n", game->cmdline.file->c_str());
    game->exit_code = 1;
    return true;
  }
  if (!demo_ended(&s)) return false;
  standings_update(&s);
  const int last = demo_last_frame(&s);
  std::printf("Demo \"%s\" on \"%s\" ended at race frame %d (%.2f s)\n", game->cmdline.file->c_str(),
              s.track_dir.c_str(), last, last * sim_step);
  std::printf("# place slot number gates last_gate_frame name\n");
  for (int i = 0; i < s.standings_count; i++) {
    const Standing &e = s.standings[i];
    const RiderInfo &r = s.slots[e.slot].rider;
    std::printf("%d %d %s %d %d %s\n", i + 1, e.slot, r.number.empty() ? "-" : r.number.c_str(),
                e.gates_passed, e.last_frame, r.name.c_str());
  }
  std::fflush(stdout);
  log_print("Demo played to its end at frame %d\n", s.race_frame);
  return true;
}
