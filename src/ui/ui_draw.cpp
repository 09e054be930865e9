// 2-D drawing in view units with the fixed-function pipeline.
#include "ui/ui_draw.h"

#include <algorithm>

#include "core/build_info.h"
#include "render/gl_caps.h"
#include "render/text.h"
#include "render/world.h"

std::string ui_build_label() {
  return build_version_text();
}

UiView ui_view_for(int width, int height, float fov_degrees) {
  UiView v;
  // view_tangents fills the half extents w and h.
  view_tangents(width, height, fov_degrees, &v.w, &v.h);
  return v;
}

UiGrid ui_grid(const UiView &view, int rows) {
  UiGrid g;
  g.view = view;
  // At least one row, so the unit never divides by zero. H 0.75 with 25 rows gives a unit of 0.06.
  g.rows = std::max(rows, 1);
  g.unit = 2.0f * view.h / float(g.rows);
  return g;
}

int ui_legible_rows(int rows, int height_pixels, float min_pixels) {
  // min_pixels is clamped to at least 1. A 300-pixel window with 14-pixel rows fits 21, so 25 rows
  // become 21; the result never drops below 1.
  const int fit = int(float(height_pixels) / std::max(min_pixels, 1.0f));
  return std::max(1, std::min(rows, fit));
}

float ui_grid_x(const UiGrid &grid, float column) {
  return -grid.view.w + column * grid.unit;
}

float ui_grid_y(const UiGrid &grid, float row) {
  // Row 0's baseline sits one unit below the top edge, and each further row is one unit lower.
  return grid.view.h - grid.unit - row * grid.unit;
}

void ui_begin(const UiView &view) {
  // The pushed bits cover the depth mask, blending and texturing changed below. The texture matrix
  // is also reset and saved, and ui_end pops it again.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-view.w, view.w, -view.h, view.h, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ui_end() {
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void ui_rect(float x0, float y0, float x1, float y1, UiRgba c) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(c.r, c.g, c.b, c.a);
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

void ui_grid_rect(const UiGrid &grid, float column, float row_top, float width, float height, UiRgba colour) {
  // Row r's cell spans from its baseline up one unit; the top of row r is
  // one unit above its baseline.
  const float x0 = ui_grid_x(grid, column), x1 = ui_grid_x(grid, column + width);
  // The top edge is one unit above row_top's baseline, and the bottom edge is height units lower:
  // row_top 0 with height 2 runs from H - 2u up to H.
  const float y1 = ui_grid_y(grid, row_top) + grid.unit, y0 = y1 - height * grid.unit;
  ui_rect(x0, y0, x1, y1, colour);
}

void ui_textured_rect(uint32_t texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                      float t1, UiRgba c) {
  // Texture 0 draws nothing.
  if (!texture) return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(c.r, c.g, c.b, c.a);
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex2f(x0, y0);
  glTexCoord2f(s1, t0);
  glVertex2f(x1, y0);
  glTexCoord2f(s1, t1);
  glVertex2f(x1, y1);
  glTexCoord2f(s0, t1);
  glVertex2f(x0, y1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

float ui_text_width(const char *s, float scale) {
  return text_width(s) * scale;
}

void ui_text(float x, float y, float scale, UiRgba c, const char *s, UiAlign align, bool shadowed) {
  if (!s || !*s) return;
  if (align != UiAlign::left) {
    const float w = ui_text_width(s, scale);
    // Centring moves the start left by half the measured width, right alignment by the whole
    // width.
    x -= align == UiAlign::centre ? w / 2 : w;
  }
  glPushMatrix();
  glTranslatef(x, y, 0);
  // The scale is positive here because view y already points up.
  glScalef(scale, scale, 1);
  if (shadowed)
    text_draw_shadowed(c.r, c.g, c.b, c.a, s);
  else
    text_draw(c.r, c.g, c.b, c.a, s);
  glPopMatrix();
}

void ui_grid_text(const UiGrid &grid, float column, float row, float size, UiRgba colour, const char *s,
                  UiAlign align, bool shadowed) {
  ui_text(ui_grid_x(grid, column), ui_grid_y(grid, row), grid.unit * size, colour, s, align, shadowed);
}

void ui_draw_build_label(const UiView &view) {
  // Lines are H/16 high, right aligned a quarter line from the right edge, with the baseline 0.3
  // line above the bottom.
  const float scale = view.h / 16;
  ui_text(view.w - scale * 0.25f, -view.h + scale * 0.3f, scale, kUiGrey, ui_build_label().c_str(),
          UiAlign::right);
}
