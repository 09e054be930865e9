// Font images cut by marker pixels, text measuring and layout, number plates.
#include "assets/font_cut.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/runtime.h"

// Glyph indices of the characters the layout code treats specially.
constexpr unsigned char kSpace = ' ', kHyphen = '-';

// Rows 0 to 7 hold the normal colours at 0.75 and rows 8 to 15 the bright ones at 1. An escape's
// palette index keeps the bright bit 3, so "ESC[1;31m" selects entry 9, which is {1, 0, 0}.
const float kTextPalette[16][3] = {
    {0, 0, 0},     {0.75f, 0, 0},     {0, 0.75f, 0},     {0.75f, 0.75f, 0},
    {0, 0, 0.75f}, {0.75f, 0, 0.75f}, {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
    {0, 0, 0},     {1, 0, 0},         {0, 1, 0},         {1, 1, 0},
    {0, 0, 1},     {1, 0, 1},         {0, 1, 1},         {1, 1, 1},
};

// A single function-local static, built on the first call and shared by text_width and
// number_plate_draw.
FontSet &fonts() {
  static FontSet set;
  return set;
}

// Glyph rectangles all become 0, so characters that were never cut paint as empty cells in
// glyph_pixels, while their advances fall back to kFontDefaultAdvance.
void font_clear(Font *font) {
  font->texture = 0;
  font->image = Image{};
  for (int i = 0; i < kFontGlyphs; i++) {
    font->glyphs[i] = FontGlyph{};
    font->advances[i] = kFontDefaultAdvance;
  }
  font->loaded = false;
}

namespace {

// Marker tests compare all four channels of a level-0 pixel.
struct MarkerImage {
  // Level-0 RGBA pixels, 4 bytes each and row-major. This pointer borrows the image's buffer, so m
  // must not outlive it.
  const uint8_t *pixels;
  int w, h;
  uint8_t marker[4];
  bool is_marker(int x, int y) const { return std::memcmp(pixels + (size_t(y) * w + x) * 4, marker, 4) == 0; }
  // First x >= from on row y that is a marker, w if none.
  int next_x(int from, int y) const {
    for (int x = std::max(from, 0); x < w; x++)
      if (is_marker(x, y)) return x;
    return w;
  }
  // First y >= from in column 0 that is a marker, h if none.
  int next_y(int from) const {
    for (int y = std::max(from, 0); y < h; y++)
      if (is_marker(0, y)) return y;
    return h;
  }
};

} // namespace

bool font_cut(Font *font, Image image, const char *layout, const char *name, unsigned mip_options) {
  font_clear(font);
  if (!name) name = "";
  if (image.channels != 4 || image.width < 2 || image.height < 2 ||
      image.pixels.size() < mip_chain_pixels(image.width, image.height) * 4) {
    log_print("Font '%.512s' is too small or not RGBA\n", name);
    return false;
  }
  const int W = image.width, H = image.height;
  // m points into image.pixels, and its last use comes before the image is moved into the font.
  MarkerImage m{image.pixels.data(), W, H, {}};
  std::memcpy(m.marker, image.pixels.data(), 4);

  // x1 is the right edge of row 0's first cell and y1 the top of the next marked row, or W and H
  // when there is none.
  int x1 = m.next_x(1, 0);
  int y1 = m.next_y(1);
  // Without a single further marker the whole picture would be one cell
  // repeated for every character: that is not a font.
  if (x1 == W && y1 == H) {
    log_print("Font '%.512s' has no cell markers\n", name);
    return false;
  }

  // d is the top of the current row and x0 the left edge of the current cell.
  int d = 0, x0 = 0;
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(layout); c && *c; c++) {
    // When a row runs out of cells, cutting continues on the next marked row; when no further row
    // exists, d goes back to 0 and the top row is cut again.
    if (x1 == W) {
      d = y1 == H ? 0 : y1;
      x0 = 0;
      x1 = m.next_x(1, d);
      y1 = m.next_y(d + 1);
    }
    // x1 > x0 and y1 > d by construction, so every cell is at least 1 x 1.
    font->glyphs[*c] = FontGlyph{float(x0) / W, float(d) / H, float(x1) / W, float(y1) / H};
    // The advance is cell width over cell height, so a 12 x 18 cell gives about 0.667 line
    // heights.
    font->advances[*c] = float(x1 - x0) / float(y1 - d);
    x0 = x1;
    // The following cell ends at the next marker after x1, or at W for the last cell of a row.
    x1 = m.next_x(x1 + 1, d);
  }
  font->advances[kSpace] = font->advances[kHyphen];

  // Clear the markers: row 0 and every row whose first pixel is a marker
  // lose that first pixel and every marker-coloured pixel. The top-left
  // pixel defines the marker, so it goes last.
  static const uint8_t kClear[4] = {255, 255, 255, 0};
  uint8_t *px = image.pixels.data();
  for (int y = 0; y < H; y++) {
    // Only row 0 and the marked rows carry markers, so every other row keeps its pixels.
    if (y != 0 && !m.is_marker(0, y)) continue;
    for (int x = (y == 0 ? 1 : 0); x < W; x++) {
      uint8_t *p = px + (size_t(y) * W + x) * 4;
      if (x == 0 || std::memcmp(p, m.marker, 4) == 0) std::memcpy(p, kClear, 4);
    }
  }
  std::memcpy(px, kClear, 4);
  // The chain is rebuilt after the clearing so that no reduced level keeps any marker colour.
  mip_build(px, W, H, 4, mip_options & kImageMipMaxAlpha);
  font->image = std::move(image);
  font->loaded = true;
  return true;
}

bool font_load(Font *font, const char *file, const char *layout) {
  Image image;
  std::string options;
  font_clear(font);
  if (!file || !image_read_rgba(file, &image, &options)) {
    console_messagef("Can't open font '%.512s'", file ? file : "");
    return false;
  }
  // file also serves as the name in font_cut's log lines, and the parsed option bits pass on to
  // mip_build.
  return font_cut(font, std::move(image), layout, file, image_options_parse(options.c_str()));
}

// ---------------------------------------------------------------------------
// Escapes and measuring.

namespace {

// Limits the parameters applied per escape, so a long "ESC[;;;;...m" does bounded work.
// Separately, the clamp to 100000 keeps a long run of digits from overflowing value.
constexpr int kEscapeMaxNumbers = 64;

// A foreground code replaces the palette index and drops the caller and shadow bits but keeps
// bright. Background codes do the same, but only in the shadow pass.
void apply_sgr(unsigned *mode, int n, bool shadow_pass) {
  if (n == 0) {
    *mode = kTextModeCaller;
  } else if (n == 1) {
    *mode |= kTextModeBright;
  } else if (n == 22) {
    *mode &= ~kTextModeBright;
  } else if (n >= 30 && n <= 37) {
    if (!shadow_pass) *mode = (*mode & kTextModeBright) | unsigned(n - 30);
  } else if (n >= 40 && n <= 47) {
    if (shadow_pass) *mode = (*mode & kTextModeBright) | unsigned(n - 40);
  }
}

bool is_final(unsigned char c) {
  return c >= '@' && c <= '~';
}

float tab_stop(const Font &font, float x) {
  float t = kFontTabSpaces * font.advances[kSpace];
  // Guards against a zero or NaN space advance, where the division would give no usable stop.
  if (!(t > 0.0f)) return x;
  // Always gives the next stop strictly past x: with t = 4, both x = 4 and x = 5 go to 8.
  return t * (std::floor(x / t) + 1.0f);
}

} // namespace

const char *text_escape_skip(const char *p, unsigned *mode, bool shadow_pass) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(p);
  if (*s == 27) s++;
  bool bracket = false;
  if (*s == '[') {
    bracket = true;
    s++;
  }
  const unsigned char *params = s;
  // The parameter bytes are everything before the first byte in '@'..'~'.
  while (*s && !is_final(*s))
    s++;
  // An unterminated escape consumes the rest of the string, and returning the NUL position ends
  // each caller's loop.
  if (!*s) return reinterpret_cast<const char *>(s);
  unsigned char final_char = *s++;
  if (bracket && final_char == 'm' && mode) {
    // Empty fields count as 0, as "ESC[m" does; other parameter characters
    // are ignored.
    int numbers = 0, value = 0;
    // The bound q < s - 1 leaves out the final byte. For "1;31", the 1 is applied at the ';' and
    // the 31 after the loop.
    for (const unsigned char *q = params; q < s - 1 && numbers < kEscapeMaxNumbers; q++) {
      if (*q >= '0' && *q <= '9') {
        value = std::min(value * 10 + (*q - '0'), 100000);
      } else if (*q == ';') {
        apply_sgr(mode, value, shadow_pass);
        numbers++;
        value = 0;
      }
    }
    // Applies the last field, which has no ';' after it, so a bare "ESC[m" applies 0 and restores
    // the caller's colour.
    if (numbers < kEscapeMaxNumbers) apply_sgr(mode, value, shadow_pass);
  }
  return reinterpret_cast<const char *>(s);
}

float text_width_with(const Font &font, const char *s) {
  float x = 0.0f;
  if (!s) return 0.0f;
  while (*s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == 27) {
      // With a nullptr mode, escapes are only skipped and no colour is tracked.
      s = text_escape_skip(s, nullptr, false);
      continue;
    }
    if (c == '\t')
      x = tab_stop(font, x);
    else if (c == '\r' || c == '\n')
      x = 0.0f;
    else
      x += font.advances[c];
    s++;
  }
  return x;
}

float text_width(const char *s) {
  return text_width_with(fonts().text, s);
}

// ---------------------------------------------------------------------------
// Layout.

void text_pen_start(TextPen *pen, const Font *font, const char *s, const float rgba[4], bool shadow_pass) {
  pen->font = font;
  pen->p = s ? s : "";
  pen->shadow_pass = shadow_pass;
  // The shadow bit is set here, but the first colour escape clears it, so pen->shadow_pass is what
  // keeps the pass.
  pen->mode = kTextModeCaller | (shadow_pass ? kTextModeShadow : 0u);
  pen->x = pen->y = 0.0f;
  for (int i = 0; i < 4; i++)
    pen->rgba[i] = rgba[i];
}

bool text_pen_next(TextPen *pen, TextQuad *quad) {
  const Font &font = *pen->font;
  while (*pen->p) {
    unsigned char c = static_cast<unsigned char>(*pen->p);
    if (c == 27) {
      // The pass is a property of the whole draw, not of the mode bits, so a
      // reset inside a shadowed string keeps honouring the 40..47 codes.
      pen->p = text_escape_skip(pen->p, &pen->mode, pen->shadow_pass);
      continue;
    }
    pen->p++;
    if (c == ' ') {
      // A space moves the pen by the space advance, which font_cut copied from '-'.
      pen->x += font.advances[kSpace];
    } else if (c == '\r') {
      pen->x = 0.0f;
    } else if (c == '\n') {
      pen->x = 0.0f;
      // Each new line lies one unit lower, so y decreases.
      pen->y -= 1.0f;
    } else if (c == '\t') {
      pen->x = tab_stop(font, pen->x);
    } else {
      const FontGlyph &g = font.glyphs[c];
      float adv = font.advances[c];
      *quad = TextQuad{pen->x, pen->y, pen->x + adv, pen->y + 1.0f, g.s0, g.t0, g.s1, g.t1, {}};
      if (pen->mode & kTextModeCaller) {
        // In caller mode, bright lightens each channel by 0.25, clamped to 1. Alpha is the
        // caller's in both modes.
        float add = (pen->mode & kTextModeBright) ? 0.25f : 0.0f;
        for (int i = 0; i < 3; i++)
          quad->rgba[i] = std::min(pen->rgba[i] + add, 1.0f);
      } else {
        for (int i = 0; i < 3; i++)
          quad->rgba[i] = kTextPalette[pen->mode & kTextModePalette][i];
      }
      quad->rgba[3] = pen->rgba[3];
      pen->x += adv;
      return true;
    }
  }
  return false;
}

bool text_is_blank(const char *s) {
  if (!s) return true;
  for (; *s; s++)
    if (!std::isspace(static_cast<unsigned char>(*s))) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Number plates.

namespace {

struct GlyphPixels {
  int x0, y0, x1, y1; // in the font image, x1/y1 exclusive
};

// Turns the texture-space cell back into font-image pixels by rounding. Characters the font lacks
// are all zero and give an empty rectangle.
GlyphPixels glyph_pixels(const Font &font, unsigned char c) {
  const FontGlyph &g = font.glyphs[c];
  const float w = float(font.image.width), h = float(font.image.height);
  GlyphPixels r{int(std::lround(g.s0 * w)), int(std::lround(g.t0 * h)), int(std::lround(g.s1 * w)),
                int(std::lround(g.t1 * h))};
  // The clamps make widths and heights never negative, so the measuring and painting loops simply
  // skip empty glyphs.
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}

// Width is the sum of the glyph widths with no spacing, and height is the tallest glyph.
void measure_plate(const Font &font, const char *s, int *width, int *height) {
  *width = *height = 0;
  while (*s) {
    if (*s == 27) {
      s = text_escape_skip(s, nullptr, false);
      continue;
    }
    GlyphPixels g = glyph_pixels(font, static_cast<unsigned char>(*s++));
    *width += g.x1 - g.x0;
    *height = std::max(*height, g.y1 - g.y0);
  }
}

// Checks level 0 only, since painting never reads a reduced level.
bool has_pixels(const Font &font) {
  return font.image.width > 0 && font.image.height > 0 &&
         font.image.pixels.size() >= size_t(font.image.width) * font.image.height * 4;
}

// Clamps to 0..1 and then rounds, so 0.5 becomes 128.
uint8_t to_byte(float v) {
  return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

void number_plate_paint(const Font &digits, const Font &narrow, uint8_t *rgba, int width, int height, float r,
                        float g, float b, float a, const char *s) {
  if (!rgba || !s || width <= 0 || height <= 0 || !has_pixels(digits)) return;
  const Font *font = &digits;
  int sw = 0, sh = 0;
  measure_plate(*font, s, &sw, &sh);
  // 64-bit arithmetic keeps width * 9 from overflowing. For width 64 the narrow font is used once
  // the string is wider than 72 pixels.
  if (int64_t(sw) > int64_t(width) * 9 / 8 && has_pixels(narrow)) {
    font = &narrow;
    measure_plate(*font, s, &sw, &sh);
  }
  const float colour[3] = {r, g, b};
  const int fw = font->image.width, fh = font->image.height;
  const uint8_t *src = font->image.pixels.data();
  // This can go negative when the string is wider than the image; the per-pixel clipping below
  // then drops whatever falls outside.
  int x = width / 2 - sw / 2;
  // Glyph tops line up on y, and only the tallest glyph is centred vertically.
  const int y = height / 2 - sh / 2;
  while (*s) {
    if (*s == 27) {
      s = text_escape_skip(s, nullptr, false);
      continue;
    }
    GlyphPixels gp = glyph_pixels(*font, static_cast<unsigned char>(*s++));
    for (int gy = gp.y0; gy < gp.y1; gy++) {
      int ty = y + (gy - gp.y0);
      // Rows are clipped against both the font image and the target.
      if (gy < 0 || gy >= fh || ty < 0 || ty >= height) continue;
      for (int gx = gp.x0; gx < gp.x1; gx++) {
        int tx = x + (gx - gp.x0);
        if (gx < 0 || gx >= fw || tx < 0 || tx >= width) continue;
        const uint8_t *sp = src + (size_t(gy) * fw + gx) * 4;
        uint8_t *tp = rgba + (size_t(ty) * width + tx) * 4;
        // Source alpha is scaled by a: sp[3] = 255 with a = 0.5 gives 0.5, so each colour channel
        // ends up half target and half tinted glyph.
        float alpha = sp[3] / 255.0f * a;
        for (int i = 0; i < 3; i++)
          tp[i] = to_byte(tp[i] / 255.0f * (1.0f - alpha) + sp[i] / 255.0f * colour[i] * alpha);
        tp[3] = to_byte(alpha * alpha + tp[3] / 255.0f * (1.0f - alpha));
      }
    }
    // The pen advances by the glyph's pixel width, so neighbouring glyphs touch.
    x += gp.x1 - gp.x0;
  }
}

void number_plate_draw(uint8_t *rgba, int width, int height, float r, float g, float b, float a,
                       const char *s) {
  number_plate_paint(fonts().digits, fonts().narrow, rgba, width, height, r, g, b, a, s);
}
