// The game's multiplayer glue: the network client bound to this game's race
// session, installed tracks and menus; the network step of the main loop;
// the Multiplayer menu's items, chat and uploads; leaving at shutdown.
//
// A headless run joining a server (--headless --connect) has nobody at the
// keys: the auto pilot rides the own bike, and the log tells a script when
// the client connected, which slot it got, when the race started and how it
// ended.

#include <algorithm>
#include <cmath>

#include "autopilot/autopilot.h"
#include "core/log.h"
#include "game/game.h"
#include "game/race_glue.h"
#include "game/subsystems.h"
#include "net/net_session.h"
#include "platform/platform.h"
#include "race/demo_calls.h"

namespace {

// The client's hooks work on the race session; the few that need the game
// find it through the session's own hook context.
Game *game_of(void *session) {
  return static_cast<Game *>(static_cast<RaceSession *>(session)->hooks.context);
}

bool track_installed(void *context, const std::string &name) {
  const Game *game = game_of(context);
  return std::any_of(game->tracks.begin(), game->tracks.end(),
                     [&](const TrackEntry &t) { return t.dir == name; });
}

bool chooser_open(void *context) {
  const Game *game = game_of(context);
  if (game->menu_state != kMenuStateChooser) return false;
  ChooserKind k = game->menus.chooser;
  return k == ChooserKind::bike || k == ChooserKind::riding_gear || k == ChooserKind::helmet ||
         k == ChooserKind::bike_graphics || k == ChooserKind::wheel_graphics;
}

// The server's line-up becomes this game's race: the profile first (the own
// bike), then the session's reset; a headless run's own bike is ridden by
// the auto pilot.
bool race_start(void *context, const NetClient &client) {
  Game *game = game_of(context);
  for (RemoteSighting &r : game->net.remote)
    r = RemoteSighting{};
  race_configure_session(game);
  if (client.rules.arcade_disabled) game->race->local.settings.arcade_forbidden = true;
  NetSessionHooks session = net_session_hooks(game->race.get());
  if (!session.race_start(session.context, client)) return false;
  if (game->run.headless && client.slot >= 0 && client.slot < kRaceSlots)
    game->race->slots[client.slot].personality = race_personality_index("zorp");
  game->race->focus = client.slot;
  return true;
}

// Where the remote riders' bikes are drawn now (the last race step put them
// there from their received states), added to what was seen of each.
void watch_remote_riders(Game *game) {
  const RaceSession &s = *game->race;
  if (!s.net.connected) return;
  for (int i = 0; i < kRaceSlots; i++) {
    const RaceSlot &rs = s.slots[i];
    if (!rs.bike || rs.mode != kSlotReplayed || i == game->net_client->slot) continue;
    const dReal *p = dBodyGetPosition(rs.bike->body[kBikeFrame]);
    RemoteSighting &r = game->net.remote[i];
    const double at[3] = {p[0], p[1], p[2]};
    if (!r.seen) {
      r.seen = true;
      std::copy(at, at + 3, r.first);
      std::copy(at, at + 3, r.last);
    }
    r.path += std::hypot(at[0] - r.last[0], at[1] - r.last[1], at[2] - r.last[2]);
    std::copy(at, at + 3, r.last);
    r.farthest = std::max(r.farthest, std::hypot(at[0] - r.first[0], at[1] - r.first[1], at[2] - r.first[2]));
  }
}

NetRiderText rider_text(const RiderInfo &me) {
  return {me.bike, me.body_texture, me.bike_texture, me.wheels_texture, me.head_texture, me.number, me.name};
}

// Binds the client once: the session's hooks with the game's own tests, the
// simulated network, the password and the stock shapes' check.
void configure(Game *game) {
  NetClient *c = game->net_client.get();
  if (c->hooks.context) return;
  net_client_init(c, int(game->net.fake_lag * 1000.0 + 0.5), game->net.fake_loss);
  c->hooks = net_session_hooks(game->race.get());
  c->hooks.race_start = race_start;
  c->hooks.track_installed = track_installed;
  c->hooks.chooser_open = chooser_open;
  c->password = game->cmdline.password.value_or("");
  c->fixed_files_ok = game->stock_shapes;
  c->debug_level = game->debug_level;
  if (game->cmdline.connect) net_client_connect(c, *game->cmdline.connect);
}

} // namespace

void startup_clear_net_tables(Game *game) {
  // The remembered server names live in the settings and start empty there.
  for (int i = 0; i < kKnockoutEntries; i++)
    bike_world_set_knockout(&game->race->world, i, 0);
  net_client_reset(game->net_client.get());
}

void shutdown_leave_network(Game *game) {
  NetClient *c = game->net_client.get();
  if (net_client_active(c)) net_client_leave(c);
}

void loop_network_step(Game *game) {
  configure(game);
  NetClient *c = game->net_client.get();
  if (!net_client_active(c)) return;
  RaceSession &s = *game->race;
  net_client_set_rider(c, rider_text(s.local.info));
  // A settings change rebuilds the rider's settings from the configuration;
  // the server's ban on arcade physics outlives it.
  if (c->rules.arcade_disabled) s.local.settings.arcade_forbidden = true;
  watch_remote_riders(game);
  net_client_service(c, net_now_ms());
  if (game->run.headless && net_client_racing(c) && c->slot >= 0 && c->slot < kRaceSlots &&
      s.slots[c->slot].bike && s.slots[c->slot].mode == kSlotLocal)
    autopilot_ride(game->autopilot.get(), &s, c->slot);
}

void net_glue_session(const Game *game, LoopSession *out) {
  const NetClient *c = game->net_client.get();
  out->server_configured = net_client_active(c);
  out->server_frame_received = c->latest_server_time > 0;
  out->latest_server_frame = c->latest_server_time;
}

bool net_glue_session_over(const Game *game) {
  const NetClient *c = game->net_client.get();
  // Before the first network step the connection has not been tried yet.
  return game->cmdline.connect && c->hooks.context && !net_client_active(c);
}

void net_glue_race_report(const Game *game) {
  const NetClient *c = game->net_client.get();
  for (int i = 0; i < kRaceSlots; i++) {
    const RemoteSighting &r = game->net.remote[i];
    if (!r.seen) continue;
    log_print(
        "Remote rider slot %d: %d states received, drawn %.0f ft along its way, %.0f ft from where it was "
        "first seen at most\n",
        i, c->states_received[i], r.path, r.farthest);
  }
}

bool net_glue_sending(const Game *game) {
  const NetClient *c = game->net_client.get();
  if (!net_client_active(c)) return false;
  if (!c->outgoing.empty()) return true;
  // A gate passed in the last race step is reported at the next service.
  const RaceSession &s = *game->race;
  if (c->start_position == kNoSlot || c->slot < 0 || c->slot >= kRaceSlots) return false;
  const RaceSlot &own = s.slots[c->slot];
  return own.bike && own.mode == kSlotLocal && own.bike->gates_passed != c->last_reported_gates;
}

bool net_glue_waiting(const Game *game) {
  const NetClient *c = game->net_client.get();
  return net_client_active(c) && !game->race->net.connected;
}

void net_glue_connect(Game *game, const char *address) {
  configure(game);
  NetClient *c = game->net_client.get();
  if (net_client_active(c)) net_client_leave(c);
  net_client_connect(c, address);
}

void net_glue_disconnect_item(Game *game) {
  net_client_disconnect_item(game->net_client.get(), net_now_ms());
}

void net_glue_leave(Game *game) {
  NetClient *c = game->net_client.get();
  if (net_client_active(c)) net_client_leave(c);
}

void net_glue_restart_request(Game *game) {
  NetClient *c = game->net_client.get();
  if (!net_client_racing(c)) {
    console_message("Not connected to server");
    return;
  }
  net_client_restart_request(c);
}

bool net_glue_chat(Game *game, const char *text) {
  return net_client_chat(game->net_client.get(), text);
}

void net_glue_sendfile(Game *game, const char *name) {
  net_client_sendfile(game->net_client.get(), name);
}

bool net_glue_connected(const Game *game) {
  return net_client_connected(game->net_client.get());
}

std::string net_glue_ping_line(const Game *game) {
  return net_client_ping_line(game->net_client.get(), game->race->race_frame);
}

int net_glue_ping_ms(const Game *game, int slot) {
  const NetClient *c = game->net_client.get();
  if (slot < 0 || slot >= kRaceSlots) return 0;
  return int(c->ping[slot] * sim_step * 1000);
}
