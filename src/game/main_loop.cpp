// The frame loop: draw the view, feed the engine sound, measure the frame's
// wall-clock time and advance the simulation by whole steps, taking each
// input event in the step its time stamp belongs to.
//
// [SECTION] clock and session
// [SECTION] drawing
// [SECTION] timing
// [SECTION] input events
// [SECTION] simulation steps
// [SECTION] the frame
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "assets/image.h"
#include "core/data_file.h"
#include "core/log.h"
#include "game/game.h"
#include "game/main_loop.h"
#include "game/race_glue.h"
#include "game/series_glue.h"
#include "game/subsystems.h"
#include "render/gl_frame.h"

namespace {

constexpr int kMenuKeyEsc = 6;        // index of "esc" in Game::menu_keys
constexpr int kMenuKeyCursorLeft = 8; // "cursor-left"
constexpr int kMenuConsole = 16;
constexpr int kMenuNoHover = 14; // menus 14 and 15 have no hover table, and esc keeps 14 open
constexpr int kMenuExitConfirm = 18;
constexpr uint32_t kKeyTab = 9;
constexpr uint32_t kMenuDragCode = 16;
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// [SECTION] clock and session

ClockTime clock_from_us(int64_t us) {
  if (us < 0) us = 0;
  return ClockTime{uint32_t(us / 1000000), uint32_t(us % 1000000)};
}

void sleep_seconds(const LoopServices &services, double seconds) {
  if (!(seconds > 0.0)) return;
  int64_t us = int64_t(std::llround(seconds * 1e6));
  services.sleep(us / 1000000, us % 1000000);
}

void refresh_session(Game *game) {
  LoopState &L = game->loop;
  L.session = LoopSession{};
  if (L.services.session)
    L.services.session(game, &L.session);
  else
    loop_session_query(game, &L.session);
}

bool riding(const LoopState &L) {
  return L.session.focus_has_bike && L.session.focus_mode == 0;
}

bool menu_open(const Game *game) {
  return game->menu_state >= 0;
}

// ---------------------------------------------------------------------------
// [SECTION] drawing

// Screenshots are read from the next drawn frame, so that they never depend
// on what a driver keeps in a buffer after the swap.
void take_screenshot(Game *game, int width, int height) {
  LoopState &L = game->loop;
  L.screenshot_pending = false;
  if (L.screenshot_number <= 0) L.screenshot_number = screenshot_next_number(data_list(), data_list_count());
  auto *pixels = static_cast<uint8_t *>(std::malloc(size_t(width) * size_t(height) * 3));
  if (!pixels) return; // no memory for the copy: no screenshot
  gl_frame_read_rgb(width, height, false, pixels);
  char name[64];
  std::snprintf(name, sizeof name, "@screenshot%03d.png", L.screenshot_number);
  if (image_write_png_rgb(name, pixels, width, height)) {
    console_messagef("Saved \"screenshot%03d.png\"", L.screenshot_number);
    if (L.screenshot_number < kScreenshotNumberMax) L.screenshot_number++;
  } else {
    log_print("Can't save '%s'\n", name + 1);
  }
  std::free(pixels);
}

// A frame that cannot be written (the reader went away, the disk is full)
// ends the recording with a notice rather than failing again every frame.
void write_video_frame(Game *game, int width, int height) {
  auto *pixels = static_cast<uint8_t *>(std::malloc(size_t(width) * size_t(height) * 3));
  if (!pixels) return; // this frame is skipped
  gl_frame_read_rgb(width, height, false, pixels);
  if (!video_frame_write(stdout, pixels, width, height)) {
    game->run.record_video = false;
    console_message("Video recording stopped: can't write to standard output");
  }
  std::free(pixels);
}

void draw_view(Game *game, FrameSize size) {
  LoopState &L = game->loop;
  const RunSettings &run = game->run;
  bool gl = !window_is_headless(game->window);
  if (gl) gl_frame_clear(size.width, size.height);
  loop_set_projection(game, size.width, size.height, game->config.fov.value);
  switch (L.view_mode) {
  case ViewMode::ride:
    loop_draw_ride(game);
    if (run.show_hud) loop_draw_hud(game);
    break;
  case ViewMode::chase: {
    BikeFramePose pose{};
    if (loop_focus_pose(game, &pose)) {
      bool ride = riding(L);
      ChaseParams params{};
      for (int k = 0; k < 3; k++)
        params.center[k] = run.chase_center[k];
      params.riding = ride;
      params.rigid = game->config.rigid_camera.selected == 1;
      params.distance = ride ? game->config.third_person_distance.value : L.chase_distance;
      params.height = ride ? game->config.third_person_height.value : L.chase_height;
      params.angle = L.chase_angle;
      params.ground_height = loop_ground_height;
      params.ground_context = game;
      loop_draw_chase(game, chase_camera_place(pose, params));
    }
    if (run.show_hud) loop_draw_hud(game);
    break;
  }
  case ViewMode::trackside:
    loop_draw_trackside(game);
    break;
  case ViewMode::editor:
    loop_draw_editor(game);
    break;
  case ViewMode::title:
    loop_draw_title(game);
    break;
  }
  if (run.show_hud) loop_draw_frame_stats(game);
  if (gl && L.screenshot_pending) take_screenshot(game, size.width, size.height);
  if (gl && run.record_video && !L.paused && L.view_mode != ViewMode::title)
    write_video_frame(game, size.width, size.height);
  if (L.paused && run.show_pause_text) loop_draw_notice(game, "Paused");
  if (riding(L) && L.session.connected && !L.session.in_race)
    loop_draw_notice(game, "Warmup mode - collisions disabled");
  loop_draw_menus(game);
  if (gl && run.use_glfinish) gl_frame_finish();
}

// Engine sound volumes: silent while paused or editing; behind a menu quiet
// for spectators and silent for the rider.
void update_sound(Game *game) {
  if (!loop_audio_open(game)) return;
  const LoopState &L = game->loop;
  double base = 1.0;
  if (L.paused || L.view_mode == ViewMode::editor)
    base = 0.0;
  else if (menu_open(game))
    base = riding(L) ? 0.0 : 0.25;
  double master = base * game->config.volume.value * 0.1;
  loop_update_voices(game, float(master), float(master * game->config.comp_volume.value * 0.1));
  loop_mixer_update(game);
}

// ---------------------------------------------------------------------------
// [SECTION] timing

// Measures the frame (sleeping where the pace asks for it) and returns the
// simulated time it stands for; *now receives the clock reading it ends on.
double measure_frame(Game *game, double *now_out) {
  LoopState &L = game->loop;
  const RunSettings &run = game->run;
  bool offline = !L.session.connected;
  double now = loop_clock_seconds(L.services);
  // A clock that went backwards (or wrapped) gives no time rather than a
  // sleep of the whole difference.
  double elapsed = std::max(0.0, now - L.last_clock);
  frame_stats_count(&L.stats, elapsed);
  double frame;
  if (offline && run.lock_fps > 0.0) {
    double period = 1.0 / run.lock_fps;
    if (elapsed < period) {
      sleep_seconds(L.services, period - elapsed);
      now = loop_clock_seconds(L.services);
    }
    frame = period;
  } else if (offline && run.warp) {
    frame = kWarpStepsPerFrame * sim_step;
  } else {
    if (elapsed < sim_step) {
      sleep_seconds(L.services, sim_step - elapsed);
      now = loop_clock_seconds(L.services);
      elapsed = std::max(0.0, now - L.last_clock);
    }
    // A short sleep leaves less than a step: the rest carries to the next
    // frame through target_time.
    frame = std::min(elapsed, kMaxFrameTime);
  }
  L.stats.min_time = std::min(L.stats.min_time, frame);
  L.stats.max_time = std::max(L.stats.max_time, frame);
  *now_out = now;
  return frame;
}

// ---------------------------------------------------------------------------
// [SECTION] input events

void handle_riding_key(Game *game, uint32_t code, bool pressed) {
  LoopState &L = game->loop;
  Config &config = game->config;
  if (L.view_mode != ViewMode::editor && pressed && int32_t(code) == config.bindings[kBindConsole].key_code) {
    game->menu_state = kMenuConsole;
    return;
  }
  if (L.view_mode == ViewMode::title) return;
  if (L.view_mode == ViewMode::editor && loop_editor_key(game, code, pressed)) return;
  auto is = [&](int binding) { return int32_t(code) == config.bindings[binding].key_code; };
  if (!pressed) {
    if (is(kBindRewind) || is(kBindSkip)) loop_demo_key_released(game);
    return;
  }
  if (is(kBindPause) && !L.session.server_configured) {
    L.paused = !L.paused;
  } else if (is(kBindStep) && L.paused) {
    loop_race_step(game);
    L.race_steps++;
  } else if (code == kKeyTab) {
    ViewMode next = view_cycle(L.view_mode, game->cmdline.editor);
    if (L.view_mode == ViewMode::editor) loop_editor_leave(game);
    L.view_mode = next;
  } else if (is(kBindRewind)) {
    loop_demo_rewind_skip(game, -1);
  } else if (is(kBindSkip)) {
    loop_demo_rewind_skip(game, +1);
  } else if (is(kBindPrev) || is(kBindNext)) {
    bool allowed = !riding(L) || (L.session.connected && !L.session.in_race) || L.session.spy;
    if (allowed) loop_focus_move(game, is(kBindPrev) ? -1 : +1);
  } else if (is(kBindScreenshot)) {
    if (L.view_mode != ViewMode::editor) L.screenshot_pending = true;
  } else if (code >= '0' && code <= '9') {
    int digit = int(code - '0');
    L.trackside_camera = std::min(digit, L.session.trackside_cameras) - 1;
    loop_trackside_select(game, L.trackside_camera);
  }
}

void handle_event_now(Game *game, const InputEvent &event) {
  LoopState &L = game->loop;
  uint32_t code = event.code;
  bool pressed = event.pressed;
  if (game->menu_state != L.menu_seen) {
    L.menu_changed = true;
    L.menu_seen = game->menu_state;
  }
  for (AnalogEntry &entry : game->analog_table) {
    if (entry.binding < 0) break;
    if (game->config.bindings[entry.binding].key_code == int32_t(code)) entry.value = pressed ? 1.0f : 0.0f;
  }
  uint32_t esc = game->menu_keys[kMenuKeyEsc];
  if (game->menu_keys[kMenuKeyCursorLeft] && code == game->menu_keys[kMenuKeyCursorLeft])
    L.mouse_left_held = pressed;

  // The close box asks the game to end, as the exit confirmation does, even
  // while a key capture waits (it is no key to bind).
  if (code == kKeyClose && pressed) {
    game->quit = true;
    return;
  }
  if (L.capture.binding >= 0) {
    if (pressed) {
      Binding *binding = &game->config.bindings[L.capture.binding];
      capture_key(&L.capture, binding, code, esc, key_name_for_code(game->window, code), game->debug_level);
    }
    return;
  }
  // Any key but esc ends the program at the exit confirmation. Typed
  // characters do not count: the Enter that chose "Quit" types one just
  // after its key, which must not end the program unasked.
  if (pressed && game->menu_state == kMenuExitConfirm && !(esc && code == esc) && code > kKeyCharMax) {
    game->quit = true;
    return;
  }
  if (pressed && esc && code == esc) {
    if (game->menu_state < 0)
      game->menu_state = 0;
    else if (game->menu_state != kMenuNoHover)
      game->menu_state = -1;
    if (game->menu_state != kMenuNoHover) {
      loop_menu_reset_cursor(game);
      if (game->menu_state >= 0) return; // the main menu just opened
    }
  }
  if (game->menu_state < 0) {
    handle_riding_key(game, code, pressed);
  } else if (pressed) {
    loop_menu_key(game, code);
    refresh_session(game);
    if (!L.session.track_loaded) L.view_mode = ViewMode::title;
  }
}

// What the player sees change after an event, for tracing input in the log.
struct InputTrace {
  int menu_state = 0;
  int selection = 0;
  bool paused = false;
  bool console = false;
};

InputTrace input_trace(const Game *game) {
  return InputTrace{game->menu_state, game->menus.selection, game->loop.paused, console_glue_open(game)};
}

// With --debug every menu page, highlighted row, pause and console change
// goes to the log, so a run can be followed key by key afterwards.
void handle_event(Game *game, const InputEvent &event) {
  if (game->debug_level < 1) {
    handle_event_now(game, event);
    return;
  }
  const InputTrace before = input_trace(game);
  handle_event_now(game, event);
  const InputTrace after = input_trace(game);
  if (after.menu_state >= 0 && (after.menu_state != before.menu_state || after.selection != before.selection))
    log_print("Menu '%s' (%d), row %d\n", menu_title(&game->menus, after.menu_state).c_str(),
              after.menu_state, after.selection);
  else if (after.menu_state < 0 && before.menu_state >= 0)
    log_print("Menus closed\n");
  if (after.paused != before.paused) log_print(after.paused ? "Paused\n" : "Unpaused\n");
  if (after.console != before.console) log_print(after.console ? "Console open\n" : "Console closed\n");
}

// Step 7 of the frame: the cursor drives the menus.
void cursor_to_menus(Game *game) {
  LoopState &L = game->loop;
  int x = axis_read(game->cursor_axes[0]);
  int y = axis_read(game->cursor_axes[1]);
  bool moved = x != L.cursor[0] || y != L.cursor[1];
  L.cursor[0] = x;
  L.cursor[1] = y;
  if (!menu_open(game)) return;
  if (L.mouse_left_held && moved) {
    loop_menu_key(game, kMenuDragCode);
  } else if (L.capture.binding < 0 && (x != L.hover_cursor[0] || y != L.hover_cursor[1])) {
    L.hover_cursor[0] = x;
    L.hover_cursor[1] = y;
    if (game->menu_state != kMenuNoHover && game->menu_state != kMenuNoHover + 1) loop_menu_hover(game, x, y);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] simulation steps

void read_axes(Game *game) {
  LoopState &L = game->loop;
  if (L.capture.binding >= 0) {
    int raw[kMaxCaptureAxes] = {};
    for (int i = 0; i < L.capture.watch_count; i++)
      raw[i] = axis_read(L.capture.watches[i].handle);
    capture_axes(&L.capture, &game->config.bindings[L.capture.binding], raw, game->debug_level);
  }
  for (AnalogEntry &entry : game->analog_table) {
    if (entry.binding < 0) break;
    const Binding &b = game->config.bindings[entry.binding];
    if (b.axis) entry.value = axis_binding_value(axis_read(b.axis), b.range_start, b.range_end);
  }
  controls_build(game->analog_table, kAnalogTableSize, L.controls);
}

void ride_controls(Game *game) {
  LoopState &L = game->loop;
  const Config &config = game->config;
  if (L.session.time_trial && config.time_trial_abort.selected == 1 && L.controls[kControlBackUp] > 0.5f)
    loop_time_trial_restart(game);
  refresh_session(game);
  if (!(L.session.focus_has_bike && L.session.focus_mode == 0)) return;
  loop_bike_apply_input(game, rider_input_frame(L.controls), config.profile.reverse_steering.selected == 1,
                        config.profile.sticky_dab.selected == 1, &L.rider_input);
}

void chase_controls(LoopState &L) {
  double angle = L.chase_angle + L.controls[kControlSteer] * kPi / 512.0;
  angle = std::remainder(angle, 2.0 * kPi); // back into -pi..pi
  L.chase_angle = float(angle);
  if (L.controls[kControlThrottle] > 0.5f)
    L.chase_distance = std::max(0.25f, L.chase_distance - 1.0f / 64.0f);
  if (L.controls[kControlFrontBrake] > 0.5f) L.chase_distance += 1.0f / 64.0f;
  L.chase_height += float(sim_step) * L.controls[kControlShift];
}

void record_audio_block(Game *game) {
  FILE *file = game->run.audio_record_file;
  int count = game->run.samples_per_step;
  if (!file || count <= 0) return;
  const size_t bytes = size_t(count) * kRecordFrameBytes;
  auto *block = static_cast<uint8_t *>(std::malloc(bytes));
  if (!block) return;
  // Without a block from the mixer the record holds silence (the midpoint,
  // 128) of the right length, so that it stays in step with the video.
  if (!loop_mixer_block(game, block, count)) std::memset(block, 128, bytes);
  std::fwrite(block, 1, bytes, file);
  std::free(block);
}

// One simulation step at the given wall time (microseconds on the loop
// clock); now_us is the frame's clock reading.
void run_step(Game *game, int64_t step_us, int64_t now_us) {
  LoopState &L = game->loop;
  L.step_wall_time = double(step_us) * 1e-6;
  // Events up to this step's wall time; the last steps of a frame take
  // whatever is left.
  for (;;) {
    std::optional<InputEvent> event;
    if (step_us < now_us) {
      ClockTime t = clock_from_us(step_us);
      event = event_wait_due(game->window, t.seconds, t.microseconds);
    } else {
      event = event_next(game->window);
    }
    if (!event) break;
    handle_event(game, *event);
  }
  read_axes(game);

  bool offline = !L.session.connected;
  bool ride = riding(L);
  bool step_ends = false;
  if (menu_open(game) && ride && offline) {
    step_ends = true; // the world stands still behind an offline menu
  } else if (L.view_mode == ViewMode::editor) {
    loop_editor_step(game);
    if (offline)
      step_ends = true;
    else
      L.paused = false;
  } else if (!menu_open(game) && L.view_mode != ViewMode::title) {
    if (ride)
      ride_controls(game);
    else if (L.view_mode == ViewMode::chase)
      chase_controls(L);
    else if (L.view_mode == ViewMode::trackside)
      loop_trackside_step(game, L.controls);
    if (L.session.server_configured) L.paused = false;
  }
  if (!step_ends) {
    loop_network_step(game);
    console_glue_run_command_line(game);
    refresh_session(game);
    if (!L.session.track_loaded) L.view_mode = ViewMode::title;
    bool waiting_for_server = L.session.connected && !L.session.server_frame_received;
    if (!L.paused && L.view_mode != ViewMode::title && !waiting_for_server) {
      loop_race_step(game);
      L.race_steps++;
      record_audio_block(game);
    }
  }
  if (L.services.on_step) L.services.on_step(game, L.services.on_step_context);
}

} // namespace

// ---------------------------------------------------------------------------
// [SECTION] the frame

void main_loop_reset(Game *game) {
  game->run = RunSettings{};
  LoopServices services = game->loop.services; // a test's clock survives
  game->loop = LoopState{};
  game->loop.services = services;
  static const AnalogEntry kTable[kAnalogTableSize] = {
      {kBindLeft, kControlSteer, +1, 0.0f},
      {kBindRight, kControlSteer, -1, 0.0f},
      {kBindThrottle, kControlThrottle, +1, 0.0f},
      {kBindFrontBrake, kControlFrontBrake, +1, 0.0f},
      {kBindRearBrake, kControlRearBrake, +1, 0.0f},
      {kBindUpshift, kControlShift, +1, 0.0f},
      {kBindDownshift, kControlShift, -1, 0.0f},
      {kBindClutch, kControlClutch, +1, 0.0f},
      {kBindDab, kControlDab, +1, 0.0f},
      {kBindBackUp, kControlBackUp, +1, 0.0f},
      {kBindLeanForward, kControlLean, -1, 0.0f},
      {kBindLeanBackward, kControlLean, +1, 0.0f},
      {-1, 0, 0, 0.0f},
  };
  static_assert(sizeof kTable / sizeof kTable[0] == kAnalogTableSize);
  std::memcpy(game->analog_table, kTable, sizeof kTable);
}

double loop_clock_seconds(const LoopServices &services) {
  ClockTime t = services.now();
  return double(t.seconds) + double(t.microseconds) * 1e-6;
}

void main_loop_start_capture(Game *game, int binding) {
  LoopState &L = game->loop;
  if (binding < 0 || binding >= kBindingCount) return;
  if (L.capture.binding >= 0) capture_end(&L.capture, game->debug_level);
  L.capture.binding = binding;
  L.capture.watch_count =
      axis_watch_start(game->window, game->debug_level, L.capture.watches, kMaxCaptureAxes);
}

bool main_loop_frame(Game *game) {
  LoopState &L = game->loop;
  const RunSettings &run = game->run;

  // 1. The view.
  refresh_session(game);
  L.view_mode = view_choose(L.view_mode, L.session.track_loaded, riding(L), L.session.focus_has_bike);

  // 2. Draw.
  if (std::optional<FrameSize> size = begin_frame(game->window)) {
    L.window_width = size->width;
    L.window_height = size->height;
    if (game->config.video_mode.selected == 1) {
      game->config.xres.value = size->width;
      game->config.yres.value = size->height;
    }
    draw_view(game, *size);
    if (!end_frame(game->window)) return false;
  }
  if (L.screenshot_pending && window_is_headless(game->window)) {
    L.screenshot_pending = false;
    if (!L.headless_notice) log_print("No frame buffer to save a screenshot from\n");
    L.headless_notice = true;
  }

  // 3. Engine sound.
  update_sound(game);

  // 4-6. Frame time.
  double now = 0.0;
  double frame = measure_frame(game, &now);
  if (L.session.connected) {
    double lead = network_lead_seconds(L.session.latest_server_frame, L.session.race_frame);
    frame *= catch_up_factor(lead, L.session.race_frame < L.session.start_frame);
  }
  L.last_clock = now;
  L.target_time += frame;
  game_clock_advance(frame);

  // 7. Cursor, and the controllers that came or went.
  cursor_to_menus(game);
  loop_devices_update(game);

  // 8. Steps.
  L.menu_changed = false;
  int64_t now_us = int64_t(std::llround(now * 1e6));
  while (L.sim_time < L.target_time - kStepTimeSlack) {
    L.sim_time += sim_step;
    int64_t step_us = now_us - int64_t(std::llround((L.target_time - L.sim_time) * 1e6));
    run_step(game, step_us, now_us);
  }
  // With --debug the log can be followed live (tail -f) while a race runs,
  // which otherwise holds its lines back until the buffer fills.
  if (game->debug_level >= 1) log_flush();

  // 9. Warp: races follow each other, except in a single headless race,
  // which runs on at warp speed until everyone is home.
  if (run.warp && !loop_single_race(game) && !loop_demo_playing(game) && L.view_mode != ViewMode::title) {
    refresh_session(game);
    if (L.session.leader_finished) loop_warp_next_race(game);
  }

  loop_demo_frame(game, frame);

  // 10. Ground and messages.
  if (L.view_mode != ViewMode::title) loop_ground_update(game);
  console_expire_messages();
  L.frames++;
  return true;
}

void main_loop_run(Game *game) {
  LoopState &L = game->loop;
  while (!game->quit) {
    if (game->run.frame_limit >= 0 && L.frames >= game->run.frame_limit) break;
    if (!main_loop_frame(game)) break;
    // A race started from the command line with no display ends with the race.
    // A headless series run goes on with its next event.
    if (loop_single_race(game) && loop_race_done(game) && !loop_series_next(game)) break;
    if (loop_demo_done(game)) break;
  }
  if (game->debug_level >= 1) log_print("Simulated %.6f s in %d frames\n", L.sim_time, L.frames);
}
