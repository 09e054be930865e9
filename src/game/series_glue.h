// The points series inside the game: the series list of start-up, the
// events the series menu starts, the record of the current event at every
// race reset, scoring and shutdown, and series raced from the command line.
#pragma once

struct Game;

// Start-up step 17 (startup_load_series_list, subsystems.h) loads every
// ".series" file of the game data against the track list, with its standings
// from the home folder; shutdown_save_race_records records the current event.

// Puts the series record into the race session's hooks (start-up).
void series_glue_attach(Game *game);

// "Enter Next Event": races series `index`'s next event for points (it
// becomes the current event). Nothing while this series already has the
// current event. False when no race started.
bool series_glue_enter_event(Game *game, int index);
// "Practice Next Event": the same race, recorded nowhere.
bool series_glue_practice_event(Game *game, int index);
// "Reset Points": no event completed; the standings file is rewritten at the
// next recorded event.
void series_glue_reset_points(Game *game, int index);

// --series FILE at start-up: the named series' next event for points. False
// (with a message on standard error) when the series is not loaded or has no
// event left.
bool series_glue_start_from_command_line(Game *game);
// In a headless --series run nobody holds the controls: the auto pilot rides
// the player's bike (run before each race step), so a script can race a
// series to its end.
void series_glue_ride_player(Game *game);
// A headless --series run whose race ended: the next event, false when the
// run is not a series run or the series is complete.
bool loop_series_next(Game *game);
