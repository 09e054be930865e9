// The game's audio: which back-end start-up opens, the live output on SDL's
// dummy device (unplugged and found again through the back-end's own path,
// with the game's channels kept), and the record file's blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "game/sound_glue.h"
#include "game/subsystems.h"
#include "platform/audio_output.h"
#include "sound/sound.h"

namespace {

// SDL's dummy driver plays to nowhere but pulls in real time, as a device
// would.
struct DummyDriver : ::testing::Test {
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override {
    sound_close();
    audio_output_stop_watching();
  }
};

// Waits up to two seconds for the channel's play position to move from `from`.
bool position_moves(SoundChannel *c, int from) {
  for (int i = 0; i < 200; i++) {
    if (sound_stream_position(c) != from) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(DummyDriver, StartUpOpensTheBackEndTheRunAsksFor) {
  char name[] = "/tmp/rl_record_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  struct Case {
    bool record, nosound, headless;
    bool open, live;
  } cases[] = {
      {false, false, false, true, true},  // a player's run: the default device
      {false, true, false, false, false}, // --nosound
      {false, false, true, false, false}, // headless: no device to play to
      {true, false, true, true, false},   // recording: the offline mixer
      {true, true, false, true, false},   // recording wins over --nosound
  };
  for (const Case &c : cases) {
    Game game;
    if (c.record) game.cmdline.record_audio = std::string(name);
    game.cmdline.nosound = c.nosound;
    game.run.headless = c.headless;
    startup_open_audio(&game);
    EXPECT_EQ(loop_audio_open(&game), c.open) << c.record << c.nosound << c.headless;
    EXPECT_EQ(sound_device_playing(), c.live) << c.record << c.nosound << c.headless;
    EXPECT_EQ(game.run.audio_record_file != nullptr, c.record);
    if (c.record) {
      EXPECT_EQ(sound_mixer_rate(), 88320);
      EXPECT_EQ(sound_mixer_frames(), 690);
    }
    shutdown_close_audio(&game);
    EXPECT_FALSE(sound_is_open());
    EXPECT_EQ(game.run.audio_record_file, nullptr);
  }
  std::remove(name);
}

// The device is unplugged and plugged back in: the back-end closes it,
// goes on silently, and reopens the default device, and the channel the
// game holds plays on.
TEST_F(DummyDriver, UnpluggedDeviceComesBackWithTheGamesChannels) {
  struct Unpluggable {
    SoundDevice real = sound_glue_device();
    bool unplugged = false;
  } plug;
  SoundDevice device;
  device.context = &plug;
  device.open = [](void *context, const SoundDeviceFormat &want, SoundPullFn pull, void *pull_context,
                   SoundDeviceFormat *got, char *name, int name_size) {
    auto *p = static_cast<Unpluggable *>(context);
    if (p->unplugged) return false;
    return p->real.open(p->real.context, want, pull, pull_context, got, name, name_size);
  };
  device.close = [](void *context) {
    auto *p = static_cast<Unpluggable *>(context);
    p->real.close(p->real.context);
  };
  device.lost = [](void *context) {
    auto *p = static_cast<Unpluggable *>(context);
    return p->unplugged || p->real.lost(p->real.context);
  };
  sound_set_device_retry(0.0);
  ASSERT_TRUE(sound_open(&device));
  ASSERT_TRUE(sound_device_playing());

  std::vector<uint8_t> silence(32768, 128);
  SoundChannel *c = sound_stream_create(int(silence.size()), silence.data(), 0);
  ASSERT_NE(c, nullptr);
  sound_channel_set_loop(c, 1);
  sound_channel_play(c);
  EXPECT_TRUE(position_moves(c, 0)) << "the dummy device pulls";

  plug.unplugged = true;
  sound_update();
  EXPECT_FALSE(sound_device_playing());
  const int frozen = sound_stream_position(c);
  sound_update(); // cannot reopen while unplugged
  EXPECT_FALSE(sound_device_playing());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sound_stream_position(c), frozen) << "nothing mixes while the device is away";

  plug.unplugged = false;
  sound_update();
  ASSERT_TRUE(sound_device_playing());
  EXPECT_TRUE(sound_channel_set_volume(c, 1000));
  EXPECT_TRUE(position_moves(c, frozen)) << "the channel plays on the reopened device";
  sound_channel_free(c);
  sound_close();
  sound_set_device_retry(1.0);
}

// Each race step's block is the offline mixer's: what the player would hear.
TEST(SoundRecord, BlocksComeFromTheOfflineMixer) {
  ASSERT_TRUE(sound_open_offline(kSoundRecordRate, kSoundRecordFramesPerStep));
  Game game;
  std::vector<uint8_t> block(size_t(kSoundRecordFramesPerStep) * kRecordFrameBytes, 0);
  std::vector<uint8_t> high(4096, 255);
  SoundChannel *c = sound_stream_create(int(high.size()), high.data(), 0);
  sound_channel_set_pan(c, kSoundPanRight);
  sound_channel_set_loop(c, 1);
  sound_channel_play(c);
  ASSERT_TRUE(loop_mixer_block(&game, block.data(), kSoundRecordFramesPerStep));
  EXPECT_EQ(block[0], 128); // left, then right
  EXPECT_EQ(block[1], 250);
  EXPECT_EQ(block[block.size() - 1], 250);
  EXPECT_EQ(sound_stream_position(c), kSoundRecordFramesPerStep);
  EXPECT_FALSE(loop_mixer_block(&game, block.data(), 100)) << "a block of another size is refused";
  sound_channel_free(c);
  sound_close();
  EXPECT_FALSE(loop_mixer_block(&game, block.data(), kSoundRecordFramesPerStep));
}

} // namespace
