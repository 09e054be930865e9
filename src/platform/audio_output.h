// The raw audio output: the system's default playback device, fed by a pull
// callback on the device's own thread. It knows nothing of mixing; the audio
// layer above it fills every buffer and the device only copies it out.
#pragma once

#include <cstdint>

struct AudioOutput;

struct AudioOutputFormat {
  int rate = 0;     // frames per second, Hz
  int channels = 0; // interleaved channels, left first
  int frames = 0;   // frames per device buffer, the size of one pull
};

// Fills `bytes` bytes of unsigned 8-bit samples. Called on the device thread,
// never after audio_output_close returns.
using AudioOutputPull = void (*)(void *context, uint8_t *out, int bytes);

// Opens the default playback device for unsigned 8-bit samples at `want`'s rate
// and channel count (the device converts to whatever the hardware takes) and
// starts pulling. `got` receives what the device runs at. Null when there is
// no device or it cannot be opened; audio_output_error() then says why.
AudioOutput *audio_output_open(const AudioOutputFormat &want, AudioOutputPull pull, void *context,
                               AudioOutputFormat *got);
// Stops pulling and releases the device. Null is allowed.
void audio_output_close(AudioOutput *output);
// True once the device has disappeared (unplugged, its server gone) or failed:
// it will not pull again and should be closed.
bool audio_output_lost(const AudioOutput *output);
// A readable name for the open device ("default device (pulseaudio)").
const char *audio_output_name(const AudioOutput *output);
// Why the last audio_output_open failed; "" after a success.
const char *audio_output_error();

// False when the system lists no playback device at all, true when it lists
// one or cannot tell. Cheap enough to ask once a second: it lets a caller
// waiting for a device to be plugged in skip opening (which can be slow and
// noisy) while there is none. Keeps the audio system watching for devices
// until audio_output_stop_watching.
bool audio_output_may_open();
void audio_output_stop_watching();
