// Bike skins: one 256 x 256 atlas per part stem in its maker's colours (our
// own schemes: red, green, yellow, blue and orange families, and a white
// special edition), plus two alternatives per skin: white plastics with the
// family colour as the accent ("-alt1") and black plastics ("-alt2"). The
// alternatives are named "<stem>-alt1.png", which is both the robot roster's
// name and an entry of the bike graphics list ("<stem>-" prefix).
//
// Each skin has a "<skin>.png.info" side file with the number plate colours.
// The cells are plain colours with smooth shading so that the pictures stay
// small in the archive.
#include <cmath>

#include "bike_data.h"
#include "raster.h"

namespace {

struct Scheme {
  Rgba main, accent, frame, fork, seat_band;
  Rgba plate_bg, plate_fg;
};

Rgba family_colour(Paint p) {
  switch (p) {
  case kPaintRed:
    return rgb(0.86, 0.06, 0.05);
  case kPaintGreen:
    return rgb(0.42, 0.8, 0.08);
  case kPaintYellow:
    return rgb(0.98, 0.84, 0.04);
  case kPaintBlue:
    return rgb(0.05, 0.22, 0.78);
  case kPaintOrange:
    return rgb(0.98, 0.44, 0.02);
  case kPaintWhite:
    return rgb(0.94, 0.94, 0.94);
  }
  return rgb(1, 1, 1);
}

const Rgba kWhite = rgb(0.95, 0.95, 0.95), kBlack = rgb(0.07, 0.07, 0.08), kSilver = rgb(0.74, 0.75, 0.77),
           kGold = rgb(0.82, 0.6, 0.16);

// Variant 0 is the stock scheme, 1 white plastics, 2 black plastics.
Scheme scheme_for(Paint p, int variant) {
  const Rgba fam = family_colour(p);
  Scheme s;
  s.frame = p == kPaintOrange ? rgb(0.92, 0.42, 0.05) : p == kPaintBlue ? rgb(0.2, 0.3, 0.62) : kSilver;
  s.fork = p == kPaintOrange || p == kPaintYellow ? kBlack : kGold;
  switch (variant) {
  case 0:
    s.main = fam;
    s.accent = p == kPaintYellow   ? rgb(0.08, 0.18, 0.6)
               : p == kPaintGreen  ? kBlack
               : p == kPaintOrange ? kBlack
               : p == kPaintWhite  ? rgb(0.05, 0.22, 0.78)
                                   : kWhite;
    break;
  case 1:
    s.main = kWhite;
    s.accent = p == kPaintWhite ? rgb(0.86, 0.06, 0.05) : fam;
    break;
  default:
    s.main = rgb(0.1, 0.1, 0.11);
    s.accent = p == kPaintWhite ? kWhite : fam;
    s.fork = kBlack;
    break;
  }
  s.seat_band = s.accent;
  // Plates in the plastics' colour with numbers that stand out on it.
  s.plate_bg = s.main;
  const double lum = 0.3 * s.main.r + 0.59 * s.main.g + 0.11 * s.main.b;
  s.plate_fg = lum > 0.55 ? kBlack : kWhite;
  return s;
}

Rgba shade(Rgba c, double f) {
  return rgb(clamp01(c.r * f), clamp01(c.g * f), clamp01(c.b * f), c.a);
}

// Cell origin in pixels.
void cell_origin(int cell, int *x, int *y) {
  *x = (cell % 4) * 64;
  *y = (cell / 4) * 64;
}

// Fills a cell with a colour lit from above (lighter top, darker bottom).
void fill_cell(Canvas &img, int cell, Rgba c, double top = 1.08, double bottom = 0.9) {
  int x0, y0;
  cell_origin(cell, &x0, &y0);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      canvas_at(img, x0 + x, y0 + y) = shade(c, top + (bottom - top) * y / 63.0);
}

void lines_in_cell(Canvas &img, int cell, int step, double width, Rgba c, bool horizontal) {
  int x0, y0;
  cell_origin(cell, &x0, &y0);
  for (int k = step / 2; k < 64; k += step) {
    if (horizontal)
      draw_line(img, x0, y0 + k, x0 + 64, y0 + k, width, c);
    else
      draw_line(img, x0 + k, y0, x0 + k, y0 + 64, width, c);
  }
}

Canvas skin_picture(const BikeStem &stem, Paint paint, int variant) {
  const Scheme s = scheme_for(paint, variant);
  Canvas img = canvas_make(kSkinSize, kSkinSize, s.main);
  int x0, y0;

  fill_cell(img, kCellPlastic, s.main);
  fill_cell(img, kCellAccent, s.accent);
  fill_cell(img, kCellWhite, kWhite);
  fill_cell(img, kCellBlack, kBlack, 1.2, 0.9);

  // Shroud: the plastics' colour with a swept band in the accent colour and
  // the displacement lettering. The cell spans the shroud's side view,
  // front edge on the left.
  fill_cell(img, kCellShroud, s.main);
  cell_origin(kCellShroud, &x0, &y0);
  fill_polygon(img,
               {{x0 + 0.0, y0 + 40.0}, {x0 + 64.0, y0 + 18.0}, {x0 + 64.0, y0 + 30.0}, {x0 + 0.0, y0 + 54.0}},
               s.accent);
  fill_polygon(img,
               {{x0 + 0.0, y0 + 56.0}, {x0 + 64.0, y0 + 32.0}, {x0 + 64.0, y0 + 35.0}, {x0 + 0.0, y0 + 59.0}},
               shade(s.accent, 0.7));
  const Rgba letter = s.plate_fg.r > 0.5 && variant != 1 ? kWhite : (variant == 1 ? s.accent : kBlack);
  const double size = 19;
  const double w = text_width_ft(kFontBold, size, stem.label, 0.9);
  text_draw_ft(img, kFontBold, size, x0 + 36 - w / 2, y0 + 28, stem.label, letter, 0.9);

  // Side panel: plastics with a stripe.
  fill_cell(img, kCellPanel, s.main);
  cell_origin(kCellPanel, &x0, &y0);
  fill_rect(img, x0, y0 + 40, x0 + 64, y0 + 50, s.accent);

  // Seat: black cover with ribs and a band of the accent colour.
  fill_cell(img, kCellSeat, rgb(0.1, 0.1, 0.11), 1.15, 0.85);
  lines_in_cell(img, kCellSeat, 8, 1.2, rgb(0.05, 0.05, 0.05), true);
  cell_origin(kCellSeat, &x0, &y0);
  fill_rect(img, x0, y0 + 24, x0 + 64, y0 + 34, shade(s.seat_band, 0.85));

  fill_cell(img, kCellFrame, s.frame, 1.15, 0.85);
  fill_cell(img, kCellEngine, rgb(0.42, 0.43, 0.45));
  lines_in_cell(img, kCellEngine, 6, 1.5, rgb(0.22, 0.22, 0.24), true);
  fill_cell(img, kCellExhaust,
            stem.klass == kClass250Two || stem.klass == kClass125 ? rgb(0.55, 0.55, 0.58) : kSilver, 1.25,
            0.8);
  cell_origin(kCellExhaust, &x0, &y0);
  fill_rect(img, x0, y0 + 56, x0 + 64, y0 + 64, rgb(0.25, 0.25, 0.27)); // end cap
  fill_cell(img, kCellForkOuter, s.fork, 1.2, 0.8);
  fill_cell(img, kCellChrome, rgb(0.86, 0.87, 0.9), 1.1, 0.8);
  cell_origin(kCellChrome, &x0, &y0);
  fill_rect(img, x0 + 20, y0, x0 + 28, y0 + 64, rgb(1, 1, 1));
  fill_cell(img, kCellRadiator, rgb(0.2, 0.2, 0.21));
  lines_in_cell(img, kCellRadiator, 4, 1.2, rgb(0.4, 0.4, 0.42), false);
  fill_cell(img, kCellDark, rgb(0.17, 0.17, 0.18));
  fill_cell(img, kCellAlloy, rgb(0.7, 0.71, 0.73), 1.15, 0.85);
  fill_cell(img, kCellDisc, rgb(0.5, 0.5, 0.52));
  cell_origin(kCellDisc, &x0, &y0);
  fill_rect(img, x0, y0 + 30, x0 + 64, y0 + 64,
            s.accent.r + s.accent.g + s.accent.b > 2.4 ? kGold : s.accent);
  return img;
}

void add_skin(DataSet &ds, const std::string &name, const BikeStem &stem, Paint paint, int variant) {
  const Canvas img = skin_picture(stem, paint, variant);
  data_add_member(ds, name, png_encode(canvas_bytes(img, 3), img.w, img.h, 3));
  const Scheme s = scheme_for(paint, variant);
  data_add_member(ds, name + ".info",
                  to_bytes(strprintf("[numberbackground:%.3f,%.3f,%.3f] [numberforeground:%.3f,%.3f,%.3f]\n",
                                     double(s.plate_bg.r), double(s.plate_bg.g), double(s.plate_bg.b),
                                     double(s.plate_fg.r), double(s.plate_fg.g), double(s.plate_fg.b))));
}

void add_skin_set(DataSet &ds, const std::string &skin, const BikeStem &stem, Paint paint) {
  add_skin(ds, skin + ".png", stem, paint, 0);
  add_skin(ds, skin + "-alt1.png", stem, paint, 1);
  add_skin(ds, skin + "-alt2.png", stem, paint, 2);
}

} // namespace

void bike_skins_make(DataSet &ds) {
  for (const BikeStem &s : kBikeStems)
    add_skin_set(ds, s.stem, s, s.paint);
  // The special edition rides on the yz250f parts in white.
  add_skin_set(ds, "yz250f_se", *bike_stem_find("yz250f"), kPaintWhite);
}
