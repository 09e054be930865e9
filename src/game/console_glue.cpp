// The console inside the game: its keys while the console menu is open, its
// drawing, and the commands' reach into the race, the cameras, the renderer
// and the settings.
#include <cctype>
#include <cstring>

#include "bike/bike_setup.h"
#include "core/log.h"
#include "core/runtime.h"
#include "game/game.h"
#include "game/subsystems.h"
#include "platform/platform.h"
#include "race/demo_calls.h"
#include "render/world.h"
#include "sound/engine_sound.h"
#include "ui/console.h"
#include "ui/hud.h"

namespace {

constexpr double kFramesPerSecond = 128.0; // race frames a second

Game *game_of(void *context) {
  return static_cast<Game *>(context);
}

Bike *viewed_bike(Game *game) {
  const RaceSession &s = *game->race;
  if (s.focus < 0 || s.focus >= kRaceSlots) return nullptr;
  return s.slots[s.focus].bike;
}

double now(void *c) {
  return loop_clock_seconds(game_of(c)->loop.services);
}

bool connected(void *c) {
  return net_glue_connected(game_of(c));
}

bool send_chat(void *c, const char *text) {
  return net_glue_chat(game_of(c), text);
}

// The console hands over the game-data name of a file in the outgoing
// folder; the client names it by its plain name.
bool send_file(void *c, const char *name) {
  const std::string prefix = "@outgoing/";
  std::string plain = name;
  if (plain.rfind(prefix, 0) == 0) plain.erase(0, prefix.size());
  net_glue_sendfile(game_of(c), plain.c_str());
  return true;
}

bool track_info(void *c, ConsoleTrackInfo *out) {
  const RaceSession &s = *game_of(c)->race;
  if (!s.track_loaded) return false;
  out->dir = s.track_dir;
  out->long_name = s.track_name;
  out->first_lap = int(s.gates.first_lap.size());
  out->normal_lap = int(s.gates.normal_lap.size());
  out->gate_count = int(s.gates.checkpoints.size());
  std::memcpy(out->digest, s.track_digest, sizeof out->digest);
  return true;
}

void set_billboard_window(void *, int window) {
  world_settings().billboard_lookahead = window;
}

const char *viewed_engine(void *c) {
  const Bike *bike = viewed_bike(game_of(c));
  return bike ? bike->info.engine_class : nullptr;
}

// The viewed rider's engine voice takes the new pipe at once; the next
// block it writes resonates with it.
bool apply_pipe(void *c, const PipeParams &pipe) {
  const RaceSession &s = *game_of(c)->race;
  if (s.focus < 0 || s.focus >= kRaceSlots || !s.slots[s.focus].bike) return false;
  auto *voice = static_cast<EngineVoice *>(s.slots[s.focus].voice);
  if (!voice) return false;
  set_pipe(&voice->profile, pipe.length, pipe.taper, pipe.gain, pipe.first, pipe.last);
  return true;
}

bool demo_is_recording(void *c) {
  const RaceSession &s = *game_of(c)->race;
  return demo_recording(&s) && !s.time_trial;
}

bool demo_rename(void *c, const char *name) {
  return demo_record_set_name(game_of(c)->race.get(), name);
}

bool rider_viewed(void *c) {
  return viewed_bike(game_of(c)) != nullptr;
}

void aim_camera(void *, float yaw, float pitch) {
  constexpr float kRadiansPerDegree = 0.017453292519943295f;
  TrackCamera &camera = trackside_state().free_camera;
  camera.yaw = yaw * kRadiansPerDegree;
  camera.pitch = pitch * kRadiansPerDegree;
}

void set_fov(void *, float degrees) {
  world_settings().fov = degrees;
}

void frame_histogram(void *c, int counts[8]) {
  FrameStats &stats = game_of(c)->loop.stats;
  for (int i = 0; i < kFrameTimeBuckets && i < 8; i++) {
    counts[i] = stats.buckets[i];
    stats.buckets[i] = 0;
  }
}

void force_reload(void *c) {
  game_of(c)->race->reload_requested = true;
}

// The profile just read becomes the local rider's settings, and the viewed
// bike takes them unless it is replayed.
void setup_changed(void *c) {
  Game *game = game_of(c);
  RaceSession &s = *game->race;
  s.local.settings = bike_settings_from_config(game->config);
  Bike *bike = viewed_bike(game);
  if (bike && s.slots[s.focus].mode != kSlotReplayed) bike_apply_settings(bike, s.local.settings);
}

void key_add(void *c) {
  keyframe_add(game_of(c)->race->race_frame, world_settings().fov);
}

void key_delete(void *c) {
  keyframe_delete(game_of(c)->race->race_frame);
}

void keys_clear(void *) {
  keyframes_clear();
}

std::vector<ConsoleKeyframe> keys_list(void *) {
  std::vector<ConsoleKeyframe> out;
  for (const CameraKey &k : trackside_state().keys) {
    ConsoleKeyframe f{};
    std::memcpy(f.position, k.position, sizeof f.position);
    std::memcpy(f.rotation, k.rotation, sizeof f.rotation);
    f.time = float(k.time / kFramesPerSecond);
    out.push_back(f);
  }
  return out;
}

bool keycam_toggle(void *) {
  TracksideState &t = trackside_state();
  t.keycam = !t.keycam;
  return t.keycam;
}

void render_stats_on(void *) {
  hud_render_stats_on();
}

} // namespace

ConsoleHooks console_glue_hooks(Game *game) {
  ConsoleHooks h;
  h.context = game;
  h.config = &game->config;
  h.now = now;
  h.connected = connected;
  h.send_chat = send_chat;
  h.send_file = send_file;
  h.track_info = track_info;
  h.set_billboard_window = set_billboard_window;
  h.viewed_engine = viewed_engine;
  h.apply_pipe = apply_pipe;
  h.demo_recording = demo_is_recording;
  h.demo_rename = demo_rename;
  h.rider_viewed = rider_viewed;
  h.aim_camera = aim_camera;
  h.set_fov = set_fov;
  h.frame_histogram = frame_histogram;
  h.force_reload = force_reload;
  h.setup_changed = setup_changed;
  h.key_add = key_add;
  h.key_delete = key_delete;
  h.keys_clear = keys_clear;
  h.keys_list = keys_list;
  h.keycam_toggle = keycam_toggle;
  h.render_stats_on = render_stats_on;
  // Chat, file upload and the demo rename join with the network client and
  // the replay code.
  return h;
}

namespace {

ConsoleKeys console_keys(const Game *game) {
  // Game::menu_keys: up, down, left, right, enter, keypad enter, esc, pause,
  // cursor-left, cursor-right, page up, page down.
  const uint32_t *k = game->menu_keys;
  ConsoleKeys keys;
  keys.up = k[0], keys.down = k[1], keys.left = k[2], keys.right = k[3];
  keys.enter = k[4], keys.keypad_enter = k[5], keys.page_up = k[10], keys.page_down = k[11];
  return keys;
}

// The character the chat key types, 0 when it types none: the key's own
// character event follows the press that opened the console and is not
// part of the line.
uint32_t chat_key_char(const Game *game) {
  const char *name = key_name_for_code(game->window, uint32_t(game->config.bindings[kBindConsole].key_code));
  if (!name || std::strlen(name) != 1) return 0;
  return uint32_t(std::tolower(static_cast<unsigned char>(name[0])));
}

} // namespace

bool console_glue_open(const Game *game) {
  return game->menu_state == kMenuStateConsole;
}

void console_glue_key(Game *game, uint32_t code) {
  ConsoleState &console = game->console;
  if (console.just_opened) {
    console.just_opened = false;
    if (code < 256 && std::tolower(int(code)) == int(chat_key_char(game)) && code != 0) return;
  }
  console_key(&console, console_glue_hooks(game), console_keys(game), code);
}

void console_glue_draw(Game *game) {
  if (!game->window || window_is_headless(game->window)) return;
  console_draw(&game->console, game->loop.window_width, game->loop.window_height,
               float(game->config.fov.value), loop_clock_seconds(game->loop.services));
}

void console_glue_frame(Game *game) {
  // While the console is closed, the next opening swallows the chat key's
  // own character.
  if (!console_glue_open(game)) game->console.just_opened = true;
}

void console_glue_run_command_line(Game *game) {
  const std::vector<std::string> &lines = game->cmdline.console_lines;
  if (game->console_lines_run >= lines.size() || !game->race_ready) return;
  // The lines wait for the first race's gate to drop: by then a network
  // game's server has let it in, and every rider of that race hears a chat.
  const RaceSession &s = *game->race;
  if (!s.track_loaded || s.race_frame < s.start_frame) return;
  if (game->cmdline.connect && !net_glue_connected(game)) return;
  const ConsoleHooks hooks = console_glue_hooks(game);
  for (; game->console_lines_run < lines.size(); game->console_lines_run++) {
    const std::string &line = lines[game->console_lines_run];
    log_print("Console line: %s\n", line.c_str());
    if (console_execute(&game->console, hooks, line.c_str()))
      console_history_push(&game->console, line);
    else
      log_print("Console line not handled: %s\n", line.c_str());
  }
}
