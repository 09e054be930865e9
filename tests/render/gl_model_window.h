// One window with its GL context shared by a suite of model drawing tests:
// opened before the suite (only with a display), probed for GL capabilities,
// and closed after it with the model lists, shader programs and textures the
// tests left behind.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "assets/model.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/model_draw.h"
#include "render/shaders.h"
#include "render/texture.h"

namespace gl_model_window {

inline void *sdl_loader(const char *name) {
  return SDL_GL_GetProcAddress(name);
}

struct Window {
  GameWindow *window = nullptr;
  GlCaps *caps = nullptr;
};

// Opens the window (24-bit colour and depth) when a display exists.
inline void open(Window *w, const char *title, int width, int height) {
  if (!getenv("DISPLAY")) return;
  WindowParams params;
  params.title = title;
  params.width = width;
  params.height = height;
  params.flags = 24;
  params.depth_bits = 24;
  w->window = window_create(&params);
  if (w->window) w->caps = gl_probe(sdl_loader);
}

inline void close(Window *w) {
  model_cache_reset();
  model_draw_shutdown();
  shaders_destroy();
  texture_free_all();
  window_destroy(w->window);
  w->window = nullptr;
}

// Turns model drawing over to the shader programs; false when the driver
// has none.
inline bool shaders_on(const GlCaps *caps) {
  if (!caps->has_vertex_shader || !caps->has_fragment_shader) return false;
  if (!shaders_ready() && !shaders_create(caps)) return false;
  model_draw_settings()->shaders = true;
  return true;
}

// The frame drawn so far, as RGB rows from the bottom up.
inline std::vector<uint8_t> grab(int width, int height) {
  glFinish();
  std::vector<uint8_t> px(size_t(width) * size_t(height) * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  return px;
}

} // namespace gl_model_window
