// Engine sound synthesis cost: 40 bikes' voices making their samples as the
// frame loop asks for them (a tenth of a second per call), on the generated
// data set's engine recordings. The figure that matters is "cpu_per_audio_s":
// processor seconds per second of audio for all 40 voices; under 0.05 keeps
// the whole field under 5% of one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "sound/engine_sound.h"

namespace {

constexpr int kBenchVoices = 40;
constexpr int kSamplesPerCall = 4410; // 0.1 s of audio, as a frame loop at 10 Hz asks

const char *const kClasses[] = {"450f", "250f", "250", "125", "50"};

struct VoiceField {
  std::vector<std::unique_ptr<EngineVoice>> voices;
  explicit VoiceField(bool generated_data) {
    if (generated_data) {
      const std::string dir = std::string(RL_GAME_DIR) + "/";
      const char *dirs[] = {dir.c_str()};
      data_set_search_dirs(dirs, 1);
    } else {
      data_set_search_dirs(nullptr, 0); // the built-in profiles
    }
    for (int i = 0; i < kBenchVoices; i++) {
      voices.push_back(std::make_unique<EngineVoice>());
      engine_voice_init(voices.back().get(), kClasses[i % 5], nullptr);
    }
  }
};

void run_field(benchmark::State &state, bool generated_data) {
  VoiceField field(generated_data);
  uint8_t bytes[kSamplesPerCall];
  int64_t samples = 0;
  double rpm = 3000;
  for (auto _ : state) {
    // Revving voices: each call at another engine speed and load.
    rpm = rpm > 12000 ? 3000 : rpm + 137;
    for (int i = 0; i < kBenchVoices; i++)
      engine_voice_synthesize(field.voices[size_t(i)].get(), kSamplesPerCall, rpm + i * 50,
                              double(i % 7) * 4 - 3, bytes);
    samples += kSamplesPerCall;
    benchmark::DoNotOptimize(bytes);
  }
  // Seconds of audio made per voice; the iteration time over it is the cost.
  const double audio_seconds = double(samples) / kSynthRate;
  state.counters["audio_s_per_voice"] = audio_seconds;
  state.counters["cpu_per_audio_s"] =
      benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_voice_per_audio_s"] = benchmark::Counter(
      audio_seconds * kBenchVoices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EngineVoices40Generated(benchmark::State &state) {
  run_field(state, true);
}
BENCHMARK(BM_EngineVoices40Generated)->Unit(benchmark::kMillisecond);

void BM_EngineVoices40BuiltIn(benchmark::State &state) {
  run_field(state, false);
}
BENCHMARK(BM_EngineVoices40BuiltIn)->Unit(benchmark::kMillisecond);

} // namespace
