// The audio layer: channels of 8-bit sample data played through one output
// back-end at a time.
//
// A channel holds unsigned 8-bit mono PCM (128 = silence, 0 the most negative
// and 255 the most positive value). The engine voices are its users: each
// keeps one looping stream channel and rewrites its data just ahead of the
// play position, then sets rate, volume and pan once per frame.
//
// Two back-ends carry the operations, both with the same software mixer
// (integer arithmetic, 31 volume levels, the loudest sides first up to the
// "sound-channels" budget, volume changes at the next zero crossing):
//  - live: the mixer feeds an output device through a SoundDevice (the
//    platform layer supplies one); mixing runs on the device's thread under
//    the mixer lock that every channel operation also takes;
//  - offline ("readback"): mixed on the caller's thread, block by block, for
//    recording audio to a file and for runs without a device.
//
// The front is process-wide: one back-end is open at a time, and every
// operation below forwards to it. Channel operations on a null channel, or
// with audio closed, do nothing and report failure; none of them can crash
// the game. A channel must be freed before the back-end is closed.
#pragma once

#include <cstdint>

struct MixChannel;
// A channel handle from sound_stream_create or sound_channel_clone.
using SoundChannel = MixChannel;

// Volume and pan ranges of the channel operations.
constexpr int kSoundVolumeMax = 32767; // full volume; 0 = silent
constexpr int kSoundPanLeft = -32768;  // fully left
constexpr int kSoundPanRight = 32767;  // fully right

// The offline back-end as the main loop opens it for recording: 88320 Hz,
// one block of 690 frames per 1/128 s race step.
constexpr int kSoundRecordRate = 88320;
constexpr int kSoundRecordFramesPerStep = 690;

// ---------------------------------------------------------------------------
// The live output device, supplied by the platform layer. The mixer pulls
// from the device's own thread; the device never mixes, it only copies out.

// Fills `bytes` bytes of 8-bit unsigned output (interleaved, left first, when
// stereo). Called on the device's thread.
using SoundPullFn = void (*)(void *pull_context, uint8_t *out, int bytes);

struct SoundDeviceFormat {
  int rate = 0;     // frames per second, Hz
  int channels = 0; // 1 mono, 2 stereo
  int frames = 0;   // frames per device buffer (the pull size)
};

struct SoundDevice {
  void *context = nullptr;
  // Opens the default output for 8-bit unsigned samples in `want` (the device
  // converts whatever the hardware needs) and starts pulling. On success fills
  // `got`, and `name` (up to name_size bytes, terminated) with a
  // human-readable device name. False: no device, nothing started; `name`
  // may then hold the reason.
  bool (*open)(void *context, const SoundDeviceFormat &want, SoundPullFn pull, void *pull_context,
               SoundDeviceFormat *got, char *name, int name_size) = nullptr;
  // Stops pulling (no pull runs after it returns) and releases the device.
  void (*close)(void *context) = nullptr;
  // True once the open device has disappeared (unplugged) or failed.
  bool (*lost)(void *context) = nullptr;
};

// ---------------------------------------------------------------------------
// Back-ends.

// Opens the live back-end on the device. The options "sound-channels" (16),
// "sound-rate" (22050 Hz; outside 8000..192000 ignored) and "sound-mixahead"
// (125 ms) set its voice budget, rate and queue depth; fragments last 1/64 s.
// When the device cannot be opened the back-end still opens, silent, and
// tries the default device again from sound_update. False when audio is
// already open, memory runs out, or the options "dsnd" and "waveout" (the
// system outputs the device stands in for) are both off.
bool sound_open(const SoundDevice *device);
// Opens the offline back-end: stereo, 8-bit, `rate` Hz, `frames_per_block`
// frames per sound_render_block. False when audio is already open or the
// arguments or the allocation fail.
bool sound_open_offline(int rate, int frames_per_block);
// Closes the open back-end (nothing when none is open).
void sound_close();
// True while a back-end is open (channels can be created).
bool sound_is_open();
// Once per rendered frame, after the voices were updated. The live back-end
// notices a lost device here (logged once, the game goes on silently) and
// reopens the default device when one appears again. True when audio is open.
bool sound_update();
// Offline back-end only: mixes the next block and returns it
// (frames_per_block x 2 bytes, 8-bit unsigned stereo, left first). The buffer
// lives until the next call or the close. Null for the live back-end.
const uint8_t *sound_render_block();

// ---------------------------------------------------------------------------
// Channels.

// A channel holding a copy of `length` bytes of `data` recorded at `rate` Hz,
// resampled once to the mixer's rate (rate 0: the data is at the mixer's rate
// already). Volume 32767, centred, not looping, not playing. Null when audio
// is closed, the arguments are bad or memory runs out.
SoundChannel *sound_stream_create(int length, const uint8_t *data, int rate);
// A new channel sharing the data of `channel`, with its rate, volume, pan and
// loop flag; not playing.
SoundChannel *sound_channel_clone(SoundChannel *channel);
// Stops and frees the channel (its data goes with the last channel sharing it).
void sound_channel_free(SoundChannel *channel);
// Starts the channel from the beginning of its data (a playing channel
// restarts, after its current half-wave).
bool sound_channel_play(SoundChannel *channel);
// Stops the channel once its waveform reaches the next zero crossing.
bool sound_channel_stop(SoundChannel *channel);
// Playback rate in Hz: the mixer steps rate / output rate bytes per frame.
bool sound_channel_set_rate(SoundChannel *channel, int rate);
// Volume 0..32767 (clamped); heard from the next zero crossing on.
bool sound_channel_set_volume(SoundChannel *channel, int volume);
// Pan -32768 (left) .. 32767 (right), clamped; a mono output ignores it.
bool sound_channel_set_pan(SoundChannel *channel, int pan);
// Looping on or off (bit 0 of `loop`).
bool sound_channel_set_loop(SoundChannel *channel, int loop);
// Byte offset of the play position in the channel's data; 0 when the channel
// is not playing or is about to restart (or on a null channel).
int sound_stream_position(SoundChannel *channel);
// Overwrites `length` bytes of the channel's data from `offset` (taken modulo
// the data length), wrapping at the end. Longer than the data: only the last
// data-length bytes are written, the offset moving on by the excess.
bool sound_stream_write(SoundChannel *channel, int length, const uint8_t *data, int offset);

// ---------------------------------------------------------------------------
// Settings and queries of the open back-end (diagnostics and tests).

// How long the live back-end waits between attempts to reopen a missing
// device (seconds, default 1).
void sound_set_device_retry(double seconds);
// True while the live back-end has its device open and playing.
bool sound_device_playing();
// Fragments the live back-end mixes ahead of the one heard (0 when not live).
int sound_live_queue_depth();
// The mixer's output rate (Hz), frames per fragment or block, and voice
// budget; 0 when audio is closed.
int sound_mixer_rate();
int sound_mixer_frames();
int sound_voice_budget();
