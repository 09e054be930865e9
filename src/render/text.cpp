// Text drawing with the bitmap font, in batches of up to 256 glyph quads.
#include "render/text.h"

#include "render/gl_caps.h"
#include "render/texture.h"

namespace {

// Quads per glDrawArrays call: a string of 600 glyphs draws as 256, 256 and 88.
constexpr int kTextBatchQuads = 256;
constexpr int kVerticesPerQuad = 6; // two triangles

// One batch of client arrays, filled and drawn per 256 quads.
struct TextBatch {
  // Two floats per vertex and six vertices per quad, so 3072 floats for 256 quads. colours needs
  // four floats per vertex.
  float vertices[kTextBatchQuads * kVerticesPerQuad * 2];
  float texcoords[kTextBatchQuads * kVerticesPerQuad * 2];
  float colours[kTextBatchQuads * kVerticesPerQuad * 4];
  int quads = 0;
};

// Appends one quad as two triangles, corners 0,1,2 and 0,2,3, after the quads already queued. The
// caller must flush when quads reaches kTextBatchQuads, or the next add writes past the arrays.
void batch_add(TextBatch *b, const TextQuad &q) {
  // Corners: top-left, bottom-left, bottom-right, top-right; (s0, t0) is the
  // glyph's top-left.
  const float xs[4] = {q.x0, q.x0, q.x1, q.x1};
  const float ys[4] = {q.y1, q.y0, q.y0, q.y1};
  const float ss[4] = {q.s0, q.s0, q.s1, q.s1};
  const float ts[4] = {q.t0, q.t1, q.t1, q.t0};
  static const int kOrder[kVerticesPerQuad] = {0, 1, 2, 0, 2, 3};
  int v = b->quads * kVerticesPerQuad;
  for (int k = 0; k < kVerticesPerQuad; k++, v++) {
    int c = kOrder[k];
    b->vertices[v * 2] = xs[c];
    b->vertices[v * 2 + 1] = ys[c];
    b->texcoords[v * 2] = ss[c];
    b->texcoords[v * 2 + 1] = ts[c];
    for (int i = 0; i < 4; i++)
      b->colours[v * 4 + i] = q.rgba[i];
  }
  b->quads++;
}

// Draws the queued part of the arrays that draw_pass pointed GL at, then empties the batch. With
// nothing queued it makes no GL call.
void batch_flush(TextBatch *b) {
  if (b->quads == 0) return;
  glDrawArrays(GL_TRIANGLES, 0, b->quads * kVerticesPerQuad);
  b->quads = 0;
}

// One pass over s with the text font: the normal text, or its drop shadow.
void draw_pass(const float rgba[4], const char *s, bool shadow_pass) {
  static TextBatch batch; // main thread only; too big for the stack of every caller
  const Font &font = fonts().text;
  // Saves the enable, blend and texture state and the client array state, so the caller's state
  // comes back after the pops.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, font.texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  // Pointers are set once per pass. The batch is refilled in place between flushes, so the same
  // pointers serve every draw.
  glVertexPointer(2, GL_FLOAT, 0, batch.vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, batch.texcoords);
  glColorPointer(4, GL_FLOAT, 0, batch.colours);

  TextPen pen;
  TextQuad quad;
  // The pen walks s and hands out one quad per glyph through text_pen_next, coloured by this pass.
  text_pen_start(&pen, &font, s, rgba, shadow_pass);
  batch.quads = 0;
  while (text_pen_next(&pen, &quad)) {
    batch_add(&batch, quad);
    // Flushes exactly when full, so batch_add never sees a full batch.
    if (batch.quads == kTextBatchQuads) batch_flush(&batch);
  }
  // Draws the last, partly filled batch.
  batch_flush(&batch);
  glPopClientAttrib();
  glPopAttrib();
}

bool can_draw(const char *s) {
  return fonts().text.texture != 0 && !text_is_blank(s);
}

void draw_shadowed(float r, float g, float b, float a, const char *s) {
  // The shadow's alpha is half the text's: a = 0.8 gives 0.4.
  const float shadow[4] = {0.0f, 0.0f, 0.0f, a * 0.5f};
  glPushMatrix();
  // Moves the shadow a sixteenth of a line right and down in the caller's units. The push and pop
  // keep the offset off the text pass.
  glTranslatef(1.0f / 16.0f, -1.0f / 16.0f, 0.0f);
  draw_pass(shadow, s, true);
  glPopMatrix();
  const float colour[4] = {r, g, b, a};
  draw_pass(colour, s, false);
}

} // namespace

void fonts_load() {
  FontSet &set = fonts();
  // Only the text font becomes a GL texture; its pixels are dropped after the upload.
  if (font_load(&set.text, "@font.png", kFontTextLayout)) {
    Image &image = set.text.image;
    set.text.texture = texture_create(image.pixels.data(), image.width, image.height, 4, 0);
    image = Image{};
  }
  // The two digit fonts stay as images in memory; texture_from_mask paints number plates from
  // them.
  font_load(&set.digits, "@numbers.png", kFontDigitLayout);
  font_load(&set.narrow, "@numbers-condensed.png", kFontDigitLayout);
}

void fonts_free() {
  FontSet &set = fonts();
  texture_delete(set.text.texture);
  font_clear(&set.text);
  font_clear(&set.digits);
  font_clear(&set.narrow);
}

void text_draw(float r, float g, float b, float a, const char *s) {
  if (!can_draw(s)) return;
  const float colour[4] = {r, g, b, a};
  draw_pass(colour, s, false);
}

void text_draw_shadowed(float r, float g, float b, float a, const char *s) {
  if (!can_draw(s)) return;
  draw_shadowed(r, g, b, a, s);
}

void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char *s, bool shadowed) {
  if (!can_draw(s)) return;
  glPushMatrix();
  // For example, x0 = 0, x1 = 10 and a text width of 4 shift the text by 3, so it spans 3 to 7.
  glTranslatef(x0 + ((x1 - x0) - text_width(s)) / 2.0f, 0.0f, 0.0f);
  if (shadowed)
    draw_shadowed(r, g, b, a, s);
  else
    text_draw(r, g, b, a, s);
  glPopMatrix();
}

void text_draw_right(float r, float g, float b, float a, float x, const char *s) {
  if (!can_draw(s)) return;
  glPushMatrix();
  // Shifts left by the text's width so that its right edge lands at x.
  glTranslatef(x - text_width(s), 0.0f, 0.0f);
  draw_shadowed(r, g, b, a, s);
  glPopMatrix();
}

void text_draw_grey(const char *s) {
  text_draw_shadowed(0.75f, 0.75f, 0.75f, 1.0f, s);
}
