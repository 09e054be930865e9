// An engine voice playing through the offline mixer: a new voice writes the
// most it may until it is the lead ahead of the play cursor, then keeps pace
// with it; what it writes is heard from where it was written, at the volume
// the distance gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine_sound_fixture.h"

namespace {

constexpr int kFramesPerBlock = 441; // 1/100 s at the synthesis rate

class VoiceThroughMixer : public ::testing::Test {
protected:
  void SetUp() override {
    engine_sound_data_from("/nonexistent/"); // the built-in profiles
    ASSERT_TRUE(sound_open_offline(kSynthRate, kFramesPerBlock));
    voice_ = std::make_unique<EngineVoice>();
    engine_voice_create(voice_.get(), "450f", nullptr, true);
    ASSERT_NE(voice_->channel, nullptr);
    engine_.rpm = 6000;
    engine_.torque = 2.5;
  }
  void TearDown() override {
    engine_voice_free_channel(voice_.get());
    sound_close();
    engine_sound_data_forget();
  }
  // Peak distance from silence over some blocks.
  static int loudest(int blocks) {
    int peak = 0;
    for (int b = 0; b < blocks; b++) {
      const uint8_t *block = sound_render_block();
      for (int i = 0; i < 2 * kFramesPerBlock; i++)
        peak = std::max(peak, std::abs(block[i] - 128));
    }
    return peak;
  }

  std::unique_ptr<EngineVoice> voice_;
  EngineState engine_;
  SoundListener listener_; // at the bike
};

TEST_F(VoiceThroughMixer, NewVoiceCatchesUpThenKeepsItsLead) {
  const struct {
    int blocks_before; // mixed before this update
    int written;       // samples the update makes
  } updates[] = {
      {0, 8820},  // 11025 ahead of position 0: far behind the target
      {0, 8820},  //
      {0, 8513},  // reaches 4410 ahead
      {0, 0},     // exactly the lead: nothing to make
      {10, 4410}, // the cursor moved 4410 on
      {3, 1323},
  };
  for (const auto &u : updates) {
    loudest(u.blocks_before);
    const int before = voice_->write_position;
    engine_voice_update(voice_.get(), engine_, listener_, 1.0f);
    EXPECT_EQ((voice_->write_position - before) & kVoiceRingMask, u.written);
    const int lead = (voice_->write_position - sound_stream_position(voice_->channel)) & kVoiceRingMask;
    if (u.written < kVoiceMostPerUpdate) {
      EXPECT_EQ(lead, kVoiceLead);
    }
  }
}

TEST_F(VoiceThroughMixer, WrittenSoundIsHeardAtTheDistancesVolume) {
  engine_voice_update(voice_.get(), engine_, listener_, 1.0f);
  // The first 11025 samples of the stream are the silence it was made with.
  EXPECT_EQ(loudest(kVoiceStartWrite / kFramesPerBlock), 0);
  // A new voice starts at 10 Hz: its first firing comes a tenth of a second in.
  EXPECT_EQ(loudest(kSynthRate / 10 / kFramesPerBlock), 0);
  const int near = loudest(4);
  EXPECT_GT(near, 20);
  // Far away the same engine is quieter; at volume 0 it is silent.
  listener_.position[2] = 200;
  for (int i = 0; i < 10; i++) {
    engine_voice_update(voice_.get(), engine_, listener_, 1.0f);
    loudest(4);
  }
  const int far = loudest(4);
  EXPECT_LT(far, near / 2);
  EXPECT_GT(far, 0);
  engine_voice_update(voice_.get(), engine_, listener_, 0.0f);
  loudest(4); // the old level holds until the waveform crosses the middle
  EXPECT_EQ(loudest(4), 0);
}

} // namespace
