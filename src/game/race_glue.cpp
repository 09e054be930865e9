// The race session inside the game: the first race at start-up, the loop's
// race step, riding controls, focus, warp restarts and the shutdown's share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/bike_setup.h"
#include "core/log.h"
#include "game/game.h"
#include "game/race_glue.h"
#include "game/series_glue.h"
#include "game/subsystems.h"
#include "platform/platform.h"
#include "render/bike_draw.h"
#include "render/gl_caps.h"
#include "render/gl_frame.h"
#include "render/texture.h"

namespace {

// The title screen with a reset stage's message, when there is a window.
void splash_title(void *context, const char *message) {
  Game *game = static_cast<Game *>(context);
  if (!game->window || window_is_headless(game->window)) return;
  if (std::optional<FrameSize> size = begin_frame(game->window)) {
    gl_frame_clear(size->width, size->height);
    loop_draw_loading(game, message);
    end_frame(game->window);
  }
}

void drop_stale_textures(void *) {
  texture_drop_stale();
}

// The profile's texture choice as a rider texture name, "" for the default.
const char *rider_texture(const GraphicsList &list, const ChoiceSetting &choice) {
  const char *file = graphics_file(&list, choice.selected);
  return file ? file : "";
}

} // namespace

// The session's settings from the command line and the configuration.
void race_configure_session(Game *game) {
  RaceSession &s = *game->race;
  const Config &config = game->config;
  const Profile &p = config.profile;
  s.debug_level = game->debug_level;
  s.learn = game->learn;
  s.practice = game->cmdline.practice;
  s.world.erode_strength = float(game->erode_set ? game->erode_rate : 0.0);
  s.world.roost_frequency = game->render.roost_density;
  s.terrain_params.log_verbosity = game->debug_level;
  s.terrain_params.lod_tolerance = float(game->render.terrain_detail);
  // Bikes made for drawing get their skins, maps and number plates as
  // textures; a headless run loads none.
  s.hooks.bike_assets = !game->window || window_is_headless(game->window)
                            ? nullptr
                            : bike_draw_asset_hooks(gl_caps()->shaders_on);
  if (game->track_index >= 0 && game->track_index < int(game->tracks.size())) {
    s.selected_track = game->tracks[size_t(game->track_index)].dir;
    s.selected_track_name = game->tracks[size_t(game->track_index)].name;
  }
  RiderInfo &me = s.local.info;
  me.bike = choice_label(&p.bike);
  me.number = p.number.text;
  me.name = p.name.text;
  me.body_texture = rider_texture(p.rider_list, p.rider_texture);
  me.head_texture = rider_texture(p.head_list, p.head_texture);
  me.bike_texture = rider_texture(p.bike_list, p.bike_texture);
  me.wheels_texture = rider_texture(p.wheel_list, p.wheel_texture);
  s.local.settings = bike_settings_from_config(config);
  demo_configure_session(game);
}

namespace {

RaceSlot *focused_slot(const Game *game) {
  RaceSession &s = *game->race;
  if (s.focus < 0 || s.focus >= kRaceSlots) return nullptr;
  return &s.slots[s.focus];
}

AutoPilot *game_autopilot(void *context) {
  return static_cast<Game *>(context)->autopilot.get();
}

Bike *focused_local_bike(const Game *game) {
  RaceSlot *slot = focused_slot(game);
  return slot && slot->bike && slot->mode == kSlotLocal ? slot->bike : nullptr;
}

} // namespace

bool race_start_configured(Game *game) {
  int lineup[kRaceSlots];
  race_lineup_from_config(game->config, lineup);
  race_configure_session(game);
  return race_reset(game->race.get(), lineup, false, game->config.record.selected,
                    race_time_limit_steps(game->config), int(game->config.laps.value),
                    game->config.skill.selected);
}

bool race_start_time_trial(Game *game) {
  race_configure_session(game);
  return race_reset(game->race.get(), nullptr, false, game->config.record.selected, 0,
                    int(game->config.laps.value), game->config.skill.selected);
}

bool race_start_demo(Game *game, bool race_against) {
  // Every slot takes the demo's next rider; racing them, the local rider
  // takes the last slot, behind whatever the demo brings.
  int lineup[kRaceSlots] = {};
  if (race_against) lineup[kRaceSlots - 1] = kLineupLocal;
  race_configure_session(game);
  return race_reset(game->race.get(), lineup, true, 0, race_time_limit_steps(game->config),
                    int(game->config.laps.value), game->config.skill.selected);
}

bool race_apply_rider_settings(Game *game) {
  Bike *bike = focused_local_bike(game);
  if (!bike) return false;
  game->race->local.settings = bike_settings_from_config(game->config);
  return bike_apply_settings(bike, game->race->local.settings);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown.

bool startup_reset_race(Game *game) {
  RaceSession &s = *game->race;
  race_init(&s, &game->physics);
  game->race_ready = true;
  s.hooks.context = game;
  s.hooks.splash = splash_title;
  if (!window_is_headless(game->window)) s.hooks.texture_drop_stale = drop_stale_textures;
  startup_world_hooks(game);
  autopilot_attach(game->autopilot.get(), &s);
  autopilot_hooks_set<game_autopilot>(&s.hooks);
  series_glue_attach(game);
  race_configure_session(game);
  // A series named on the command line races its next event for points.
  if (game->cmdline.series) return series_glue_start_from_command_line(game);
  if (game->track_to_load.empty() && !game->cmdline.file) return true;
  if (game->cmdline.race) {
    // Straight into the configured race, as the race menu's start does. A
    // script that asked for a race must learn that there is none.
    if (race_start_configured(game)) return true;
    log_print("Can't start the race: track \"%s\" did not load\n", game->track_to_load.c_str());
    std::fprintf(stderr, "Can't start the race: track \"%s\" did not load\n", game->track_to_load.c_str());
    return false;
  }
  int lineup[kRaceSlots] = {};
  if (!game->cmdline.file) lineup[0] = kLineupRobot; // a robot rides behind the main menu
  // Without --race the menu opens, and the player can choose another track.
  if (!race_reset(&s, lineup, game->cmdline.file.has_value(), 0, 0, 1000, game->config.skill.selected))
    log_print("Can't load the track\n");
  return true;
}

void shutdown_free_race(Game *game) {
  physics_world_destroy_contacts(&game->physics);
  game->race->world.contact_group = nullptr;
  race_shutdown(game->race.get());
  physics_world_destroy(&game->physics);
  game->race->world.world = nullptr;
}

// ---------------------------------------------------------------------------
// The loop's calls.

void loop_session_query(const Game *game, LoopSession *out) {
  *out = LoopSession{};
  const RaceSession &s = *game->race;
  out->spy = game->config.spy.value != 0;
  out->track_loaded = s.track_loaded;
  out->connected = s.net.connected;
  net_glue_session(game, out);
  out->in_race = !s.net.connected || s.net.local_race_slot != kNoSlot;
  out->race_frame = s.race_frame;
  out->start_frame = s.start_frame;
  out->time_trial = s.time_trial;
  out->leader_finished = race_leader_finished(&s);
  out->trackside_cameras = int(s.scenery.cameras.size());
  if (s.focus >= 0 && s.focus < kRaceSlots && s.slots[s.focus].bike) {
    out->focus_has_bike = true;
    out->focus_mode = s.slots[s.focus].mode;
  }
}

bool loop_focus_pose(const Game *game, BikeFramePose *out) {
  RaceSlot *slot = focused_slot(game);
  if (!slot || !slot->bike) return false;
  dBodyID frame = slot->bike->body[kBikeFrame];
  const dReal *p = dBodyGetPosition(frame), *R = dBodyGetRotation(frame), *v = dBodyGetLinearVel(frame);
  for (int k = 0; k < 3; k++) {
    out->position[k] = p[k];
    out->velocity[k] = v[k];
    for (int c = 0; c < 3; c++)
      out->rotation[k * 3 + c] = R[k * 4 + c];
  }
  return true;
}

double loop_ground_height(void *context, double x, double z) {
  const Game *game = static_cast<const Game *>(context);
  const Terrain *t = game->race->terrain.get();
  if (!game->race->track_loaded || !t->heights) return 0.0;
  return terrain_height(t, float(x), float(z));
}

void loop_bike_apply_input(Game *game, const BikeInputFrame &in, bool reversed_steering, bool sticky_dab,
                           BikeInputState *state) {
  Bike *bike = focused_local_bike(game);
  if (bike) bike_input_apply(bike, in, reversed_steering, sticky_dab, state);
}

void loop_time_trial_restart(Game *game) {
  if (game->race->time_trial) time_trial_restart(game->race.get());
}

void loop_focus_move(Game *game, int direction) {
  RaceSession &s = *game->race;
  if (s.standings_count == 0) return;
  int at = 0;
  for (int i = 0; i < s.standings_count; i++)
    if (s.standings[i].slot == s.focus) at = i;
  at = std::clamp(at + (direction < 0 ? -1 : 1), 0, s.standings_count - 1);
  s.focus = s.standings[at].slot;
}

void loop_race_step(Game *game) {
  if (!game->race_ready || !game->race->track_loaded) return;
  series_glue_ride_player(game);
  race_step(game->race.get());
}

void loop_warp_next_race(Game *game) {
  RaceSession &s = *game->race;
  int lineup[kRaceSlots];
  for (int i = 0; i < kRaceSlots; i++)
    lineup[(i + 1) % kRaceSlots] = s.lineup[i];
  race_configure_session(game);
  race_reset(&s, lineup, false, game->config.record.selected, race_time_limit_steps(game->config),
             int(game->config.laps.value), game->config.skill.selected);
}

bool loop_single_race(const Game *game) {
  return game->run.headless && (game->cmdline.race || game->cmdline.series);
}

bool loop_race_done(Game *game) {
  const RaceSession &s = *game->race;
  const RaceEnd end = race_single_end(&s);
  // A run that joined a server ends with a race it rode: one it only
  // watches (it joined late, or the race it was told of was started over)
  // is somebody else's, and the server's next race gives it a place.
  const bool online = game->cmdline.connect.has_value();
  const bool watching = online && s.net.connected && s.net.local_race_slot == kNoSlot;
  if (online && (watching || end != RaceEnd::kResultsWritten)) {
    if (net_glue_session_over(game)) {
      // Without the server there is no race to finish: a script must not
      // take this for a race ridden.
      net_glue_race_report(game);
      log_print("Not connected to a server: the run ends\n");
      game->exit_code = kExitServerGone;
      return true;
    }
    if (watching || end == RaceEnd::kNoTrack) return false;
  }
  // The server learns of our last gates by acknowledged messages: leaving
  // before they went through would take our finish out of its result.
  if (online && net_glue_sending(game)) return false;
  switch (end) {
  case RaceEnd::kRunning:
    return false;
  case RaceEnd::kNoTrack:
    log_print("No track to race on\n");
    break;
  case RaceEnd::kResultsWritten:
    log_print("Race over after %.2f s\n", (s.race_frame - s.start_frame) * sim_step);
    for (int i = 0; i < s.results.final_count; i++) {
      const ResultEntry &e = s.results.final_list[i];
      if (e.slot < 0 || e.slot >= kRaceSlots) continue;
      log_print("Result %d: slot %d #%s %s\n", i + 1, e.slot, s.slots[e.slot].rider.number.c_str(),
                s.slots[e.slot].rider.name.c_str());
    }
    break;
  case RaceEnd::kStragglers:
  case RaceEnd::kTimeLimit: {
    int out = 0;
    for (int i = 0; i < s.standings_count; i++) {
      const Bike *b = s.slots[s.standings[i].slot].bike;
      if (b && !b->finished) out++;
    }
    log_print("Race stopped after %.2f s with %d of %d riders still out\n",
              (s.race_frame - s.start_frame) * sim_step, out, s.standings_count);
    break;
  }
  }
  if (online) net_glue_race_report(game);
  return true;
}
