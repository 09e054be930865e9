// The game window: creation and destruction, the frame bracket, mode
// switches, and the SDL back-end with its OpenGL context.
//
// [SECTION] creation and destruction (both back-ends)
// [SECTION] frame bracket and mode requests
// [SECTION] SDL back-end
// [SECTION] message box
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "platform/platform_internal.h"

// ---------------------------------------------------------------------------
// [SECTION] creation and destruction

namespace {

struct WindowModuleState {
  bool options_read = false; // the platform options are read at the first creation
  bool fullscreen_option = false;
  bool threaded_option = false;
};
WindowModuleState g_window_module;

} // namespace

GameWindow *window_create(const WindowParams *params) {
  if (!params) return nullptr;
  if (!params->headless) display_mode_list();
  if (!g_window_module.options_read) {
    g_window_module.options_read = true;
    g_window_module.fullscreen_option = option_bool("fullscreen", false);
    g_window_module.threaded_option = option_bool("threaded", false);
    log_print("Options:\n");
    log_print("%10s [%s]\n", "threaded:", g_window_module.threaded_option ? "on" : "off");
    // Events are pumped on the main thread, which SDL requires of its video
    // calls; the option is accepted so that old settings keep working.
    if (g_window_module.threaded_option) log_print("threaded option accepted; it has no effect here\n");
  }

  auto *window = new GameWindow;
  window->backend = params->headless ? &kHeadlessBackend : &kSdlWindowBackend;
  snprintf(window->title, sizeof window->title, "%s", params->title ? params->title : "");
  window->requested_width = params->width > 0 ? params->width : 0;
  window->requested_height = params->height > 0 ? params->height : 0;
  window->color_bits = int(params->flags & 0xFF);
  window->switchable = (params->flags & kWindowNotSwitchable) == 0;
  window->full_screen = (params->flags & kWindowFullScreen) != 0;
  window->threaded = g_window_module.threaded_option;
  window->fullscreen_option = g_window_module.fullscreen_option;
  window->watch_list.assign(1, nullptr);

  if (!window->backend->open(window, params)) {
    delete window;
    return nullptr;
  }
  input_open(window);
  return window;
}

void window_destroy(GameWindow *window) {
  if (!window) return;
  if (window->in_frame) {
    // A frame left open would leave the draw lock held by a dead window.
    window->in_frame = false;
    window->draw_lock.unlock();
  }
  window->close_requested = true;
  input_close(window);
  window->backend->close(window);
  log_print("Window shutdown complete\n");
  delete window;
  // With nothing of SDL left in use (the audio layer may still hold its
  // part), let SDL drop what it keeps between subsystems, such as its
  // D-Bus connection.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool window_is_headless(const GameWindow *window) {
  return window && window->backend == &kHeadlessBackend;
}

void *native_window(GameWindow *window) {
  return window ? window->sdl_window : nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] frame bracket and mode requests

std::optional<FrameSize> begin_frame(GameWindow *window) {
  if (!window || window->in_frame) return std::nullopt; // no nested frames: the lock is not recursive
  FrameSize size{};
  if (!window->backend->drawable(window, &size)) return std::nullopt;
  window->draw_lock.lock();
  if (window->busy) {
    window->draw_lock.unlock();
    return std::nullopt;
  }
  window->in_frame = true;
  return size;
}

bool end_frame(GameWindow *window) {
  if (!window || !window->in_frame) return false;
  window->backend->present(window);
  window->in_frame = false;
  window->draw_lock.unlock();
  return true;
}

void window_request_mode(GameWindow *window, int width, int height, uint32_t flags) {
  if (!window) return;
  window->request = ModeRequest{width, height, flags};
  window->have_request = true;
}

// ---------------------------------------------------------------------------
// [SECTION] SDL back-end

namespace {

// Colour channel sizes for a colour depth: at least these bits.
void set_color_bits(int depth) {
  int red = 8, green = 8, blue = 8;
  if (depth == 16) {
    red = 5;
    green = 6;
    blue = 5;
  } else if (depth == 15) {
    red = green = blue = 5;
  } else if (depth > 0 && depth <= 8) {
    red = green = 3;
    blue = 2;
  }
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
}

// Goes full screen at the listed mode nearest to width x height. A size equal
// to the desktop's keeps the desktop mode; any other changes the display.
void enter_full_screen(GameWindow *window, int width, int height) {
  FrameSize desktop = display_desktop_size();
  FrameSize chosen = display_mode_choose(display_mode_list(), width, height, desktop);
  SDL_SetWindowFullscreen(window->sdl_window, 0);
  SDL_SetWindowSize(window->sdl_window, chosen.width, chosen.height);
  if (chosen.width == desktop.width && chosen.height == desktop.height) {
    SDL_SetWindowFullscreen(window->sdl_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_DisplayMode mode{};
    mode.w = chosen.width;
    mode.h = chosen.height; // format and refresh rate 0: the display's own
    SDL_SetWindowDisplayMode(window->sdl_window, &mode);
    SDL_SetWindowFullscreen(window->sdl_window, SDL_WINDOW_FULLSCREEN);
  }
  window->full_screen = true;
  window->client_width = chosen.width;
  window->client_height = chosen.height;
}

bool sdl_open(GameWindow *window, const WindowParams *params) {
  // Closing the window is the game's decision (the close box is only a key),
  // so SDL must not turn it into a quit request.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    log_print("SDL video: %s\n", SDL_GetError());
    log_error("Can't register window class");
    return false;
  }
  window->sdl_events = true;

  FrameSize desktop = display_desktop_size();
  int width = window->requested_width && window->requested_height ? window->requested_width : desktop.width;
  int height =
      window->requested_width && window->requested_height ? window->requested_height : desktop.height;

  log_print("Choosing pixel format\n");
  SDL_GL_ResetAttributes();
  set_color_bits(window->color_bits);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, params->alpha_bits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, params->depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, params->stencil_bits);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, params->accum_bits / 4);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, params->accum_bits / 4);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, params->accum_bits / 4);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, params->accum_bits / 4);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The renderer uses the fixed-function GL 1.x API.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

  log_print("Creating window\n");
  uint32_t sdl_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (window->switchable && !window->full_screen) sdl_flags |= SDL_WINDOW_RESIZABLE;
  window->sdl_window = SDL_CreateWindow(window->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        width, height, sdl_flags);
  if (!window->sdl_window) {
    log_print("SDL_CreateWindow: %s\n", SDL_GetError());
    log_error("Can't create window!");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    window->sdl_events = false;
    return false;
  }
  window->window_id = SDL_GetWindowID(window->sdl_window);
  window->client_width = width;
  window->client_height = height;
  if (window->full_screen) enter_full_screen(window, window->requested_width, window->requested_height);
  SDL_ShowWindow(window->sdl_window);
  SDL_RaiseWindow(window->sdl_window);
  log_print("Foregrounded and locked\n");

  log_print("Creating OpenGL context\n");
  window->gl_context = SDL_GL_CreateContext(window->sdl_window);
  if (!window->gl_context) {
    log_print("SDL_GL_CreateContext: %s\n", SDL_GetError());
    log_error("Couldn't create OpenGL context");
    SDL_DestroyWindow(window->sdl_window);
    window->sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    window->sdl_events = false;
    return false;
  }
  SDL_GL_MakeCurrent(window->sdl_window, window->gl_context);
  SDL_StartTextInput();
  return true;
}

void sdl_close(GameWindow *window) {
  log_print("Deleting OpenGL context\n");
  if (window->gl_context) {
    SDL_GL_MakeCurrent(window->sdl_window, nullptr);
    SDL_GL_DeleteContext(window->gl_context);
    window->gl_context = nullptr;
  }
  log_print("Destroying window\n");
  if (window->sdl_window) {
    // Leaving full screen first gives the display its own mode back.
    if (window->full_screen) SDL_SetWindowFullscreen(window->sdl_window, 0);
    SDL_DestroyWindow(window->sdl_window);
    window->sdl_window = nullptr;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  window->sdl_events = false;
}

bool sdl_drawable(GameWindow *window, FrameSize *size) {
  if (!window->gl_context) return false;
  uint32_t flags = SDL_GetWindowFlags(window->sdl_window);
  if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return false;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window->sdl_window, &w, &h);
  if (w <= 0 || h <= 0) {
    w = window->client_width;
    h = window->client_height;
  }
  *size = FrameSize{w, h};
  return true;
}

void sdl_present(GameWindow *window) {
  SDL_GL_SwapWindow(window->sdl_window);
}

void sdl_apply_mode(GameWindow *window, const ModeRequest &request) {
  if (request.flags & kWindowFullScreen) {
    if (window->switchable) enter_full_screen(window, request.width, request.height);
    return;
  }
  window->full_screen = false;
  if (!window->switchable) return;
  FrameSize desktop = display_desktop_size();
  bool sized = request.width > 0 && request.height > 0;
  int width = sized ? request.width : desktop.width;
  int height = sized ? request.height : desktop.height;
  SDL_SetWindowFullscreen(window->sdl_window, 0);
  SDL_SetWindowResizable(window->sdl_window, SDL_TRUE);
  SDL_SetWindowSize(window->sdl_window, width, height);
  SDL_SetWindowPosition(window->sdl_window, 0, 0);
  SDL_ShowWindow(window->sdl_window);
  window->client_width = width;
  window->client_height = height;
}

} // namespace

void window_handle_sdl_window_event(GameWindow *window, const SDL_WindowEvent &event) {
  switch (event.event) {
  case SDL_WINDOWEVENT_SIZE_CHANGED:
    // Events are pumped on the main thread, so the draw lock is either free
    // or held by this very thread inside a frame.
    if (window->gl_context && !window->in_frame) {
      std::lock_guard<std::mutex> lock(window->draw_lock);
      window->client_width = event.data1;
      window->client_height = event.data2;
    } else if (window->gl_context) {
      window->client_width = event.data1;
      window->client_height = event.data2;
    }
    log_print("WM_SIZE message %dx%d\n", window->client_width, window->client_height);
    break;
  case SDL_WINDOWEVENT_CLOSE:
    // The window stays open; the game decides what the close box means.
    input_push(window, kKeyClose, true, clock_now());
    break;
  default:
    break;
  }
}

const WindowBackend kSdlWindowBackend = {"sdl",        sdl_open,    sdl_close,
                                         sdl_drawable, sdl_present, sdl_apply_mode};

void *gl_proc_address(const char *name) {
  return name ? SDL_GL_GetProcAddress(name) : nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] message box

void platform_message_box(const char *title, const char *text) {
  title = title ? title : "";
  text = text ? text : "";
  bool display = getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
  if (display && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0) return;
  fprintf(stderr, "%s: %s\n", title, text);
}
