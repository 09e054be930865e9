// The audio front and its two software back-ends (live and offline).
//
// The front keeps one process-wide reference to the open back-end's table of
// operations; every sound_* call forwards to the same slot of that table. Both
// back-ends share the software mixer. The live one mixes on the output
// device's thread, a queue of fragments ahead of what is heard, and takes the
// mixer lock in every operation; the offline one mixes on the caller's thread
// when asked for a block and takes no lock.
#include "sound/sound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/log.h"
#include "sound/mixer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The operations of one back-end, in their fixed order.
struct AudioBackend {
  bool (*open_live)(const SoundDevice *device);
  bool (*open_offline)(int rate, int frames_per_block);
  void (*close)();
  bool (*update)();
  const uint8_t *(*render_block)();
  SoundChannel *(*stream_create)(int length, const uint8_t *data, int rate);
  SoundChannel *(*channel_clone)(SoundChannel *channel);
  void (*channel_free)(SoundChannel *channel);
  bool (*channel_play)(SoundChannel *channel);
  bool (*channel_stop)(SoundChannel *channel);
  bool (*channel_set_rate)(SoundChannel *channel, int rate);
  bool (*channel_set_volume)(SoundChannel *channel, int volume);
  bool (*channel_set_pan)(SoundChannel *channel, int pan);
  bool (*channel_set_loop)(SoundChannel *channel, int loop);
  int (*stream_position)(SoundChannel *channel);
  bool (*stream_write)(SoundChannel *channel, int length, const uint8_t *data, int offset);
};

constexpr int kRingFragments = 64; // fragments kept for the device
constexpr int kFragmentsPerSecond = 64;
constexpr int kMaxQueueDepth = 32;
constexpr int kDefaultRate = 22050;
constexpr int kMinRate = 8000;   // below this the fragment arithmetic breaks down
constexpr int kMaxRate = 192000; // above this a fragment is absurdly large
constexpr int kDefaultMixaheadMs = 125;
constexpr int kDeviceNameSize = 128;

// The state of the open software back-end.
struct SoftwareAudio {
  MixTarget mixer;
  bool live = false;
  std::mutex lock; // live only: every channel operation and every fragment mix

  // Live output.
  SoundDevice device;
  bool device_open = false;
  bool device_ever_opened = false;
  bool silence_logged = false; // a failed open or a loss is logged once
  Clock::time_point next_retry;
  int queue_depth = 1;       // fragments mixed ahead of the one being heard
  int fragment_bytes = 0;    // frames per fragment x output channels
  std::vector<uint8_t> ring; // kRingFragments fragments; touched by the device thread only
  uint64_t mixed = 0;        // fragments mixed since the device opened
  uint64_t played = 0;       // fragments handed to the device in full
  int read_offset = 0;       // bytes of fragment `played` handed out
};

const AudioBackend *g_backend = nullptr;
SoftwareAudio *g_audio = nullptr;
double g_retry_seconds = 1.0;

// Takes the mixer lock on the live back-end only.
struct MixerGuard {
  std::unique_lock<std::mutex> held;
  MixerGuard() {
    if (g_audio->live) held = std::unique_lock<std::mutex>(g_audio->lock);
  }
};

// Frees the back-end state unless channels still refer to it (they must be
// freed before the close; a leaked channel must not point at freed memory).
void release_state() {
  if (g_audio->mixer.channel_count > 0) {
    log_print("Closing audio with %d channels still open\n", g_audio->mixer.channel_count);
  } else {
    mixer_release(&g_audio->mixer);
    delete g_audio;
  }
  g_audio = nullptr;
  g_backend = nullptr;
}

// ---------------------------------------------------------------------------
// Channel operations, shared by both software back-ends.

SoundChannel *sw_stream_create(int length, const uint8_t *data, int rate) {
  MixerGuard guard;
  return mixer_stream_create(&g_audio->mixer, length, data, rate);
}
SoundChannel *sw_channel_clone(SoundChannel *c) {
  MixerGuard guard;
  return mixer_channel_clone(c);
}
void sw_channel_free(SoundChannel *c) {
  MixerGuard guard;
  mixer_channel_free(c);
}
bool sw_channel_play(SoundChannel *c) {
  MixerGuard guard;
  mixer_channel_play(c);
  return true;
}
bool sw_channel_stop(SoundChannel *c) {
  MixerGuard guard;
  mixer_channel_stop(c);
  return true;
}
bool sw_channel_set_rate(SoundChannel *c, int rate) {
  MixerGuard guard;
  mixer_channel_set_rate(c, rate);
  return true;
}
bool sw_channel_set_volume(SoundChannel *c, int volume) {
  MixerGuard guard;
  mixer_channel_set_volume(c, volume);
  return true;
}
bool sw_channel_set_pan(SoundChannel *c, int pan) {
  MixerGuard guard;
  mixer_channel_set_pan(c, pan);
  return true;
}
bool sw_channel_set_loop(SoundChannel *c, int loop) {
  MixerGuard guard;
  mixer_channel_set_loop(c, loop);
  return true;
}
int sw_stream_position(SoundChannel *c) {
  MixerGuard guard;
  return mixer_stream_position(c);
}
bool sw_stream_write(SoundChannel *c, int length, const uint8_t *data, int offset) {
  MixerGuard guard;
  mixer_stream_write(c, length, data, offset);
  return true;
}

bool refuse_live(const SoundDevice *) {
  return false;
}
bool refuse_offline(int, int) {
  return false;
}

// ---------------------------------------------------------------------------
// Live back-end.

// The device's pull: hands out fragments mixed queue-depth fragments earlier,
// so that what the game changes now is heard that much later, as set by
// "sound-mixahead". Runs on the device's thread.
void live_pull(void *context, uint8_t *out, int bytes) {
  auto *a = static_cast<SoftwareAudio *>(context);
  while (bytes > 0) {
    while (a->mixed - a->played < uint64_t(a->queue_depth)) {
      uint8_t *slot = a->ring.data() + size_t(a->mixed % kRingFragments) * size_t(a->fragment_bytes);
      {
        std::lock_guard<std::mutex> hold(a->lock);
        std::memcpy(slot, mixer_mix(&a->mixer), size_t(a->fragment_bytes));
      }
      a->mixed++;
    }
    const uint8_t *slot = a->ring.data() + size_t(a->played % kRingFragments) * size_t(a->fragment_bytes);
    int n = std::min(bytes, a->fragment_bytes - a->read_offset);
    std::memcpy(out, slot + a->read_offset, size_t(n));
    out += n;
    bytes -= n;
    a->read_offset += n;
    if (a->read_offset == a->fragment_bytes) {
      a->read_offset = 0;
      a->played++;
    }
  }
}

// Opens the default device. A failure is logged the first time only, so a
// machine without a device does not fill the log.
bool live_open_device(SoftwareAudio *a) {
  SoundDeviceFormat want;
  want.rate = a->mixer.rate;
  want.channels = a->mixer.stereo ? 2 : 1;
  want.frames = a->mixer.frames;
  SoundDeviceFormat got;
  char name[kDeviceNameSize] = "";
  a->mixed = a->played = 0;
  a->read_offset = 0;
  if (!a->device.open ||
      !a->device.open(a->device.context, want, live_pull, a, &got, name, kDeviceNameSize)) {
    if (!a->silence_logged) {
      name[kDeviceNameSize - 1] = '\0';
      log_print("No audio device\n");
      if (name[0]) log_print("Audio device: %s\n", name);
    }
    a->silence_logged = true;
    return false;
  }
  name[kDeviceNameSize - 1] = '\0';
  if (got.rate != want.rate || got.channels != want.channels) {
    // The fragments are mixed for the format asked for; anything else would
    // play at the wrong pitch or speed.
    if (!a->silence_logged)
      log_print("Audio device %s runs at %d Hz, %d channels instead of %d Hz, %d channels\n", name, got.rate,
                got.channels, want.rate, want.channels);
    if (a->device.close) a->device.close(a->device.context);
    a->silence_logged = true;
    return false;
  }
  log_print("Found a %s\n", name);
  if (a->device_ever_opened) log_print("Audio device back\n");
  log_print("Audio thread begin\n");
  a->device_open = true;
  a->device_ever_opened = true;
  a->silence_logged = false;
  return true;
}

void live_close_device(SoftwareAudio *a) {
  // Never under the mixer lock: the device waits for a pull that may be
  // waiting for the lock.
  if (!a->device_open) return;
  if (a->device.close) a->device.close(a->device.context);
  a->device_open = false;
  log_print("Audio thread end\n");
}

bool live_open(const SoundDevice *device) {
  log_print("Opening waveOut audio...\n");
  if (g_audio) {
    log_print("Audio already open\n");
    return false;
  }
  const int budget = std::max(0, option_int("sound-channels", kMixDefaultBudget));
  int rate = option_int("sound-rate", kDefaultRate);
  if (rate < kMinRate || rate > kMaxRate) {
    log_print("sound-rate %d is outside %d..%d; using %d\n", rate, kMinRate, kMaxRate, kDefaultRate);
    rate = kDefaultRate;
  }
  const int frames = rate / kFragmentsPerSecond;
  const int mixahead = option_int("sound-mixahead", kDefaultMixaheadMs);
  const int depth =
      int(std::clamp(int64_t(mixahead) * kFragmentsPerSecond / 1000, int64_t(1), int64_t(kMaxQueueDepth)));
  log_print("Waveout rate: %d\n", rate);
  log_print("Waveout channels: %d\n", budget);
  log_print("Waveout mixahead: %d\n", depth * 1000 / kFragmentsPerSecond);

  auto *a = new (std::nothrow) SoftwareAudio;
  // The output is always stereo: the device converts for mono hardware.
  if (!a || !mixer_init(&a->mixer, rate, frames, budget, true)) {
    log_print("malloc() failed\n");
    delete a;
    return false;
  }
  a->live = true;
  a->queue_depth = depth;
  a->fragment_bytes = frames * 2;
  try {
    a->ring.assign(size_t(kRingFragments) * size_t(a->fragment_bytes), uint8_t(128));
  } catch (const std::bad_alloc &) {
    log_print("malloc() failed\n");
    delete a;
    return false;
  }
  if (device) a->device = *device;
  g_audio = a;
  // Without a device the back-end stays open and silent: channels work, and
  // the device is tried again from sound_update.
  live_open_device(a);
  a->next_retry = Clock::now() +
                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(g_retry_seconds));
  log_print("Audio opened!\n");
  return true;
}

void live_close() {
  if (!g_audio) {
    log_print("Can't close audio, not open\n");
    return;
  }
  log_print("Closing audio\n");
  live_close_device(g_audio);
  release_state();
}

// Notices a lost device and brings the default device back when one appears.
bool live_update() {
  SoftwareAudio *a = g_audio;
  const Clock::time_point now = Clock::now();
  const auto retry =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(g_retry_seconds));
  if (a->device_open) {
    if (a->device.lost && a->device.lost(a->device.context)) {
      log_print("Audio device lost; going on silently\n");
      a->silence_logged = true;
      live_close_device(a);
      a->next_retry = now + retry;
    }
  } else if (now >= a->next_retry) {
    live_open_device(a);
    a->next_retry = now + retry;
  }
  return true;
}

const uint8_t *live_render_block() {
  return nullptr;
}

const AudioBackend kLiveBackend = {
    live_open,          refuse_offline,      live_close,          live_update,
    live_render_block,  sw_stream_create,    sw_channel_clone,    sw_channel_free,
    sw_channel_play,    sw_channel_stop,     sw_channel_set_rate, sw_channel_set_volume,
    sw_channel_set_pan, sw_channel_set_loop, sw_stream_position,  sw_stream_write,
};

// ---------------------------------------------------------------------------
// Offline back-end.

bool offline_open(int rate, int frames_per_block) {
  log_print("Opening readback audio...\n");
  if (g_audio) {
    log_print("Audio already open\n");
    return false;
  }
  if (rate < 1 || frames_per_block < 1) return false;
  auto *a = new (std::nothrow) SoftwareAudio;
  if (!a || !mixer_init(&a->mixer, rate, frames_per_block,
                        std::max(0, option_int("sound-channels", kMixDefaultBudget)), true)) {
    log_print("Malloc failed\n");
    delete a;
    return false;
  }
  g_audio = a;
  log_print("Audio opened!\n");
  return true;
}

void offline_close() {
  if (g_audio) release_state();
}

bool offline_update() {
  return true;
}

const uint8_t *offline_render_block() {
  return mixer_mix(&g_audio->mixer);
}

const AudioBackend kOfflineBackend = {
    refuse_live,          offline_open,        offline_close,       offline_update,
    offline_render_block, sw_stream_create,    sw_channel_clone,    sw_channel_free,
    sw_channel_play,      sw_channel_stop,     sw_channel_set_rate, sw_channel_set_volume,
    sw_channel_set_pan,   sw_channel_set_loop, sw_stream_position,  sw_stream_write,
};

} // namespace

// ---------------------------------------------------------------------------
// Front.

bool sound_open(const SoundDevice *device) {
  if (g_backend) {
    log_print("Audio already open\n");
    return false;
  }
  // The device output stands in for both system outputs the options name:
  // with both turned off the game runs silent.
  if (!option_bool("dsnd", true) && !option_bool("waveout", true)) return false;
  if (!kLiveBackend.open_live(device)) return false;
  g_backend = &kLiveBackend;
  return true;
}

bool sound_open_offline(int rate, int frames_per_block) {
  if (g_backend) {
    log_print("Audio already open\n");
    return false;
  }
  if (!kOfflineBackend.open_offline(rate, frames_per_block)) return false;
  g_backend = &kOfflineBackend;
  return true;
}

void sound_close() {
  if (g_backend) g_backend->close();
  g_backend = nullptr;
}

bool sound_is_open() {
  return g_backend != nullptr;
}

bool sound_update() {
  return g_backend && g_backend->update();
}

const uint8_t *sound_render_block() {
  return g_backend ? g_backend->render_block() : nullptr;
}

SoundChannel *sound_stream_create(int length, const uint8_t *data, int rate) {
  return g_backend ? g_backend->stream_create(length, data, rate) : nullptr;
}

SoundChannel *sound_channel_clone(SoundChannel *channel) {
  return g_backend && channel ? g_backend->channel_clone(channel) : nullptr;
}

void sound_channel_free(SoundChannel *channel) {
  if (g_backend && channel) g_backend->channel_free(channel);
}

bool sound_channel_play(SoundChannel *channel) {
  return g_backend && channel && g_backend->channel_play(channel);
}

bool sound_channel_stop(SoundChannel *channel) {
  return g_backend && channel && g_backend->channel_stop(channel);
}

bool sound_channel_set_rate(SoundChannel *channel, int rate) {
  return g_backend && channel && g_backend->channel_set_rate(channel, rate);
}

bool sound_channel_set_volume(SoundChannel *channel, int volume) {
  return g_backend && channel && g_backend->channel_set_volume(channel, volume);
}

bool sound_channel_set_pan(SoundChannel *channel, int pan) {
  return g_backend && channel && g_backend->channel_set_pan(channel, pan);
}

bool sound_channel_set_loop(SoundChannel *channel, int loop) {
  return g_backend && channel && g_backend->channel_set_loop(channel, loop);
}

int sound_stream_position(SoundChannel *channel) {
  return g_backend && channel ? g_backend->stream_position(channel) : 0;
}

bool sound_stream_write(SoundChannel *channel, int length, const uint8_t *data, int offset) {
  return g_backend && channel && g_backend->stream_write(channel, length, data, offset);
}

// ---------------------------------------------------------------------------
// Settings and queries of the open back-end.

void sound_set_device_retry(double seconds) {
  g_retry_seconds = std::max(0.0, seconds);
}

bool sound_device_playing() {
  return g_audio && g_audio->live && g_audio->device_open;
}

int sound_live_queue_depth() {
  return g_audio && g_audio->live ? g_audio->queue_depth : 0;
}

int sound_mixer_rate() {
  return g_audio ? g_audio->mixer.rate : 0;
}

int sound_mixer_frames() {
  return g_audio ? g_audio->mixer.frames : 0;
}

int sound_voice_budget() {
  return g_audio ? g_audio->mixer.voice_budget : 0;
}
