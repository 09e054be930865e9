// The game's audio: the live back-end on the system's default playback
// device, or the offline back-end when recording, and the record file fed one
// block per race step.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "game/game.h"
#include "game/sound_glue.h"
#include "game/subsystems.h"
#include "platform/audio_output.h"
#include "sound/sound.h"

namespace {

// The one live output device of the process (the audio front is process-wide
// too).
AudioOutput *g_output = nullptr;
// The first open always tries the default device; later ones, made while
// waiting for a device to come back, only when the system lists one, so that
// a machine without a device is not asked to open one every second.
bool g_first_open = true;

bool device_open(void *, const SoundDeviceFormat &want, SoundPullFn pull, void *pull_context,
                 SoundDeviceFormat *got, char *name, int name_size) {
  AudioOutputFormat format;
  format.rate = want.rate;
  format.channels = want.channels;
  format.frames = want.frames;
  AudioOutputFormat obtained;
  const bool worth_trying = g_first_open || audio_output_may_open();
  g_first_open = false;
  if (!worth_trying) {
    std::snprintf(name, size_t(name_size), "no playback device");
    return false;
  }
  g_output = audio_output_open(format, pull, pull_context, &obtained);
  const char *text = g_output ? audio_output_name(g_output) : audio_output_error();
  std::snprintf(name, size_t(name_size), "%s", text);
  if (!g_output) return false;
  got->rate = obtained.rate;
  got->channels = obtained.channels;
  got->frames = obtained.frames;
  return true;
}

void device_close(void *) {
  audio_output_close(g_output);
  g_output = nullptr;
}

bool device_lost(void *) {
  return audio_output_lost(g_output);
}

} // namespace

SoundDevice sound_glue_device() {
  g_first_open = true;
  SoundDevice device;
  device.open = device_open;
  device.close = device_close;
  device.lost = device_lost;
  return device;
}

void startup_open_audio(Game *game) {
  const CommandLine &cl = game->cmdline;
  if (cl.record_audio) {
    game->run.audio_record_file = std::fopen(cl.record_audio->c_str(), "wb");
    if (!game->run.audio_record_file) {
      log_print("Can't open '%s' for audio recording\n", cl.record_audio->c_str());
    } else {
      // One block of the offline mixer per race step is what the recording
      // holds: what the player would hear, at 88320 Hz.
      if (!sound_open_offline(kSoundRecordRate, game->run.samples_per_step))
        log_print("Audio recording will be silent\n");
      return;
    }
  }
  // Headless runs have no device to play to.
  if (cl.nosound || game->run.headless) return;
  SoundDevice device = sound_glue_device();
  sound_open(&device);
}

void shutdown_close_audio(Game *game) {
  sound_close();
  audio_output_stop_watching();
  if (game->run.audio_record_file) {
    std::fclose(game->run.audio_record_file);
    game->run.audio_record_file = nullptr;
  }
}

bool loop_audio_open(const Game *) {
  return sound_is_open();
}

void loop_mixer_update(Game *) {
  sound_update();
}

bool loop_mixer_block(Game *, uint8_t *frames, int count) {
  if (count != sound_mixer_frames()) return false;
  const uint8_t *block = sound_render_block();
  if (!block) return false;
  std::memcpy(frames, block, size_t(count) * kRecordFrameBytes);
  return true;
}
