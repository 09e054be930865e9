// The HUD: the overlays drawn over the 3-D view every frame (pit board,
// tachometer, gear and lean indicators, close riders, minimap, results board,
// status and message lines), the track-camera ticker and the loading screen.
// Every drawing function draws into the current frame, between begin_frame
// and end_frame, and reads the race session without writing it.
#pragma once

#include <cstdint>
#include <string>

struct RaceSession;

// What the HUD needs besides the session, filled by the game before it
// draws.
struct HudSettings {
  bool lean_indicator = true;
  bool draw_fps = false, draw_time = false, draw_ping = false;
  bool render_stats = false; // the console's "renderstats"
  bool connected = false;
  int ping_ms = 0, ping_offset_ms = 0;
  double wall_time = 0;    // seconds, the frame clock (frame rate)
  double program_time = 0; // seconds since start (ticker scrolling)
  int local_slot = -1;     // the local rider's slot, -1 none
  int width = 640, height = 480;
  float fov = 90; // degrees
};

// The counters of the render statistics lines, this frame's.
struct HudRenderCounts {
  long long ground_polygons = 0, model_polygons = 0;
  int billboards = 0, decals = 0, texture_changes = 0, shader_changes = 0;
};

struct HudState {
  HudSettings settings;
  uint32_t tach = 0, shifter = 0, pitboard = 0, title = 0; // texture ids, 0 = missing
  uint32_t map = 0;                                        // the loaded track's "map.png", 0 = none
  std::string map_track;                                   // the track the map belongs to
  int map_generation = -1;                                 // texture generation it was loaded in
  double last_overlay_time = -1;                           // wall time of the previous overlay draw
  HudRenderCounts counts, maxima;
};

// The HUD's state (main thread only).
HudState &hud_state();
// Loads the HUD pictures ("!@tach.png", "!@shifter.png", "!@pitboard.png",
// "!@title.png"). Needs the GL context.
void hud_load_pictures();
// The track's map picture: "@" + folder + "/map.png" when the track has one,
// else none.
void hud_load_map(const char *track_dir);
// Switches the render statistics on and forgets their maxima.
void hud_render_stats_on();
// This frame's render counters (the maxima follow).
void hud_set_render_counts(const HudRenderCounts &counts);

// The loading screen: black, the title picture centred in a 2:1 area, the
// message in white at the top-left of a 25-row grid, the build label. Also
// logs the message. The title screen is the same without a message.
void hud_draw_loading(const char *message);
void hud_draw_title();
// The viewed rider's instruments and the overlay of the local rider's race.
// viewed_slot may be kNoSlot (nothing viewed).
void hud_draw(const RaceSession *session, int viewed_slot);
// The results board, status lines and message lines.
void hud_draw_status_lines(const RaceSession *session);
// The track-camera standings ticker with its lap box.
void hud_draw_ticker(const RaceSession *session);
// A line of text in the middle of the view: "Paused", the warm-up notice.
void hud_draw_notice(const char *text);
