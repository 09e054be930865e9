// Start-up and shutdown steps that reach into other subsystems. The window,
// frame bracket, clock and input names come from the platform layer; steps
// whose subsystems (sound, renderer, race session, network, series) are not
// in the build yet keep their place in the order and do nothing for now.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "assets/model.h"
#include "assets/texture_names.h"
#include "core/config.h"
#include "core/log.h"
#include "core/runtime.h"
#include "game/bike_preview.h"
#include "game/game.h"
#include "game/subsystems.h"
#include "platform/platform.h"
#include "render/gl_caps.h"
#include "render/gl_frame.h"
#include "render/model_draw.h"
#include "render/text.h"
#include "render/texture.h"
#include "ui/hud.h"

namespace {

// The fixed keys the menus answer to.
const char *const kMenuKeyNames[kMenuKeyCount] = {
    "up",  "down",  "left",        "right",        "enter",   "keypad enter",
    "esc", "pause", "cursor-left", "cursor-right", "page up", "page down",
};

// The function keys of the main loop, in their fixed order.
const int kFunctionKeyBindings[kFunctionKeyCount] = {
    kBindPause, kBindStep, kBindRewind, kBindSkip, kBindPrev, kBindNext, kBindConsole, kBindScreenshot,
};

void resolve_binding(Game *game, Binding *binding) {
  binding->key_code = -1;
  if (binding->key_name) {
    if (auto code = key_code_for_name(game->window, binding->key_name)) binding->key_code = int32_t(*code);
  } else if (binding->axis_name && !binding->axis) {
    binding->axis = axis_open(game->window, binding->axis_name);
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Start-up.

void startup_default_lighting(Game *) {
  // The active lighting record belongs to the track module, not built yet.
}

WindowParams startup_window_params(const Game *game) {
  WindowParams params;
  params.title = "Rutline";
  int mode = game->config.video_mode.selected;
  if (mode == 1 || mode < 0 || mode >= int(game->video_modes.modes.size())) {
    // Windowed: the saved window size, within what the display offers, so
    // that a size the display cannot show never stops the game starting.
    int most_width = kWindowSideMax, most_height = kWindowSideMax;
    for (size_t i = 2; i < game->video_modes.modes.size(); i++) {
      if (i == 2) most_width = most_height = 0;
      most_width = std::max(most_width, game->video_modes.modes[i].width);
      most_height = std::max(most_height, game->video_modes.modes[i].height);
    }
    params.width = std::clamp(game->config.xres.value, kWindowSideMin, std::max(kWindowSideMin, most_width));
    params.height =
        std::clamp(game->config.yres.value, kWindowSideMin, std::max(kWindowSideMin, most_height));
    params.flags = uint32_t(game->run.color_bits);
  } else {
    // Full screen at the chosen mode; entry 0 is 0 x 0, the desktop mode.
    params.width = game->video_modes.modes[mode].width;
    params.height = game->video_modes.modes[mode].height;
    params.flags = uint32_t(game->run.color_bits) | kWindowFullScreen;
  }
  params.alpha_bits = 0;
  params.depth_bits = game->run.depth_bits;
  params.stencil_bits = 0;
  params.accum_bits = 0;
  params.headless = game->run.headless;
  return params;
}

bool startup_create_window(Game *game) {
  WindowParams params = startup_window_params(game);
  const bool windowed = (params.flags & kWindowFullScreen) == 0;
  game->window = window_create(&params);
  if (!game->window && !params.headless &&
      (!windowed || params.width != kDefaultWindowWidth || params.height != kDefaultWindowHeight)) {
    // A saved mode or size the display refuses must not lock the player out:
    // the default window is tried before giving up.
    const char *why = last_error();
    log_print("Can't open the %dx%d %s window (%s); trying %dx%d windowed\n", params.width, params.height,
              windowed ? "windowed" : "full-screen", why, kDefaultWindowWidth, kDefaultWindowHeight);
    std::fprintf(stderr, "Can't open the %dx%d %s window (%s); trying %dx%d windowed\n", params.width,
                 params.height, windowed ? "windowed" : "full-screen", why, kDefaultWindowWidth,
                 kDefaultWindowHeight);
    params.width = kDefaultWindowWidth;
    params.height = kDefaultWindowHeight;
    params.flags &= ~uint32_t(kWindowFullScreen);
    game->window = window_create(&params);
  }
  if (!game->window) {
    std::fprintf(stderr, "Can't create the window: %s\n", last_error());
    return false;
  }
  // The size opened is the size saved at exit.
  if ((params.flags & kWindowFullScreen) == 0 && !params.headless) {
    game->config.xres.value = params.width;
    game->config.yres.value = params.height;
  }
  return true;
}

bool startup_wait_drawable(Game *game) {
  struct Probe {
    static bool ready(void *context) {
      Game *g = static_cast<Game *>(context);
      // A successful begin_frame keeps the draw lock; the first frame stays
      // open through the GL set-up and is ended there.
      return g->drawable = begin_frame(g->window).has_value();
    }
    static void sleep(double seconds) {
      int64_t us = int64_t(seconds * 1e6);
      sleep_precise(us / 1000000, us % 1000000);
    }
  };
  return wait_until_drawable(Probe::ready, game, Probe::sleep, kDrawableWaits);
}

void startup_prepare_video_output(Game *game) {
#ifdef SIGPIPE
  if (game->run.record_video) std::signal(SIGPIPE, SIG_IGN);
#else
  (void)game;
#endif
}

void startup_init_gl(Game *game) {
  // The frame opened while waiting for the window stays open through the GL
  // set-up (the draw lock keeps mode switches out) and is ended here.
  if (!window_is_headless(game->window)) {
    GlCaps *caps = gl_probe(gl_proc_address);
    gl_log_strings(caps);
    gl_setup_modes(caps, game->config.use_shader.selected == 1, choice_label(&game->config.render_texture));
    gl_frame_init(game->cmdline.fugly);
    texture_set_level_skip(game->render.model_texture_reduction);
    texture_set_compress_mode(game->render.texture_compression);
    texture_set_verbose(game->debug_level >= 1);
    ModelDrawSettings models;
    models.vertex_arrays = !game->cmdline.novertexarrays;
    models.shaders = caps->shaders_on;
    models.lod_scale = float(game->render.model_lod_scale);
    models.lod_bias = float(game->render.model_lod_bias);
    model_draw_init(models, game->debug_level);
    startup_configure_world(game);
  }
  if (game->drawable) end_frame(game->window);
}

void startup_load_fonts_and_pictures(Game *game) {
  if (window_is_headless(game->window)) return; // nothing is drawn: no textures to make
  fonts_load();
  hud_load_pictures();
}

void startup_resolve_input(Game *game) {
  game->cursor_axes[0] = axis_open(game->window, "cursor-x");
  game->cursor_axes[1] = axis_open(game->window, "cursor-y");
  for (const AnalogEntry &entry : game->analog_table) {
    if (entry.binding >= 0) resolve_binding(game, &game->config.bindings[entry.binding]);
  }
  for (int id : kFunctionKeyBindings)
    resolve_binding(game, &game->config.bindings[id]);
  for (int id = kFirstEditorBinding; id < kBindingCount; id++)
    resolve_binding(game, &game->config.bindings[id]);
  for (int i = 0; i < kMenuKeyCount; i++) {
    auto code = key_code_for_name(game->window, kMenuKeyNames[i]);
    game->menu_keys[i] = code ? *code : 0;
  }
}

void startup_create_physics_world(Game *game) {
  if (!physics_world_create(&game->physics)) log_print("No physics world: bikes cannot be simulated\n");
}

// ---------------------------------------------------------------------------
// Shutdown.

void shutdown_release_input(Game *game) {
  // A binding capture still running holds controller axes.
  if (game->loop.capture.binding >= 0) capture_end(&game->loop.capture, 0);
  for (AxisHandle *&axis : game->cursor_axes) {
    axis_release(axis);
    axis = nullptr;
  }
  for (Binding &binding : game->config.bindings) {
    axis_release(binding.axis);
    binding.axis = nullptr;
  }
}

void shutdown_destroy_window(Game *game) {
  // GL objects can only be deleted while their context lives, so the model
  // lists, the font and the texture cache go just before the window does.
  if (game->window && !window_is_headless(game->window)) {
    bike_preview_free();
    model_cache_reset();
    model_draw_shutdown();
    fonts_free();
    texture_free_all();
  }
  window_destroy(game->window);
  game->window = nullptr;
  game->drawable = false;
}

// ---------------------------------------------------------------------------
// Out-of-memory path. The hooks take no context, so the one game whose audio
// and window they close is remembered here from start-up to shutdown.

namespace {
Game *g_fatal_game = nullptr;

void fatal_close_audio() {
  if (g_fatal_game) shutdown_close_audio(g_fatal_game);
}
void fatal_destroy_window() {
  if (g_fatal_game) {
    window_destroy(g_fatal_game->window);
    g_fatal_game->window = nullptr;
  }
}
} // namespace

void startup_register_fatal_hooks(Game *game) {
  g_fatal_game = game;
  runtime_set_fatal_hooks(fatal_close_audio, fatal_destroy_window,
                          game->message_box && !game->run.headless ? game->message_box : nullptr);
}

void shutdown_unregister_fatal_hooks() {
  g_fatal_game = nullptr;
  runtime_set_fatal_hooks(nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// The main loop's calls live with their subsystems: the race session's in
// race_glue.cpp, the editor's in editor_glue.cpp and the network client's in
// net_glue.cpp.
