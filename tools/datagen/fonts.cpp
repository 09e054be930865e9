// The three font images: the text font "@font.png" (codes 33..126) and the
// number plate digits "@numbers.png" and "@numbers-condensed.png".
//
// A font image is a grid of cells. The top-left pixel gives the marker colour;
// a marker pixel in column 0 starts each row of cells, and marker pixels on a
// row's top line mark where its cells start and where the last one ends (the
// stretch after the last marker is never used). A glyph's advance is its cell
// width over its row height, so each cell is the glyph's advance plus a little
// padding: the game removes the markers and builds reduced levels, and
// without padding neighbouring glyphs would bleed into each other there.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datagen.h"
#include "raster.h"

namespace {

// Magenta never occurs in a glyph (they are white with alpha).
constexpr Rgba kMarker = {1, 0, 1, 1};
constexpr Rgba kClear = {1, 1, 1, 0};

struct FontLayout {
  const char *font_file;
  double em;          // pixels
  double x_scale;     // horizontal squeeze
  int row_height;     // pixels, the line height of the font
  int baseline;       // pixels below the row top
  int pad;            // pixels each side of a glyph's advance
  int width, height;  // image size (powers of two)
  bool centre_glyphs; // centre the ink in its cell (digits)
  int fixed_cell;     // > 0: every cell this wide
};

// A simple stand-in for each glyph when FreeType is missing: a filled block
// in the lower part of the cell, so text still shows where it is.
void fallback_glyph(Canvas &c, int x0, int top, int cell_w, const FontLayout &f) {
  fill_rect(c, x0 + f.pad + 1, top + f.baseline - f.em * 0.7, x0 + cell_w - f.pad - 1, top + f.baseline,
            rgb(1, 1, 1, 0.8));
}

// Lays out the glyphs of `layout` into rows and draws them. False when they
// do not fit.
bool font_image(const std::string &layout, const FontLayout &f, Canvas *out) {
  Canvas c = canvas_make(f.width, f.height, kClear);
  int x = 0, top = 0;
  auto end_row = [&](int row_top, int end_x) {
    if (end_x < f.width) canvas_at(c, end_x, row_top) = kMarker;
  };
  for (char ch : layout) {
    const std::string one(1, ch);
    double advance = text_width_ft(f.font_file, f.em, one, f.x_scale);
    if (advance <= 0) advance = f.em * 0.6 * f.x_scale; // no FreeType
    const int cell = f.fixed_cell > 0 ? f.fixed_cell : int(std::ceil(advance)) + 2 * f.pad;
    if (x + cell >= f.width) { // keep room for the end marker
      end_row(top, x);
      top += f.row_height;
      x = 0;
      if (top + f.row_height > f.height) return false;
      canvas_at(c, 0, top) = kMarker;
    }
    if (x > 0) canvas_at(c, x, top) = kMarker;
    double pen = x + f.pad;
    if (f.centre_glyphs) pen = x + (cell - advance) / 2;
    if (!text_draw_ft(c, f.font_file, f.em, pen, top + f.baseline, one, rgb(1, 1, 1), f.x_scale))
      fallback_glyph(c, x, top, cell, f);
    x += cell;
  }
  end_row(top, x);
  // Rows below the last one used stay empty but keep the row height, so the
  // last used row does not stretch to the bottom of the picture.
  for (int t = top + f.row_height; t < f.height; t += f.row_height)
    canvas_at(c, 0, t) = kMarker;
  canvas_at(c, 0, 0) = kMarker;
  *out = std::move(c);
  return true;
}

void add_font(DataSet &ds, const char *name, const std::string &layout, const FontLayout &f) {
  Canvas c;
  if (!font_image(layout, f, &c)) {
    std::fprintf(stderr, "rl_datagen: the glyphs of %s do not fit\n", name);
    ds.ok = false;
    return;
  }
  data_add_member(ds, name, png_encode(canvas_bytes(c, 4), c.w, c.h, 4));
}

} // namespace

void fonts_make(DataSet &ds) {
  std::string text_layout;
  for (int code = 33; code <= 126; code++)
    text_layout += char(code);

  // Text font: 44 px em in 64 px rows, three rows of glyphs in 1024 x 256.
  FontLayout text = {kFontBold, 44, 1.0, 64, 49, 2, 1024, 256, false, 0};
  add_font(ds, "font.png", text_layout, text);

  // Digits for 128 x 128 number plates: glyphs copied 1:1, about 100 px high
  // (row height 128 is the plate). Two normal digits fit a plate; the narrow
  // set takes three.
  FontLayout digits = {kFontBold, 136, 0.62, 128, 114, 0, 1024, 128, true, 60};
  add_font(ds, "numbers.png", "0123456789", digits);
  FontLayout narrow = {kFontCondensedBold, 136, 0.5, 128, 114, 0, 512, 128, true, 42};
  add_font(ds, "numbers-condensed.png", "0123456789", narrow);
}
