// The start-up and shutdown steps that belong to other subsystems. Each is
// one call here so that start-up reads in its fixed order; a step whose
// subsystem is not part of the build yet only does what exists (a log line at
// debug level, or nothing) and the program goes on.
#pragma once

#include "platform/platform.h"

struct Game;

// What step 19 asks of the window layer: "Rutline"; windowed at xres x yres
// when the video mode is "Windowed", else full screen at the chosen mode
// (0 x 0 for "Default Fullscreen", the desktop); depth buffer depth_bits.
WindowParams startup_window_params(const Game *game);

// Start-up.
void startup_clear_net_tables(Game *game);  // remembered servers, knockout table
void startup_default_lighting(Game *game);  // active lighting = built-in default
void startup_clear_slot_voices(Game *game); // 160 voice handles and roster names
void startup_load_series_list(Game *game);  // points series files
bool startup_create_window(Game *game);     // false: creation failed, exit 1
void startup_open_audio(Game *game);        // failure leaves the game silent
bool startup_wait_drawable(Game *game);     // false: never drawable, go to shutdown
void startup_init_gl(Game *game);           // capabilities, shader modes, clear state
void startup_load_fonts_and_pictures(Game *game);
void startup_resolve_input(Game *game);               // cursor axes, bindings, menu keys
void startup_create_physics_world(Game *game);        // gravity (0, -32, 0) and the contact group
bool startup_open_demo(Game *game, const char *file); // true: the demo names the track
void startup_reset_race(Game *game);                  // 160 slots, line-up, first race

// Shutdown.
void shutdown_leave_network(Game *game);
void shutdown_save_race_records(Game *game); // messages, series event, learned lines
void shutdown_free_race(Game *game);         // contact group, bikes, demo, track, world
void shutdown_release_input(Game *game);     // loop vectors, axis handles
void shutdown_close_audio(Game *game);       // audio and the record file
void shutdown_destroy_window(Game *game);    // window and the texture cache
