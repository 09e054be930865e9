// GL text: the game's fonts loaded at start-up and strings drawn with the
// text font in the current GL coordinate system (a line is 1 high, the first
// line's baseline at y = 0, later lines lower; callers scale and translate).
// Measuring, escapes and number plate painting are GL-free, in
// assets/font_cut.h (text_width, number_plate_draw).
#pragma once

#include "assets/font_cut.h"

// Loads "@font.png" (uploaded as an RGBA mipmapped texture without repeat,
// its pixels then freed), "@numbers.png" and "@numbers-condensed.png" (kept
// in memory for number plates). Needs a current GL context.
void fonts_load();
// Deletes the text font's texture and empties the three fonts.
void fonts_free();

// Draws s with the caller's colour (ANSI escapes may change it). Nothing is
// drawn for a blank string or without a font texture.
void text_draw(float r, float g, float b, float a, const char *s);
// A black drop shadow at half alpha, offset (1/16, -1/16), then the text.
void text_draw_shadowed(float r, float g, float b, float a, const char *s);
// Centred between x0 and x1, optionally shadowed.
void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char *s,
                       bool shadowed = false);
// Right edge at x, shadowed.
void text_draw_right(float r, float g, float b, float a, float x, const char *s);
// Shadowed, in grey (0.75, 0.75, 0.75, 1).
void text_draw_grey(const char *s);
