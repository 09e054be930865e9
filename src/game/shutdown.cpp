// Shutdown, in order, after the main loop ends or when the window never
// became drawable.
#include <chrono>
#include <thread>

#include "core/config.h"
#include "core/log.h"
#include "game/game.h"
#include "game/subsystems.h"

int game_shutdown(Game *game) {
  shutdown_leave_network(game);     // 1
  shutdown_save_race_records(game); // 2
  shutdown_free_race(game);         // 3
  shutdown_release_input(game);     // 4
  shutdown_close_audio(game);       // 5
  shutdown_destroy_window(game);
  shutdown_unregister_fatal_hooks();
  // 6: the saved track is the one the chooser offers.
  if (game->track_index >= 0 && game->track_index < int(game->tracks.size()))
    text_set(&game->config.track, game->tracks[game->track_index].dir.c_str());
  config_write(&game->config);
  // 7: sockets need no shutdown here. The pause lets the audio device and the
  // display settle before the process goes; a headless run has neither.
  log_print(nullptr);
  if (!game->run.headless) std::this_thread::sleep_for(std::chrono::seconds(1));
  return game->exit_code;
}
