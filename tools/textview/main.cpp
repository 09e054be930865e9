// rl_textview --data DIR --out FILE.png [--size WxH]
//
// Draws the generated text font through the game's own text drawing: every
// glyph of the font, the colour escapes and a shadowed line, into a window,
// and saves what was drawn as a PNG. Used to look at the font as the player
// sees it (the data tool's own picture shows only the font image).
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/image.h"
#include "core/data_file.h"
#include "core/log.h"
#include "platform/platform.h"
#include "render/text.h"

int main(int argc, char **argv) {
  std::string data, out = "font-drawn.png";
  int width = 1024, height = 384;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--data"))
      data = argv[i + 1];
    else if (!std::strcmp(argv[i], "--out"))
      out = argv[i + 1];
    else if (!std::strcmp(argv[i], "--size"))
      std::sscanf(argv[i + 1], "%dx%d", &width, &height);
  }
  if (data.empty() || width < 64 || height < 64) {
    std::fprintf(stderr, "usage: rl_textview --data DIR --out FILE.png [--size WxH]\n");
    return 2;
  }
  // A throw-away home directory, so nothing of the player's is read or written.
  char home[] = "/tmp/rl_textview_XXXXXX";
  if (!mkdtemp(home)) return 1;
  const std::string h = std::string(home) + "/", d = data + "/";
  const char *dirs[] = {h.c_str(), d.c_str()};
  data_set_search_dirs(dirs, 2);

  WindowParams params;
  params.title = "rl_textview";
  params.width = width;
  params.height = height;
  params.flags = 24;
  params.depth_bits = 16;
  GameWindow *window = window_create(&params);
  if (!window) {
    std::fprintf(stderr, "rl_textview: no window: %s\n", last_error());
    return 1;
  }
  fonts_load();
  const std::optional<FrameSize> frame = begin_frame(window);
  if (!frame) return 1;
  glViewport(0, 0, frame->width, frame->height);
  glClearColor(0.196078f, 0.6f, 0.8f, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, frame->width, 0, frame->height, -1, 1);
  glMatrixMode(GL_MODELVIEW);

  // Every printable character, in three lines of 32.
  const double line = frame->height / 9.0;
  for (int row = 0; row < 3; row++) {
    std::string s;
    for (int c = 33 + row * 32; c < 33 + (row + 1) * 32 && c <= 126; c++)
      s += char(c);
    glLoadIdentity();
    glTranslated(line * 0.3, frame->height - line * (row + 1.2), 0);
    glScaled(line, line, 1);
    text_draw(1, 1, 1, 1, s.c_str());
  }
  const char *samples[] = {
      "\033[31mRed \033[32mGreen \033[33mYellow \033[34mBlue \033[35mMagenta \033[36mCyan \033[0mPlain",
      "Lap 3/5\t1:23.45\tRutline",
  };
  for (int i = 0; i < 2; i++) {
    glLoadIdentity();
    glTranslated(line * 0.3, frame->height - line * (4.6 + 1.4 * i), 0);
    glScaled(line, line, 1);
    text_draw_shadowed(1, 1, 1, 1, samples[i]);
  }
  glFinish();
  std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, frame->width, frame->height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  end_frame(window);
  const bool ok = image_write_png_rgb(out.c_str(), rgb.data(), frame->width, frame->height);
  if (!ok) std::fprintf(stderr, "rl_textview: can't write %s\n", out.c_str());
  fonts_free();
  window_destroy(window);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return ok ? 0 : 1;
}
