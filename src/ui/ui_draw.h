// Flat 2-D drawing over the 3-D view for the HUD, the menus and the console:
// blended rectangles, textured quads and text, placed in view units.
//
// View units: the view's half extents at distance 1 are W (view_tan_x) and H
// (view_tan_y); x runs from -W (left) to W (right) and y from -H (bottom) to
// H (top), whatever the window's size, so layouts scale with the window.
//
// A text grid of n rows puts its origin at the top-left corner
// (-W, H - 2H/n) with one unit = one row height 2H/n and y decreasing
// downwards: row r's baseline is at grid y = -r, column c at grid x = c.
//
// Every call needs the GL context and must sit between ui_begin and ui_end.
#pragma once

#include <cstdint>
#include <string>

struct UiRgba {
  float r, g, b, a;
};

constexpr UiRgba kUiWhite{1, 1, 1, 1};
constexpr UiRgba kUiBlack{0, 0, 0, 1};
constexpr UiRgba kUiGrey{0.75f, 0.75f, 0.75f, 1}; // the grey of captions and status text
constexpr UiRgba kUiRed{1, 0, 0, 1};
constexpr UiRgba kUiYellow{1, 1, 0, 1};

// The view's half extents in view units.
struct UiView {
  float w = 1;     // W: half width
  float h = 0.75f; // H: half height
};

// A text grid over the view (see the header comment).
struct UiGrid {
  UiView view;
  int rows = 25;
  float unit = 0.06f; // view units per grid unit: 2H / rows
};

// The view from a window size and horizontal field of view (degrees) the
// way the world view sets its projection (wider than 4:3 keeps the 4:3
// vertical angle).
UiView ui_view_for(int width, int height, float fov_degrees);
UiGrid ui_grid(const UiView &view, int rows);
// The rows of a grid laid out for `rows`, reduced so that a row is at least
// min_pixels high in a window height_pixels high: small windows get fewer,
// larger rows instead of text too small to read.
int ui_legible_rows(int rows, int height_pixels, float min_pixels = 14.0f);
// A grid position in view units.
float ui_grid_x(const UiGrid &grid, float column);
float ui_grid_y(const UiGrid &grid, float row);

// Sets an orthographic projection over the view's units with identity
// model-view, blending on and depth test, lighting and culling off; ui_end
// restores the previous matrices and state.
void ui_begin(const UiView &view);
void ui_end();

// A blended rectangle between two corners (view units).
void ui_rect(float x0, float y0, float x1, float y1, UiRgba colour);
// The same in grid units: from (column, row top) over width x height, rows
// counted downwards.
void ui_grid_rect(const UiGrid &grid, float column, float row_top, float width, float height, UiRgba colour);
// A textured quad: (x0, y0)-(x1, y1) in view units showing texture
// coordinates (s0, t0)-(s1, t1) at the matching corners, modulated by colour.
void ui_textured_rect(uint32_t texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                      float t1, UiRgba colour = kUiWhite);

enum class UiAlign { left, centre, right };

// Text of `scale` view units per line with its baseline at y: left edge at x
// (left), centred on x (centre) or right edge at x (right).
void ui_text(float x, float y, float scale, UiRgba colour, const char *s, UiAlign align = UiAlign::left,
             bool shadowed = false);
// Text on a grid: baseline of row `row`, at column `column`, at `size` rows
// per line (1 = a full row).
void ui_grid_text(const UiGrid &grid, float column, float row, float size, UiRgba colour, const char *s,
                  UiAlign align = UiAlign::left, bool shadowed = false);
// Width of s in view units at a scale.
float ui_text_width(const char *s, float scale);

// The build label at the bottom-right corner, grey, at H/16 a line: drawn by
// the loading screen and over the menus' background. It names the version and
// commit exactly as --version does.
std::string ui_build_label();
void ui_draw_build_label(const UiView &view);
