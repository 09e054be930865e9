// The raw audio output through SDL's audio device API: the default device,
// unsigned 8-bit samples, a pull callback.
#include "platform/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <new>
#include <string>

struct AudioOutput {
  SDL_AudioDeviceID id = 0;
  AudioOutputPull pull = nullptr;
  void *context = nullptr;
  std::string name;
};

namespace {

std::string g_error;
bool g_watching = false; // holds the audio subsystem for audio_output_may_open

void sdl_callback(void *userdata, Uint8 *stream, int len) {
  auto *output = static_cast<AudioOutput *>(userdata);
  output->pull(output->context, stream, len);
}

constexpr int kMaxBufferFrames = 32768; // SDL counts buffer frames in 16 bits

} // namespace

AudioOutput *audio_output_open(const AudioOutputFormat &want, AudioOutputPull pull, void *context,
                               AudioOutputFormat *got) {
  if (!pull || want.rate < 1 || want.channels < 1 || want.channels > 2 || want.frames < 1) {
    g_error = "bad output format";
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    g_error = SDL_GetError();
    return nullptr;
  }
  auto *output = new (std::nothrow) AudioOutput;
  if (!output) {
    g_error = "out of memory";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  output->pull = pull;
  output->context = context;
  SDL_AudioSpec spec{};
  spec.freq = want.rate;
  spec.format = AUDIO_U8;
  spec.channels = Uint8(want.channels);
  spec.samples = Uint16(std::min(want.frames, kMaxBufferFrames));
  spec.callback = sdl_callback;
  spec.userdata = output;
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts to the hardware's format, so the caller's
  // rate and channel count hold whatever the device is.
  output->id = SDL_OpenAudioDevice(nullptr, 0, &spec, &obtained, 0);
  if (output->id == 0) {
    g_error = SDL_GetError();
    delete output;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  const char *driver = SDL_GetCurrentAudioDriver();
  output->name = std::string("default device (") + (driver ? driver : "unknown") + ")";
  if (got) {
    got->rate = obtained.freq;
    got->channels = obtained.channels;
    got->frames = obtained.samples;
  }
  g_error.clear();
  SDL_PauseAudioDevice(output->id, 0);
  return output;
}

void audio_output_close(AudioOutput *output) {
  if (!output) return;
  // Waits for a running callback to return; none runs after this.
  SDL_CloseAudioDevice(output->id);
  delete output;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool audio_output_lost(const AudioOutput *output) {
  // A device SDL has found disconnected reports itself stopped.
  return output && SDL_GetAudioDeviceStatus(output->id) == SDL_AUDIO_STOPPED;
}

const char *audio_output_name(const AudioOutput *output) {
  return output ? output->name.c_str() : "";
}

const char *audio_output_error() {
  return g_error.c_str();
}

bool audio_output_may_open() {
  if (!g_watching) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false; // no audio system at all
    g_watching = true;
  }
  // -1: the driver cannot list its devices, so only an open can tell.
  return SDL_GetNumAudioDevices(0) != 0;
}

void audio_output_stop_watching() {
  if (!g_watching) return;
  g_watching = false;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}
