#include "render/gl_frame.h"

#include <GL/gl.h>

void gl_frame_init(bool fugly) {
  glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Frame buffer rows of any width are read and written tightly packed.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (fugly) glShadeModel(GL_FLAT);
  // The shader programs always apply the fog parameters, and GL's default
  // density of 1 would darken every shaded object; fog stays at density 0
  // until a track's lighting turns it on.
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, 0.0f);
}

void gl_frame_clear(int width, int height) {
  glViewport(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void gl_frame_read_rgb(int width, int height, bool front, uint8_t *out) {
  glReadBuffer(front ? GL_FRONT : GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, out);
}

void gl_frame_finish() {
  glFinish();
}
