// Start-up: brings the process up in its fixed order, from the data
// directories and the log to the first race, and hands over to the main loop.
#include <cstdio>
#include <cstring>

#include "bike/bike_models.h"
#include "core/build_info.h"
#include "core/config.h"
#include "core/data_file.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/runtime.h"
#include "game/game.h"
#include "game/subsystems.h"
#include "platform/platform.h"

namespace {

// The seven generic collision shapes whose digest tells whether the bike
// shapes were changed, in digest order.
const char *const kStockShapeFiles[] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

// Step 3's failure: the player learns why nothing starts.
void report_missing_data(Game *game) {
  static const char kTitle[] = "Problem starting Rutline";
  static const char kText[] = "Can't find game data\n";
  if (game->message_box && !game->cmdline.headless)
    game->message_box(kTitle, kText);
  else
    std::fputs(kText, stderr);
}

// Step 4.
void check_stock_shapes(Game *game) {
  DigestState state;
  digest_init(&state);
  for (const char *name : kStockShapeFiles)
    digest_add_file(&state, name);
  digest_final(&state);
  char hex[2 * kDigestBytes + 1];
  digest_hex(state.result, hex);
  game->stock_shapes =
      game->digests.stock_shapes_hex && std::strcmp(hex, game->digests.stock_shapes_hex) == 0;
  log_print("Stock shapes %s (%s)\n", game->stock_shapes ? "unchanged" : "changed", hex);
}

// Step 6: "Default Fullscreen", "Windowed" and the display's modes. A
// headless run opens no display.
void build_video_modes(Game *game) {
  game->video_modes = video_modes_build(game->cmdline.headless ? nullptr : display_mode_list(), -1);
  game->video_mode_labels.clear();
  for (const std::string &label : game->video_modes.labels)
    game->video_mode_labels.push_back(label.c_str());
}

// Step 7.
void probe_mmx(Game *game) {
  game->have_mmx = cpu_has_mmx();
  game->use_mmx = game->have_mmx;
  if (!game->have_mmx) {
#if defined(__i386__) || defined(__x86_64__)
    log_print("This CPU does not have MMX!\n");
#else
    log_print("This CPU does not have MMX! (not an x86 processor)\n");
#endif
  }
}

// Steps 8 to 11: the built-in settings (the stability preset for the default
// stability, the Compatibility graphics column, the four graphics lists), the
// default lighting, then the file.
void read_settings(Game *game) {
  ConfigTables tables;
  tables.video_modes = game->video_mode_labels.data();
  tables.video_mode_count = int(game->video_mode_labels.size());
  tables.bike_names = bike_model_names();
  tables.bike_count = bike_model_count();
  tables.graphics_prefix = bike_graphics_prefix;
  config_init(&game->config, &tables);
  startup_default_lighting(game);
  config_read(&game->config);
  console_set_message_lines(game->config.message_lines.value);
}

// Step 14: the command line's values over the settings. Returns kStartupGoOn
// or the exit code.
int apply_command_line(Game *game, const CmdlineResult &parsed) {
  std::fputs(parsed.err_text.c_str(), stderr);
  if (parsed.exit_code != kCmdlineGoOn) {
    std::fputs(parsed.out_text.c_str(), stdout);
    return parsed.exit_code;
  }
  const CommandLine &cl = game->cmdline;
  Config &config = game->config;
  RunSettings &run = game->run;
  RenderParams &render = game->render;

  game->debug_level = cl.debug_level;
  if (cl.learn) game->learn = *cl.learn;
  if (cl.nommx) {
    if (game->have_mmx) log_print("Ignoring MMX\n");
    game->use_mmx = false;
  }
  if (cl.texture_detail)
    render.model_texture_reduction = render.ground_texture_reduction = *cl.texture_detail;
  if (cl.ground_texture_detail) render.ground_texture_reduction = *cl.ground_texture_detail;
  if (cl.roost_frequency) render.roost_density = *cl.roost_frequency;
  if (cl.erode) {
    game->erode_set = true;
    game->erode_rate = *cl.erode;
  }
  if (cl.detail) render.terrain_detail = *cl.detail;
  if (cl.lod_scale) render.model_lod_scale = *cl.lod_scale;
  if (cl.lod_bias) render.model_lod_bias = *cl.lod_bias;

  run.warp = cl.warp;
  if (cl.lock_fps) run.lock_fps = *cl.lock_fps;
  run.record_video = cl.record_video;
  if (cl.hidden_pause) run.show_pause_text = false;
  if (cl.hidden_hud) run.show_hud = false;
  run.use_glfinish = cl.glfinish;
  if (cl.color_bits) run.color_bits = *cl.color_bits;
  if (cl.depth_bits) run.depth_bits = *cl.depth_bits;
  if (cl.chase_center) {
    for (int k = 0; k < 3; k++)
      run.chase_center[k] = (*cl.chase_center)[k];
  }
  run.headless = cl.headless;
  run.frame_limit = cl.frames ? *cl.frames : -1;

  if (cl.fake_lag) game->net.fake_lag = *cl.fake_lag;
  if (cl.fake_loss) game->net.fake_loss = *cl.fake_loss;

  if (cl.width) config.xres.value = *cl.width;
  if (cl.height) config.yres.value = *cl.height;
  if (cl.draw_fps) config.draw_fps.value = *cl.draw_fps;
  if (cl.draw_time) config.draw_time.value = *cl.draw_time;
  if (cl.draw_ping) config.draw_ping.value = *cl.draw_ping;
  if (cl.draw_render_stats) game->draw_render_stats = *cl.draw_render_stats;

  if (cl.open_home) {
    platform_open_home();
    return 0;
  }
  return kStartupGoOn;
}

// Steps 15 and 16. Returns false when there is no track.
bool build_data_lists(Game *game) {
  const char *const *names = data_list();
  game->tracks = track_list_build(names, -1, data_peek_file);
  if (game->debug_level >= 1) {
    for (const TrackEntry &t : game->tracks)
      log_print("%s -> %s\n", t.dir.c_str(), t.name.c_str());
  }
  if (game->tracks.empty()) {
    std::fputs("No tracks found\n", stderr);
    return false;
  }
  game->demos = demo_list_build(names, -1);
  if (game->debug_level >= 1) {
    for (const DemoEntry &d : game->demos)
      log_print("%s -> %s\n", d.file.c_str(), d.name.c_str());
  }
  game->demo_page = 0;
  return true;
}

// Step 18: the --track directory, else the configured one.
void select_track(Game *game) {
  const char *wanted = game->cmdline.track ? game->cmdline.track->c_str() : nullptr;
  int index = track_select(game->tracks, wanted, game->config.track.text);
  game->track_index = index < 0 ? 0 : index;
  // A server names the track to race on; offline the offered track loads.
  game->track_to_load = game->cmdline.connect ? std::string() : game->tracks[game->track_index].dir;
}

} // namespace

int game_startup(Game *game, int argc, char **argv) {
  // The command line is parsed first, without effect, so that --help and
  // --version answer before anything touches the home directory; its values
  // and errors take effect at their place in the order below.
  CmdlineResult parsed = cmdline_parse(argc, argv, &game->cmdline);
  if (parsed.exit_code == 0 && (game->cmdline.show_help || game->cmdline.show_version)) {
    std::fputs(parsed.err_text.c_str(), stderr);
    std::fputs(parsed.out_text.c_str(), stdout);
    return 0;
  }

  main_loop_reset(game); // 1
  console_clear();       // 2 (standard output is binary here already)
  const bool have_data = data_start(game->digests.base_archive_hex); // 3
  // Every log names the build it came from.
  log_print("%s\n", build_version_text().c_str());
  if (!have_data) {
    report_missing_data(game);
    return 1;
  }
  check_stock_shapes(game);                           // 4
  startup_clear_net_tables(game);                     // 5
  build_video_modes(game);                            // 6
  probe_mmx(game);                                    // 7
  read_settings(game);                                // 8-11
  startup_clear_slot_voices(game);                    // 12
  game->render = render_params_derive(&game->config); // 13
  int code = apply_command_line(game, parsed);        // 14
  if (code != kStartupGoOn) return code;
  startup_prepare_video_output(game);
  if (!build_data_lists(game)) return 1;      // 15, 16
  startup_load_series_list(game);             // 17
  select_track(game);                         // 18
  if (!startup_create_window(game)) return 1; // 19
  startup_register_fatal_hooks(game);
  startup_open_audio(game);                                                     // 20
  if (!startup_wait_drawable(game)) return kStartupSkipLoop;                    // 21
  startup_init_gl(game);                                                        // 22
  startup_load_fonts_and_pictures(game);                                        // 23
  startup_resolve_input(game);                                                  // 24
  startup_create_physics_world(game);                                           // 25
  if (game->cmdline.file) startup_open_demo(game, game->cmdline.file->c_str()); // 26
  if (!startup_reset_race(game)) {                                              // 27
    game->exit_code = 1;
    return kStartupSkipLoop;
  }
  startup_seek_demo(game);
  game->menu_state = game->cmdline.connect || game->cmdline.race || game->cmdline.series ? -1 : 0; // 28
  game->loop.last_clock = loop_clock_seconds(game->loop.services);                                 // 29
  return kStartupGoOn;
}

bool wait_until_drawable(bool (*ready)(void *context), void *context, void (*sleep_seconds)(double seconds),
                         int max_sleeps) {
  for (int sleeps = 0;; sleeps++) {
    if (ready(context)) return true;
    if (sleeps >= max_sleeps) return false;
    sleep_seconds(1.0 / 16.0);
  }
}

int game_run(Game *game, int argc, char **argv) {
  int code = game_startup(game, argc, argv);
  if (code >= 0) return code;
  if (code == kStartupGoOn) main_loop_run(game);
  return game_shutdown(game);
}
