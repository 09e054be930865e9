// Bitmap fonts without GL: cutting a font image into glyph cells by its
// marker pixels, glyph metrics, measuring text (tabs, line breaks and ANSI
// colour escapes), laying text out as coloured quads for the GL text drawer
// (render/text.h), and painting number strings into RGBA images for number
// plates.
//
// Text units: a line is 1 high; a glyph covers (x, y) to (x + advance, y + 1);
// the first line has y = 0 and each new line is 1 lower.
#pragma once

#include <cstdint>

#include "assets/image.h"

constexpr int kFontGlyphs = 256;
// Advance of a character the font does not have, in line heights.
constexpr float kFontDefaultAdvance = 2.0f / 3.0f;
// Tab stops are this many space advances apart.
constexpr int kFontTabSpaces = 8;

// Layout strings of the three fonts.
constexpr const char *kFontTextLayout =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
constexpr const char *kFontDigitLayout = "0123456789";

// A glyph's cell in texture coordinates (0..1, t down from the top row);
// all 0 for characters the font does not have.
struct FontGlyph {
  float s0 = 0.0f, t0 = 0.0f, s1 = 0.0f, t1 = 0.0f;
};

struct Font {
  uint32_t texture = 0; // GL texture id; only the text font is uploaded
  Image image;          // RGBA with chain; kept for the digit fonts, freed for the text font
  FontGlyph glyphs[kFontGlyphs];
  float advances[kFontGlyphs]; // glyph width / glyph height, line heights
  bool loaded = false;         // cut from an image
};

// The three fonts of the game, process-wide.
struct FontSet {
  Font text;   // "@font.png", codes 33..126
  Font digits; // "@numbers.png"
  Font narrow; // "@numbers-condensed.png", for numbers too wide for the plate
};
FontSet &fonts();

// Empty rectangles, default advances, no image, no texture (the GL texture,
// if any, is the caller's to delete).
void font_clear(Font *font);

// Cuts image (RGBA with chain, taken over) into the characters of layout, in
// order, left to right and top to bottom: the top-left pixel's colour M is
// the marker; M in column 0 marks each row's top line; M in that line marks
// where each cell starts; a row's last cell runs to the image edge. Then the
// space gets the advance of "-", the markers are cleared to (255, 255, 255, 0)
// and the chain is rebuilt. name is used in messages. An image too small or
// without any marker besides the top-left pixel is refused with a log line
// and the font stays empty.
bool font_cut(Font *font, Image image, const char *layout, const char *name, unsigned mip_options = 0);
// Reads file as RGBA and cuts it; "Can't open font '%.512s'" on the console
// when it cannot be read.
bool font_load(Font *font, const char *file, const char *layout);

// ---------------------------------------------------------------------------
// Colour escapes.

// Colour mode bits while drawing one string.
constexpr unsigned kTextModePalette = 0x0F; // palette index; bit 3 also means bright
constexpr unsigned kTextModeBright = 0x08;
constexpr unsigned kTextModeCaller = 0x10; // the caller's colour
constexpr unsigned kTextModeShadow = 0x20; // the drop shadow pass

// The 16-colour palette of the escapes (RGB, 0..1).
extern const float kTextPalette[16][3];

// Skips the escape sequence starting at p (which points at ESC, 27): an
// optional "[", then up to and including the first character in "@".."~" (or
// the end of the string). A "[...m" sequence changes *mode (may be nullptr):
// none or 0 -> caller colour; 1 bright on; 22 bright off; 30..37 palette
// index (normal pass only); 40..47 palette index (shadow pass only). Returns
// the first character after the sequence.
const char *text_escape_skip(const char *p, unsigned *mode, bool shadow_pass);

// Width in line heights of the last line of s with font's advances: escapes
// measure nothing, a tab goes to the next multiple of 8 space advances, CR
// and LF start again at 0.
float text_width_with(const Font &font, const char *s);
// The same with the text font.
float text_width(const char *s);

// ---------------------------------------------------------------------------
// Layout into quads (the GL text drawer draws these in batches).

struct TextQuad {
  float x0, y0, x1, y1; // bottom-left and top-right corners, text units
  float s0, t0, s1, t1; // texture coordinates of the top-left and bottom-right corners
  float rgba[4];
};

// Walks a string glyph by glyph.
struct TextPen {
  const Font *font = nullptr;
  const char *p = nullptr;
  unsigned mode = kTextModeCaller;
  bool shadow_pass = false;
  float x = 0.0f, y = 0.0f; // pen position, text units
  float rgba[4] = {1, 1, 1, 1};
};

// Starts laying s out: the caller's colour; in the shadow pass the string is
// the drop shadow, where only the 40..47 escapes change the colour.
void text_pen_start(TextPen *pen, const Font *font, const char *s, const float rgba[4], bool shadow_pass);
// The next glyph quad, false at the end of the string. Spaces, tabs, CR, LF
// and escapes move the pen without a quad.
bool text_pen_next(TextPen *pen, TextQuad *quad);
// True when s holds nothing but white space (nothing to draw).
bool text_is_blank(const char *s);

// ---------------------------------------------------------------------------
// Number plates.

// Paints s centred into an RGBA image of width x height with the digit font
// (the narrow digits when s is wider than 9/8 of the image and they are
// loaded), copying glyph pixels 1:1, clipped to both images, blended with
// alpha (source alpha / 255) * a: colour = t(1 - α) + s·colour·α, alpha =
// α² + t_alpha(1 - α) (all in 0..1, stored rounded). Nothing happens when
// the digit font has no pixels.
void number_plate_paint(const Font &digits, const Font &narrow, uint8_t *rgba, int width, int height, float r,
                        float g, float b, float a, const char *s);
// The same with the game's digit fonts.
void number_plate_draw(uint8_t *rgba, int width, int height, float r, float g, float b, float a,
                       const char *s);
