// The engine families of the generated data set, played by the game's own
// voice: the strongest frequency is the firing frequency (engine speed and
// strokes) across the rev range, a loaded engine sounds brighter than a
// closed throttle, and a 450 four-stroke, a 250 four-stroke and a 125
// two-stroke do not sound alike.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "engine_sound_fixture.h"

namespace {

class EngineFamilies : public ::testing::Test {
protected:
  void SetUp() override { engine_sound_data_from(std::string(RL_GAME_DIR) + "/"); }
  void TearDown() override { engine_sound_data_forget(); }

  // Seconds of a voice held at one engine speed and torque, after half a
  // second to settle, as samples -1..1.
  static std::vector<double> steady(const char *engine_class, double rpm, double torque, double seconds) {
    auto voice = std::make_unique<EngineVoice>();
    engine_voice_init(voice.get(), engine_class, nullptr);
    std::vector<double> out;
    uint8_t bytes[kVoiceLead];
    const int calls = int((0.5 + seconds) * kSynthRate / kVoiceLead);
    for (int call = 0; call < calls; call++) {
      engine_voice_synthesize(voice.get(), kVoiceLead, rpm, torque, bytes);
      if (call * kVoiceLead < kSynthRate / 2) continue;
      for (uint8_t b : bytes)
        out.push_back((b - 127) / 127.0);
    }
    return out;
  }
  // Share of the power from 800 Hz to 6 kHz.
  static double brightness(const std::vector<double> &s) {
    const std::vector<double> w = hann_windowed(s);
    double high = 0, all = 0;
    for (double hz = 40; hz < 6000; hz *= 1.02) {
      const double p = windowed_tone_power(w, kSynthRate, hz);
      all += p;
      if (hz >= 800) high += p;
    }
    return high / all;
  }
};

double firing_hz(const char *engine_class, double rpm) {
  return rpm * engine_profile_builtin(engine_family_of_class(engine_class)).cycles_per_revolution / 60;
}

TEST_F(EngineFamilies, StrongestFrequencyIsTheFiringFrequency) {
  const struct {
    const char *engine_class;
    double rpm;
  } cases[] = {
      {"450f", 4000},  {"450f", 6500}, {"450f", 9500}, {"450f", 11000}, {"450f", 12000},
      {"250f", 13000}, {"250f", 5000}, {"250f", 8000}, {"250f", 11000}, {"250", 4000},
      {"250", 8000},   {"250", 11000}, {"125", 5000},  {"125", 8000},   {"125", 9500},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.engine_class << " at " << c.rpm << " rpm");
    const double f0 = firing_hz(c.engine_class, c.rpm);
    const double found = dominant_frequency(steady(c.engine_class, c.rpm, 40, 0.3), kSynthRate, 15, 2000);
    EXPECT_NEAR(found / f0, 1.0, 0.03) << found << " Hz";
  }
}

TEST_F(EngineFamilies, LoadBrightensAndTheFamiliesDiffer) {
  double full[3];
  const char *const classes[3] = {"450f", "250f", "125"};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(classes[i]);
    full[i] = brightness(steady(classes[i], 7000, 40, 0.3));
    const double closed = brightness(steady(classes[i], 7000, -10, 0.3));
    EXPECT_GT(full[i], 4 * closed);
  }
  // At one engine speed the big single is the darkest, the small two-stroke
  // the brightest, and the two-stroke fires twice as often.
  EXPECT_GT(full[1], 1.5 * full[0]);
  EXPECT_GT(full[2], 1.3 * full[1]);
  EXPECT_NEAR(dominant_frequency(steady("125", 7000, 40, 0.3), kSynthRate, 15, 2000) /
                  dominant_frequency(steady("450f", 7000, 40, 0.3), kSynthRate, 15, 2000),
              2.0, 0.06);
}

} // namespace
