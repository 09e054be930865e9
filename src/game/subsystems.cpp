// Start-up and shutdown steps that reach into other subsystems. The window,
// frame bracket, clock and input names come from the platform layer; steps
// whose subsystems (sound, renderer, race session, network, series) are not
// in the build yet keep their place in the order and do nothing for now.
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "game/game.h"
#include "game/subsystems.h"
#include "platform/platform.h"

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

void startup_clear_net_tables(Game *) {
  // The remembered server names live in the settings and start empty there;
  // the network client's knockout table joins here when the client exists.
}

void startup_default_lighting(Game *) {
  // The active lighting record belongs to the track module, not built yet.
}

void startup_clear_slot_voices(Game *) {
  // The 160 voice handles and roster names belong to the race session and the
  // sound module, not built yet.
}

void startup_load_series_list(Game *) {
  // Points series files are read by the series module, not built yet.
}

WindowParams startup_window_params(const Game *game) {
  WindowParams params;
  params.title = "Rutline";
  int mode = game->config.video_mode.selected;
  if (mode == 1 || mode < 0 || mode >= int(game->video_modes.modes.size())) {
    // Windowed: the saved window size.
    params.width = game->config.xres.value;
    params.height = game->config.yres.value;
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
  game->window = window_create(&params);
  return game->window != nullptr;
}

void startup_open_audio(Game *game) {
  const CommandLine &cl = game->cmdline;
  if (cl.record_audio) {
    game->run.audio_record_file = std::fopen(cl.record_audio->c_str(), "wb");
    if (!game->run.audio_record_file)
      log_print("Can't open '%s' for audio recording\n", cl.record_audio->c_str());
    // The offline mixer (88320 Hz, samples_per_step per block) joins with the
    // sound module.
  }
  // Live output (unless --nosound or headless) joins with the sound module.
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

void startup_init_gl(Game *game) {
  // GL capabilities, shader and render-to-texture modes and the clear state
  // join with the renderer. The frame opened while waiting for the window is
  // closed here so that the platform's draw lock is released.
  if (game->drawable) end_frame(game->window);
}

void startup_load_fonts_and_pictures(Game *) {
  // Fonts and the HUD pictures join with the asset and HUD modules.
}

void startup_resolve_input(Game *game) {
  game->cursor_axes[0] = axis_open(game->window, "cursor-x");
  game->cursor_axes[1] = axis_open(game->window, "cursor-y");
  for (const AnalogEntry &entry : game->analog_table) {
    if (entry.binding >= 0) resolve_binding(game, &game->config.bindings[entry.binding]);
  }
  for (int id : kFunctionKeyBindings)
    resolve_binding(game, &game->config.bindings[id]);
  for (int i = 0; i < kMenuKeyCount; i++) {
    auto code = key_code_for_name(game->window, kMenuKeyNames[i]);
    game->menu_keys[i] = code ? *code : 0;
  }
}

void startup_create_physics_world(Game *) {
  // The physics world with gravity (0, -32, 0) and its contact group join with
  // the bike module.
}

bool startup_open_demo(Game *game, const char *file) {
  // Demo files are opened by the replay module, not built yet; without it the
  // named file cannot name the track.
  if (game->debug_level >= 1) log_print("Demo playback not available: '%s' ignored\n", file);
  return false;
}

void startup_reset_race(Game *) {
  // The 160 slots, the line-up (a robot in slot 0 behind the main menu when no
  // file was named) and the first race reset join with the race session.
}

// ---------------------------------------------------------------------------
// Shutdown.

void shutdown_leave_network(Game *) {
  // The leave packet and the connection reset join with the network client.
}

void shutdown_save_race_records(Game *) {
  // Received messages, the series event and learned lines join with their
  // modules.
}

void shutdown_free_race(Game *) {
  // Bikes, voices, the demo, the track and the physics world are freed here
  // once the race session owns them.
  log_print("Deallocating bikes\n");
  log_print("Finished deallocating bikes\n");
}

void shutdown_release_input(Game *game) {
  for (AxisHandle *&axis : game->cursor_axes) {
    axis_release(axis);
    axis = nullptr;
  }
  for (Binding &binding : game->config.bindings) {
    axis_release(binding.axis);
    binding.axis = nullptr;
  }
}

void shutdown_close_audio(Game *game) {
  if (game->run.audio_record_file) {
    std::fclose(game->run.audio_record_file);
    game->run.audio_record_file = nullptr;
  }
}

void shutdown_destroy_window(Game *game) {
  window_destroy(game->window);
  game->window = nullptr;
  game->drawable = false;
  // The texture cache is freed here once the texture manager exists.
}
