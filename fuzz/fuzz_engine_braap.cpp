// Feeds arbitrary text to the ".braap" reader as a bike's engine sound file,
// then runs the voice on the profile it made: whatever the file says, the
// lists keep their bounds, the taps stay inside the ring, and the synthesis
// and the spatial rules make bounded output. The input is cut at its first
// zero byte into the ".braap" text and a sound table, "@t.table", that the
// file may name; "@s.raw" is a fixed sample file.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "sound/engine_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &home = fuzz_home("engine_braap");
  static bool samples_written = false;
  if (!samples_written) {
    std::ofstream(home + "s.raw", std::ios::binary) << std::string("\x00\x40\x00\xc0\xff\x7f", 6);
    samples_written = true;
  }
  const std::vector<std::string> parts = fuzz_split_at_zero(data, size, 2);
  std::ofstream(home + "bike.braap", std::ios::binary | std::ios::trunc) << parts[0];
  std::ofstream(home + "t.table", std::ios::binary | std::ios::trunc) << parts[1];
  sound_tables_reset_for_tests();
  auto voice = std::make_unique<EngineVoice>();
  engine_voice_init(voice.get(), size % 2 ? "125" : "450f", "@bike.png");
  const EngineSoundProfile &p = voice->profile;
  if (!p.table || p.table->cells.empty()) __builtin_trap();
  if (p.bias_count < 1 || p.bias_count > kProfileListMax || p.scale_count < 1 ||
      p.scale_count > kProfileListMax)
    __builtin_trap();
  for (int t = 0; t < kPipeTaps; t++)
    if (p.tap_offset[t] < 1 || p.tap_offset[t] > kVoiceRingSize || !std::isfinite(p.tap_gain[t]))
      __builtin_trap();
  // A short stretch is enough to start cycles on the cells the file chose.
  constexpr int kStretch = 2205;
  uint8_t bytes[kStretch];
  const double rpm = 1000.0 + double(size % 17) * 900, torque = double(size % 7) - 3;
  for (int call = 0; call < 2; call++) {
    const int from = voice->write_position;
    engine_voice_synthesize(voice.get(), kStretch, rpm, torque, bytes);
    for (int k = 0; k < kStretch; k++) {
      const float s = voice->ring[(from + k) & kVoiceRingMask];
      if (!(s >= -kRingLimit && s <= kRingLimit)) __builtin_trap();
    }
  }
  if (voice->write_position < 0 || voice->write_position >= kVoiceRingSize) __builtin_trap();
  EngineState engine;
  SoundListener listener;
  engine.position[0] = torque * 10;
  engine.velocity[2] = rpm;
  const VoiceSpatial s = engine_voice_spatial(engine, listener, 1);
  if (s.rate < 100 || s.rate > 1000000 || s.volume < 0 || s.volume > 32767 || s.pan < -32767 || s.pan > 32767)
    __builtin_trap();
  return 0;
}
