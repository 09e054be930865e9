// The software mixer on its own: levels and the volume table, clipping, the
// voice budget, zero-crossing volume changes, pan, resampling and the stream
// operations the engine voices rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "sound/mixer.h"

namespace {

// A mixer and the channels made on it, freed at the end of the test.
struct Mix {
  MixTarget target;
  std::vector<MixChannel *> channels;
  Mix(int frames, int budget = kMixDefaultBudget, bool stereo = true, int rate = 22050) {
    EXPECT_TRUE(mixer_init(&target, rate, frames, budget, stereo));
  }
  ~Mix() {
    for (MixChannel *c : channels)
      mixer_channel_free(c);
    mixer_release(&target);
  }
  MixChannel *add(const std::vector<uint8_t> &data, int volume, int pan, bool loop = true, int rate = 0) {
    MixChannel *c = mixer_stream_create(&target, int(data.size()), data.data(), rate);
    EXPECT_NE(c, nullptr);
    channels.push_back(c);
    mixer_channel_set_loop(c, loop);
    mixer_channel_set_volume(c, volume);
    mixer_channel_set_pan(c, pan);
    mixer_channel_play(c);
    return c;
  }
  // One fragment of `frames` frames (at most those the mixer was made with,
  // all of them by default) as signed values around the midpoint.
  void mix(std::vector<int> *left, std::vector<int> *right = nullptr, int frames = 0) {
    const int made = int(target.left_sum.size());
    target.frames = frames > 0 && frames <= made ? frames : made;
    const uint8_t *out = mixer_mix(&target);
    const int step = target.stereo ? 2 : 1;
    left->clear();
    if (right) right->clear();
    for (int i = 0; i < target.frames; i++) {
      left->push_back(out[i * step] - 128);
      if (right && target.stereo) right->push_back(out[i * step + 1] - 128);
    }
  }
};

// The smallest volume whose fully-left level is `level`.
int volume_for_level(int level) {
  return int((int64_t(level) << 26) / 65535 + ((int64_t(level) << 26) % 65535 != 0));
}

std::vector<uint8_t> constant(size_t n, uint8_t value) {
  return std::vector<uint8_t>(n, value);
}

TEST(MixerLevels, VolumeAndPanGiveLevelsPerSide) {
  struct Case {
    int volume, pan, left, right;
  } cases[] = {
      {32767, 0, 15, 15},     // centred: half amplitude each side
      {32767, -32768, 31, 0}, // fully left
      {32767, 32767, 0, 31},  // fully right
      {32767, -16384, 23, 7}, {32767, 16384, 7, 23},  {16384, 0, 7, 8},
      {0, 0, 0, 0},           {40000, -40000, 31, 0}, // clamped volume and pan
      {-5, 0, 0, 0},
  };
  for (const Case &c : cases) {
    int left = -1, right = -1;
    mixer_levels(c.volume, c.pan, &left, &right);
    EXPECT_EQ(left, c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(right, c.right) << c.volume << " " << c.pan;
  }
}

// Every one of the 31 levels is its own loudness: a full-scale byte comes
// out as floor(126 L / 32) above and floor(127 L / 32) below the midpoint.
TEST(MixerLevels, ThirtyOneLevelsScaleTheSample) {
  const int8_t *top = mixer_volume_row(31);
  EXPECT_EQ(top[255], 122);
  EXPECT_EQ(top[0], -123);
  EXPECT_EQ(top[128], 0);
  int previous_high = 0; // each level is louder than the one below
  for (int level = 1; level <= 31; level++) {
    Mix m(8);
    m.add(constant(64, 255), volume_for_level(level), kMixPanLeft);
    m.add(constant(64, 0), volume_for_level(level), kMixPanRight);
    std::vector<int> left, right;
    m.mix(&left, &right);
    EXPECT_EQ(left[0], 126 * level / 32) << "level " << level;
    EXPECT_EQ(right[0], -(127 * level / 32)) << "level " << level;
    EXPECT_GT(left[0], previous_high) << "level " << level;
    previous_high = left[0];
  }
  // Just below the smallest level-1 volume the channel is silent.
  Mix m(8);
  m.add(constant(64, 255), volume_for_level(1) - 1, kMixPanLeft);
  std::vector<int> left;
  m.mix(&left);
  EXPECT_EQ(left[0], 0);
}

// Sums past the 8-bit range clip: below -127 to 0, above 126 to 255.
TEST(MixerOutput, SumsClipAtTheEdgesOfTheRange) {
  struct Case {
    std::vector<uint8_t> bytes; // one full-left level-31 channel each
    int output;                 // unsigned output byte
  } cases[] = {
      {{255}, 250},           {{0}, 5},       {{255, 134}, 254}, // 122 + 4 = 126
      {{255, 135}, 255},                                         // 122 + 5 = 127
      {{0, 122}, 1},                                             // -123 - 4 = -127
      {{0, 121}, 0},                                             // -123 - 5 = -128
      {{255, 255, 255}, 255}, {{0, 0, 0}, 0}, {{255, 0}, 127},
  };
  for (const Case &c : cases) {
    Mix m(4);
    for (uint8_t b : c.bytes)
      m.add(constant(16, b), 32767, kMixPanLeft);
    const uint8_t *out = mixer_mix(&m.target);
    EXPECT_EQ(out[0], c.output) << c.bytes.size() << " channels, first byte " << int(c.bytes[0]);
    EXPECT_EQ(out[1], 128); // nothing on the right
  }
}

// At most `budget` sides are heard, loudest first; the others keep time.
TEST(MixerBudget, QuietestSidesAreDroppedFirst) {
  struct Case {
    const char *name;
    std::vector<int> levels; // fully-left channels, each playing byte 255
    int budget;
    std::vector<int> heard; // levels that must be in the sum
  } cases[] = {
      {"under budget", {31, 20, 10}, 4, {31, 20, 10}},
      {"two loudest of four", {5, 31, 10, 20}, 2, {31, 20}},
      {"budget zero", {31, 20}, 0, {}},
      {"level 0 never counts", {0, 0, 3}, 1, {3}},
  };
  for (const Case &c : cases) {
    Mix m(8, c.budget);
    std::vector<MixChannel *> made;
    for (int level : c.levels)
      made.push_back(m.add(constant(1000, 255), volume_for_level(level), kMixPanLeft));
    std::vector<int> left;
    m.mix(&left);
    int expected = 0;
    for (int level : c.heard)
      expected += 126 * level / 32;
    EXPECT_EQ(left[0], std::min(expected, 127)) << c.name;
    for (MixChannel *ch : made)
      EXPECT_EQ(mixer_stream_position(ch), 8) << c.name << ": an unheard side still advances";
  }
}

// Twenty equal centred channels with a budget of 16: eight channels are heard
// on each side, and the dropped ones stay in step to come back seamlessly.
TEST(MixerBudget, EqualChannelsShareTheBudgetBetweenSides) {
  Mix m(16, 16);
  std::vector<MixChannel *> made;
  for (int i = 0; i < 20; i++)
    made.push_back(m.add(constant(100, 136), 32767, 0));
  std::vector<int> left, right;
  m.mix(&left, &right);
  const int one = mixer_volume_row(15)[136];
  ASSERT_GT(one, 0);
  EXPECT_EQ(left[0], 8 * one);
  EXPECT_EQ(right[0], 8 * one);
  for (MixChannel *ch : made)
    EXPECT_EQ(mixer_stream_position(ch), 16);
}

// A sine of 40 bytes a period, starting at its midpoint going up.
std::vector<uint8_t> sine(int length) {
  std::vector<uint8_t> data{};
  data.resize(size_t(length));
  for (int i = 0; i < length; i++)
    data[size_t(i)] = uint8_t(std::lround(128 + 120 * std::sin(2 * M_PI * i / 40.0)));
  return data;
}

// A volume change is heard only from the next midpoint crossing on, so the
// output never jumps further than the waveform itself moves.
TEST(MixerZeroCrossing, VolumeChangesWaitForTheNextCrossing) {
  struct Case {
    int from, to;
    int start; // play position when the change is made (bytes)
  } cases[] = {
      {32767, 0, 5},      // fade out mid rising half
      {32767, 16384, 25}, // quieter mid falling half
      {16384, 32767, 40}, // louder right at a crossing
      {32767, 0, 22},
  };
  const std::vector<uint8_t> data = sine(400);
  for (const Case &c : cases) {
    Mix m(60, kMixDefaultBudget, false);
    MixChannel *ch = m.add(data, c.from, 0);
    std::vector<int> before, after;
    if (c.start > 0) m.mix(&before, nullptr, c.start);
    mixer_channel_set_volume(ch, c.to);
    m.mix(&after);
    int old_level = 0, new_level = 0, unused = 0;
    mixer_levels(c.from, kMixPanLeft, &old_level, &unused);
    mixer_levels(c.to, kMixPanLeft, &new_level, &unused);
    // The half-wave the change arrives in plays at the old level.
    const bool start_high = data[size_t(c.start)] >= 128;
    int k = 0;
    for (; k < 60 && (data[size_t(c.start + k)] >= 128) == start_high; k++)
      EXPECT_EQ(after[size_t(k)], mixer_volume_row(old_level)[data[size_t(c.start + k)]])
          << c.from << "->" << c.to << " frame " << k;
    ASSERT_LT(k, 60);
    for (; k < 60; k++) {
      int expected = new_level ? mixer_volume_row(new_level)[data[size_t(c.start + k)]] : 0;
      EXPECT_EQ(after[size_t(k)], expected) << c.from << "->" << c.to << " frame " << k;
    }
    // No step: consecutive outputs differ by no more than the loudest slope.
    for (size_t i = 1; i < after.size(); i++)
      EXPECT_LE(std::abs(after[i] - after[i - 1]), 20) << c.from << "->" << c.to << " frame " << i;
  }
}

TEST(MixerZeroCrossing, DataThatNeverCrossesKeepsTheOldLevel) {
  Mix m(32, kMixDefaultBudget, false);
  MixChannel *ch = m.add(constant(100, 200), 32767, 0);
  std::vector<int> out;
  m.mix(&out); // heard at level 31
  mixer_channel_set_volume(ch, 0);
  m.mix(&out);
  for (int v : out)
    EXPECT_EQ(v, mixer_volume_row(31)[200]);
}

// A stop, too, waits for the crossing; the channel then leaves the lists
// and reads position 0.
TEST(MixerZeroCrossing, StopEndsAtTheCrossing) {
  Mix m(30, kMixDefaultBudget, false);
  const std::vector<uint8_t> data = sine(400);
  MixChannel *ch = m.add(data, 32767, 0);
  std::vector<int> out;
  m.mix(&out, nullptr, 10);
  mixer_channel_stop(ch);
  m.mix(&out);
  for (int k = 0; k <= 10; k++) // bytes 10..20: still the upper half-wave
    EXPECT_EQ(out[size_t(k)], mixer_volume_row(31)[data[size_t(10 + k)]]);
  for (int k = 11; k < 30; k++)
    EXPECT_EQ(out[size_t(k)], 0);
  EXPECT_FALSE(ch->flags & kMixPlaying);
  EXPECT_EQ(mixer_stream_position(ch), 0);
}

// Pan moves level from one side to the other; a mono mixer ignores it and
// plays everything at full level on its one output.
TEST(MixerPan, PanLawAcrossTheField) {
  struct Case {
    int pan, left, right;
  } cases[] = {
      {-32768, 122, 0},
      {-16384, 126 * 23 / 32, 126 * 7 / 32},
      {0, 126 * 15 / 32, 126 * 15 / 32},
      {16384, 126 * 7 / 32, 126 * 23 / 32},
      {32767, 0, 122},
  };
  for (const Case &c : cases) {
    Mix m(4);
    m.add(constant(16, 255), 32767, c.pan);
    std::vector<int> left, right;
    m.mix(&left, &right);
    EXPECT_EQ(left[0], c.left) << c.pan;
    EXPECT_EQ(right[0], c.right) << c.pan;
  }
  Mix mono(4, kMixDefaultBudget, false);
  MixChannel *ch = mono.add(constant(16, 255), 32767, 32767);
  EXPECT_EQ(ch->pan, kMixPanLeft);
  std::vector<int> out;
  mono.mix(&out);
  EXPECT_EQ(out[0], 122);
}

// Rates: data made at another rate is resampled once; the playback rate
// steps through it without interpolation.
TEST(MixerRate, ResamplingAndPlaybackSteps) {
  std::vector<uint8_t> ramp(64);
  for (size_t i = 0; i < ramp.size(); i++)
    ramp[i] = uint8_t(128 + i);
  struct Case {
    int create_rate, play_rate;
    int stored;         // resampled length
    int position_after; // after one 16-frame fragment
  } cases[] = {
      {0, 22050, 64, 16},      {0, 44100, 64, 32}, // two bytes a frame
      {0, 11025, 64, 7},                           // the step's fraction is truncated: a hair short of 8
      {44100, 22050, 32, 16},                      // halved once at creation
      {11025, 22050, 128, 16},                     // doubled
  };
  for (const Case &c : cases) {
    Mix m(16, kMixDefaultBudget, false);
    MixChannel *ch = m.add(ramp, 32767, 0, true, c.create_rate);
    mixer_channel_set_rate(ch, c.play_rate);
    EXPECT_EQ(ch->data->length, c.stored);
    std::vector<int> out;
    m.mix(&out);
    EXPECT_EQ(mixer_stream_position(ch), c.position_after) << c.create_rate << " " << c.play_rate;
  }
  // Nearest neighbour: doubling repeats each byte, halving keeps every other.
  Mix m(4, kMixDefaultBudget, false);
  MixChannel *up = m.add(ramp, 32767, 0, true, 11025);
  MixChannel *down = m.add(ramp, 32767, 0, true, 44100);
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(up->data->bytes[k], ramp[size_t(k / 2)]);
    EXPECT_EQ(down->data->bytes[k], ramp[size_t(k * 2)]);
  }
}

// The end of the data: a looping channel wraps, another finishes and leaves.
TEST(MixerStream, EndOfDataLoopsOrFinishes) {
  for (bool loop : {true, false}) {
    Mix m(40, kMixDefaultBudget, false);
    MixChannel *ch = m.add(constant(30, 255), 32767, 0, loop);
    std::vector<int> out;
    m.mix(&out);
    EXPECT_EQ(out[29], 122);
    EXPECT_EQ(out[30], loop ? 122 : 0);
    EXPECT_EQ(mixer_stream_position(ch), loop ? 10 : 0);
    EXPECT_EQ((ch->flags & kMixPlaying) != 0, loop);
    // A finished channel plays again from the start.
    mixer_channel_play(ch);
    m.mix(&out);
    EXPECT_EQ(out[0], 122);
  }
}

TEST(MixerStream, WritesWrapAndKeepTheLastBytes) {
  struct Case {
    int length, offset;
    int first_index; // where the first written byte kept lands
    int first_value; // its value (byte i of the write holds i & 255)
  } cases[] = {
      {10, 5, 5, 0},
      {10, 32765, 32765, 0}, // wraps round the end
      {10, -3, 32765, 0},    // a negative offset counts back from the end
      {40000, 100, (100 + 7232) % 32768, 7232 & 255},
  };
  for (const Case &c : cases) {
    Mix m(4, kMixDefaultBudget, false);
    MixChannel *ch = m.add(constant(32768, 128), 0, 0);
    std::vector<uint8_t> data(size_t(c.length));
    for (size_t i = 0; i < data.size(); i++)
      data[i] = uint8_t(i);
    mixer_stream_write(ch, c.length, data.data(), c.offset);
    const int kept = std::min(c.length, 32768);
    for (int i = 0; i < kept; i += 997) {
      int index = (c.first_index + i) % 32768;
      EXPECT_EQ(ch->data->bytes[index], uint8_t(c.first_value + i)) << c.length << "@" << c.offset;
    }
    if (c.length < 32768) {
      EXPECT_EQ(ch->data->bytes[(c.first_index + c.length) % 32768], 128);
    }
  }
}

// A play on a playing channel restarts it after the current half-wave.
TEST(MixerStream, PlayRestartsFromTheBeginning) {
  Mix m(20, kMixDefaultBudget, false);
  std::vector<uint8_t> data = sine(400);
  MixChannel *ch = m.add(data, 32767, 0);
  std::vector<int> out;
  m.mix(&out, nullptr, 10);
  mixer_channel_play(ch);
  EXPECT_EQ(mixer_stream_position(ch), 0); // restart pending
  m.mix(&out);
  // Bytes 10..20 finish the upper half-wave (byte 20 is the midpoint, 128,
  // which counts as upper), then the data starts over.
  for (int k = 0; k <= 10; k++)
    EXPECT_EQ(out[size_t(k)], mixer_volume_row(31)[data[size_t(10 + k)]]);
  for (int k = 11; k < 20; k++)
    EXPECT_EQ(out[size_t(k)], mixer_volume_row(31)[data[size_t(k - 11)]]);
  EXPECT_EQ(mixer_stream_position(ch), 9);
}

TEST(MixerStream, ClonesShareDataAndFreeingTheLastReleasesIt) {
  Mix m(4, kMixDefaultBudget, false);
  MixChannel *a = m.add(constant(8, 255), 1000, 0);
  MixChannel *b = mixer_channel_clone(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->data, a->data);
  EXPECT_EQ(a->data->refs, 2);
  EXPECT_EQ(b->volume, 1000);
  EXPECT_FALSE(b->flags & kMixPlaying);
  mixer_channel_free(b);
  EXPECT_EQ(a->data->refs, 1);
  EXPECT_EQ(m.target.channel_count, 1);
}

TEST(MixerStream, BadCreationsAreRefused) {
  MixTarget t;
  ASSERT_TRUE(mixer_init(&t, 22050, 16, 16, true));
  uint8_t byte = 128;
  EXPECT_EQ(mixer_stream_create(&t, 0, &byte, 0), nullptr);
  EXPECT_EQ(mixer_stream_create(&t, 1, nullptr, 0), nullptr);
  EXPECT_EQ(mixer_stream_create(&t, 1, &byte, -1), nullptr);
  EXPECT_EQ(mixer_stream_create(&t, 1, &byte, 1000000), nullptr); // resamples to nothing
  EXPECT_EQ(mixer_stream_create(&t, 1 << 20, std::vector<uint8_t>(1 << 20).data(), 1), nullptr);
  EXPECT_EQ(t.channel_count, 0);
  EXPECT_FALSE(mixer_init(&t, 0, 16, 16, true));
  mixer_release(&t);
}

} // namespace
