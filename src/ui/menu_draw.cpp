// Drawing the menus with GL: a dimmed background, the title, one row per
// widget (label box and value box, the highlighted row in the selected
// colours), the footer lines and the build label. Everything is measured in
// rows of the 32-row grid, so the menus scale with the window.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/gl_caps.h"
#include "render/text.h"
#include "render/texture.h"
#include "ui/menu.h"
#include "ui/ui_draw.h"

namespace {

constexpr const char *kProgramName = "Rutline";
// Glyph height as a share of one row: with rows 20 pixels high, text is 18 pixels high.
constexpr float kTextScale = 0.9f; // glyph height in rows

// RGBA passed straight to glColor4f; an alpha below 1 lets what is underneath show through, since
// begin_2d turns on source-alpha blending.
struct Colour {
  float r, g, b, a;
};
constexpr Colour kNormalText = {0.92f, 0.92f, 0.92f, 1.0f};
constexpr Colour kSelectedText = {1.0f, 0.85f, 0.2f, 1.0f};
constexpr Colour kNormalBox = {0.08f, 0.10f, 0.14f, 0.72f};
constexpr Colour kSelectedBox = {0.45f, 0.22f, 0.05f, 0.85f};
constexpr Colour kValueBox = {0.02f, 0.03f, 0.05f, 0.80f};
constexpr Colour kBarFill = {0.95f, 0.55f, 0.1f, 1.0f};
constexpr Colour kTitleText = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr Colour kFooterText = {0.8f, 0.85f, 0.9f, 1.0f};

// Draws an untextured quad in the current projection. It relies on begin_2d having turned
// texturing off on every unit, or the quad would be tinted by a texel.
void fill(float x0, float y0, float x1, float y1, Colour c) {
  glColor4f(c.r, c.g, c.b, c.a);
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

// Text with its baseline at (x, y) pixels (y down), glyphs size pixels high.
void text_at(float x, float y, float size, Colour c, const char *s, bool shadowed = true) {
  glPushMatrix();
  glTranslatef(x, y, 0.0f);
  // The text layout runs y upwards, so the negative y scale turns it upright in the y-down pixel
  // projection, at size pixels per layout unit.
  glScalef(size, -size, 1.0f);
  if (shadowed)
    text_draw_shadowed(c.r, c.g, c.b, c.a, s);
  else
    text_draw(c.r, c.g, c.b, c.a, s);
  glPopMatrix();
}

// text_width measures in layout units of one line height, so multiplying by size gives pixels.
float text_pixels(const char *s, float size) {
  return text_width(s) * size;
}

// Cuts s from the right with "..." until it fits width pixels.
std::string fit(const std::string &s, float size, float width) {
  if (text_pixels(s.c_str(), size) <= width) return s;
  // Drops one character at a time and measures it with the "..." added. If even "..." alone is too
  // wide, cut ends empty and "..." is returned anyway.
  std::string cut = s;
  while (!cut.empty() && text_pixels((cut + "...").c_str(), size) > width)
    cut.pop_back();
  return cut + "...";
}

void text_centred(float x0, float x1, float y, float size, Colour c, const std::string &s) {
  float w = text_pixels(s.c_str(), size);
  // Text wider than the span starts left of x0, still centred on the span.
  text_at(x0 + (x1 - x0 - w) / 2, y, size, c, s.c_str());
}

struct Frame {
  int width, height;
  float row;              // pixels per grid row
  // Horizontal bounds in pixels of the widest centred strip with a 4:3 shape.
  float area_x0, area_x1; // the 4:3 area
};

Frame frame_for(int width, int height) {
  Frame f;
  f.width = width;
  f.height = height;
  f.row = float(height) / kMenuGridRows;
  // For a 1920x1080 window the area is min(1920, 1440) = 1440 wide, so it runs from x 240 to 1680;
  // for a window narrower than 4:3 it is the full width.
  float area = std::min(float(width), height * 4.0f / 3.0f);
  f.area_x0 = (width - area) / 2;
  f.area_x1 = f.area_x0 + area;
  return f;
}

// Baseline of text in grid row r (0 = top) for glyphs of the given size.
float baseline(const Frame &f, float row_top, float size) {
  // Puts the glyphs near the vertical middle of the row: row top 100, row 20 and size 18 give 100
  // + 10 + 6.48 = 116.48.
  return row_top + f.row * 0.5f + size * 0.36f;
}

void begin_2d(int width, int height) {
  // The pushed bits cover every enable, the blend function, the colour mask, the viewport, the
  // matrix mode and the texture binding changed below, so end_2d's glPopAttrib hands the caller's
  // state back. Each begin_2d must be matched by one end_2d.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT |
               GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT | GL_TEXTURE_BIT);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Top at 0 and bottom at height, so y grows downwards in pixels as the widget rectangles are
  // laid out.
  glOrtho(0, width, height, 0, -1, 1); // pixels, y down
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  // A texture the world view left on another unit would tint every flat
  // rectangle by whatever texel the current coordinates pick (the first one
  // of a frame vanished that way).
  const GlCaps *caps = gl_caps();
  if (caps && caps->has_multitexture) {
    // Units 1 to at most 3; unit 0 was handled just above. Unit 0 is made active again afterwards
    // so later binds and enables act on it.
    for (int unit = 1; unit < std::min(caps->texture_units, 4); unit++) {
      caps->procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
      glDisable(GL_TEXTURE_2D);
    }
    caps->procs.glActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  // Turns colour writes back on in case an earlier pass masked them off.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void end_2d() {
  // GL_TRANSFORM_BIT in the pushed attributes brings the caller's matrix mode back when the
  // attributes are popped.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

// The title picture over the top of the main menu, 2:1.
void draw_title_picture(const Frame &f) {
  // A zero id is taken as no picture, and the program name is drawn as text in its place.
  uint32_t id = texture_load("!@title.png");
  // 70% of the 4:3 area wide and half as high. With a 1440-wide area and rows of 30 pixels, w =
  // 1008 and h = 504, which is over 13 rows (390), so h becomes 390, w becomes 780 and x0 becomes
  // (1920 - 780) / 2 = 570.
  float w = (f.area_x1 - f.area_x0) * 0.7f;
  float h = w / 2;
  float x0 = (f.width - w) / 2, y0 = f.row * 0.5f;
  if (h > f.row * 13) { // keep the nine buttons in view
    h = f.row * 13;
    w = h * 2;
    x0 = (f.width - w) / 2;
  }
  if (!id) {
    float size = f.row * 3;
    // Text three rows high, with its baseline half a glyph below the middle of the box the picture
    // would fill.
    text_centred(0, float(f.width), y0 + h / 2 + size / 2, size, kTitleText, kProgramName);
    return;
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, id);
  // Modulating by white shows the texels unchanged, with their alpha blended.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x0, y0);
  glTexCoord2f(1, 0);
  glVertex2f(x0 + w, y0);
  glTexCoord2f(1, 1);
  glVertex2f(x0 + w, y0 + h);
  glTexCoord2f(0, 1);
  glVertex2f(x0, y0 + h);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

std::string value_text(const MenuSystem *m, const Widget &w, int index) {
  char text[256];
  switch (w.kind) {
  case WidgetKind::choice:
    // An empty choice or a null label gives an empty value.
    return w.choice->count > 0 && w.choice->labels[w.choice->selected] ? w.choice->labels[w.choice->selected]
                                                                       : "";
  case WidgetKind::slider:
    // Value 0.5 with unit "m" gives "0.50 m"; without a unit it gives "0.50".
    std::snprintf(text, sizeof text, "%.2f%s%s", w.slider->value, w.unit ? " " : "", w.unit ? w.unit : "");
    return text;
  case WidgetKind::text: {
    std::string s = w.text->text;
    // The cursor shows in the field being edited.
    if (index == m->selection) {
      // A negative cursor means the end of the text. Otherwise the cursor is limited to the
      // length: "abc" with cursor 1 gives "a|bc" when inserting and "a_bc" when overwriting.
      int at = m->text_cursor < 0 ? int(s.size()) : std::min(m->text_cursor, int(s.size()));
      s = s.substr(0, size_t(at)) + (m->text_insert ? "|" : "_") + s.substr(size_t(at));
    }
    return s;
  }
  case WidgetKind::binding:
    if (m->view.capture_binding == w.binding) return "<<PRESS A KEY>>";
    // The view's own key naming is preferred; otherwise binding_label names the key without a
    // display name.
    if (m->view.binding_text) return m->view.binding_text(m->view.context, m->config->bindings[w.binding]);
    return binding_label(m->config->bindings[w.binding], nullptr);
  case WidgetKind::button:
    break;
  }
  return "";
}

void draw_widget(const MenuSystem *m, const Frame &f, const Widget &w, int index) {
  bool selected = index == m->selection;
  float size = f.row * kTextScale;
  // Each box is inset by one pixel at top and bottom, so neighbouring rows show a gap.
  float y0 = float(w.row_y0) + 1, y1 = float(w.row_y1) - 1;
  Colour text = selected ? kSelectedText : kNormalText;
  // Buttons use the whole row for their label. Other widgets stop the label box 0.15 row before
  // the value box.
  float label_x1 = w.kind == WidgetKind::button ? float(w.row_x1) : float(w.value_x0) - f.row * 0.15f;
  fill(float(w.row_x0), y0, label_x1, y1, selected ? kSelectedBox : kNormalBox);
  float pad = f.row * 0.3f;
  std::string label = w.label;
  if (w.kind == WidgetKind::button && w.button == ButtonId::open_chooser) label += ": " + menu_track_name(m);
  float base = baseline(f, float(w.row_y0), size);
  // Main menu labels are centred. Elsewhere they are left aligned after a pad and cut with "..."
  // to fit inside the label box.
  if (m->state == kMenuStateMain)
    text_centred(float(w.row_x0), float(w.row_x1), base, size, text, label);
  else
    text_at(float(w.row_x0) + pad, base, size, text, fit(label, size, label_x1 - w.row_x0 - 2 * pad).c_str());
  if (w.kind == WidgetKind::button) return;

  fill(float(w.value_x0), y0, float(w.value_x1), y1, selected ? kSelectedBox : kValueBox);
  std::string value = value_text(m, w, index);
  float value_x1 = float(w.value_x1);
  if (w.kind == WidgetKind::slider) {
    const SliderSetting &s = *w.slider;
    float span = float(s.maximum - s.minimum);
    // Where the slider sits in its range: minimum 0, maximum 2 and value 0.5 give 0.25, filling a
    // quarter of the bar. An empty range gives 0.
    float share = span > 0 ? float((s.value - s.minimum) / span) : 0.0f;
    float bar_y0 = y0 + f.row * 0.3f, bar_y1 = y1 - f.row * 0.3f;
    fill(float(w.bar_x0), bar_y0, float(w.bar_x1), bar_y1, Colour{0.3f, 0.3f, 0.3f, 0.9f});
    fill(float(w.bar_x0), bar_y0, w.bar_x0 + (w.bar_x1 - w.bar_x0) * std::clamp(share, 0.0f, 1.0f), bar_y1,
         kBarFill);
    // The value text has to end a pad before the bar starts.
    value_x1 = float(w.bar_x0) - pad;
    char physical[96];
    // The setup_text callback may add a second reading after the value. It is used only for
    // widgets with setup_value >= 0 and only when it returns true.
    if (w.setup_value >= 0 && m->view.setup_text &&
        m->view.setup_text(m->view.context, w.setup_value, s.value, physical, sizeof physical))
      value += std::string(" ") + physical;
  }
  text_at(float(w.value_x0) + pad, base, size, text,
          fit(value, size, value_x1 - w.value_x0 - 2 * pad).c_str());
}

// Lists under the rows sit on a panel of the row colour: bare text over the
// dimmed race let the pit board and the map read as drawn over the menu.
// The panel spans the rows above it.
void list_panel(const MenuSystem *m, const Frame &f, float top, size_t lines) {
  if (lines == 0) return;
  // The panel takes the horizontal span of the first widget with a visible row. If no widget has
  // one, it spans the 4:3 area.
  float x0 = f.area_x0, x1 = f.area_x1;
  for (const Widget &w : m->widgets)
    if (w.row_x1 > w.row_x0) {
      x0 = float(w.row_x0);
      x1 = float(w.row_x1);
      break;
    }
  fill(x0, top, x1, top + f.row * float(lines), kNormalBox);
}

void draw_riders(const MenuSystem *m, const Frame &f, float top) {
  float size = f.row * kTextScale;
  float x = f.area_x0 + (f.area_x1 - f.area_x0) * 0.04f;
  // Counts the heading plus each rider row whose top stays within three rows of the bottom, using
  // the same limit as the drawing loop. Two riders with room to spare give 3 lines.
  size_t shown = 1; // the heads
  for (float row = top + f.row; shown <= m->view.riders.size() && row <= f.height - f.row * 3; row += f.row)
    shown++;
  list_panel(m, f, top, shown);
  // Each unit is 0.6 of the glyph height, so with 18-pixel glyphs the Name column starts 324
  // pixels in.
  float cols[5] = {0, 5, 10, 15, 30}; // column starts in average character widths
  const char *heads[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
  for (int c = 0; c < 5; c++)
    text_at(x + cols[c] * size * 0.6f, baseline(f, top, size), size, kSelectedText, heads[c]);
  float row = top + f.row;
  for (const MenuRider &r : m->view.riders) {
    // The same cutoff as the counting loop above, so the panel covers exactly the drawn rows.
    if (row > f.height - f.row * 3) break;
    char slot[16], ping[16];
    std::snprintf(slot, sizeof slot, "%d", r.slot);
    std::snprintf(ping, sizeof ping, "%d", r.ping_ms);
    const std::string cells[5] = {slot, ping, r.number, r.bike, r.name};
    for (int c = 0; c < 5; c++)
      text_at(x + cols[c] * size * 0.6f, baseline(f, row, size), size, kNormalText, cells[c].c_str());
    row += f.row;
  }
}

void draw_lines(const MenuSystem *m, const Frame &f, float top, const std::vector<std::string> &lines,
                size_t first) {
  float size = f.row * kTextScale;
  float x = f.area_x0 + (f.area_x1 - f.area_x0) * 0.04f;
  size_t shown = 0;
  // Mirrors the drawing loop below, stopping when a row top reaches two rows from the bottom. Five
  // lines listed from index 1, with room to spare, give 4.
  for (float row = top; first + shown < lines.size() && row < f.height - f.row * 2; row += f.row)
    shown++;
  list_panel(m, f, top, shown);
  float row = top;
  for (size_t i = first; i < lines.size() && row < f.height - f.row * 2; i++, row += f.row)
    text_at(x, baseline(f, row, size), size, kNormalText, lines[i].c_str());
}

void draw_exit_confirm(const Frame &f) {
  // A darker overlay than the menus use, covering whatever was drawn before.
  fill(0, 0, float(f.width), float(f.height), Colour{0, 0, 0, 0.75f});
  float size = f.row * 2.5f;
  text_centred(0, float(f.width), f.height * 0.4f, size, kTitleText, kProgramName);
  float small = f.row * 1.1f;
  text_centred(0, float(f.width), f.height * 0.55f, small, kNormalText,
               "Press any key to exit or ESC to keep playing");
}

// The build label as the loading screen draws it, in the view's units.
void draw_build_label(const MenuSystem *m, const Frame &f) {
  // The label is drawn in view units through ui_begin and its own projection. Callers therefore
  // end their pixel pass first.
  UiView view = ui_view_for(f.width, f.height, float(m->config->fov.value));
  ui_begin(view);
  ui_draw_build_label(view);
  ui_end();
}

} // namespace

void menu_draw(MenuSystem *menus, int state, int width, int height) {
  // A window without area draws nothing, which also keeps the row height above zero.
  if (width <= 0 || height <= 0) return;
  // Called before any of the widgets' rectangles are read below.
  menu_build(menus, state, width, height);
  Frame f = frame_for(width, height);
  begin_2d(width, height);
  if (state == kMenuStateExitConfirm) {
    draw_exit_confirm(f);
    // The pixel pass is closed before the build label, which sets up its own projection.
    end_2d();
    draw_build_label(menus, f);
    return;
  }
  // The background dims the title picture or the paused race.
  fill(0, 0, float(width), float(height), Colour{0, 0, 0, 0.6f});
  if (state == kMenuStateMain) {
    draw_title_picture(f);
  } else {
    float size = f.row * 1.5f;
    // Menus other than the main one get their title 1.5 rows high, centred across the window.
    text_centred(0, float(width), f.row * 2.2f, size, kTitleText, menu_title(menus, state));
  }
  for (size_t i = 0; i < menus->widgets.size(); i++) {
    const Widget &w = menus->widgets[i];
    // Widgets laid out with no width are skipped. The scroll marks below test the same condition.
    if (w.row_x1 > w.row_x0) draw_widget(menus, f, w, int(i));
  }
  // Scroll marks when a long menu does not fit.
  if (!menus->widgets.empty()) {
    const Widget &first = menus->widgets.front(), &last = menus->widgets.back();
    float size = f.row * kTextScale;
    float x = f.area_x0 + (f.area_x1 - f.area_x0) * 0.01f;
    // A hidden first widget puts "^" at row 3. A hidden last widget puts "v" in the lowest visible
    // row.
    if (first.row_x1 == first.row_x0) text_at(x, baseline(f, f.row * 3, size), size, kFooterText, "^");
    if (last.row_x1 == last.row_x0) {
      float bottom = 0;
      for (const Widget &w : menus->widgets)
        bottom = std::max(bottom, float(w.row_y1));
      text_at(x, baseline(f, bottom - f.row, size), size, kFooterText, "v");
    }
  }
  float bottom = 0;
  // The lowest widget edge; any list starts half a row below it.
  for (const Widget &w : menus->widgets)
    bottom = std::max(bottom, float(w.row_y1));
  if (state == kMenuStateMultiplayer) draw_riders(menus, f, bottom + f.row * 0.5f);
  if (state == kMenuStateSeriesEvent)
    draw_lines(menus, f, bottom + f.row * 0.5f, menus->view.series_lines, 1);

  BikePreview preview;
  if (menus->view.draw_bike && menu_preview(menus, state, &preview)) {
    float x0 = f.area_x0 + (f.area_x1 - f.area_x0) * 0.58f;
    float x1 = f.area_x1 - (f.area_x1 - f.area_x0) * 0.02f;
    float y0 = f.row * 3, y1 = f.row * 17;
    fill(x0, y0, x1, y1, kValueBox);
    // The pixel pass is closed around the callback so it draws with the state it would otherwise
    // get. The pass is then set up again for the caption. The box is truncated to whole pixels.
    end_2d();
    menus->view.draw_bike(menus->view.context, preview, int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    begin_2d(width, height);
    text_centred(x0, x1, y1 + f.row * 0.9f, f.row * kTextScale, kTitleText, preview.bike);
  }

  std::vector<std::string> footer = menu_footer(menus, state);
  float size = f.row * kTextScale;
  // The footer block ends 1.2 rows above the bottom: two lines with rows of 20 in a 600-high
  // window start at 600 - 20 * 3.2 = 536.
  float row = f.height - f.row * (1.2f + float(footer.size()));
  for (const std::string &line : footer) {
    text_centred(f.area_x0, f.area_x1, baseline(f, row, size), size, kFooterText, line);
    row += f.row;
  }
  end_2d();
  draw_build_label(menus, f);
}
