// Mixing cost of the software mixer for 40 engine voices, per second of audio.
//
// Each voice is what an engine voice keeps: a looping 32768-byte stream played
// a little off the output rate (Doppler), with its own volume and pan, its data
// rewritten ahead of the play cursor and rate, volume and pan set once per
// fragment, as the voices do once per frame. One iteration makes one second
// of audio, mixed in 1/64 s fragments.
//
// Arguments: output rate (22050 live default, 88320 recording), voice budget
// (16 default, 40 = every side heard).
// Reported: core_per_voice (CPU seconds per second of audio and voice, i.e.
// the share of one core each voice costs) and core_for_all (the share of one
// core for all 40 voices in real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/sound.h"

namespace {

constexpr int kVoices = 40;
constexpr int kStreamBytes = 32768;
constexpr int kFragmentsPerSecond = 64;
constexpr int kSynthesisRate = 44100; // the voices make their data at this rate

void BM_MixVoices(benchmark::State &state) {
  const int rate = int(state.range(0));
  const int budget = int(state.range(1));
  const std::string options = "[sound-channels:" + std::to_string(budget) + "]";
  setenv("KOBL_OPTIONS", options.c_str(), 1);
  const int frames = rate / kFragmentsPerSecond;
  if (!sound_open_offline(rate, frames)) {
    state.SkipWithError("offline audio did not open");
    return;
  }
  // Engine-like data: a few harmonics with some roughness, different per voice.
  std::vector<uint8_t> data(kStreamBytes);
  std::vector<SoundChannel *> voices;
  for (int v = 0; v < kVoices; v++) {
    for (int i = 0; i < kStreamBytes; i++) {
      double t = double(i) / kSynthesisRate, f = 60.0 + 7.0 * v;
      double s = 0.5 * std::sin(2 * M_PI * f * t) + 0.25 * std::sin(2 * M_PI * 3 * f * t) +
                 0.1 * std::sin(2 * M_PI * 11 * f * t + v);
      data[size_t(i)] = uint8_t(std::lround(127.5 + 120 * s));
    }
    SoundChannel *c = sound_stream_create(kStreamBytes, data.data(), 0);
    if (!c) {
      state.SkipWithError("channel creation failed");
      return;
    }
    sound_channel_set_loop(c, 1);
    sound_channel_set_volume(c, 0);
    sound_channel_play(c);
    voices.push_back(c);
  }
  // What a voice writes per 1/64 s: that much of its 44100 Hz output.
  std::vector<uint8_t> ahead(size_t(kSynthesisRate / kFragmentsPerSecond), 128);
  unsigned seed = 1;
  int64_t fragments = 0;
  for (auto _ : state) {
    for (int f = 0; f < kFragmentsPerSecond; f++, fragments++) {
      for (int v = 0; v < kVoices; v++) {
        SoundChannel *c = voices[size_t(v)];
        // The voice's per-frame work on its channel.
        int position = sound_stream_position(c);
        sound_stream_write(c, int(ahead.size()), ahead.data(), position + 4410);
        seed = seed * 1103515245u + 12345u;
        double doppler = 1.0 + 0.02 * std::sin(0.01 * double(fragments + v));
        sound_channel_set_rate(c, int(kSynthesisRate * doppler));
        sound_channel_set_volume(c, int(32767.0 / (1.0 + v * 0.5 + (seed >> 28))));
        sound_channel_set_pan(c, int(32767 * std::sin(0.3 * v + 0.001 * double(fragments))));
      }
      const uint8_t *block = sound_render_block();
      benchmark::DoNotOptimize(block);
    }
  }
  for (SoundChannel *c : voices)
    sound_channel_free(c);
  sound_close();
  // One iteration is one second of audio for kVoices voices.
  state.counters["core_per_voice"] = benchmark::Counter(
      kVoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["core_for_all"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_MixVoices)
    ->Args({22050, 16})
    ->Args({22050, 40})
    ->Args({88320, 16})
    ->Args({88320, 40})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

} // namespace
