// The track editor's view inside the game: the main loop's three calls (key
// handler, step, drawer) and leaving the view. The tools themselves are the
// editor module's; this file maps keys and the mouse to them, flies the
// camera and draws through the world view and the editor overlay.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "core/data_file.h"
#include "core/log.h"
#include "game/editor_glue.h"
#include "game/game.h"
#include "game/race_glue.h"
#include "game/subsystems.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/ground.h"
#include "render/texture.h"
#include "render/world.h"
#include "track/terrain.h"
#include "ui/editor_draw.h"

namespace {

constexpr float kFlySpeed = 60.0f;            // ft/s
constexpr float kLookPerPixel = 0.005f;       // radians per pixel while looking around
constexpr float kTurnStep = 3.14159265f / 16; // radians per turn key press
constexpr float kBrushGrowth = 1.25f;         // brush radius factor per key press
constexpr float kStrengthGrowth = 1.5f;       // brush strength factor per key press
constexpr float kPickReach = 6.0f;            // feet: objects this near the mouse are picked
constexpr float kRayRange = 5000.0f;          // feet the mouse ray reaches
constexpr double kLowerAfterPlacing = 0.125;  // feet a re-placed bike is lowered after clearing
constexpr double kRaiseFirst = 0.125;         // feet it is raised before the test
constexpr uint32_t kTabCharacter = 9;         // Tab leaves the view: never the editor's

bool drawing(const Game *game) {
  return game->window && !window_is_headless(game->window);
}

EditorState &state(Game *game) {
  return game->editor.state;
}

// Attaches the editor to the loaded track the first time it is needed and
// whenever the race session loaded another.
bool ready(Game *game) {
  RaceSession &s = *game->race;
  EditorState &e = state(game);
  if (!s.track_loaded) return false;
  if (e.track.terrain == s.terrain.get() && e.undo.count > 0) return true;
  return editor_attach(&e, {s.terrain.get(), &s.scenery, &s.gates});
}

float window_fov(const Game *game) {
  return float(game->config.fov.value);
}

// With --debug the editor's messages go to the log, so a scripted drive
// sees what each key and click did.
void log_message(Game *game) {
  EditorInput &in = game->editor.input;
  const std::string &m = state(game).message;
  if (game->debug_level < 1 || m == in.message_logged) return;
  in.message_logged = m;
  log_print("Editor: %s\n", m.c_str());
}

// With --debug, on entering: the window pixel of each checkpoint in view,
// for scripts that drive the mouse.
void log_marks(Game *game, const float R[9]) {
  EditorInput &in = game->editor.input;
  const EditorState &e = state(game);
  if (game->debug_level < 1 || in.marks_logged || !e.track.gates) return;
  in.marks_logged = true;
  const int w = game->loop.window_width, h = game->loop.window_height;
  float tan_x = 1, tan_y = 0.75f;
  view_tangents(w, h, window_fov(game), &tan_x, &tan_y);
  for (size_t k = 0; k < e.track.gates->checkpoints.size(); k++) {
    const float *c = e.track.gates->checkpoints[k].centre;
    const float d[3] = {c[0] - e.camera.position[0],
                        terrain_height(e.track.terrain, c[0], c[2]) - e.camera.position[1],
                        c[2] - e.camera.position[2]};
    // Camera coordinates from the columns of R: right, up, back.
    const float x = d[0] * R[0] + d[1] * R[3] + d[2] * R[6], y = d[0] * R[1] + d[1] * R[4] + d[2] * R[7],
                z = d[0] * R[2] + d[1] * R[5] + d[2] * R[8];
    if (z >= 0) continue;
    const int px = int(std::lround((x / -z / tan_x + 1) * 0.5 * w)),
              py = int(std::lround((1 - y / -z / tan_y) * 0.5 * h));
    if (px >= 0 && py >= 0 && px < w && py < h)
      log_print("Editor: checkpoint %d at pixel %d %d\n", int(k), px, py);
  }
}

uint32_t load_texture(void *, const char *name) {
  return texture_load(name);
}

// New objects show their textures (cached by name, so the rest costs little).
void resolve_textures(Game *game) {
  if (!drawing(game)) return;
  SceneryTextureLoader loader;
  loader.load = load_texture;
  loader.shaders = gl_caps()->shaders_on;
  scenery_resolve_textures(&game->race->scenery, loader);
}

// Where the mouse points on the ground, from the last cursor reading.
void update_hover(Game *game) {
  EditorInput &in = game->editor.input;
  EditorState &e = state(game);
  in.hover = false;
  const int w = game->loop.window_width, h = game->loop.window_height;
  if (w <= 0 || h <= 0 || in.cursor_x < 0 || !e.track.terrain) return;
  float tan_x = 1, tan_y = 0.75f;
  view_tangents(w, h, window_fov(game), &tan_x, &tan_y);
  float d[3];
  editor_pixel_ray(&e.camera, in.cursor_x, in.cursor_y, w, h, tan_x, tan_y, d);
  in.hover = editor_ray_ground(e.track.terrain, e.camera.position, d, kRayRange, in.hover_point);
}

void place_object(Game *game) {
  EditorState &e = state(game);
  EditorInput &in = game->editor.input;
  if (e.tool != EditorTool::objects) {
    e.message = "Choose the object tool to place objects";
    return;
  }
  if (!in.hover) {
    e.message = "Point the mouse at the ground to place";
    return;
  }
  const EditorObjectRef made = editor_place(&e, e.place_kind, in.hover_point[0], in.hover_point[2]);
  if (made.kind == EditorObjectKind::none) return;
  e.selected = made;
  e.message = std::string(editor_object_kind_name(made.kind)) + " placed";
  resolve_textures(game);
}

void next_item(Game *game) {
  EditorState &e = state(game);
  if (e.tool == EditorTool::paint && e.track.terrain && e.track.terrain->tile_count > 0) {
    e.paint_tile = (e.paint_tile + 1) % e.track.terrain->tile_count;
  } else if (e.tool == EditorTool::objects) {
    int k = int(e.place_kind) + 1;
    if (k >= kEditorObjectKinds) k = 1; // kind 0 is "nothing"
    e.place_kind = EditorObjectKind(k);
    e.message = std::string("Places ") + editor_object_kind_name(e.place_kind);
  }
}

void save(Game *game) {
  EditorState &e = state(game);
  if (!editor_save(&e)) return;
  e.message += ": robots learn it with rl_train_lines (see the README)";
}

void new_track(Game *game) {
  EditorInput &in = game->editor.input;
  EditorState &e = state(game);
  std::string why;
  const Terrain *t = e.track.terrain;
  const std::string dir = editor_new_track(in.name, t->track, t->n, t->spacing, &why);
  if (dir.empty()) {
    e.message = "No new track: " + why;
    return;
  }
  // The new folder joins the track chooser now; the chooser stays on the
  // track it was on.
  const std::string selected = game->track_index >= 0 && game->track_index < int(game->tracks.size())
                                   ? game->tracks[size_t(game->track_index)].dir
                                   : std::string();
  data_list_refresh();
  std::vector<TrackEntry> tracks = track_list_build(data_list(), -1, data_peek_file);
  if (!tracks.empty()) {
    game->tracks = std::move(tracks);
    game->track_index = std::max(0, track_select(game->tracks, selected.c_str(), nullptr));
  }
  e.message = "Made " + dir + ": choose it from the track menu";
  console_messagef("Made the new track '%.900s'", dir.c_str());
}

// A press of an editor binding.
void binding_pressed(Game *game, int binding) {
  EditorState &e = state(game);
  EditorInput &in = game->editor.input;
  auto scale_brush = [&](float radius_factor, float strength_factor) {
    e.brush_radius = std::clamp(e.brush_radius * radius_factor, kBrushRadiusMin, kBrushRadiusMax);
    e.brush_strength = std::clamp(e.brush_strength * strength_factor, kBrushStrengthMin, kBrushStrengthMax);
  };
  switch (binding) {
  case kBindEditorRaise:
  case kBindEditorLower:
  case kBindEditorSmooth:
  case kBindEditorFlatten:
  case kBindEditorRamp:
  case kBindEditorPaint:
  case kBindEditorObjects:
    editor_commit(&e);
    e.tool = EditorTool(binding - kBindEditorRaise);
    e.message = std::string(editor_tool_name(e.tool));
    break;
  case kBindEditorBigger:
    scale_brush(kBrushGrowth, 1);
    break;
  case kBindEditorSmaller:
    scale_brush(1 / kBrushGrowth, 1);
    break;
  case kBindEditorStronger:
    scale_brush(1, kStrengthGrowth);
    break;
  case kBindEditorWeaker:
    scale_brush(1, 1 / kStrengthGrowth);
    break;
  case kBindEditorNextItem:
    next_item(game);
    break;
  case kBindEditorPlace:
    place_object(game);
    break;
  case kBindEditorDelete:
    editor_delete(&e, e.selected);
    break;
  case kBindEditorTurnLeft:
  case kBindEditorTurnRight:
    editor_rotate(&e, e.selected, binding == kBindEditorTurnLeft ? kTurnStep : -kTurnStep);
    break;
  case kBindEditorUndo:
    editor_undo(&e);
    break;
  case kBindEditorRedo:
    editor_redo(&e);
    break;
  case kBindEditorSave:
    save(game);
    break;
  case kBindEditorExport:
    editor_export_pov(&e);
    break;
  case kBindEditorNewTrack:
    in.naming = true;
    in.name.clear();
    e.message = "Type the new track's name";
    break;
  case kBindEditorHelp:
    e.help_shown = !e.help_shown;
    break;
  default:
    break;
  }
}

// The left button went down: the tool starts where the mouse points now (a
// click may come in the same frame as the move before it).
void mouse_down(Game *game) {
  EditorState &e = state(game);
  EditorInput &in = game->editor.input;
  if (game->cursor_axes[0] && game->cursor_axes[1]) {
    in.cursor_x = axis_read(game->cursor_axes[0]);
    in.cursor_y = axis_read(game->cursor_axes[1]);
  }
  update_hover(game);
  if (!in.hover) return;
  const float x = in.hover_point[0], z = in.hover_point[2];
  switch (e.tool) {
  case EditorTool::gradient:
    editor_gradient_pick(&e, x, z);
    break;
  case EditorTool::objects:
    e.selected = editor_pick(&e, x, z, std::max(kPickReach, e.brush_radius * 0.5f));
    e.message = e.selected.kind == EditorObjectKind::none
                    ? "Nothing here"
                    : std::string(editor_object_kind_name(e.selected.kind)) + " " +
                          std::to_string(e.selected.index) + " selected: drag to move";
    break;
  default:
    editor_apply(&e, x, z, float(sim_step));
    break;
  }
}

} // namespace

int editor_binding_for_code(const Config &config, uint32_t code) {
  for (int b = kFirstEditorBinding; b < kBindingCount; b++)
    if (config.bindings[b].key_code >= 0 && uint32_t(config.bindings[b].key_code) == code) return b;
  return -1;
}

bool editor_name_typed(EditorInput *input, uint32_t c) {
  if (c == '\r' || c == '\n') return true;
  if (c == 8) {
    if (!input->name.empty()) input->name.pop_back();
  } else if (c >= 32 && c < 127 && input->name.size() < size_t(kTrackNameMax)) {
    input->name.push_back(char(c));
  }
  return false;
}

// ---------------------------------------------------------------------------
// The main loop's calls.

namespace {

bool editor_key(Game *game, uint32_t code, bool pressed);

} // namespace

bool loop_editor_key(Game *game, uint32_t code, bool pressed) {
  if (!ready(game)) return false;
  const bool consumed = editor_key(game, code, pressed);
  log_message(game);
  return consumed;
}

namespace {

bool editor_key(Game *game, uint32_t code, bool pressed) {
  EditorInput &in = game->editor.input;
  EditorState &e = state(game);
  const int binding = editor_binding_for_code(game->config, code);
  if (in.naming) {
    // Every key but Tab goes to the name; the new track key cancels.
    if (code == kTabCharacter) return false;
    if (pressed && binding == kBindEditorNewTrack) {
      in.naming = false;
      e.message = "No new track";
    } else if (pressed && code <= kKeyCharMax && editor_name_typed(&in, code)) {
      in.naming = false;
      new_track(game);
    }
    return true;
  }
  if (code == kKeyMouseLeft) {
    in.mouse_left = pressed;
    if (pressed)
      mouse_down(game);
    else
      editor_commit(&e);
    return true;
  }
  if (code == kKeyMouseRight) {
    in.mouse_right = pressed;
    return true;
  }
  if (binding >= 0) {
    in.held[binding] = pressed;
    if (pressed) binding_pressed(game, binding);
    return true;
  }
  // Typed characters are the editor's too (digits would pick trackside
  // cameras), all but Tab, which leaves the view.
  return code <= kKeyCharMax && code != kTabCharacter;
}

} // namespace

void loop_editor_step(Game *game) {
  if (!ready(game)) return;
  EditorInput &in = game->editor.input;
  EditorState &e = state(game);
  const float dt = float(sim_step);

  // The cursor: looking around while the right button is held.
  const int x = game->cursor_axes[0] ? axis_read(game->cursor_axes[0]) : -1;
  const int y = game->cursor_axes[1] ? axis_read(game->cursor_axes[1]) : -1;
  if (in.mouse_right && in.cursor_x >= 0 && (x != in.cursor_x || y != in.cursor_y))
    editor_camera_turn(&e.camera, -float(x - in.cursor_x) * kLookPerPixel,
                       -float(y - in.cursor_y) * kLookPerPixel);
  in.cursor_x = x;
  in.cursor_y = y;

  // Flying.
  auto axis = [&](int plus, int minus) { return float(in.held[plus]) - float(in.held[minus]); };
  const float forward = axis(kBindEditorForward, kBindEditorBack),
              right = axis(kBindEditorRight, kBindEditorLeft), up = axis(kBindEditorUp, kBindEditorDown);
  if (forward != 0 || right != 0 || up != 0)
    editor_camera_move(&e.camera, e.track.terrain, forward * kFlySpeed * dt, right * kFlySpeed * dt,
                       up * kFlySpeed * dt);

  update_hover(game);
  log_message(game);
  if (!in.mouse_left || !in.hover) return;
  if (e.tool == EditorTool::objects) {
    float ox, oz;
    if (editor_object_position(&e, e.selected, &ox, &oz) &&
        (ox != in.hover_point[0] || oz != in.hover_point[2]))
      editor_move(&e, e.selected, in.hover_point[0], in.hover_point[2]);
  } else if (e.tool != EditorTool::gradient) {
    editor_apply(&e, in.hover_point[0], in.hover_point[2], dt);
  }
}

void loop_draw_editor(Game *game) {
  if (!drawing(game) || !ready(game)) return;
  EditorState &e = state(game);
  EditorInput &in = game->editor.input;
  float R[9];
  // camera_look_at gives the axes as columns: look one foot ahead.
  float rows[9];
  editor_camera_matrix(&e.camera, rows);
  const double eye[3] = {e.camera.position[0], e.camera.position[1], e.camera.position[2]};
  const double target[3] = {eye[0] - rows[6], eye[1] - rows[7], eye[2] - rows[8]};
  camera_look_at(eye, target, R);
  world_draw(game->race.get(), e.camera.position, R, window_fov(game), -1);
  log_marks(game, R);

  EditorDrawInfo info;
  info.editor = &e;
  info.config = &game->config;
  std::copy(e.camera.position, e.camera.position + 3, info.eye);
  std::copy(R, R + 9, info.R);
  info.width = game->loop.window_width;
  info.height = game->loop.window_height;
  info.fov = window_fov(game);
  info.cursor_on_ground = in.hover;
  std::copy(in.hover_point, in.hover_point + 3, info.cursor);
  info.naming = in.naming;
  info.name = in.name;
  editor_draw_overlay(info);
}

void loop_editor_leave(Game *game) {
  EditorState &e = state(game);
  RaceSession &s = *game->race;
  game->editor.input = EditorInput();
  if (!s.track_loaded || e.track.terrain != s.terrain.get()) return;
  editor_commit(&e);
  e.change_count_seen = s.terrain->change_count;
  // The ground renderer takes the edited heights whole.
  if (drawing(game)) ground_update_all(s.terrain.get());
  if (e.dirty.laps) {
    // Checkpoints or gates were added or removed: the robots' sections and
    // the line-up follow only a new race, which loads the saved track.
    e.dirty.laps = false;
    console_message(editor_unsaved(&e) ? "The lap changed: the race starts again on the last saved track"
                                       : "The lap changed: the race starts again");
    race_start_configured(game);
    editor_detach(&e);
    return;
  }
  // Every bike stands clear of the changed ground and objects again.
  for (RaceSlot &slot : s.slots) {
    if (!slot.bike) continue;
    bike_translate(slot.bike, 0, kRaiseFirst, 0);
    for (int k = 0; k < kRaiseLimit && race_bike_intersects(&s, slot.bike); k++)
      bike_translate(slot.bike, 0, kRaiseStep, 0);
    bike_translate(slot.bike, 0, -kLowerAfterPlacing, 0);
  }
}
