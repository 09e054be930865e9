// The HUD's drawing in view units (ui_draw.h): x from -W to W, y from -H to
// H, W and H the view's half extents at distance 1.
#include "ui/hud.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "bike/bike.h"
#include "core/data_file.h"
#include "core/log.h"
#include "core/runtime.h"
#include "race/race.h"
#include "render/gl_caps.h"
#include "render/texture.h"
#include "track/terrain.h"
#include "ui/hud_model.h"
#include "ui/ui_draw.h"

namespace {

// Shared by every function here: the settings from the caller, the loaded pictures, the render
// counts and the time of the last status draw; hud_state() hands it out for changes.
HudState g_hud;

// The tachometer's half-width, as a fraction of the view's half height H.
constexpr float kTachHalfSize = 0.2334f;    // x H
constexpr float kPitBoardSize = 0.6227f;    // x H
constexpr float kMinimapSize = 0.4668f;     // x H
constexpr float kLeanRingScale = 0.9336f;   // x H
// The pit board's text placement, in board units (fractions of the board's side).
constexpr float kPitTextScale = 0.0703125f; // board units a line
constexpr float kPitTextX = 0.37109375f, kPitTextY = 0.6796875f;
constexpr int kStatusRows = 30;        // grid of the status and message lines
constexpr int kResultsRows = 50;       // grid of the results board
constexpr int kTickerRows = 40;        // grid of the ticker
constexpr int kLoadingRows = 25;       // grid of the loading screen's message
// Rows 0.25 to 19.25 of the board's 19 units are used, so the status lines start just right of it.
constexpr float kBoardColumns = 19.5f; // results board width, 50-row grid units
// Smallest text height in pixels: the board's half-scale headers and the
// pit board would blur into nothing in a small window.
constexpr float kMinTextPixels = 11.0f;
// The pit board's lines are read at a glance while riding: never below this
// many pixels a line, the board's layout scaled along with them.
constexpr float kMinPitLinePixels = 14.0f;

// A grid of `rows` rows, fewer when the window is too small for them.
UiGrid legible_grid(const UiView &v, int rows) {
  return ui_grid(v, ui_legible_rows(rows, g_hud.settings.height));
}

UiView current_view() {
  return ui_view_for(g_hud.settings.width, g_hud.settings.height, g_hud.settings.fov);
}

// View units per pixel.
float pixel(const UiView &v) {
  // 2H view units span the window's height in pixels; the max keeps a zero height from dividing by
  // zero. Example: H = 1 at 720 pixels gives about 0.00278.
  return 2.0f * v.h / float(std::max(g_hud.settings.height, 1));
}

float legible(const UiView &v, float scale) {
  // Example: at 720 pixels, 11 pixels is about 0.0306 view units, so a requested 0.02 grows to
  // 0.0306.
  return std::max(scale, kMinTextPixels * pixel(v));
}

const Bike *bike_of(const RaceSession *s, int slot) {
  // Returns null for a missing session or a slot outside 0..kRaceSlots-1.
  if (!s || slot < 0 || slot >= kRaceSlots) return nullptr;
  return s->slots[slot].bike;
}

// --- Tachometer and gear -----------------------------------------------------

void draw_tachometer(const UiView &v, const Bike *bike) {
  const float r = kTachHalfSize * v.h;
  // The dial sits in the bottom-right corner as a square of side 2r.
  const float cx = v.w - r, cy = -v.h + r;
  // The dial picture's first row is its top (t = 0).
  ui_textured_rect(g_hud.tach, cx - r, cy - r, cx + r, cy + r, 0, 1, 1, 0);
  int column = 0, row = 0;
  // The shifter picture is a 3 x 3 grid of cells. Example: column 1, row 2 maps to s from 1/3 to
  // 2/3 and t from 1 down to 2/3, flipped like the dial.
  hud_gear_cell(bike_gear(bike), &column, &row);
  // The shifter is drawn a third the size of the dial, at its centre.
  const float g = r / 3;
  ui_textured_rect(g_hud.shifter, cx - g, cy - g, cx + g, cy + g, column / 3.0f, (row + 1) / 3.0f,
                   (column + 1) / 3.0f, row / 3.0f);
  // Push and pop keep the needle's translate, scale and rotate from leaking into later drawing.
  glPushMatrix();
  glTranslatef(cx, cy, 0);
  glScalef(r, r, 1);
  glRotatef(float(-hud_needle_degrees(bike_engine_rpm(bike))), 0, 0, 1); // clockwise
  glDisable(GL_TEXTURE_2D);
  glColor4f(0.75f, 0, 0, 1);
  glBegin(GL_TRIANGLES);
  // In units of the dial's radius, the needle reaches from 0.25 to 0.75 of it.
  glVertex2f(0, 0.75f);
  glVertex2f(-0.1f, 0.25f);
  glVertex2f(0.1f, 0.25f);
  glEnd();
  glPopMatrix();
}

// --- Pit board ------------------------------------------------------------------

void draw_pit_board(const UiView &v, const RaceSession *s, int slot) {
  const float k = kPitBoardSize * v.h;
  const float x0 = -v.w, y0 = -v.h;
  // Map board units to view units from the bottom-left corner of the view.
  auto X = [&](float u) { return x0 + u * k; };
  auto Y = [&](float u) { return y0 + u * k; };
  // Only the band of the picture between t = 0.1875 and 0.875 is used, drawn between 0.125 and
  // 0.8125 of the board's height.
  ui_textured_rect(g_hud.pitboard, X(0), Y(0.125f), X(1), Y(0.8125f), 0, 0.875f, 1, 0.1875f);
  const PitBoardText t = hud_pit_board_text(s, slot);
  // Example: H = 1 at 360 pixels gives 14 pixels = 0.0778 view units, which beats 0.0703 × 0.6227
  // ≈ 0.0438, so 0.0778 is used.
  const float line = std::max(kPitTextScale * k, kMinPitLinePixels * pixel(v));
  float x = X(kPitTextX), y = Y(kPitTextY);
  ui_text(x, y, line, kUiBlack, t.number.c_str());
  y -= line * 1.25f;
  ui_text(x, y, line * 1.25f, kUiBlack, t.place.c_str());
  y -= line;
  ui_text(x, y, line, kUiBlack, t.gap.c_str());
  // The last and best times start two line heights further left than the lines above them.
  x -= 2 * line;
  y -= line;
  ui_text(x, y, line, kUiBlack, t.last.c_str());
  y -= line;
  ui_text(x, y, line, kUiBlack, t.best.c_str());
}

// --- Close riders, remote name ------------------------------------------------

void draw_close_riders(const UiView &v, const RaceSession *s, int slot) {
  const std::string strip = hud_close_riders(s, slot);
  if (strip.empty()) return;
  // H/15, but never under kMinTextPixels.
  const float scale = legible(v, v.h / 15);
  ui_rect(-v.w, -v.h, v.w, -v.h + scale, UiRgba{0, 0.5f, 1, 0.5f});
  ui_text(-v.w, -v.h + scale * 0.2f, scale, kUiWhite, strip.c_str());
}

void draw_remote_name(const UiView &v, const RaceSession *s, int slot) {
  const RaceSlot &rs = s->slots[slot];
  // Shown only for a replayed slot while the network is connected, and only if it has a name; it
  // goes on row 28 of a plain 30-row grid.
  if (rs.mode != kSlotReplayed || !s->net.connected || rs.rider.name.empty()) return;
  ui_grid_text(ui_grid(v, 30), 0, 28, 1, kUiWhite, rs.rider.name.c_str());
}

// --- Lean indicator -----------------------------------------------------------

void draw_lean(const UiView &v, const RaceSession *s, const Bike *bike) {
  dBodyID frame = bike_frame(bike);
  if (!frame || !s->terrain) return;
  const dReal *p = dBodyGetPosition(frame);
  const TerrainVector n = terrain_face_normal(s->terrain.get(), float(p[0]), float(p[2]));
  dVector3 local;
  // The face normal under the bike, turned into the frame's coordinates, so atan2(x, y) is the
  // angle between the frame's up axis and the ground's normal.
  dBodyVectorFromWorld(frame, n.x, n.y, n.z, local);
  const double a = std::atan2(local[0], local[1]);
  const int steps = hud_lean_steps(a);
  const float red = hud_lean_red(a) ? 1.0f : 0.0f;
  const float unit = kLeanRingScale * v.h;
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_QUAD_STRIP);
  for (int i = 0; i < steps; i++) {
    // From straight down (0) to the angle; the sector hangs like a plumb
    // line, swinging the other way from the lean.
    const double phi = a * i / (steps - 1);
    const float dx = float(std::sin(phi)), dy = float(-std::cos(phi));
    // The inner edge, at half the ring's size, is transparent and the outer edge has alpha 0.25,
    // so the sector fades in outward.
    glColor4f(red, 0, 0, 0);
    glVertex2f(dx * 0.5f * unit, dy * 0.5f * unit);
    glColor4f(red, 0, 0, 0.25f);
    glVertex2f(dx * unit, dy * unit);
  }
  glEnd();
}

// --- Minimap -----------------------------------------------------------------------

void draw_minimap(const UiView &v, const RaceSession *s) {
  // Without a map picture, a terrain or a positive extent, there is nothing to draw and nothing to
  // divide by.
  if (!g_hud.map || !s->terrain || s->terrain->extent <= 0) return;
  const float size = kMinimapSize * v.h;
  const float left = v.w - size, top = v.h;
  const float extent = s->terrain->extent;
  // Map x follows world x to the right and map rows follow world z down
  // the screen, as the picture is drawn.
  auto mx = [&](double x) { return left + float(x / extent) * size; };
  // Example: extent 1000 and z = 500 put a rider halfway down the map.
  auto my = [&](double z) { return top - float(z / extent) * size; };
  ui_textured_rect(g_hud.map, left, top - size, v.w, top, 0, 1, 1, 0);
  // Other riders are black squares 2 × size/64 across; the local rider is left out here and drawn
  // as an arrow.
  const float dot = size / 64;
  for (int i = 0; i < kRaceSlots; i++) {
    const Bike *b = s->slots[i].bike;
    if (!b || !bike_frame(b) || i == g_hud.settings.local_slot) continue;
    const dReal *p = dBodyGetPosition(bike_frame(b));
    ui_rect(mx(p[0]) - dot, my(p[2]) - dot, mx(p[0]) + dot, my(p[2]) + dot, kUiBlack);
  }
  const Bike *local = bike_of(s, g_hud.settings.local_slot);
  if (!local || !bike_frame(local)) return;
  const dReal *p = dBodyGetPosition(bike_frame(local));
  dVector3 fwd;
  // The bike's forward is the frame's -z axis; heading is 0 when it faces world +z.
  dBodyVectorToWorld(bike_frame(local), 0, 0, -1, fwd);
  const float heading = float(std::atan2(fwd[0], fwd[2])); // 0 = +z, down the map
  glPushMatrix();
  glTranslatef(mx(p[0]), my(p[2]), 0);
  glScalef(size, size, 1);
  // The triangle's tip points at +y; the added 180 turns it down the map for heading 0. Example:
  // facing +x gives 90 + 180 = 270 degrees, which turns the tip to the right.
  glRotatef(float(heading * 180 / M_PI) + 180.0f, 0, 0, 1);
  glDisable(GL_TEXTURE_2D);
  // A larger black triangle, then a smaller red one over it, leaves a black outline around the
  // red.
  for (int pass = 0; pass < 2; pass++) {
    const float k = pass == 0 ? 0.035f : 0.0234f;
    if (pass == 0)
      glColor4f(0, 0, 0, 1);
    else
      glColor4f(1, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, k);
    glVertex2f(-0.6f * k, -0.7f * k);
    glVertex2f(0.6f * k, -0.7f * k);
    glEnd();
  }
  glPopMatrix();
}

// --- Results board ----------------------------------------------------------------

// Rows the board used (so the status lines can start beside it).
void draw_results(const UiView &v, const RaceSession *s, int viewed) {
  const UiGrid g = legible_grid(v, kResultsRows);
  const bool final_results = s->results_written;
  const std::vector<ResultRow> rows = hud_result_rows(s, final_results);
  const float x = 0.25f;
  float row = 0.25f;
  ui_grid_rect(g, x, row, 19, 1, UiRgba{0, 0, 0, 0.25f});
  ui_grid_text(g, x, row, 1, kUiWhite, final_results ? "Final Results" : "Unofficial Results", UiAlign::left,
               true);
  row += 1;
  // The header height in grid units, at least 0.5 and at least kMinTextPixels tall.
  const float half = std::max(0.5f, legible(v, 0.5f * g.unit) / g.unit);
  static const struct {
    const char *title;
    float right;
  } kHeads[] = {{"Pos.", 4}, {"No.", 8}, {"Lap", 12.5f}, {"Gap", 23}, {"Best Time", 33}, {"BLap", 38}};
  for (const auto &h : kHeads)
    ui_grid_text(g, x + h.right / 2, row, half, kUiWhite, h.title, UiAlign::right, true);
  row += half;
  int n = 0;
  for (const ResultRow &r : rows) {
    row += 1;
    // Every second result row is shaded.
    if (n++ % 2 == 1) ui_grid_rect(g, x, row, 19, 1, UiRgba{1, 1, 1, 0.25f});
    const UiRgba c = r.slot == viewed ? kUiWhite : kUiGrey;
    // Columns at half the header units so the board keeps its 19 units.
    const char *cells[] = {r.position.c_str(), r.number.c_str(), r.lap.c_str(),
                           r.gap.c_str(),      r.best.c_str(),   r.best_lap.c_str()};
    for (int i = 0; i < 6; i++)
      ui_grid_text(g, x + kHeads[i].right / 2, row, 1, c, cells[i], UiAlign::right, true);
  }
  // The total time and the penalties are shown only once the results are written.
  if (!final_results) return;
  row += 1.5f;
  ui_grid_text(g, x, row, 1, kUiGrey, hud_total_race_time(s).c_str(), UiAlign::left, true);
  for (const std::string &line : hud_penalty_lines(s)) {
    row += half;
    ui_grid_text(g, x, row, half, kUiRed, line.c_str(), UiAlign::left, true);
  }
}

// --- Status and message lines -----------------------------------------------------

void draw_status_and_messages(const UiView &v, const RaceSession *s, float left) {
  HudState &h = g_hud;
  const HudSettings &cfg = h.settings;
  const UiGrid g = legible_grid(v, kStatusRows);
  // Example: left = -W gives column 0; beside the results board it is about 19.5.
  const float column = (left + v.w) / g.unit;
  int row = 0;
  char line[160];
  auto put = [&](const char *text) {
    ui_grid_text(g, column + 0.25f, row++, 1, kUiWhite, text, UiAlign::left, true);
  };
  const double now = cfg.wall_time;
  // The first call has no previous time, so it gives 0 and "FPS - 0". The time is stored on every
  // call, even with FPS off. Example: 0.02 s between calls shows 50.
  const double since = h.last_overlay_time >= 0 ? now - h.last_overlay_time : 0;
  h.last_overlay_time = now;
  if (cfg.draw_fps) {
    snprintf(line, sizeof line, "FPS - %d", since > 0 ? int(1.0 / since) : 0);
    put(line);
  }
  if (cfg.draw_time) {
    // The time stays at 0 before the start or without a session.
    const int frames = s && s->race_frame > s->start_frame ? s->race_frame - s->start_frame : 0;
    put(("Time - " + hud_time_tenths(frames) + " ").c_str());
  }
  if (cfg.draw_ping && cfg.connected) {
    snprintf(line, sizeof line, "Ping - %dms (%dms offset)", cfg.ping_ms, cfg.ping_offset_ms);
    put(line);
  }
  if (cfg.render_stats) {
    const HudRenderCounts &c = h.counts, &m = h.maxima;
    const struct {
      const char *label;
      long long count, max;
    } stats[] = {
        {"Ground polygons", c.ground_polygons, m.ground_polygons},
        {"Model polygons", c.model_polygons, m.model_polygons},
        {"Billboards", c.billboards, m.billboards},
        {"Decals", c.decals, m.decals},
        {"Texture Changes", c.texture_changes, m.texture_changes},
        {"Shader Changes", c.shader_changes, m.shader_changes},
    };
    for (const auto &stat : stats) {
      snprintf(line, sizeof line, "%s - %lld max=%lld", stat.label, stat.count, stat.max);
      put(line);
    }
  }
  // The newest `shown` messages, oldest first.
  for (int back = console_shown_lines() - 1; back >= 0; back--) {
    const char *text = console_recent_line(back);
    if (text) put(text);
  }
}

// --- Ticker ----------------------------------------------------------------------------

constexpr float kTickerEntry = 21.5f; // grid units an entry

void draw_ticker_entry(const UiGrid &g, float x, float row, const RaceSession *s, int index) {
  char text[32];
  // The standings index is the place (shown from 1) and maps to the slot whose rider is shown.
  const int slot = s->standings[index].slot;
  const RaceSlot &rs = s->slots[slot];
  ui_grid_rect(g, x, row, 3, 1, kUiBlack);
  snprintf(text, sizeof text, "%d", index + 1);
  ui_grid_text(g, x + 1.5f, row, 0.9f, kUiWhite, text, UiAlign::centre);
  ui_grid_rect(g, x + 3, row, 3, 1, kUiWhite);
  // %3s right-aligns numbers shorter than three characters.
  snprintf(text, sizeof text, "%3s", rs.rider.number.c_str());
  ui_grid_text(g, x + 4.5f, row, 0.9f, kUiBlack, text, UiAlign::centre);
  ui_grid_rect(g, x + 6.5f, row, 15, 1, kUiWhite);
  const std::string &name = rs.rider.name.empty() ? rs.rider.number : rs.rider.name;
  ui_grid_text(g, x + 6.75f, row, 0.9f, kUiBlack, name.c_str());
  // The leader (index 0) has no gap; every other entry shows, one row below, its gap to the leader
  // in seconds.
  if (index > 0) {
    snprintf(text, sizeof text, "%7.3f", hud_gap_seconds(s, slot, s->standings[0].slot));
    ui_grid_rect(g, x + 6.5f, row + 1, 6, 1, UiRgba{0, 0, 0, 0.5f});
    ui_grid_text(g, x + 6.75f, row + 1, 0.9f, kUiWhite, text);
  }
}

} // namespace

HudState &hud_state() {
  return g_hud;
}

void hud_load_pictures() {
  g_hud.tach = texture_load("!@tach.png");
  g_hud.shifter = texture_load("!@shifter.png");
  g_hud.pitboard = texture_load("!@pitboard.png");
  g_hud.title = texture_load("!@title.png");
}

void hud_load_map(const char *track_dir) {
  // Cleared first, so a track without a map shows none rather than the previous track's map.
  g_hud.map = 0;
  if (!track_dir || !*track_dir) return;
  const std::string name = std::string("@") + track_dir + "/map.png";
  // Opening the file first keeps texture_load from being asked for a map that isn't there.
  DataFile *probe = data_open(name.c_str(), "rb"); // optional: no warning when missing
  if (!probe) return;
  data_close(probe);
  g_hud.map = texture_load(name.c_str());
}

void hud_render_stats_on() {
  g_hud.settings.render_stats = true;
  // Turning the stats on restarts the maxima from zero.
  g_hud.maxima = HudRenderCounts{};
}

// The counts are replaced on each call, while each maximum keeps the largest value seen since
// hud_render_stats_on.
void hud_set_render_counts(const HudRenderCounts &c) {
  HudRenderCounts &m = g_hud.maxima;
  g_hud.counts = c;
  m.ground_polygons = std::max(m.ground_polygons, c.ground_polygons);
  m.model_polygons = std::max(m.model_polygons, c.model_polygons);
  m.billboards = std::max(m.billboards, c.billboards);
  m.decals = std::max(m.decals, c.decals);
  m.texture_changes = std::max(m.texture_changes, c.texture_changes);
  m.shader_changes = std::max(m.shader_changes, c.shader_changes);
}

void hud_draw_loading(const char *message) {
  // The message is also written to the log.
  if (message && *message) log_print("%s\n", message);
  const UiView v = current_view();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ui_begin(v);
  // A 2:1 area: the full width when the view is wider than 2:1, else 4H x 2H.
  float hw = 2 * v.h, hh = v.h;
  // Example: at 16:9 (W ≈ 1.78, H = 1), hw = 2 and hh = 1, so the picture's sides are cropped; at
  // W = 2.4 it is 4.8 × 2.4 and its top and bottom are cropped.
  if (v.w > 2 * v.h) hw = v.w, hh = v.w / 2;
  ui_textured_rect(g_hud.title, -hw, -hh, hw, hh, 0, 1, 1, 0);
  // The message goes on the top row of a plain 25-row grid.
  if (message && *message) ui_grid_text(ui_grid(v, kLoadingRows), 0.25f, 0, 1, kUiWhite, message);
  ui_draw_build_label(v);
  ui_end();
}

void hud_draw_title() {
  hud_draw_loading(nullptr);
}

void hud_draw(const RaceSession *s, int viewed) {
  const Bike *bike = bike_of(s, viewed);
  // Nothing is drawn unless the viewed slot has a bike.
  if (!bike) return;
  const UiView v = current_view();
  ui_begin(v);
  // The lean sector goes first, so the minimap, boards and dial are drawn over it.
  if (g_hud.settings.lean_indicator) draw_lean(v, s, bike);
  draw_minimap(v, s);
  draw_pit_board(v, s, viewed);
  draw_tachometer(v, bike);
  draw_close_riders(v, s, viewed);
  draw_remote_name(v, s, viewed);
  ui_end();
}

void hud_draw_status_lines(const RaceSession *s) {
  const UiView v = current_view();
  ui_begin(v);
  float left = -v.w;
  if (s && hud_results_shown(s)) {
    const int viewed = s->focus;
    draw_results(v, s, viewed);
    // The status lines start at column 19.5 of the results grid, right of the board.
    left = ui_grid_x(legible_grid(v, kResultsRows), kBoardColumns);
  }
  draw_status_and_messages(v, s, left);
  ui_end();
}

void hud_draw_ticker(const RaceSession *s) {
  if (!s || s->standings_count == 0) return;
  const UiView v = current_view();
  const UiGrid g = legible_grid(v, kTickerRows);
  const float columns = 2 * v.w / g.unit;
  // The ticker runs three rows above the bottom of the grid.
  const float row = float(g.rows - 3);
  const int count = s->standings_count;
  const double t = g_hud.settings.program_time;
  // Entries move one entry to the left every 2 s.
  const float shift = float(std::fmod(t, 2.0) / 2.0) * kTickerEntry;
  int index = hud_ticker_first(t, count);
  ui_begin(v);
  // Entries pass under nothing: they are cut off at the lap box.
  const int width_px = g_hud.settings.width, height_px = g_hud.settings.height;
  glEnable(GL_SCISSOR_TEST);
  // glScissor takes pixels from the bottom-left corner; the width keeps (columns - 5)/columns of
  // the window. Example: 66.1 of 71.1 columns at 1280 pixels is about 1190.
  glScissor(0, 0, int(float(width_px) * (columns - 5) / columns), height_px);
  // The index runs through count + 1 positions; the extra one, index == count, is a black spacer
  // between the last entry and the first.
  for (float x = -shift; x < columns - 5; x += kTickerEntry, index = (index + 1) % (count + 1)) {
    if (index == count)
      ui_grid_rect(g, x, row, kTickerEntry, 1, kUiBlack);
    else
      draw_ticker_entry(g, x, row, s, index);
  }
  glDisable(GL_SCISSOR_TEST);
  // The leader's lap, at the right edge.
  const float box = columns - 5;
  const Bike *leader = bike_of(s, race_leader(s));
  // The leader's lap is its completed laps plus one, or 1 when there is no leader.
  const int lap = leader ? race_laps_completed(s, leader->gates_passed) + 1 : 1;
  const bool over = hud_results_shown(s) && s->results_written;
  // The box turns yellow from the last lap on, until the race is over.
  ui_grid_rect(g, box, row, 5, 1, lap >= s->total_laps && !over ? kUiYellow : kUiWhite);
  if (over) {
    // When the race is over, the box shows a checkered pattern of 10 × 2 half-unit squares.
    for (int i = 0; i < 10; i++)
      for (int j = 0; j < 2; j++)
        if ((i + j) % 2 == 0) ui_grid_rect(g, box + i * 0.5f, row + j * 0.5f, 0.5f, 0.5f, kUiBlack);
  } else {
    char text[32];
    // The lap is held to 1..total_laps. Example: 3 laps and a leader on lap 4 shows "Lap 3".
    snprintf(text, sizeof text, "Lap %d", std::min(lap, std::max(s->total_laps, 1)));
    ui_grid_text(g, box + 2.5f, row, 0.9f, kUiBlack, text, UiAlign::centre);
  }
  ui_end();
}

void hud_draw_notice(const char *text) {
  if (!text || !*text) return;
  const UiView v = current_view();
  ui_begin(v);
  const float scale = v.h / 10;
  // Centred horizontally and dropped by a third of its height, about the view's middle.
  ui_text(0, -scale / 3, scale, kUiWhite, text, UiAlign::centre, true);
  ui_end();
}
