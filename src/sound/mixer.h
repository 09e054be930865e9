// The software mixer behind both back-ends: channels of 8-bit data kept in
// level-ordered lists, mixed into 8-bit output with integer arithmetic.
//
// Each channel has a left and a right side with a level 0..31 derived from
// volume and pan. Mixing walks the levels from loudest down, so when the
// voice budget runs out it is the quietest sides that go unheard (they still
// advance in time). A level change, a restart or a stop is heard only once the
// waveform next crosses its midpoint, so frame-by-frame volume updates do not
// click.
//
// Not thread-safe: the live back-end wraps every call in its mixer lock.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kMixLevels = 32;              // levels 0..31; 0 is silent
constexpr int kMixTopLevel = 31;            // loudest level
constexpr int kMixDefaultBudget = 16;       // audible sides by default ("sound-channels")
constexpr int kMixFractionBits = 31;        // position fraction: 1/2^31 byte
constexpr int kMixChannelMaxRate = 1 << 24; // Hz; a larger rate is clamped
constexpr int kMixVolumeMax = 32767;
constexpr int kMixPanLeft = -32768;
constexpr int kMixPanRight = 32767;

// Channel flags.
constexpr uint8_t kMixLoop = 0x01;
constexpr uint8_t kMixPlaying = 0x02; // the channel is in the level lists
constexpr uint8_t kMixStereo = 0x04;  // copied from the mixer
constexpr uint8_t kMixRestart = 0x08; // play asked; start over after the current half-wave
constexpr uint8_t kMixFinished = 0x10;

// Data shared by channels cloned from one another; freed with the last one.
struct SoundData {
  int refs = 0;
  int length = 0; // bytes, >= 1
  uint8_t *bytes = nullptr;
};

struct MixChannel;

// One output side (left or right) of a channel.
struct ChannelSide {
  MixChannel *channel = nullptr;
  ChannelSide *next = nullptr; // level list links
  ChannelSide *prev = nullptr;
  int position = 0;      // byte index into the data, 0..length-1
  uint32_t fraction = 0; // 1/2^31 byte, < 2^31
  int level = 0;         // 0..31, from volume and pan
  int applied_level = 0; // 0..31, the level the side was last mixed at
};

struct MixTarget;

struct MixChannel {
  ChannelSide left;
  ChannelSide right;
  int output_rate = 0; // Hz, the mixer's rate
  int rate = 0;        // Hz, playback rate
  int volume = 0;      // 0..32767
  int pan = 0;         // -32768..32767
  uint8_t flags = 0;   // kMix* flags
  SoundData *data = nullptr;
  MixTarget *mixer = nullptr; // the mixer whose lists hold the channel
};

// One mixer: its output format, voice budget, level lists and buffers.
struct MixTarget {
  int rate = 0;                         // output rate, Hz
  int frames = 0;                       // frames per fragment or block
  bool stereo = false;                  // two output sides, else one
  int voice_budget = kMixDefaultBudget; // sides heard at most per fragment
  // Level lists, indexed [side][level]: 0 left, 1 right. A playing channel's
  // left side is in the left list of its level; in stereo its right side is
  // in the right list too.
  ChannelSide *lists[2][kMixLevels] = {};
  std::vector<int32_t> left_sum;  // one entry per frame
  std::vector<int32_t> right_sum; // stereo only
  std::vector<uint8_t> output;    // frames x (stereo ? 2 : 1) bytes
  int channel_count = 0;          // channels created and not yet freed
};

// Prepares a mixer. False on bad arguments (rate < 1, frames < 1) or when the
// buffers cannot be allocated.
bool mixer_init(MixTarget *mixer, int rate, int frames, int voice_budget, bool stereo);
// Releases the buffers; the channels must have been freed.
void mixer_release(MixTarget *mixer);

// The volume table row for level 1..31: maps a sample byte to a signed value.
// Level 31 maps 255 to 122 and 0 to -123.
const int8_t *mixer_volume_row(int level);
// Left and right levels for a volume (0..32767) and pan (-32768..32767).
void mixer_levels(int volume, int pan, int *left, int *right);

MixChannel *mixer_stream_create(MixTarget *mixer, int length, const uint8_t *data, int rate);
MixChannel *mixer_channel_clone(MixChannel *channel);
void mixer_channel_free(MixChannel *channel);
void mixer_channel_play(MixChannel *channel);
void mixer_channel_stop(MixChannel *channel);
void mixer_channel_set_rate(MixChannel *channel, int rate);
void mixer_channel_set_volume(MixChannel *channel, int volume);
void mixer_channel_set_pan(MixChannel *channel, int pan);
void mixer_channel_set_loop(MixChannel *channel, int loop);
int mixer_stream_position(const MixChannel *channel);
void mixer_stream_write(MixChannel *channel, int length, const uint8_t *data, int offset);

// Mixes one fragment of mixer->frames frames into mixer->output and returns
// it (interleaved, left first, in stereo). The buffer lives until the next
// call or the release.
const uint8_t *mixer_mix(MixTarget *mixer);
