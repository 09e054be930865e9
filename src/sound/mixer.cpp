// The software mixer: level lists, the volume table, channel operations and
// the fragment mix. Integer arithmetic only: one table lookup and one addition
// per heard side and frame.
#include "sound/mixer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kSilence = 128;
constexpr uint32_t kFractionOne = 1u << kMixFractionBits;
constexpr uint32_t kFractionMask = kFractionOne - 1;
// A resampled copy larger than this is refused: a nonsense rate must not ask
// for gigabytes.
constexpr int64_t kMaxDataBytes = int64_t(64) << 20;

// Row L (levels 1..31) maps a sample byte u to
// sign(u - 128) * floor((|u - 128| - 1) * L / 32); 128 maps to 0.
struct VolumeTable {
  int8_t rows[kMixTopLevel][256];
  VolumeTable() {
    for (int level = 1; level <= kMixTopLevel; level++) {
      for (int u = 0; u < 256; u++) {
        int d = u - kSilence;
        int magnitude = d == 0 ? 0 : (std::abs(d) - 1) * level / 32;
        rows[level - 1][u] = int8_t(d < 0 ? -magnitude : magnitude);
      }
    }
  }
};

const VolumeTable &volume_table() {
  static const VolumeTable table;
  return table;
}

void list_insert(MixTarget *mixer, int side, ChannelSide *s) {
  ChannelSide *&head = mixer->lists[side][s->level];
  s->prev = nullptr;
  s->next = head;
  if (head) head->prev = s;
  head = s;
}

void list_remove(MixTarget *mixer, int side, ChannelSide *s) {
  if (s->prev)
    s->prev->next = s->next;
  else
    mixer->lists[side][s->level] = s->next;
  if (s->next) s->next->prev = s->prev;
  s->next = s->prev = nullptr;
}

void lists_insert(MixChannel *c) {
  list_insert(c->mixer, 0, &c->left);
  if (c->flags & kMixStereo) list_insert(c->mixer, 1, &c->right);
}

void lists_remove(MixChannel *c) {
  list_remove(c->mixer, 0, &c->left);
  if (c->flags & kMixStereo) list_remove(c->mixer, 1, &c->right);
}

// Recomputes both levels; a playing channel moves to the heads of the lists
// of its new levels.
void update_levels(MixChannel *c) {
  bool playing = (c->flags & kMixPlaying) != 0;
  if (playing) lists_remove(c);
  mixer_levels(c->volume, c->pan, &c->left.level, &c->right.level);
  if (playing) lists_insert(c);
}

void reset_sides(MixChannel *c) {
  for (ChannelSide *s : {&c->left, &c->right}) {
    s->channel = c;
    s->next = s->prev = nullptr;
    s->position = 0;
    s->fraction = 0;
    s->applied_level = 0;
  }
}

MixChannel *new_channel(MixTarget *mixer, SoundData *data) {
  auto *c = new (std::nothrow) MixChannel;
  if (!c) return nullptr;
  c->mixer = mixer;
  c->data = data;
  c->output_rate = mixer->rate;
  reset_sides(c);
  mixer->channel_count++;
  return c;
}

// Per-frame step of a side: whole bytes and a 31-bit fraction.
struct Step {
  int whole;
  uint32_t fraction;
};

Step side_step(const MixChannel *c) {
  int64_t rate = c->rate, out = c->output_rate;
  return {int(rate / out), uint32_t((rate % out) * (int64_t(kFractionOne) / out))};
}

// Moves a side on by one step. True when the data ran out: the position is
// then back at (a looping channel: wrapped into) the data.
bool advance(ChannelSide *s, Step step, int length) {
  uint32_t f = s->fraction + step.fraction;
  s->position += step.whole + int(f >> kMixFractionBits);
  s->fraction = f & kFractionMask;
  return s->position >= length;
}

void set_finished(MixChannel *c, ChannelSide *s) {
  c->flags |= kMixFinished;
  s->position = 0;
  s->fraction = 0;
}

// Plays out the half-wave the side is in at its old level: a level change, a
// restart or a stop is heard only once the waveform crosses its midpoint.
// Returns the frames used.
int finish_half_wave(MixChannel *c, ChannelSide *s, int32_t *sum, int frames, int level) {
  const int8_t *row = mixer_volume_row(level);
  const uint8_t *bytes = c->data->bytes;
  const int length = c->data->length;
  const Step step = side_step(c);
  const uint8_t half = bytes[s->position] & 0x80;
  int frame = 0;
  while (frame < frames && (bytes[s->position] & 0x80) == half) {
    sum[frame++] += row[bytes[s->position]];
    if (advance(s, step, length)) {
      // The data ends inside the half-wave: back to the start.
      s->position = 0;
      s->fraction = 0;
      if (!(c->flags & kMixLoop)) c->flags |= kMixFinished;
      break;
    }
  }
  return frame;
}

void mix_heard(MixChannel *c, ChannelSide *s, int32_t *sum, int frame, int frames, int level) {
  const int8_t *row = mixer_volume_row(level);
  const uint8_t *bytes = c->data->bytes;
  const int length = c->data->length;
  const Step step = side_step(c);
  const bool loop = (c->flags & kMixLoop) != 0;
  if (step.whole == 1 && step.fraction == 0) {
    // The common case of data at the output rate: byte after byte.
    int pos = s->position;
    while (frame < frames) {
      int run = std::min(frames - frame, length - pos);
      for (int i = 0; i < run; i++)
        sum[frame + i] += row[bytes[pos + i]];
      frame += run;
      pos += run;
      if (pos >= length) {
        if (!loop) {
          set_finished(c, s);
          return;
        }
        pos = 0;
      }
    }
    s->position = pos;
    return;
  }
  for (; frame < frames; frame++) {
    sum[frame] += row[bytes[s->position]];
    if (advance(s, step, length)) {
      if (!loop) {
        set_finished(c, s);
        return;
      }
      s->position %= length;
    }
  }
}

// A side over the budget or at level 0 only moves on in time.
void skip_silent(MixChannel *c, ChannelSide *s, int frames_left) {
  const int length = c->data->length;
  int64_t bytes = int64_t(frames_left) * c->rate / c->output_rate;
  int64_t pos = s->position + bytes;
  s->fraction = 0;
  if (pos < length) {
    s->position = int(pos);
  } else if (c->flags & kMixLoop) {
    s->position = int(pos % length);
  } else {
    set_finished(c, s);
  }
}

void mix_side(ChannelSide *s, int32_t *sum, int frames, bool audible) {
  MixChannel *c = s->channel;
  const int target = audible && !(c->flags & kMixFinished) ? s->level : 0;
  const int old = s->applied_level;
  int frame = 0;
  if (old != 0 && (target != old || (c->flags & kMixRestart)))
    frame = finish_half_wave(c, s, sum, frames, old);
  s->applied_level = target;
  if (c->flags & kMixRestart) {
    s->position = 0;
    s->fraction = 0;
  }
  if ((c->flags & kMixFinished) || frame == frames) return;
  if (target != 0)
    mix_heard(c, s, sum, frame, frames, target);
  else
    skip_silent(c, s, frames - frame);
}

// After a fragment: restarts are done, the right side follows the left one,
// and finished channels leave the lists.
void settle_channels(MixTarget *mixer) {
  for (int level = 0; level < kMixLevels; level++) {
    ChannelSide *s = mixer->lists[0][level];
    while (s) {
      ChannelSide *next = s->next;
      MixChannel *c = s->channel;
      c->flags &= uint8_t(~kMixRestart);
      c->right.position = c->left.position;
      c->right.fraction = c->left.fraction;
      if (c->flags & kMixFinished) {
        lists_remove(c);
        c->flags &= uint8_t(~(kMixFinished | kMixPlaying));
      }
      s = next;
    }
  }
}

uint8_t to_output(int32_t v) {
  if (v < -127) return 0;
  if (v > 126) return 255;
  return uint8_t(v + kSilence);
}

} // namespace

bool mixer_init(MixTarget *mixer, int rate, int frames, int voice_budget, bool stereo) {
  if (rate < 1 || frames < 1) return false;
  *mixer = MixTarget{};
  mixer->rate = rate;
  mixer->frames = frames;
  mixer->stereo = stereo;
  mixer->voice_budget = std::max(0, voice_budget);
  try {
    mixer->left_sum.assign(size_t(frames), 0);
    if (stereo) mixer->right_sum.assign(size_t(frames), 0);
    mixer->output.assign(size_t(frames) * (stereo ? 2 : 1), uint8_t(kSilence));
  } catch (const std::bad_alloc &) {
    *mixer = MixTarget{};
    return false;
  }
  return true;
}

void mixer_release(MixTarget *mixer) {
  *mixer = MixTarget{};
}

const int8_t *mixer_volume_row(int level) {
  return volume_table().rows[std::clamp(level, 1, kMixTopLevel) - 1];
}

void mixer_levels(int volume, int pan, int *left, int *right) {
  // Computed unsigned: (65535 * 32767) >> 26 is 31 at most.
  uint32_t v = uint32_t(std::clamp(volume, 0, kMixVolumeMax));
  uint32_t p = uint32_t(std::clamp(pan, kMixPanLeft, kMixPanRight) + 32768); // 0..65535
  *left = int(((65535u - p) * v) >> 26);
  *right = int((v * p) >> 26);
}

MixChannel *mixer_stream_create(MixTarget *mixer, int length, const uint8_t *data, int rate) {
  if (!mixer || mixer->rate < 1 || length < 1 || !data || rate < 0) return nullptr;
  // Data recorded at another rate is resampled once, by nearest neighbour.
  int64_t stored = rate != 0 ? int64_t(length) * mixer->rate / rate : length;
  if (stored < 1 || stored > kMaxDataBytes) return nullptr;
  auto *d = new (std::nothrow) SoundData;
  if (!d) return nullptr;
  d->bytes = new (std::nothrow) uint8_t[size_t(stored)];
  if (!d->bytes) {
    delete d;
    return nullptr;
  }
  d->refs = 1;
  d->length = int(stored);
  if (stored == length) {
    std::memcpy(d->bytes, data, size_t(length));
  } else {
    // Output byte k takes input byte floor(k * length / stored), stepping an
    // integer part and carrying a remainder.
    int64_t whole = length / stored, rest = length % stored, acc = 0, in = 0;
    for (int64_t k = 0; k < stored; k++) {
      d->bytes[k] = data[in];
      in += whole;
      acc += rest;
      if (acc >= stored) {
        acc -= stored;
        in++;
      }
    }
  }
  MixChannel *c = new_channel(mixer, d);
  if (!c) {
    delete[] d->bytes;
    delete d;
    return nullptr;
  }
  c->rate = mixer->rate;
  c->volume = kMixVolumeMax;
  c->pan = 0;
  c->flags = mixer->stereo ? kMixStereo : 0;
  // A mono mixer sends everything to its one output, the left side.
  if (!mixer->stereo) c->pan = kMixPanLeft;
  mixer_levels(c->volume, c->pan, &c->left.level, &c->right.level);
  return c;
}

MixChannel *mixer_channel_clone(MixChannel *channel) {
  if (!channel) return nullptr;
  MixChannel *c = new_channel(channel->mixer, channel->data);
  if (!c) return nullptr;
  channel->data->refs++;
  c->output_rate = channel->output_rate;
  c->rate = channel->rate;
  c->volume = channel->volume;
  c->pan = channel->pan;
  c->flags = uint8_t(channel->flags & (kMixLoop | kMixStereo));
  mixer_levels(c->volume, c->pan, &c->left.level, &c->right.level);
  return c;
}

void mixer_channel_free(MixChannel *channel) {
  if (!channel) return;
  if (channel->flags & kMixPlaying) lists_remove(channel);
  if (--channel->data->refs == 0) {
    delete[] channel->data->bytes;
    delete channel->data;
  }
  channel->mixer->channel_count--;
  delete channel;
}

void mixer_channel_play(MixChannel *c) {
  c->flags = uint8_t((c->flags & ~kMixFinished) | kMixRestart);
  if (!(c->flags & kMixPlaying)) {
    c->flags |= kMixPlaying;
    lists_insert(c);
  }
}

void mixer_channel_stop(MixChannel *c) {
  c->flags |= kMixFinished;
}

void mixer_channel_set_rate(MixChannel *c, int rate) {
  c->rate = std::clamp(rate, 0, kMixChannelMaxRate);
}

void mixer_channel_set_volume(MixChannel *c, int volume) {
  c->volume = std::clamp(volume, 0, kMixVolumeMax);
  update_levels(c);
}

void mixer_channel_set_pan(MixChannel *c, int pan) {
  c->pan = (c->flags & kMixStereo) ? std::clamp(pan, kMixPanLeft, kMixPanRight) : kMixPanLeft;
  update_levels(c);
}

void mixer_channel_set_loop(MixChannel *c, int loop) {
  c->flags = uint8_t((c->flags & ~kMixLoop) | (loop & 1 ? kMixLoop : 0));
}

int mixer_stream_position(const MixChannel *c) {
  if ((c->flags & kMixPlaying) && !(c->flags & kMixRestart)) return c->left.position;
  return 0;
}

void mixer_stream_write(MixChannel *c, int length, const uint8_t *data, int offset) {
  if (length < 1 || !data) return;
  const int size = c->data->length;
  int64_t start = offset;
  if (length > size) {
    // Only the last `size` bytes can land; the offset moves on past the rest.
    data += length - size;
    start += length - size;
    length = size;
  }
  start %= size;
  if (start < 0) start += size;
  int first = std::min(length, size - int(start));
  std::memcpy(c->data->bytes + start, data, size_t(first));
  std::memcpy(c->data->bytes, data + first, size_t(length - first));
}

const uint8_t *mixer_mix(MixTarget *mixer) {
  const int frames = mixer->frames;
  std::fill(mixer->left_sum.begin(), mixer->left_sum.end(), 0);
  if (mixer->stereo) std::fill(mixer->right_sum.begin(), mixer->right_sum.end(), 0);
  // Loudest levels first: the budget runs out on the quietest sides, which
  // still move on in time so that they come back in step.
  int budget = mixer->voice_budget;
  for (int level = kMixTopLevel; level >= 0; level--) {
    ChannelSide *l = mixer->lists[0][level];
    ChannelSide *r = mixer->stereo ? mixer->lists[1][level] : nullptr;
    while (l || r) {
      if (l) {
        bool audible = budget > 0 && level >= 1;
        mix_side(l, mixer->left_sum.data(), frames, audible);
        if (audible) budget--;
        l = l->next;
      }
      if (r) {
        bool audible = budget > 0 && level >= 1;
        mix_side(r, mixer->right_sum.data(), frames, audible);
        if (audible) budget--;
        r = r->next;
      }
    }
  }
  settle_channels(mixer);
  uint8_t *out = mixer->output.data();
  if (mixer->stereo) {
    for (int i = 0; i < frames; i++) {
      out[2 * i] = to_output(mixer->left_sum[size_t(i)]);
      out[2 * i + 1] = to_output(mixer->right_sum[size_t(i)]);
    }
  } else {
    for (int i = 0; i < frames; i++)
      out[i] = to_output(mixer->left_sum[size_t(i)]);
  }
  return out;
}
