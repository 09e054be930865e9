// The console over the frame: the screen darkened, the message ring's lines
// ending at the scroll-back offset, and the input line with its cursor.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/runtime.h"
#include "render/gl_caps.h"
#include "ui/console.h"
#include "ui/ui_draw.h"

namespace {
constexpr int kConsoleRows = 53;           // the menus' grid
constexpr double kCursorBlinkPeriod = 0.5; // seconds on, then off
} // namespace

void console_draw(const ConsoleState *c, int width, int height, float fov, double time) {
  const UiView v = ui_view_for(width, height, fov);
  // The menus' grid, with fewer rows in a window too small to read them.
  const UiGrid g = ui_grid(v, ui_legible_rows(kConsoleRows, height));
  const int lines = std::min(kConsoleViewLines, g.rows - 3);
  ui_begin(v);
  ui_rect(-v.w, -v.h, v.w, v.h, UiRgba{0, 0, 0, 0.75f});
  // Row 0 holds the oldest of the fifty lines, row 49 the line `scroll`
  // messages before the newest.
  for (int row = 0; row < lines; row++) {
    const int back = c->scroll + (lines - 1 - row);
    const char *text = console_recent_line(back);
    if (text) ui_grid_text(g, 0.5f, float(row), 1, kUiGrey, text);
  }
  if (c->scroll > 0) {
    ui_grid_rect(g, 0, float(lines - 1), 2 * v.w / g.unit, 1, UiRgba{0, 0, 0, 1});
    ui_grid_text(g, 0.5f, float(lines - 1), 1, kUiGrey, "^    ^    ^    ^    ^");
  }
  const std::string shown = "> " + c->line;
  const float row = float(lines + 1);
  ui_grid_text(g, 0.5f, row, 1, kUiWhite, shown.c_str());
  if (std::fmod(time, 2 * kCursorBlinkPeriod) < kCursorBlinkPeriod) {
    const std::string before = "> " + c->line.substr(0, size_t(c->cursor));
    const float x = ui_grid_x(g, 0.5f) + ui_text_width(before.c_str(), g.unit);
    const float y = ui_grid_y(g, row);
    ui_rect(x, y - g.unit * 0.15f, x + g.unit * 0.08f, y + g.unit * 0.85f, kUiWhite);
  }
  ui_end();
}
