// Drawing helpers for the data tool's pictures: a floating-point RGBA canvas
// with anti-aliased polygons, discs, rings and thick lines, deterministic
// value noise (plain and periodic), and conversion to 8-bit pixels.
//
// Everything is computed from fixed seeds with integer hashing, so a picture
// comes out with the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
  float r, g, b, a; // 0..1, straight (not premultiplied) alpha
};

struct Point2 {
  double x, y; // pixels, y down
};

// A w x h canvas of straight-alpha colours, rows top to bottom.
struct Canvas {
  int w = 0, h = 0;
  std::vector<Rgba> px;
};

Canvas canvas_make(int w, int h, Rgba fill);
inline Rgba &canvas_at(Canvas &c, int x, int y) {
  return c.px[size_t(y) * size_t(c.w) + size_t(x)];
}
// Composites colour over the pixel with the given coverage (0..1).
void canvas_blend(Canvas &c, int x, int y, Rgba colour, double coverage);

// Filled shapes, anti-aliased by 4 x 4 supersampling (non-zero winding).
void fill_polygon(Canvas &c, const std::vector<Point2> &points, Rgba colour);
void fill_disc(Canvas &c, double cx, double cy, double radius, Rgba colour);
void fill_ring(Canvas &c, double cx, double cy, double inner, double outer, Rgba colour);
void fill_rect(Canvas &c, double x0, double y0, double x1, double y1, Rgba colour);
void draw_line(Canvas &c, double x0, double y0, double x1, double y1, double width, Rgba colour);
// A rounded rectangle (corner radius r).
void fill_round_rect(Canvas &c, double x0, double y0, double x1, double y1, double r, Rgba colour);

// 8-bit pixels of 1 (grey from red), 3 or 4 channels.
std::vector<uint8_t> canvas_bytes(const Canvas &c, int channels);

// --- Noise -------------------------------------------------------------------

uint32_t hash3(uint32_t seed, int32_t x, int32_t y);
// 0..1 from a hash.
double hash_unit(uint32_t seed, int32_t x, int32_t y);
// Smooth value noise, 0..1, lattice step 1.
double value_noise(uint32_t seed, double x, double y);
// Value noise that repeats every `period` lattice steps in x and y.
double value_noise_periodic(uint32_t seed, double x, double y, int period);
// Sum of octaves (each half the amplitude, twice the frequency), 0..1.
double fbm(uint32_t seed, double x, double y, int octaves);
// Periodic octaves: the base lattice repeats every `period` steps; each octave
// doubles the period so the sum repeats with the base.
double fbm_periodic(uint32_t seed, double x, double y, int period, int octaves);

double clamp01(double v);
double smoothstep(double e0, double e1, double v);
Rgba mix(Rgba a, Rgba b, double t);
Rgba rgb(double r, double g, double b, double a = 1.0);

// --- Text ----------------------------------------------------------------------

// Bold sans text drawn with FreeType when the tool was built with it and the
// font file exists; returns false (drawing nothing) otherwise. (x, y) is the
// left end of the baseline, size the em height in pixels; x_scale squeezes
// glyphs horizontally. Returns the pen advance in *advance when given.
bool text_draw_ft(Canvas &c, const std::string &font_file, double size, double x, double y,
                  const std::string &text, Rgba colour, double x_scale = 1.0, double *advance = nullptr);
// Width of a string in pixels with the same parameters (0 without FreeType).
double text_width_ft(const std::string &font_file, double size, const std::string &text,
                     double x_scale = 1.0);

// The font files the tool uses.
extern const char *const kFontBold;
extern const char *const kFontCondensedBold;
