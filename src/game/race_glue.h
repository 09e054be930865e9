// The race session's place in the game: the line-up of the race menu's
// settings and starting the configured race.
#pragma once

#include "core/config.h"
#include "race/race.h"

struct Game;

// The session's settings from the command line and the configuration
// (debug level, erosion, track chooser, the profile's rider and bike).
void race_configure_session(Game *game);
// Starts the configured race (line-up, record, minutes, laps, skill) as the
// race menu's start does. False when the track cannot be loaded.
bool race_start_configured(Game *game);
// Starts a time trial on the chosen track (the local rider alone, the
// ghost of the best lap). False when the track cannot be loaded.
bool race_start_time_trial(Game *game);
// Plays the open demo: its riders alone, or with the local rider racing
// them. False when the track cannot be loaded.
bool race_start_demo(Game *game, bool race_against);
// The race settings of the rider profile applied to the local bike, under
// the mechanic's rule (a moving bike is not touched). False when there is
// no local bike or it was refused.
bool race_apply_rider_settings(Game *game);
// A headless run started with --race rides that one race and exits: with
// --warp it runs at warp speed without the back-to-back restarts.
bool loop_single_race(const Game *game);

// race_single_end for the game's session, logging how the race ended. A run
// that joined a server ends with the first race it rode, or when the server
// went away (or never answered): then with exit code kExitServerGone.
bool loop_race_done(Game *game);
constexpr int kExitServerGone = 2;
