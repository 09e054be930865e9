// The live back-end driven through a stand-in device whose pulls the test
// makes itself: the options that size fragments and queue, the mixing lead,
// and a device that is missing, lost and found again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "sound/sound.h"

namespace {

// A device the test plugs in and out; pulls happen when the test asks.
struct FakeDevice {
  bool present = true;
  bool lost = false;
  int forced_rate = 0; // a device that will not run at the rate asked for
  int opens = 0;
  int closes = 0;
  SoundPullFn pull = nullptr;
  void *pull_context = nullptr;
  SoundDeviceFormat format;

  SoundDevice device() {
    SoundDevice d;
    d.context = this;
    d.open = [](void *context, const SoundDeviceFormat &want, SoundPullFn pull, void *pull_context,
                SoundDeviceFormat *got, char *name, int name_size) {
      auto *f = static_cast<FakeDevice *>(context);
      if (!f->present) {
        std::snprintf(name, size_t(name_size), "nothing plugged in");
        return false;
      }
      f->opens++;
      f->pull = pull;
      f->pull_context = pull_context;
      f->format = *got = want;
      if (f->forced_rate) got->rate = f->forced_rate;
      f->lost = false;
      std::snprintf(name, size_t(name_size), "stand-in device");
      return true;
    };
    d.close = [](void *context) {
      auto *f = static_cast<FakeDevice *>(context);
      f->closes++;
      f->pull = nullptr;
    };
    d.lost = [](void *context) { return static_cast<FakeDevice *>(context)->lost; };
    return d;
  }
  // One pull of `frames` stereo frames, as the device thread would make it.
  std::vector<uint8_t> take(int frames) {
    std::vector<uint8_t> out(size_t(frames) * 2, 0);
    pull(pull_context, out.data(), int(out.size()));
    return out;
  }
};

// The log of the test, read back at the end.
struct LogCapture {
  std::string path;
  LogCapture() {
    char name[] = "/tmp/rl_sound_log_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    log_reset_for_tests();
    setenv("KOBL_LOGFILE", path.c_str(), 1);
  }
  ~LogCapture() {
    log_reset_for_tests();
    unsetenv("KOBL_LOGFILE");
    std::remove(path.c_str());
  }
  std::string text() {
    log_print(nullptr);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static int count(const std::string &text, const std::string &line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
      n++;
    return n;
  }
};

void set_options(const char *text) {
  setenv("KOBL_OPTIONS", text, 1);
  options_reset_for_tests();
}

struct LiveAudio : ::testing::Test {
  FakeDevice fake;
  void TearDown() override {
    sound_close();
    set_options("");
    sound_set_device_retry(1.0);
  }
};

TEST_F(LiveAudio, OptionsSetRateFragmentsQueueAndBudget) {
  struct Case {
    const char *options;
    int rate, frames, depth, budget, mixahead_logged;
  } cases[] = {
      {"", 22050, 344, 8, 16, 125},
      {"[sound-mixahead:0]", 22050, 344, 1, 16, 15},
      {"[sound-mixahead:1000]", 22050, 344, 32, 16, 500},
      {"[sound-rate:44100][sound-channels:40]", 44100, 689, 8, 40, 125},
      {"[sound-rate:4000]", 22050, 344, 8, 16, 125}, // too low a rate is ignored
      {"[sound-rate:0]", 22050, 344, 8, 16, 125},
      {"[sound-channels:-3]", 22050, 344, 8, 0, 125},
  };
  for (const Case &c : cases) {
    LogCapture log;
    set_options(c.options);
    SoundDevice device = fake.device();
    ASSERT_TRUE(sound_open(&device)) << c.options;
    EXPECT_EQ(sound_mixer_rate(), c.rate) << c.options;
    EXPECT_EQ(sound_mixer_frames(), c.frames) << c.options;
    EXPECT_EQ(sound_live_queue_depth(), c.depth) << c.options;
    EXPECT_EQ(sound_voice_budget(), c.budget) << c.options;
    EXPECT_EQ(fake.format.rate, c.rate);
    EXPECT_EQ(fake.format.frames, c.frames);
    EXPECT_EQ(fake.format.channels, 2);
    sound_close();
    const std::string text = log.text();
    for (std::string line :
         {std::string("Opening waveOut audio...\n"), "Waveout rate: " + std::to_string(c.rate) + "\n",
          "Waveout channels: " + std::to_string(c.budget) + "\n",
          "Waveout mixahead: " + std::to_string(c.mixahead_logged) + "\n",
          std::string("Found a stand-in device\n"), std::string("Audio opened!\n"),
          std::string("Closing audio\n")})
      EXPECT_EQ(LogCapture::count(text, line), 1) << c.options << ": " << line;
  }
}

// A square wave crossing its midpoint every ten bytes, so that level
// changes take hold within ten frames.
std::vector<uint8_t> square(int length) {
  std::vector<uint8_t> data(size_t(length), 0);
  for (int i = 0; i < length; i++)
    data[size_t(i)] = (i / 10) % 2 ? 0 : 255;
  return data;
}

// Left and right of frame k of a pulled buffer, around the midpoint.
int left_at(const std::vector<uint8_t> &out, int k) {
  return out[size_t(2 * k)] - 128;
}
int right_at(const std::vector<uint8_t> &out, int k) {
  return out[size_t(2 * k + 1)] - 128;
}

// What the game changes now is heard queue-depth fragments later.
TEST_F(LiveAudio, ChangesAreHeardAfterTheMixahead) {
  set_options("[sound-mixahead:47]"); // 3 fragments
  SoundDevice device = fake.device();
  ASSERT_TRUE(sound_open(&device));
  const int frames = sound_mixer_frames();
  ASSERT_EQ(sound_live_queue_depth(), 3);
  std::vector<uint8_t> wave = square(4000);
  SoundChannel *c = sound_stream_create(int(wave.size()), wave.data(), 0);
  sound_channel_set_loop(c, 1);
  sound_channel_set_pan(c, kSoundPanLeft);
  sound_channel_play(c);
  // The first pull mixes three fragments ahead, all with the channel on.
  std::vector<uint8_t> out = fake.take(frames);
  EXPECT_NE(left_at(out, frames - 1), 0);
  sound_channel_set_volume(c, 0);
  for (int i = 0; i < 2; i++) { // mixed before the change
    out = fake.take(frames);
    EXPECT_NE(left_at(out, frames - 1), 0) << i;
  }
  out = fake.take(frames); // mixed after it: silent from the first crossing
  for (int k = 10; k < frames; k++)
    ASSERT_EQ(left_at(out, k), 0) << k;
  // Pulls of any size hand out the queued fragments in order.
  std::vector<uint8_t> odd = fake.take(frames / 3);
  EXPECT_EQ(odd.size(), size_t(frames / 3) * 2);
  sound_channel_free(c);
}

// No device at the start: the game goes on silently with working channels,
// logs it once, and the device plays from the moment it appears. A device
// lost later is closed, logged once, and reopened when it is back, with the
// channels untouched.
TEST_F(LiveAudio, MissingAndLostDevicesComeBackWithTheChannels) {
  LogCapture log;
  sound_set_device_retry(0.0);
  fake.present = false;
  SoundDevice device = fake.device();
  ASSERT_TRUE(sound_open(&device));
  EXPECT_FALSE(sound_device_playing());
  std::vector<uint8_t> wave = square(2000);
  SoundChannel *c = sound_stream_create(int(wave.size()), wave.data(), 0);
  ASSERT_NE(c, nullptr);
  sound_channel_set_loop(c, 1);
  sound_channel_play(c);
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(sound_update());
  EXPECT_EQ(fake.opens, 0);

  fake.present = true;
  sound_update();
  ASSERT_TRUE(sound_device_playing());
  const int frames = sound_mixer_frames();
  std::vector<uint8_t> out = fake.take(frames);
  EXPECT_EQ(left_at(out, 0), 59); // centred: level 15 each side
  EXPECT_EQ(right_at(out, 0), 59);
  const int position = sound_stream_position(c);
  EXPECT_GT(position, 0);

  fake.lost = true;
  fake.present = false;
  sound_update();
  EXPECT_FALSE(sound_device_playing());
  EXPECT_EQ(fake.closes, 1);
  for (int i = 0; i < 3; i++)
    sound_update();
  EXPECT_EQ(sound_stream_position(c), position); // nothing mixes meanwhile
  // The channel is still the game's to change while the device is away.
  EXPECT_TRUE(sound_channel_set_pan(c, kSoundPanRight));

  fake.present = true;
  sound_update();
  ASSERT_TRUE(sound_device_playing());
  EXPECT_EQ(fake.opens, 2);
  out = fake.take(frames);
  EXPECT_EQ(std::abs(left_at(out, 0)), 59); // the half-wave the pan change met
  for (int k = 10; k < frames; k++) {
    ASSERT_EQ(left_at(out, k), 0) << k;
    ASSERT_GE(std::abs(right_at(out, k)), 122) << k; // fully right: level 31
  }
  EXPECT_GT(sound_stream_position(c), position);
  sound_channel_free(c);
  sound_close();

  const std::string text = log.text();
  EXPECT_EQ(LogCapture::count(text, "No audio device\n"), 1);
  EXPECT_EQ(LogCapture::count(text, "Audio device: nothing plugged in\n"), 1);
  EXPECT_EQ(LogCapture::count(text, "Audio device lost; going on silently\n"), 1);
  EXPECT_EQ(LogCapture::count(text, "Audio device back\n"), 1);
  EXPECT_EQ(LogCapture::count(text, "Found a stand-in device\n"), 2);
  EXPECT_EQ(LogCapture::count(text, "Audio thread begin\n"), 2);
  EXPECT_EQ(LogCapture::count(text, "Audio thread end\n"), 2);
}

TEST_F(LiveAudio, SystemOutputOptionsTurnTheDeviceOutputOff) {
  struct Case {
    const char *options;
    bool opens;
  } cases[] = {
      {"[dsnd:no]", true},
      {"[waveout:no]", true},
      {"[dsnd:no][waveout:no]", false},
  };
  for (const Case &c : cases) {
    set_options(c.options);
    FakeDevice device_state;
    SoundDevice device = device_state.device();
    EXPECT_EQ(sound_open(&device), c.opens) << c.options;
    EXPECT_EQ(sound_is_open(), c.opens) << c.options;
    EXPECT_EQ(device_state.opens, c.opens ? 1 : 0) << c.options;
    sound_close();
  }
}

// A device that insists on another rate would play every fragment at the
// wrong pitch: it is closed again and the game stays silent.
TEST_F(LiveAudio, DeviceAtAnotherRateIsNotUsed) {
  fake.forced_rate = 48000;
  SoundDevice device = fake.device();
  ASSERT_TRUE(sound_open(&device));
  EXPECT_FALSE(sound_device_playing());
  EXPECT_EQ(fake.opens, 1);
  EXPECT_EQ(fake.closes, 1);
}

TEST_F(LiveAudio, LiveAndOfflineExcludeEachOther) {
  SoundDevice device = fake.device();
  ASSERT_TRUE(sound_open(&device));
  EXPECT_FALSE(sound_open(&device));
  EXPECT_FALSE(sound_open_offline(88320, 690));
  EXPECT_EQ(sound_render_block(), nullptr); // the live back-end renders nothing on request
  sound_close();
  EXPECT_EQ(fake.closes, 1);
  EXPECT_FALSE(sound_is_open());
  ASSERT_TRUE(sound_open_offline(88320, 690));
  EXPECT_FALSE(sound_open(&device));
  EXPECT_EQ(sound_mixer_rate(), 88320);
  EXPECT_EQ(sound_mixer_frames(), 690);
}

} // namespace
