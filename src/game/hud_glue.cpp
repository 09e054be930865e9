// The HUD inside the game: its settings from the configuration and the loop
// each frame, the track's map picture, and the main loop's drawing calls.
#include <string>

#include "assets/texture_names.h"
#include "core/runtime.h"
#include "game/game.h"
#include "game/subsystems.h"
#include "platform/platform.h"
#include "render/world.h"
#include "ui/console.h"
#include "ui/hud.h"

namespace {

bool drawing(const Game *game) {
  return game->window && !window_is_headless(game->window);
}

// The settings the HUD reads this frame.
void hud_prepare(Game *game) {
  HudState &hud = hud_state();
  HudSettings &h = hud.settings;
  const Config &config = game->config;
  const LoopState &L = game->loop;
  h.lean_indicator = config.profile.lean_indicator.selected == 1;
  h.draw_fps = config.draw_fps.value != 0;
  h.draw_time = config.draw_time.value != 0;
  h.draw_ping = config.draw_ping.value != 0;
  h.connected = L.session.connected;
  if (h.connected) {
    const NetClient *c = game->net_client.get();
    const int own = c->slot >= 0 && c->slot < kRaceSlots ? c->ping[c->slot] : 0;
    h.ping_ms = int(own * sim_step * 1000);
    h.ping_offset_ms = int((c->estimated_server_clock - game->race->race_frame) * sim_step * 1000);
  }
  h.wall_time = loop_clock_seconds(L.services);
  h.program_time = game_clock();
  h.width = L.window_width > 0 ? L.window_width : 640;
  h.height = L.window_height > 0 ? L.window_height : 480;
  h.fov = float(config.fov.value);
  if (game->draw_render_stats) { // --draw-render-stats: on from the first frame
    hud_render_stats_on();
    game->draw_render_stats = 0;
  }
  const RaceSession &s = *game->race;
  h.local_slot = kNoSlot;
  for (int i = 0; i < kRaceSlots; i++)
    if (s.slots[i].bike && s.slots[i].mode == kSlotLocal) {
      h.local_slot = i;
      break;
    }
  // The map follows the loaded track; a reload of the same track starts a
  // new texture generation, which drops the old picture.
  const std::string want = s.track_loaded ? s.track_dir : "";
  if (want != hud.map_track || texture_generation() != hud.map_generation) {
    hud_load_map(want.c_str());
    hud.map_track = want;
    hud.map_generation = texture_generation();
  }
  const RenderStats &stats = view_state().stats;
  HudRenderCounts counts;
  counts.ground_polygons = stats.ground_polygons;
  counts.model_polygons = stats.model_polygons;
  counts.billboards = stats.billboards;
  counts.decals = s.terrain ? int(s.terrain->decals.size()) : 0;
  counts.texture_changes = stats.texture_changes;
  counts.shader_changes = stats.program_changes;
  hud_set_render_counts(counts);
}

} // namespace

void loop_draw_title(Game *game) {
  loop_draw_loading(game, nullptr);
}

void loop_draw_loading(Game *game, const char *message) {
  if (!drawing(game)) return;
  hud_prepare(game);
  hud_draw_loading(message);
}

void loop_draw_hud(Game *game) {
  if (!drawing(game)) return;
  hud_prepare(game);
  hud_draw(game->race.get(), game->race->focus);
}

void loop_draw_frame_stats(Game *game) {
  if (!drawing(game)) return;
  hud_prepare(game);
  if (game->loop.view_mode == ViewMode::trackside) hud_draw_ticker(game->race.get());
  hud_draw_status_lines(game->race.get());
}

void loop_draw_notice(Game *game, const char *text) {
  if (drawing(game)) hud_draw_notice(text);
}
