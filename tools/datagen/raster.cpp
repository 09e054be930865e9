// Canvas drawing, noise and FreeType text for the data tool.
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <map>

#ifdef RL_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

// Absolute paths to DejaVu font files. When a file cannot be opened, face_for returns null, so
// text_draw_ft returns false and text_width_ft returns 0.
const char *const kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char *const kFontCondensedBold = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";

Canvas canvas_make(int w, int h, Rgba fill) {
  Canvas c;
  c.w = w;
  c.h = h;
  // The width and height are multiplied as size_t, so a large canvas does not overflow int.
  c.px.assign(size_t(w) * size_t(h), fill);
  return c;
}

void canvas_blend(Canvas &c, int x, int y, Rgba s, double coverage) {
  // Pixels off the canvas are skipped, so shapes may run past the edges. Zero or negative coverage
  // changes nothing.
  if (x < 0 || y < 0 || x >= c.w || y >= c.h || coverage <= 0) return;
  Rgba &d = canvas_at(c, x, y);
  // Coverage is capped at 1 and scales the source alpha. For example, s.a = 0.8 with coverage 0.5
  // gives sa = 0.4.
  const float sa = float(s.a * std::min(coverage, 1.0));
  // This is the straight-alpha "over" rule. With sa = 0.5 over an opaque pixel, out_a = 0.5 + 1 *
  // 0.5 = 1.
  const float out_a = sa + d.a * (1 - sa);
  // If both alphas are zero, the divisions below would divide by zero. Instead the pixel takes the
  // source colour with alpha 0.
  if (out_a <= 0) {
    d = {s.r, s.g, s.b, 0};
    return;
  }
  // Each colour is weighted by its own alpha, then divided by out_a to return to straight alpha.
  d.r = (s.r * sa + d.r * d.a * (1 - sa)) / out_a;
  d.g = (s.g * sa + d.g * d.a * (1 - sa)) / out_a;
  d.b = (s.b * sa + d.b * d.a * (1 - sa)) / out_a;
  d.a = out_a;
}

namespace {

// Non-zero winding number of a point against a closed polygon.
int winding(const std::vector<Point2> &p, double x, double y) {
  int wn = 0;
  const size_t n = p.size();
  for (size_t i = 0; i < n; i++) {
    // The modulo joins the last point back to the first, closing the polygon.
    const Point2 &a = p[i], &b = p[(i + 1) % n];
    // A positive cross product means the point lies left of edge a→b. An upward crossing on that
    // side adds one, and a downward crossing on the other side subtracts one. Either orientation
    // and self-overlapping outlines therefore fill.
    const double cross = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
    if (a.y <= y) {
      if (b.y > y && cross > 0) wn++;
    } else if (b.y <= y && cross < 0) {
      wn--;
    }
  }
  return wn;
}

} // namespace

void fill_polygon(Canvas &c, const std::vector<Point2> &points, Rgba colour) {
  if (points.size() < 3) return;
  double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (const Point2 &p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // The bounding box is clipped to the canvas. If the polygon lies wholly outside, ix0 > ix1 and
  // the loops do not run.
  const int ix0 = std::max(0, int(std::floor(x0))), ix1 = std::min(c.w - 1, int(std::ceil(x1)));
  const int iy0 = std::max(0, int(std::floor(y0))), iy1 = std::min(c.h - 1, int(std::ceil(y1)));
  for (int y = iy0; y <= iy1; y++) {
    for (int x = ix0; x <= ix1; x++) {
      int inside = 0;
      // Sixteen samples sit at sub-cell centres (offsets 0.125, 0.375, 0.625, 0.875). Eight
      // samples inside give coverage 0.5.
      for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++)
          if (winding(points, x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) != 0) inside++;
      if (inside) canvas_blend(c, x, y, colour, inside / 16.0);
    }
  }
}

void fill_ring(Canvas &c, double cx, double cy, double inner, double outer, Rgba colour) {
  // int() truncates toward zero, so the extra pixel of margin covers the cut fraction.
  const int ix0 = std::max(0, int(cx - outer - 1)), ix1 = std::min(c.w - 1, int(cx + outer + 1));
  const int iy0 = std::max(0, int(cy - outer - 1)), iy1 = std::min(c.h - 1, int(cy + outer + 1));
  for (int y = iy0; y <= iy1; y++) {
    for (int x = ix0; x <= ix1; x++) {
      int inside = 0;
      for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++) {
          const double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
          const double d2 = dx * dx + dy * dy;
          // Squared distances avoid a square root. inner = 0 gives a full disc, and inner > outer
          // draws nothing.
          if (d2 <= outer * outer && d2 >= inner * inner) inside++;
        }
      if (inside) canvas_blend(c, x, y, colour, inside / 16.0);
    }
  }
}

void fill_disc(Canvas &c, double cx, double cy, double radius, Rgba colour) {
  fill_ring(c, cx, cy, 0, radius, colour);
}

void fill_rect(Canvas &c, double x0, double y0, double x1, double y1, Rgba colour) {
  // Winding does not depend on corner order, so x0 > x1 or y0 > y1 still fills the same box.
  fill_polygon(c, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, colour);
}

void draw_line(Canvas &c, double x0, double y0, double x1, double y1, double width, Rgba colour) {
  const double dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
  // A zero-length line has no direction and is skipped.
  if (len <= 0) return;
  // The offset is perpendicular to the line and width/2 long. For (0,0)-(10,0) with width 2, nx =
  // 0 and ny = 1, giving the band y = -1..1 with square ends.
  const double nx = -dy / len * width / 2, ny = dx / len * width / 2;
  fill_polygon(c, {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}}, colour);
}

void fill_round_rect(Canvas &c, double x0, double y0, double x1, double y1, double r, Rgba colour) {
  std::vector<Point2> p;
  // Corner centres in drawing order: top right, bottom right, bottom left, top left (y down).
  const double cx[4] = {x1 - r, x1 - r, x0 + r, x0 + r}, cy[4] = {y0 + r, y1 - r, y1 - r, y0 + r};
  for (int k = 0; k < 4; k++)
    for (int i = 0; i <= 8; i++) {
      // Corner k sweeps a quarter turn from (k-1)·90°. Corner 0 runs from the top of its arc
      // (-90°) to the right (0°). Nine points per corner give 36 in all.
      const double a = (k - 1 + i / 8.0) * M_PI / 2;
      p.push_back({cx[k] + r * std::cos(a), cy[k] + r * std::sin(a)});
    }
  fill_polygon(c, p, colour);
}

std::vector<uint8_t> canvas_bytes(const Canvas &c, int channels) {
  std::vector<uint8_t> out;
  out.reserve(c.px.size() * size_t(channels));
  // Values are clamped before scaling and rounded half away from zero, so 0.5 * 255 = 127.5
  // becomes 128.
  auto byte = [](float v) { return uint8_t(std::lround(clamp01(v) * 255.0)); };
  for (const Rgba &p : c.px) {
    out.push_back(byte(p.r));
    // With one channel only red is written, as grey.
    if (channels == 1) continue;
    out.push_back(byte(p.g));
    out.push_back(byte(p.b));
    if (channels == 4) out.push_back(byte(p.a));
  }
  return out;
}

// --- Noise -------------------------------------------------------------------

uint32_t hash3(uint32_t seed, int32_t x, int32_t y) {
  // The seed and both coordinates are each multiplied by their own odd constant and combined with
  // XOR. Shift-XOR and multiply rounds then spread high bits into low ones.
  uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

double hash_unit(uint32_t seed, int32_t x, int32_t y) {
  // The top 24 bits are divided by 2^24. The result lies in [0, 1) and never reaches 1.
  return (hash3(seed, x, y) >> 8) / 16777216.0;
}

namespace {

double fade(double t) {
  // This computes 6t^5 - 15t^4 + 10t^3. It runs from 0 to 1 with flat first and second derivatives
  // at both ends, so the noise has no creases on lattice lines. fade(0.5) = 0.5.
  return t * t * t * (t * (t * 6 - 15) + 10);
}

double lattice_noise(uint32_t seed, double x, double y, int period) {
  const double fx = std::floor(x), fy = std::floor(y);
  const double tx = fade(x - fx), ty = fade(y - fy);
  // floor sends negative coordinates to the lower cell, so x = -0.3 gives x0 = -1.
  int32_t x0 = int32_t(fx), y0 = int32_t(fy), x1 = x0 + 1, y1 = y0 + 1;
  if (period > 0) {
    // Modulo kept non-negative: with v = -1 and period 4, ((-1 % 4) + 4) % 4 = 3. The cell at
    // period-1 blends into cell 0.
    auto wrap = [period](int32_t v) { return ((v % period) + period) % period; };
    x0 = wrap(x0);
    x1 = wrap(x1);
    y0 = wrap(y0);
    y1 = wrap(y1);
  }
  const double a = hash_unit(seed, x0, y0), b = hash_unit(seed, x1, y0);
  const double c = hash_unit(seed, x0, y1), d = hash_unit(seed, x1, y1);
  // Bilinear blend of the four corner hashes using faded weights, so the result stays in [0, 1).
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

} // namespace

double value_noise(uint32_t seed, double x, double y) {
  return lattice_noise(seed, x, y, 0);
}

double value_noise_periodic(uint32_t seed, double x, double y, int period) {
  return lattice_noise(seed, x, y, period);
}

double fbm(uint32_t seed, double x, double y, int octaves) {
  double sum = 0, amp = 0.5, total = 0, f = 1;
  for (int o = 0; o < octaves; o++) {
    // Each octave gets a seed offset so the octaves do not repeat one another.
    sum += amp * value_noise(seed + uint32_t(o) * 1013u, x * f, y * f);
    total += amp;
    amp *= 0.5;
    f *= 2;
  }
  // Dividing by the summed amplitudes keeps 0..1; three octaves give total = 0.875. With zero
  // octaves, total stays 0.
  return sum / total;
}

double fbm_periodic(uint32_t seed, double x, double y, int period, int octaves) {
  double sum = 0, amp = 0.5, total = 0, f = 1;
  for (int o = 0; o < octaves; o++) {
    // The lattice period is multiplied by f because the coordinates are. With period 8 and f = 4,
    // the octave wraps at 32, which is still every 8 units of x.
    sum += amp * value_noise_periodic(seed + uint32_t(o) * 1013u, x * f, y * f, period * int(f));
    total += amp;
    amp *= 0.5;
    f *= 2;
  }
  return sum / total;
}

double clamp01(double v) {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

double smoothstep(double e0, double e1, double v) {
  // t is clamped to 0..1 and then shaped by 3t² - 2t³.
  const double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

Rgba mix(Rgba a, Rgba b, double t) {
  // t is not clamped, so values outside 0..1 extrapolate past a or b.
  const float u = float(t);
  return {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u, a.a + (b.a - a.a) * u};
}

Rgba rgb(double r, double g, double b, double a) {
  return {float(r), float(g), float(b), float(a)};
}

// --- Text ----------------------------------------------------------------------

#ifdef RL_HAVE_FREETYPE
namespace {

// The tool's FreeType library and the faces it opened, by file name.
struct FontState {
  FT_Library library = nullptr;
  // Set once the first initialisation attempt is made, so a failed FreeType init is never retried.
  bool tried = false;
  // Failed opens are cached as null, so a missing file is not reopened on each call.
  std::map<std::string, FT_Face> faces;
};

FontState &font_state() {
  // A function-local static is built on first use.
  static FontState state;
  return state;
}

FT_Face face_for(const std::string &file) {
  FontState &st = font_state();
  if (!st.tried) {
    st.tried = true;
    if (FT_Init_FreeType(&st.library) != 0) st.library = nullptr;
  }
  if (!st.library) return nullptr;
  auto it = st.faces.find(file);
  if (it != st.faces.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(st.library, file.c_str(), 0, &face) != 0) face = nullptr;
  st.faces[file] = face;
  return face;
}

// Runs fn(bitmap, left, top) for each glyph, returning the total advance.
template <typename Fn>
double layout(FT_Face face, double size, double x, double y, const std::string &text, double x_scale, Fn fn) {
  // The size is given in 26.6 fixed point at 72 dpi, so points equal pixels. Size 20 becomes 1280.
  FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
  double pen = x;
  // Each byte is loaded as its own character code; multi-byte UTF-8 is not decoded.
  for (unsigned char ch : text) {
    // The 16.16 matrix scales x by x_scale and leaves y at 1.0 (0x10000).
    FT_Matrix m = {FT_Fixed(std::lround(x_scale * 65536)), 0, 0, 0x10000};
    const double whole = std::floor(pen);
    // The pen splits into a whole pixel for bitmap placement and a 26.6 fraction rendered into the
    // glyph. Pen 10.25 gives whole = 10 and a delta of 16.
    FT_Vector delta = {FT_Pos(std::lround((pen - whole) * 64)), 0};
    FT_Set_Transform(face, &m, &delta);
    // A glyph that fails to load is skipped and does not move the pen.
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
    FT_GlyphSlot g = face->glyph;
    // bitmap_top counts upward from the baseline, but canvas y runs down, so it is subtracted.
    fn(g->bitmap, int(whole) + g->bitmap_left, int(std::lround(y)) - g->bitmap_top);
    pen += g->advance.x / 64.0;
  }
  // The total advance, measured from the starting x.
  return pen - x;
}

} // namespace
#endif

bool text_draw_ft(Canvas &c, const std::string &font_file, double size, double x, double y,
                  const std::string &text, Rgba colour, double x_scale, double *advance) {
  // Cleared first so every failure path leaves 0.
  if (advance) *advance = 0;
#ifdef RL_HAVE_FREETYPE
  FT_Face face = face_for(font_file);
  if (!face) return false;
  double a = layout(face, size, x, y, text, x_scale, [&](const FT_Bitmap &bm, int left, int top) {
    for (unsigned r = 0; r < bm.rows; r++)
      for (unsigned col = 0; col < bm.width; col++) {
        // pitch is the byte stride of one row. Each byte is a coverage of 0..255 fed to the blend.
        const uint8_t v = bm.buffer[int(r) * bm.pitch + int(col)];
        if (v) canvas_blend(c, left + int(col), top + int(r), colour, v / 255.0);
      }
  });
  if (advance) *advance = a;
  return true;
#else
  (void)c, (void)font_file, (void)size, (void)x, (void)y, (void)text, (void)colour, (void)x_scale;
  // Without FreeType nothing is drawn.
  return false;
#endif
}

double text_width_ft(const std::string &font_file, double size, const std::string &text, double x_scale) {
#ifdef RL_HAVE_FREETYPE
  FT_Face face = face_for(font_file);
  if (!face) return 0;
  // The callback does nothing, so this only measures. Each glyph is still rendered.
  return layout(face, size, 0, 0, text, x_scale, [](const FT_Bitmap &, int, int) {});
#else
  (void)font_file, (void)size, (void)text, (void)x_scale;
  return 0;
#endif
}
