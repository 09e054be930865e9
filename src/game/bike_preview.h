// The bike shown beside the bike and gear choosers: a catalogue bike with the
// rider's gear, standing on a small floor and turning slowly, drawn into a
// rectangle of the menu.
#pragma once

#include "ui/menu.h"

// Draws the bike into the rectangle (pixels, y down from the top of a
// window window_height pixels high). The bike is made on first use and again
// when the name or the gear changes; GL context current, inside a frame.
void bike_preview_draw(const BikePreview &bike, int x, int y, int width, int height, int window_height);
// Frees the shown bike and its world (before the GL context goes).
void bike_preview_free();
