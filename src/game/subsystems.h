// The start-up and shutdown steps that belong to other subsystems. Each is
// one call here so that start-up reads in its fixed order; a step whose
// subsystem is not part of the build yet only does what exists (a log line at
// debug level, or nothing) and the program goes on.
#pragma once

#include <cstdint>
#include <string>

#include "game/main_loop.h"
#include "platform/platform.h"

struct Game;
struct ConsoleHooks;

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
// With --record-video: a reader that closes standard output (an encoder that
// quits) makes the frame writes fail, which stops the recording, instead of
// a broken-pipe signal ending the game before it saves its settings.
void startup_prepare_video_output(Game *game);
void startup_open_audio(Game *game);    // failure leaves the game silent
bool startup_wait_drawable(Game *game); // false: never drawable, go to shutdown
void startup_init_gl(Game *game);       // capabilities, shader modes, clear state
void startup_load_fonts_and_pictures(Game *game);
void startup_resolve_input(Game *game);               // cursor axes, bindings, menu keys
void startup_create_physics_world(Game *game);        // gravity (0, -32, 0) and the contact group
bool startup_open_demo(Game *game, const char *file); // true: the demo names the track
// 160 slots, line-up, first race. False only when --race asked for a race
// that could not start (the track did not load).
bool startup_reset_race(Game *game);

// Shutdown.
void shutdown_leave_network(Game *game);
void shutdown_save_race_records(Game *game); // messages, series event, learned lines
void shutdown_free_race(Game *game);         // contact group, bikes, demo, track, world
void shutdown_release_input(Game *game);     // loop vectors, axis handles
void shutdown_close_audio(Game *game);       // audio and the record file
void shutdown_destroy_window(Game *game);    // window and the texture cache

// ---------------------------------------------------------------------------
// The main loop's calls into other subsystems, in the order the loop makes
// them. Those whose subsystem is not in the build yet do nothing (queries
// answer "nothing there") and the loop goes on.

// Race session and network summary (track, focused slot, connection).
void loop_session_query(const Game *game, LoopSession *out);
// The focused bike's frame body, false when there is none.
bool loop_focus_pose(const Game *game, BikeFramePose *out);
// Ground height under (x, z) in feet; 0 without a track.
double loop_ground_height(void *game, double x, double z);

// Drawing, inside begin_frame / end_frame.
void loop_set_projection(Game *game, int width, int height, double fov_degrees);
void loop_draw_ride(Game *game);
void loop_draw_chase(Game *game, const ChaseCamera &camera);
void loop_draw_trackside(Game *game);
void loop_draw_editor(Game *game);
void loop_draw_title(Game *game); // title picture and version text
// The loading screen: the title with a message (also logged).
void loop_draw_loading(Game *game, const char *message);
void loop_draw_hud(Game *game);
void loop_draw_frame_stats(Game *game);
void loop_draw_notice(Game *game, const char *text); // "Paused", the warm-up notice
void loop_draw_menus(Game *game);

// Sound: engine voices (volume 0 for hidden bikes is the voice's own rule)
// and the mixer. loop_audio_open: the audio layer is open.
bool loop_audio_open(const Game *game);
void loop_update_voices(Game *game, float focused_volume, float other_volume);
void loop_mixer_update(Game *game);
// One block of `count` frames for the audio record file, each frame two bytes
// (8-bit unsigned, left then right); false when the audio layer has none to
// give.
constexpr int kRecordFrameBytes = 2;
bool loop_mixer_block(Game *game, uint8_t *frames, int count);

// Console (menu state 16): its keys, its drawing over the frame, and the
// per-frame bookkeeping that knows when it was opened.
bool console_glue_open(const Game *game);
// The commands' reach into this game (the race, the cameras, the voices).
ConsoleHooks console_glue_hooks(Game *game);
void console_glue_key(Game *game, uint32_t code);
void console_glue_draw(Game *game);
void console_glue_frame(Game *game);
// The --console-line lines, run once each as if typed and entered, when the
// first race's gate has dropped (and a network game's server let it in).
void console_glue_run_command_line(Game *game);

// Menus.
void loop_menu_key(Game *game, uint32_t code); // a press with a menu open; 16 = drag
void loop_menu_hover(Game *game, int x, int y);
void loop_menu_reset_cursor(Game *game);
// Once a frame: controllers plugged in or pulled out (bindings resolved
// again) and the local bike's crashes and hard landings (controller rumble).
void loop_devices_update(Game *game);

// Editor (enabled with --editor).
bool loop_editor_key(Game *game, uint32_t code, bool pressed); // true: consumed
void loop_editor_step(Game *game);
// Leaving the editor view: terrain rebuilt from the edited heights, bikes
// placed again clear of everything.
void loop_editor_leave(Game *game);

// Riding, cameras and the race.
// Feeds the step's input to the focused local bike (nothing without one).
void loop_bike_apply_input(Game *game, const BikeInputFrame &in, bool reversed_steering, bool sticky_dab,
                           BikeInputState *state);
void loop_time_trial_restart(Game *game);
void loop_trackside_step(Game *game, const float controls[9]);
void loop_trackside_select(Game *game, int camera); // -1 = automatic
void loop_focus_move(Game *game, int direction);    // -1 up, +1 down the standings
void loop_demo_rewind_skip(Game *game, int direction);
// A rewind or skip key released: holding it no longer moves through the demo.
void loop_demo_key_released(Game *game);
// Once per frame after the steps: a skip key held down moves through the
// demo faster the longer it is held. frame_seconds: the frame's time.
void loop_demo_frame(Game *game, double frame_seconds);
// A demo is being played: races do not follow each other.
bool loop_demo_playing(const Game *game);
// A headless run playing a named demo ends with it: when it has, the final
// standings are printed on standard output and true is returned.
bool loop_demo_done(Game *game);
// The session's demo settings (backups, accurate skip).
void demo_configure_session(Game *game);
// --seek: the named demo starts that far into its race (after start-up's reset).
void startup_seek_demo(Game *game);
// The network step (net_glue.cpp): the client's service once per step; a
// headless run's own bike ridden by the auto pilot.
void loop_network_step(Game *game);
// The session summary's network half: a server set, its newest frame.
void net_glue_session(const Game *game, LoopSession *out);
// What this game saw of each remote rider in the network race (states
// received, the way its drawn bike went), in the log.
void net_glue_race_report(const Game *game);
// Reliable messages (gate reports, chat) still wait for the server's
// acknowledgment.
bool net_glue_sending(const Game *game);
// A headless run is still waiting for the server's race.
bool net_glue_waiting(const Game *game);
// A run started with --connect whose connection has ended.
bool net_glue_session_over(const Game *game);
// The Multiplayer menu: connect (leaving a running session first), its
// disconnect item, leaving for another menu, the restart request.
void net_glue_connect(Game *game, const char *address);
void net_glue_disconnect_item(Game *game);
void net_glue_leave(Game *game);
void net_glue_restart_request(Game *game);
// Console: chat and uploads; whether a server has accepted us.
bool net_glue_chat(Game *game, const char *text);
void net_glue_sendfile(Game *game, const char *name);
bool net_glue_connected(const Game *game);
// The HUD's ping line and a slot's round trip in milliseconds.
std::string net_glue_ping_line(const Game *game);
int net_glue_ping_ms(const Game *game, int slot);
void loop_race_step(Game *game);
void loop_warp_next_race(Game *game); // rotate the line-up by one and reset
void loop_ground_update(Game *game);

// The world view's settings from the configuration (with the GL context),
// and its hooks into the race session and the terrain loader.
void startup_configure_world(Game *game);
void startup_world_hooks(Game *game);

// Out-of-memory path: the platform steps of xmalloc's failure.
void startup_register_fatal_hooks(Game *game);
void shutdown_unregister_fatal_hooks();
