// The menus' place in the game: what they are shown (tracks, demos, riders,
// key names as the keyboard prints them, the bike beside the choosers), what
// their buttons start (races, time trials, demos, key captures, mode
// switches), controller navigation, and the controllers themselves: plugged
// in mid-race they are bound again, and they shake on a crash or a hard
// landing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bike/bike.h"
#include "bike/bike_info.h"
#include "bike/bike_setup.h"
#include "core/log.h"
#include "core/runtime.h"
#include "game/bike_preview.h"
#include "game/game.h"
#include "game/race_glue.h"
#include "game/series_glue.h"
#include "game/subsystems.h"
#include "platform/platform.h"
#include "race/demo_calls.h"
#include "render/gl_caps.h"
#include "ui/menu.h"

namespace {

// Indices into Game::menu_keys.
constexpr int kKeyUp = 0, kKeyDown = 1, kKeyLeft = 2, kKeyRight = 3, kKeyEnter = 4, kKeyKeypadEnter = 5,
              kKeyCursorLeft = 8, kKeyPageUp = 10, kKeyPageDown = 11;

// Game controller buttons in SDL's order, as their codes carry them.
constexpr int kPadA = 0, kPadB = 1, kPadUp = 11, kPadDown = 12, kPadLeft = 13, kPadRight = 14;

// A hard landing: the frame's fall stopped by this much within a frame.
constexpr double kHardLandingFtPerS = 18.0;

bool drawing(const Game *game) {
  return game->window && !window_is_headless(game->window);
}

void prepare(Game *game) {
  MenuSystem &m = game->menus;
  if (!m.config) {
    menu_init(&m, &game->config);
    m.state = game->menu_state;
  }
  MenuKeys &k = m.keys;
  k.up = game->menu_keys[kKeyUp];
  k.down = game->menu_keys[kKeyDown];
  k.left = game->menu_keys[kKeyLeft];
  k.right = game->menu_keys[kKeyRight];
  k.enter = game->menu_keys[kKeyEnter];
  k.keypad_enter = game->menu_keys[kKeyKeypadEnter];
  k.page_up = game->menu_keys[kKeyPageUp];
  k.page_down = game->menu_keys[kKeyPageDown];
  k.mouse_left = game->menu_keys[kKeyCursorLeft];
  if (!k.space) k.space = key_code_for_name(game->window, "space").value_or(0);
  if (!k.insert) k.insert = key_code_for_name(game->window, "insert").value_or(0);
}

std::string binding_text(void *context, const Binding &binding) {
  Game *game = static_cast<Game *>(context);
  const char *shown = nullptr;
  if (binding.key_name) {
    std::optional<uint32_t> code = binding.key_code >= 0 ? std::optional<uint32_t>(uint32_t(binding.key_code))
                                                         : key_code_for_name(game->window, binding.key_name);
    if (code) shown = key_display_name(game->window, *code);
  }
  return binding_label(binding, shown);
}

bool setup_text(void *context, int value, double v, char *out, int n) {
  Game *game = static_cast<Game *>(context);
  const BikeInfo *info = bike_info_find(config_bike_name(&game->config));
  // Plain numbers would only repeat the slider's own value.
  const SetupValueInfo *format = setup_value_info(value);
  if (!info || !format || !std::strchr(format->display_format, ' ')) return false;
  return setup_display_text(info, value, v, out, n) > 0;
}

void draw_bike(void *context, const BikePreview &bike, int x, int y, int width, int height) {
  Game *game = static_cast<Game *>(context);
  bike_preview_draw(bike, x, y, width, height, game->loop.window_height);
}

// The chosen series' standings: the heading ("Next Event: ..." or "... Final
// Standings"), then one line per rider with the points of every completed
// round and the total.
void fill_series(Game *game, MenuView *v) {
  v->series.clear();
  for (const Series &series : game->series.series)
    v->series.push_back(series.title);
  v->series_lines.clear();
  int index = game->menus.series_index;
  if (index < 0 || index >= int(game->series.series.size())) return;
  const Series &series = game->series.series[size_t(index)];
  bool done = series.events_completed >= int(series.events.size());
  v->series_finished = done;
  char line[1024];
  if (done) {
    std::snprintf(line, sizeof line, "%.900s Final Standings", series.title.c_str());
  } else {
    int track = series.events[size_t(series.events_completed)].track_index;
    const char *name =
        track >= 0 && track < int(game->tracks.size()) ? game->tracks[size_t(track)].name.c_str() : "?";
    std::snprintf(line, sizeof line, "Next Event: %.900s", name);
  }
  v->series_lines.push_back(line);
  SeriesTable table = series_table(series);
  std::string head = "Rider            ";
  for (size_t r = 0; r < table.round_events.size(); r++) {
    std::snprintf(line, sizeof line, "Rd %-4d", int(r) + 1);
    head += line;
  }
  v->series_lines.push_back(head + "Total");
  for (const SeriesStandingRow &row : table.rows) {
    std::string text;
    if (row.rider == series.player())
      std::snprintf(line, sizeof line, "%-16.16s ", game->config.profile.name.text);
    else
      std::snprintf(line, sizeof line, "#%-15d ", row.number);
    text = line;
    for (int points : row.rounds) {
      std::snprintf(line, sizeof line, "%-7d", points);
      text += line;
    }
    std::snprintf(line, sizeof line, "%d", row.total);
    v->series_lines.push_back(text + line);
  }
}

void fill_view(Game *game) {
  MenuView &v = game->menus.view;
  const RaceSession &s = *game->race;
  v.tracks.clear();
  for (const TrackEntry &t : game->tracks)
    v.tracks.push_back(t.name);
  v.track_index = game->track_index;
  v.demos.clear();
  for (const DemoEntry &d : game->demos)
    v.demos.push_back(d.name);
  fill_series(game, &v);
  v.network_available = true;
  v.connected = game->loop.session.server_configured || s.net.connected; // handshakes included
  v.racing = s.track_loaded;
  v.riders.clear();
  for (int i = 0; i < kRaceSlots; i++) {
    const RaceSlot &slot = s.slots[i];
    if (!slot.bike) continue;
    MenuRider r;
    r.slot = i;
    r.ping_ms = net_glue_ping_ms(game, i);
    r.number = slot.rider.number;
    r.bike = slot.rider.bike;
    r.name = slot.rider.name;
    v.riders.push_back(r);
  }
  v.driver_info = drawing(game) ? gl_caps()->renderer + " (" + gl_caps()->version + ")" : "none";
  const char *names[16];
  int count = controller_names(game->window, names, 16);
  v.controllers.assign(names, names + count);
  v.capture_binding = game->loop.capture.binding;
  v.binding_text = binding_text;
  v.setup_text = setup_text;
  v.draw_bike = drawing(game) ? draw_bike : nullptr;
  v.context = game;
}

void switch_video_mode(Game *game) {
  const Config &c = game->config;
  int mode = c.video_mode.selected;
  if (mode == 1) {
    window_request_mode(game->window, c.xres.value, c.yres.value, 0);
  } else if (mode >= 0 && mode < int(game->video_modes.modes.size())) {
    // Entry 0 is 0 x 0: full screen at the desktop's size.
    const DisplayMode &d = game->video_modes.modes[size_t(mode)];
    window_request_mode(game->window, d.width, d.height, kWindowFullScreen);
  }
}

void start_race(Game *game, bool time_trial) {
  net_glue_leave(game); // a race of our own ends the server's
  bool ok = time_trial ? race_start_time_trial(game) : race_start_configured(game);
  if (!ok) console_messagef("Can't load track \"%s\"", game->config.track.text);
}

void play_demo(Game *game, int index) {
  if (index < 0 || index >= int(game->demos.size())) return;
  const DemoEntry &demo = game->demos[size_t(index)];
  net_glue_leave(game);
  // The running recording would be renamed over the file being played when
  // it stops: finish it first, so the demo played is whole.
  if (demo_record_target(game->race.get()) == "@" + demo.file) {
    console_message("Can't record and play from same file - recording disabled");
    demo_record_stop(game->race.get());
  }
  if (!startup_open_demo(game, demo.file.c_str())) {
    console_messagef("Can't play demo \"%s\"", demo.name.c_str());
    game->menu_state = kMenuStatePlayback; // back to the list
    return;
  }
  if (!race_start_demo(game, game->config.playback_mode.selected == 1))
    console_messagef("Can't load the track of demo \"%s\"", demo.name.c_str());
}

void carry_out(Game *game, const MenuResult &r) {
  Config &c = game->config;
  switch (r.action) {
  case MenuAction::none:
    break;
  case MenuAction::start_race:
    start_race(game, false);
    break;
  case MenuAction::start_time_trial:
    start_race(game, true);
    break;
  case MenuAction::track_chosen:
    if (r.arg >= 0 && r.arg < int(game->tracks.size())) {
      net_glue_leave(game);
      game->track_index = r.arg;
      text_set(&c.track, game->tracks[size_t(r.arg)].dir.c_str());
    }
    break;
  case MenuAction::play_demo:
    play_demo(game, r.arg);
    break;
  case MenuAction::open_series:
    break; // the standings are filled in with every view
  case MenuAction::series_enter:
    if (!series_glue_enter_event(game, r.arg)) console_message("Can't start the next event");
    break;
  case MenuAction::series_practice:
    if (!series_glue_practice_event(game, r.arg)) console_message("Can't start the next event");
    break;
  case MenuAction::series_reset:
    series_glue_reset_points(game, r.arg);
    break;
  case MenuAction::connect:
    server_history_remember(&c);
    net_glue_connect(game, c.server_name.text);
    break;
  case MenuAction::disconnect:
    net_glue_disconnect_item(game);
    break;
  case MenuAction::request_restart:
    net_glue_restart_request(game);
    break;
  case MenuAction::capture_binding:
    // Any controller's buttons may become the binding.
    controller_button_events_on(game->window);
    main_loop_start_capture(game, r.arg);
    break;
  case MenuAction::switch_video_mode:
    switch_video_mode(game);
    break;
  case MenuAction::bike_changed:
    config_bike_changed(&c);
    break;
  case MenuAction::rider_changed:
    // Name, number and gear go to the bike at the next race; online the
    // network step announces them to the server at once.
    race_configure_session(game);
    break;
  case MenuAction::bike_settings_changed:
    race_apply_rider_settings(game);
    break;
  case MenuAction::graphics_changed:
    game->render = render_params_derive(&c);
    if (drawing(game)) startup_configure_world(game);
    break;
  case MenuAction::sound_changed:
    // The main loop reads the volumes every frame.
    break;
  }
}

// Pad buttons stand for the menu keys: the cross for the arrows, A for
// Enter, B for Escape (closing the menus).
uint32_t pad_to_menu_key(Game *game, uint32_t code, bool *escape) {
  *escape = false;
  if (code <= kKeyScanLast || (code & kDeviceCodeBaseMask) == 0) return code;
  const char *name = key_name_for_code(game->window, code);
  if (!name || !std::strstr(name, " button ")) return code; // the mouse device's buttons stay themselves
  switch (int(code & 0xFF)) {
  case kPadUp:
    return game->menus.keys.up;
  case kPadDown:
    return game->menus.keys.down;
  case kPadLeft:
    return game->menus.keys.left;
  case kPadRight:
    return game->menus.keys.right;
  case kPadA:
    return game->menus.keys.enter;
  case kPadB:
    *escape = true;
    return code;
  default:
    return code;
  }
}

void resolve_controller_bindings(Game *game) {
  for (Binding &b : game->config.bindings) {
    if (b.key_name && b.key_code < 0) {
      if (auto code = key_code_for_name(game->window, b.key_name)) b.key_code = int32_t(*code);
    } else if (b.axis_name && !b.axis) {
      b.axis = axis_open(game->window, b.axis_name);
    }
  }
}

} // namespace

void loop_draw_menus(Game *game) {
  if (console_glue_open(game)) {
    console_glue_draw(game);
  } else if (game->menu_state >= 0 && !window_is_headless(game->window)) {
    prepare(game);
    fill_view(game);
    menu_draw(&game->menus, game->menu_state, game->loop.window_width, game->loop.window_height);
  }
  console_glue_frame(game);
}

void loop_menu_key(Game *game, uint32_t code) {
  if (console_glue_open(game)) {
    console_glue_key(game, code);
    return;
  }
  prepare(game);
  fill_view(game);
  MenuSystem &m = game->menus;
  m.width = std::max(game->loop.window_width, 1);
  m.height = std::max(game->loop.window_height, 1);
  bool escape = false;
  code = pad_to_menu_key(game, code, &escape);
  if (escape) {
    game->menu_state = kMenuStateNone;
    menu_reset_cursor(&m);
    return;
  }
  MenuResult result = menu_key(&m, &game->menu_state, code, game->loop.cursor[0], game->loop.cursor[1]);
  if (result.action != MenuAction::none && game->debug_level >= 1)
    log_print("Menu action %d (%d)\n", int(result.action), result.arg);
  carry_out(game, result);
}

void loop_menu_hover(Game *game, int x, int y) {
  if (game->menu_state < 0 || console_glue_open(game)) return;
  prepare(game);
  fill_view(game);
  menu_hover(&game->menus, game->menu_state, x, y);
}

void loop_menu_reset_cursor(Game *game) {
  prepare(game);
  menu_reset_cursor(&game->menus);
}

void loop_devices_update(Game *game) {
  if (!game->window) return;
  ControllerWatch &watch = game->controller_watch;
  int generation = controller_generation(game->window);
  if (generation != watch.generation) {
    // A pad plugged in after start-up (or again) takes up the bindings that
    // name it; menus navigate with every pad.
    if (watch.generation >= 0) resolve_controller_bindings(game);
    controller_button_events_on(game->window);
    watch.generation = generation;
  }
  const RaceSession &s = *game->race;
  const Bike *bike = nullptr;
  if (s.focus >= 0 && s.focus < kRaceSlots && s.slots[s.focus].mode == kSlotLocal)
    bike = s.slots[s.focus].bike;
  if (!bike || bike != watch.bike) {
    watch.bike = bike;
    watch.crashed = bike && bike->crash_timer > 0;
    watch.fall_speed = 0.0;
    return;
  }
  bool crashed = bike->crash_timer > 0;
  double fall = -dBodyGetLinearVel(bike->body[kBikeFrame])[1];
  bool rumble = game->config.rumble.selected == 1 && game->menu_state < 0 && !game->loop.paused;
  if (rumble && crashed && !watch.crashed) {
    controller_rumble(game->window, 1.0f, 0.8f, 500);
  } else if (rumble && !crashed && watch.fall_speed - fall > kHardLandingFtPerS) {
    float strength = float(std::min((watch.fall_speed - fall) / (3 * kHardLandingFtPerS), 1.0));
    controller_rumble(game->window, 0.4f + 0.6f * strength, 0.3f * strength, 250);
  }
  watch.crashed = crashed;
  watch.fall_speed = fall;
}
