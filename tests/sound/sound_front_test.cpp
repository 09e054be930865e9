// The audio front over the offline back-end: the operations the engine voices
// use, from creation to the mixed block.
#include <gtest/gtest.h>

#include <vector>

#include "sound/sound.h"

namespace {

struct OfflineAudio : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(sound_open_offline(8000, 100)); }
  void TearDown() override { sound_close(); }
};

TEST_F(OfflineAudio, LoopingStreamIsHeardAndFollowsItsWrites) {
  std::vector<uint8_t> silence(1000, 128);
  SoundChannel *c = sound_stream_create(int(silence.size()), silence.data(), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(sound_channel_set_loop(c, 1));
  EXPECT_TRUE(sound_channel_play(c));
  const uint8_t *block = sound_render_block();
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 200; i++)
    EXPECT_EQ(block[i], 128) << i;
  EXPECT_EQ(sound_stream_position(c), 100);

  // A full-scale square wave written just ahead of the play position is heard
  // at level 15 on both sides when centred.
  std::vector<uint8_t> square(100);
  for (size_t i = 0; i < square.size(); i++)
    square[i] = (i / 10) % 2 ? 0 : 255;
  EXPECT_TRUE(sound_stream_write(c, int(square.size()), square.data(), 100));
  block = sound_render_block();
  EXPECT_EQ(block[0], 128 + 126 * 15 / 32);
  EXPECT_EQ(block[1], 128 + 126 * 15 / 32);
  EXPECT_EQ(block[20], 128 - 127 * 15 / 32);
  EXPECT_EQ(sound_stream_position(c), 200);
  sound_channel_free(c);
}

TEST_F(OfflineAudio, SecondOpenFailsAndLiveOperationsRefuse) {
  EXPECT_FALSE(sound_open_offline(8000, 100));
  EXPECT_FALSE(sound_open(nullptr));
  EXPECT_TRUE(sound_update());
}

TEST(ClosedAudio, OperationsFailQuietly) {
  uint8_t byte = 128;
  EXPECT_FALSE(sound_is_open());
  EXPECT_EQ(sound_stream_create(1, &byte, 0), nullptr);
  EXPECT_EQ(sound_render_block(), nullptr);
  EXPECT_FALSE(sound_channel_play(nullptr));
  EXPECT_EQ(sound_stream_position(nullptr), 0);
  EXPECT_FALSE(sound_update());
}

} // namespace
