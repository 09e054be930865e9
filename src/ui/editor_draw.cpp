// The track editor's overlay: marks on the ground projected into view units
// (drawn over the world, so a checkpoint behind a hill still shows), then
// the status line, the name prompt and the help panel.
#include "ui/editor_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/config.h"
#include "editor/editor.h"
#include "render/gl_caps.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "ui/ui_draw.h"

namespace {

// The menus' colours.
constexpr UiRgba kPanel{0, 0, 0, 0.6f};
constexpr UiRgba kNormalText{0.92f, 0.92f, 0.92f, 1};
constexpr UiRgba kSelectedText{1.0f, 0.85f, 0.2f, 1};
constexpr UiRgba kTitleText{1, 1, 1, 1};
// Marks on the ground.
constexpr UiRgba kBrushMark{1.0f, 0.85f, 0.2f, 0.9f};
constexpr UiRgba kFirstLapMark{1.0f, 0.55f, 0.1f, 0.9f};
constexpr UiRgba kLapMark{0.3f, 0.85f, 1.0f, 0.9f};
constexpr UiRgba kUncountedMark{0.6f, 0.6f, 0.6f, 0.9f};
constexpr UiRgba kGateMark{1.0f, 0.3f, 0.9f, 0.9f};
constexpr UiRgba kRampMark{0.4f, 1.0f, 0.4f, 0.9f};
constexpr UiRgba kSelectedMark{1, 1, 1, 1};
// Added by ground() to every terrain height sampled for a mark, so each mark floats this far above
// the ground it follows.
constexpr float kLift = 0.3f;       // feet above the ground for marks
// A camera point counts as in front only when its back coordinate is below -kNearest; segments are
// cut at that plane, so the divide by -z in segment() and screen() is always by at least 0.25.
constexpr float kNearest = 0.25f;   // feet in front of the eye where marks are cut
// Each chord of a circle is drawn with ground_line, so a circle also follows the terrain between
// its corners.
constexpr int kCircleSegments = 40; // segments of a drawn circle
constexpr float kPi = 3.14159265f;
constexpr int kHelpRows = 44; // text rows of the help panel's grid

// Holds non-owning pointers to the frame's camera and the terrain. It projects a camera point (x,
// y, z) to (x/-z, y/-z), the place it lands on a plane at distance 1 in front of the eye.
struct Projector {
  const EditorDrawInfo *info;
  const Terrain *terrain;

  // Camera coordinates: right, up, back.
  void to_camera(const float p[3], float c[3]) const {
    // Offset from the eye, then dotted with each axis of R (right, up, back) in turn, so c[2] is
    // negative for points in front.
    const float d[3] = {p[0] - info->eye[0], p[1] - info->eye[1], p[2] - info->eye[2]};
    const float *R = info->R;
    for (int k = 0; k < 3; k++)
      c[k] = d[0] * R[k] + d[1] * R[3 + k] + d[2] * R[6 + k];
  }
  float ground(float x, float z) const { return terrain_height(terrain, x, z) + kLift; }

  // One segment in world coordinates, cut where it passes behind the eye.
  void segment(const float a[3], const float b[3]) const {
    float ca[3], cb[3];
    to_camera(a, ca);
    to_camera(b, cb);
    // Both points must be tested before any vertex is emitted: segment() always emits either zero
    // or two vertices, which keeps the GL_LINES pairs in step.
    const bool a_in = ca[2] < -kNearest, b_in = cb[2] < -kNearest;
    if (!a_in && !b_in) return;
    if (!a_in || !b_in) {
      // Only the point behind is moved. Example: in at z = -2, out at z = 1 gives t = 1.75 / 3 ≈
      // 0.583, which puts the moved point at z = -0.25, exactly on the cut plane.
      float *out = a_in ? cb : ca;
      const float *in = a_in ? ca : cb;
      const float t = (-kNearest - in[2]) / (out[2] - in[2]);
      for (int k = 0; k < 3; k++)
        out[k] = in[k] + t * (out[k] - in[k]);
    }
    // Must be called between glBegin(GL_LINES) and glEnd; the divisor -z is at least kNearest for
    // both points here.
    glVertex2f(ca[0] / -ca[2], ca[1] / -ca[2]);
    glVertex2f(cb[0] / -cb[2], cb[1] / -cb[2]);
  }
  // A line along the ground from (x0, z0) to (x1, z1), following it.
  void ground_line(float x0, float z0, float x1, float z1) const {
    const float length = std::hypot(x1 - x0, z1 - z0);
    // About one step per terrain spacing, with the spacing floored at 0.5 ft and the count held to
    // 1..256. Example: 30 ft over a 2 ft spacing gives 15 steps; a zero length gives 1 step from
    // the point to itself.
    const int steps = std::clamp(int(length / std::max(terrain->spacing, 0.5f)), 1, 256);
    float prev[3] = {x0, ground(x0, z0), z0};
    for (int k = 1; k <= steps; k++) {
      const float t = float(k) / float(steps);
      const float x = x0 + t * (x1 - x0), z = z0 + t * (z1 - z0);
      const float p[3] = {x, ground(x, z), z};
      segment(prev, p);
      // The end of this piece becomes the start of the next, so the pieces join without gaps.
      std::copy(p, p + 3, prev);
    }
  }
  // A circle of radius r around (x, z), drawn as kCircleSegments ground lines; it must also be
  // called inside a GL_LINES batch.
  void ground_circle(float x, float z, float r) const {
    for (int k = 0; k < kCircleSegments; k++) {
      const float a0 = 2 * kPi * float(k) / kCircleSegments, a1 = 2 * kPi * float(k + 1) / kCircleSegments;
      ground_line(x + r * std::cos(a0), z + r * std::sin(a0), x + r * std::cos(a1), z + r * std::sin(a1));
    }
  }
  // Where a world point lands in view units; false behind the eye.
  bool screen(const float p[3], float *sx, float *sy) const {
    float c[3];
    to_camera(p, c);
    // Points behind or within kNearest of the eye have no screen position, and the outputs are
    // left untouched.
    if (c[2] >= -kNearest) return false;
    *sx = c[0] / -c[2];
    *sy = c[1] / -c[2];
    return true;
  }
};

// glColor is allowed between glBegin and glEnd, so callers change colour inside a running GL_LINES
// batch.
void colour(UiRgba c) {
  glColor4f(c.r, c.g, c.b, c.a);
}

void draw_checkpoints(const Projector &p, const EditorState &e, const UiView &view) {
  const TimingGates *g = e.track.gates;
  // A track without timing gates gets no checkpoint, lap or gate marks.
  if (!g) return;
  // The sections of the first lap, then of every later lap, joined centre to
  // centre in their order.
  auto draw_lap = [&](const std::vector<int> &lap, UiRgba c) {
    colour(c);
    // Each call opens and closes its own batch, so draw_lap must not be called inside another
    // glBegin.
    glBegin(GL_LINES);
    for (size_t k = 0; k + 1 < lap.size(); k++) {
      // The remainder after kLapEntryFlag turns a lap entry back into a checkpoint index; a
      // negative entry keeps a negative remainder and is skipped by the check below.
      const int a = lap[k] % kLapEntryFlag, b = lap[k + 1] % kLapEntryFlag;
      // A section whose end names no existing checkpoint is left out, while the other sections are
      // still drawn.
      if (a < 0 || b < 0 || size_t(a) >= g->checkpoints.size() || size_t(b) >= g->checkpoints.size())
        continue;
      p.ground_line(g->checkpoints[size_t(a)].centre[0], g->checkpoints[size_t(a)].centre[2],
                    g->checkpoints[size_t(b)].centre[0], g->checkpoints[size_t(b)].centre[2]);
    }
    glEnd();
  };
  draw_lap(g->first_lap, kFirstLapMark);
  // The normal lap closes on itself.
  std::vector<int> lap = g->normal_lap;
  // The copy leaves the gates' own list unchanged. Example: {2, 5, 7} becomes {2, 5, 7, 2} and
  // draws 2-5, 5-7 and 7-2; an empty lap stays empty, and {4} becomes a zero-length section.
  if (!lap.empty()) lap.push_back(lap.front());
  draw_lap(lap, kLapMark);

  // A single batch for all checkpoint rings, arrows and gates, with the colour switched per
  // checkpoint inside it.
  glBegin(GL_LINES);
  for (size_t k = 0; k < g->checkpoints.size(); k++) {
    const Checkpoint &c = g->checkpoints[k];
    bool counted = false;
    // A checkpoint whose index appears as an entry of normal_lap gets the lap colour; any other
    // gets the grey of an uncounted one.
    for (int v : g->normal_lap)
      counted |= v == int(k);
    colour(counted ? kLapMark : kUncountedMark);
    p.ground_circle(c.centre[0], c.centre[2], c.radius);
    // The way riders pass: an arrow from the centre.
    const float length = std::hypot(c.direction[0], c.direction[2]);
    // A direction with no horizontal part has zero length and gets no arrow, which also avoids
    // dividing by zero.
    if (length > 0) {
      // The shaft is 0.6 of the radius along the direction; each barb runs back to 0.7 of the
      // shaft and 0.3 of it to one side. Example: direction +x, radius 10 gives a tip at centre +
      // (6, 0) and barbs to (4.2, ±1.8).
      const float dx = c.direction[0] / length * c.radius * 0.6f,
                  dz = c.direction[2] / length * c.radius * 0.6f;
      p.ground_line(c.centre[0], c.centre[2], c.centre[0] + dx, c.centre[2] + dz);
      p.ground_line(c.centre[0] + dx, c.centre[2] + dz, c.centre[0] + 0.7f * dx - 0.3f * dz,
                    c.centre[2] + 0.7f * dz + 0.3f * dx);
      p.ground_line(c.centre[0] + dx, c.centre[2] + dz, c.centre[0] + 0.7f * dx + 0.3f * dz,
                    c.centre[2] + 0.7f * dz - 0.3f * dx);
    }
  }
  colour(kGateMark);
  for (const StartingGate &gate : g->starting_gates) {
    const float x = gate.position[0], z = gate.position[2];
    const float s = std::sin(gate.angle), c = std::cos(gate.angle);
    // The bike's place and the way it faces (away from the gate's statue).
    p.ground_line(x - 1.5f * c, z + 1.5f * s, x + 1.5f * c, z - 1.5f * s);
    p.ground_line(x, z, x + 4 * s, z + 4 * c);
  }
  glEnd();

  // Checkpoint numbers.
  const float size = view.h / 18;
  char text[16];
  for (size_t k = 0; k < g->checkpoints.size(); k++) {
    const Checkpoint &c = g->checkpoints[k];
    // The number floats 3 ft above the ground at the checkpoint's centre.
    const float at[3] = {c.centre[0], p.ground(c.centre[0], c.centre[2]) + 3, c.centre[2]};
    float sx, sy;
    if (!p.screen(at, &sx, &sy)) continue;
    snprintf(text, sizeof text, "%d", int(k));
    ui_text(sx, sy, size, kTitleText, text, UiAlign::centre, true);
  }
}

void draw_marks(const Projector &p, const EditorDrawInfo &info, const UiView &view) {
  const EditorState &e = *info.editor;
  // With texturing off, the lines are drawn in plain colour.
  glDisable(GL_TEXTURE_2D);
  glLineWidth(2);
  // Called before the batch below opens, because draw_checkpoints opens and closes its own
  // batches.
  draw_checkpoints(p, e, view);
  glBegin(GL_LINES);
  colour(kRampMark);
  // Gradient ends are joined by straight ground lines, and each point gets a 1 ft ring in the same
  // ramp colour.
  for (const EditorGradient &r : e.gradients)
    p.ground_line(r.x0, r.z0, r.x1, r.z1);
  for (const EditorPoint &pt : e.points)
    p.ground_circle(pt.x, pt.z, 1.0f);
  float x, z;
  // Two close rings, at 3 and 3.5 ft, are drawn only when the selection has a position on the
  // ground.
  if (editor_object_position(&e, e.selected, &x, &z)) {
    colour(kSelectedMark);
    p.ground_circle(x, z, 3.0f);
    p.ground_circle(x, z, 3.5f);
  }
  if (info.cursor_on_ground) {
    colour(kBrushMark);
    const bool brush = e.tool != EditorTool::objects;
    // Terrain tools show their brush radius; the objects tool shows a fixed 2 ft ring where an
    // object would go.
    p.ground_circle(info.cursor[0], info.cursor[2], brush ? e.brush_radius : 2.0f);
    // With the gradient tool, a line stretches from each point numbered 0 to the mouse, following
    // the ground.
    if (e.tool == EditorTool::gradient)
      for (const EditorPoint &pt : e.points)
        if (pt.number == 0) p.ground_line(pt.x, pt.z, info.cursor[0], info.cursor[2]);
  }
  glEnd();
  glLineWidth(1);
}

// The key name is used first, then the axis name, and "(none)" when the binding has neither.
std::string binding_name(const Config &config, int binding) {
  const char *name = config.bindings[binding].key_name;
  if (!name) name = config.bindings[binding].axis_name;
  return name ? name : "(none)";
}

void draw_status(const EditorDrawInfo &info, const UiView &view) {
  const EditorState &e = *info.editor;
  const Terrain *t = e.track.terrain;
  // The 30-row grid, with fewer rows in a window too small to read them.
  const UiGrid g = ui_grid(view, ui_legible_rows(30, info.height));
  char line[512];
  std::string item;
  // The tile name is cut after its last '/' and loses a leading '@'. Example: "tiles/@rock"
  // becomes "rock".
  if (e.tool == EditorTool::paint && t && e.paint_tile < t->tile_count) {
    std::string name = t->tile_texture_names[e.paint_tile];
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    item = "  Tile " + std::to_string(e.paint_tile) + " " + name;
  } else if (e.tool == EditorTool::objects) {
    // What is selected shows as a white ring on the ground.
    item = std::string("  Places ") + editor_object_kind_name(e.place_kind);
  }
  snprintf(line, sizeof line, "Track Editor: %s%s  Brush %.0f ft  Strength %.2f%s%s",
           editor_tool_name(e.tool), editor_unsaved(&e) ? " *" : "", double(e.brush_radius),
           double(e.brush_strength), item.c_str(), info.cursor_on_ground ? "" : "");
  // Two rows at the bottom: the tool and brush, then the last message.
  const float bottom = float(g.rows), columns = 2 * view.w / g.unit;
  ui_grid_rect(g, 0, bottom - 2.1f, columns, 2.1f, kPanel);
  ui_grid_text(g, 0.3f, bottom - 1.85f, 0.8f, kSelectedText, line);
  if (info.cursor_on_ground) {
    snprintf(line, sizeof line, "%.1f %.1f  height %.2f", double(info.cursor[0]), double(info.cursor[2]),
             double(info.cursor[1]));
    // The mouse's ground position (x, z, then height) is right-aligned on the tool row.
    ui_grid_text(g, columns - 0.3f, bottom - 1.85f, 0.8f, kNormalText, line, UiAlign::right);
  }
  ui_grid_text(g, 0.3f, bottom - 0.8f, 0.7f, kNormalText, e.message.c_str());
  // The hint naming the help key is shown only while the help panel is hidden, because the panel
  // lists that key itself.
  if (!e.help_shown) {
    snprintf(line, sizeof line, "%s: keys and mouse", binding_name(*info.config, kBindEditorHelp).c_str());
    ui_grid_text(g, columns - 0.3f, bottom - 0.8f, 0.7f, kNormalText, line, UiAlign::right);
  }
  if (info.naming) {
    // The box covers rows 10 to 14 and stops 4 grid units short of each side.
    ui_grid_rect(g, 4, 10, 2 * view.w / g.unit - 8, 4, kPanel);
    ui_grid_text(g, 5, 11.2f, 1, kTitleText, "New Track");
    snprintf(line, sizeof line, "Name: %s_", info.name.c_str());
    ui_grid_text(g, 5, 12.6f, 0.9f, kSelectedText, line);
    snprintf(line, sizeof line, "Enter makes it from a flat field, %s cancels",
             binding_name(*info.config, kBindEditorNewTrack).c_str());
    ui_grid_text(g, 5, 13.6f, 0.7f, kNormalText, line);
  }
}

// One column in the top right corner, clear of the messages at the top left
// and of the status line at the bottom.
void draw_help(const EditorDrawInfo &info, const UiView &view) {
  // The legible row count is passed a third argument, 11, here.
  const std::vector<EditorHelpLine> lines = editor_help_lines(*info.config);
  const UiGrid g = ui_grid(view, ui_legible_rows(kHelpRows, info.height, 11));
  const float size = 0.8f, scale = size * g.unit;
  // The title is included in the width of the action column, so a panel with only short actions
  // still fits its title.
  float keys_width = 0, actions_width = ui_text_width("Track Editor Keys and Mouse", scale);
  for (const EditorHelpLine &l : lines) {
    keys_width = std::max(keys_width, ui_text_width(l.keys.c_str(), scale));
    actions_width = std::max(actions_width, ui_text_width(l.action.c_str(), scale));
  }
  const float gap = g.unit, margin = 0.5f * g.unit;
  // The panel hangs from the view's right edge, margin inside it, and is as wide as both columns,
  // the gap and two margins.
  const float right = view.w - margin, left = right - (keys_width + gap + actions_width + 2 * margin);
  // Grid column 0 lies at view x = -W. Example: W = 1.6, unit 0.1, left = 0.4 gives column 20.
  const float columns_left = (left + view.w) / g.unit; // grid column of the panel's left edge
  // The panel is two rows taller than the line count, to leave room for the title row.
  ui_grid_rect(g, columns_left, 0.3f, (right - left) / g.unit, float(lines.size()) + 2.0f, kPanel);
  ui_grid_text(g, columns_left + margin / g.unit, 1.1f, size, kTitleText, "Track Editor Keys and Mouse");
  for (size_t k = 0; k < lines.size(); k++) {
    // Lines start at row 2.2, under the title at 1.1, and take one row each.
    const float y = 2.2f + float(k);
    ui_grid_text(g, columns_left + margin / g.unit, y, size, kSelectedText, lines[k].keys.c_str());
    ui_grid_text(g, columns_left + (margin + keys_width + gap) / g.unit, y, size, kNormalText,
                 lines[k].action.c_str());
  }
}

} // namespace

std::vector<EditorHelpLine> editor_help_lines(const Config &config) {
  // Joins the names of several bindings with spaces; an unbound one shows as "(none)".
  auto keys = [&](std::initializer_list<int> bindings) {
    std::string s;
    for (int b : bindings) {
      if (!s.empty()) s += " ";
      s += binding_name(config, b);
    }
    return s;
  };
  return {
      {"Mouse Left", "use the tool; pick and drag"},
      {"Mouse Right", "hold to look around"},
      {keys({kBindEditorForward, kBindEditorLeft, kBindEditorBack, kBindEditorRight}), "fly"},
      {keys({kBindEditorUp, kBindEditorDown}), "fly up, down"},
      {keys({kBindEditorRaise, kBindEditorLower}), "raise, lower"},
      {keys({kBindEditorSmooth, kBindEditorFlatten}), "smooth, flatten"},
      {keys({kBindEditorRamp}), "ramp: click start, end"},
      {keys({kBindEditorPaint}), "paint tiles"},
      {keys({kBindEditorObjects}), "objects"},
      {keys({kBindEditorBigger, kBindEditorSmaller}), "brush size"},
      {keys({kBindEditorStronger, kBindEditorWeaker}), "brush strength"},
      {keys({kBindEditorNextItem}), "next tile / object kind"},
      {keys({kBindEditorPlace}), "place object at mouse"},
      {keys({kBindEditorDelete}), "delete selected"},
      {keys({kBindEditorTurnLeft, kBindEditorTurnRight}), "turn selected"},
      {keys({kBindEditorUndo, kBindEditorRedo}), "undo, redo"},
      {keys({kBindEditorSave}), "save the track"},
      {keys({kBindEditorExport}), "export track.pov"},
      {keys({kBindEditorNewTrack}), "new track"},
      {keys({kBindEditorHelp}), "show, hide these keys"},
      {"Tab", "leave the editor"},
  };
}

void editor_draw_overlay(const EditorDrawInfo &info) {
  // Nothing is drawn without an editor, a config or a window with positive size.
  if (!info.editor || !info.config || info.width <= 0 || info.height <= 0) return;
  const EditorState &e = *info.editor;
  const UiView view = ui_view_for(info.width, info.height, info.fov);
  ui_begin(view);
  // Ground marks are drawn only when the terrain has height data, because every mark samples
  // terrain_height through ground().
  if (e.track.terrain && e.track.terrain->heights) {
    const Projector p{&info, e.track.terrain};
    draw_marks(p, info, view);
  }
  // The status line is drawn after the marks, so it lies on top of them.
  draw_status(info, view);
  if (e.help_shown) draw_help(info, view);
  ui_end();
}
