// The few GL calls the game glue makes itself: the start-up state, clearing
// a frame and reading the frame buffer back for screenshots and video. Every
// function needs the window's GL context to be current; headless runs call
// none of them.
#pragma once

#include <cstdint>

// Start-up GL state: clears the colour buffer to the clear colour (0.196078,
// 0.6, 0.8, 0), back-face culling, pixel pack and unpack alignment 1, and flat
// shading when fugly.
void gl_frame_init(bool fugly);
// Viewport over the whole drawable and a cleared colour and depth buffer.
void gl_frame_clear(int width, int height);
// Reads the back buffer (front = false) or the front buffer as RGB rows,
// bottom-up, into out (width x height x 3 bytes).
void gl_frame_read_rgb(int width, int height, bool front, uint8_t *out);
void gl_frame_finish();
