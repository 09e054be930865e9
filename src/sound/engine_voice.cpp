// Engine voices: creation, the cycle-synchronous synthesis into the ring and
// the spatial rules (Doppler, distance, pan).
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "sound/engine_sound.h"
#include "sound/sound.h"

namespace {

constexpr double kNearSquared = 1.0 / 1024; // squared feet: closer than 1/32 ft counts as "here"
constexpr double kFalloffFeet = 48;         // the volume halves by about 48 ft
// A source closing in at about the speed of sound or faster would be pitched up
// more than eightfold; it plays at an eighth of the rate instead.
constexpr double kCappedDoppler = 0.125;
constexpr int kLowestRate = 100, kHighestRate = 1000000;
constexpr int kFullVolume = 32767;
constexpr uint8_t kSilentByte = 128; // unsigned 8-bit silence

int round_to_int(double v) {
  return int(std::lround(v));
}

// The phase increment per output sample of a firing frequency.
int phase_step(double frequency) {
  return round_to_int(frequency / kSynthRate * kPhaseOne);
}

// Load 0..1 from the engine torque. Equal low and high torques make a step at
// that torque instead of a division by zero.
double engine_load(const EngineSoundProfile &p, double torque) {
  const double span = double(p.high_torque) - double(p.low_torque);
  if (!(span != 0)) return torque >= p.high_torque ? 1.0 : 0.0;
  const double load = (torque - p.low_torque) / span;
  if (!(load >= 0)) return 0; // also NaN
  return std::min(load, 1.0);
}

// Entries from the start whose value is <= x (the list ascending), then the
// bracketing pair clamped into the list.
struct Bracket {
  int lower, upper;
};
template <typename Value> Bracket bracket(int count, double x, Value value) {
  int i = 0;
  while (i < count && value(i) <= x)
    i++;
  return {std::clamp(i - 1, 0, count - 1), std::clamp(i, 0, count - 1)};
}

double blend(int lower, int upper, double x, double at_lower, double at_upper) {
  if (lower == upper) return 1.0;
  const double t = (x - at_lower) / (at_upper - at_lower);
  if (!(t >= 0)) return 0; // also a degenerate pair of equal values
  return std::min(t, 1.0);
}

void point_player(SamplePlayer *player, const SoundTableCell &cell, float gain, int q, double frequency) {
  if (!cell.remap.empty()) q = cell.remap[size_t(q % int(cell.remap.size()))];
  const double per_cycle = double(cell.length) * (1.0 / cell.cycles);
  const int played = q % cell.cycles;
  player->samples = cell.samples;
  player->length = cell.length;
  player->gain = gain;
  player->position = uint32_t(int64_t(per_cycle * played) << kSampleFracBits);
  const double step = frequency / kSynthRate * per_cycle * (1 << kSampleFracBits);
  player->step = step >= double(INT_MAX) ? INT_MAX : int32_t(step);
}

// The start of a firing cycle at sample k of n: the effective engine speed of
// this cycle, its four cells and their gains, the new firing frequency.
void start_cycle(EngineVoice *v, int k, int n, double rpm, double load) {
  const EngineSoundProfile &p = v->profile;
  const int c = v->cycle_counter;
  const double r = v->previous_rpm + (k * (1.0 / n)) * (rpm - v->previous_rpm);
  double e = p.scale[c % p.scale_count] * (p.bias[c % p.bias_count] + r);
  if (!(e >= p.min_rpm)) e = p.min_rpm; // also NaN
  const SoundTable &t = *p.table;
  const Bracket row = bracket(t.rows, e, [&](int i) { return t.cell(i, 0).rpm; });
  const Bracket col = bracket(t.columns, load, [&](int i) { return t.cell(0, i).load; });
  v->phase -= kPhaseOne;
  v->cycle_counter = c + 1;
  double frequency = std::max(kLowestFiringFrequency, e * p.cycles_per_revolution / 60);
  // Above half the rate a cycle would start more than once per sample.
  frequency = std::min(frequency, kHighestFiringFrequency);
  v->frequency = float(frequency);
  const double u = blend(row.lower, row.upper, e, t.cell(row.lower, 0).rpm, t.cell(row.upper, 0).rpm);
  const double w = blend(col.lower, col.upper, load, t.cell(0, col.lower).load, t.cell(0, col.upper).load);
  const int q = c + 1;
  point_player(&v->players[0], t.cell(row.lower, col.lower), float((1 - u) * (1 - w)), q, frequency);
  point_player(&v->players[1], t.cell(row.upper, col.lower), float(u * (1 - w)), q, frequency);
  point_player(&v->players[2], t.cell(row.lower, col.upper), float((1 - u) * w), q, frequency);
  point_player(&v->players[3], t.cell(row.upper, col.upper), float(u * w), q, frequency);
}

float play(SamplePlayer *player) {
  // The last cycle of a cell, stretched and rounded up, may run past the
  // recording: reads stay on its last sample.
  uint32_t index = player->position >> kSampleFracBits;
  if (index >= uint32_t(player->length)) index = uint32_t(player->length - 1);
  player->position += uint32_t(player->step);
  return player->gain * player->samples[index];
}

uint8_t to_byte(float s) {
  const double b = std::nearbyint(double(s) * 127 + 127);
  if (!(b >= 0)) return 0;
  return b > 255 ? 255 : uint8_t(b);
}

} // namespace

void engine_voice_init(EngineVoice *voice, const char *engine_class, const char *sound_name) {
  std::fill(std::begin(voice->ring), std::end(voice->ring), 0.0f);
  voice->frequency = 10;
  voice->previous_rpm = 1000;
  voice->write_position = kVoiceStartWrite;
  voice->phase = 0;
  voice->cycle_counter = 0;
  voice->profile = engine_profile_builtin(engine_family_of_class(engine_class));
  EngineSoundProfile &p = voice->profile;
  if (DataFile *file = engine_braap_open(sound_name, engine_class)) {
    engine_braap_read(file, &p);
    data_close(file);
  }
  if (p.bias_count <= 0) {
    p.bias[0] = 0;
    p.bias_count = 1;
  }
  if (p.scale_count <= 0) {
    p.scale[0] = 1;
    p.scale_count = 1;
  }
  for (SamplePlayer &player : voice->players) {
    const SoundTableCell &first = p.table->cells[0];
    player = SamplePlayer{first.samples, first.length, 0.0f, 0, 0};
  }
}

void engine_voice_synthesize(EngineVoice *v, int n, double rpm, double torque, uint8_t *bytes) {
  n = std::clamp(n, 0, kVoiceMostPerUpdate);
  if (n == 0) return;
  const EngineSoundProfile &p = v->profile;
  const double load = engine_load(p, torque);
  int step = phase_step(v->frequency);
  int w = v->write_position;
  for (int k = 0; k < n; k++) {
    float s = 0;
    for (int t = 0; t < kPipeTaps; t++)
      s += p.tap_gain[t] * v->ring[(w + p.tap_offset[t]) & kVoiceRingMask];
    for (SamplePlayer &player : v->players)
      s += play(&player);
    if (!(s >= -kRingLimit)) s = -kRingLimit; // also NaN
    if (s > kRingLimit) s = kRingLimit;
    v->ring[w] = s;
    v->phase += step;
    if (v->phase >= kPhaseOne) {
      start_cycle(v, k, n, rpm, load);
      step = phase_step(v->frequency);
    }
    w = (w + 1) & kVoiceRingMask;
  }
  v->previous_rpm = float(rpm);
  v->write_position = w;
  if (bytes) {
    const int start = (w - n) & kVoiceRingMask;
    for (int k = 0; k < n; k++)
      bytes[k] = to_byte(v->ring[(start + k) & kVoiceRingMask]);
  }
}

int engine_voice_samples_due(const EngineVoice *voice, int play_position) {
  const int n = (play_position + kVoiceLead - voice->write_position) & kVoiceRingMask;
  return std::min(n, kVoiceMostPerUpdate);
}

VoiceSpatial engine_voice_spatial(const EngineState &engine, const SoundListener &listener, float volume) {
  double d[3];
  for (int k = 0; k < 3; k++)
    d[k] = listener.position[k] - engine.position[k];
  const double R = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double D = std::sqrt(R);
  double factor = 1, pan = 0;
  if (R >= kNearSquared) {
    double unit[3], source = 0, listener_along = 0;
    for (int k = 0; k < 3; k++) {
      unit[k] = d[k] / D;
      source += engine.velocity[k] * unit[k];
      listener_along += listener.velocity[k] * unit[k];
    }
    const double a = 1 - source / kSpeedOfSound, b = 1 - listener_along / kSpeedOfSound;
    factor = 8 * a >= b ? b / a : kCappedDoppler;
    // The camera's sideways axis is the first column of its orientation.
    const double *o = listener.orientation;
    pan = -(unit[0] * o[0] + unit[1] * o[3] + unit[2] * o[6]);
  }
  const double divisor = std::max(1.0, 1 + (D - 1) / kFalloffFeet);
  VoiceSpatial out;
  const double vol = volume * double(kFullVolume) / divisor;
  out.volume = !(vol > 0) ? 0 : vol > kFullVolume ? kFullVolume : int(vol);
  const double rate = factor * kSynthRate;
  out.rate = !(rate >= kLowestRate) ? kLowestRate : rate > kHighestRate ? kHighestRate : int(rate);
  out.pan = int(std::clamp(pan, -1.0, 1.0) * kFullVolume);
  return out;
}

void engine_voice_create(EngineVoice *voice, const char *engine_class, const char *sound_name,
                         bool open_channel) {
  engine_voice_free_channel(voice);
  if (open_channel) {
    // A looping stream of silence at the mixer's own rate, started quiet;
    // the updates fill it ahead of its play cursor.
    static const std::vector<uint8_t> silence(kVoiceRingSize, kSilentByte);
    voice->channel = sound_stream_create(kVoiceRingSize, silence.data(), 0);
    if (voice->channel) {
      sound_channel_set_loop(voice->channel, 1);
      sound_channel_set_volume(voice->channel, 0);
      sound_channel_play(voice->channel);
    }
  }
  engine_voice_init(voice, engine_class, sound_name);
}

void engine_voice_free_channel(EngineVoice *voice) {
  if (voice->channel) sound_channel_free(voice->channel);
  voice->channel = nullptr;
}

void engine_voice_update(EngineVoice *voice, const EngineState &engine, const SoundListener &listener,
                         float volume) {
  if (!voice->channel) return;
  const int play = sound_stream_position(voice->channel) & kVoiceRingMask;
  const int n = engine_voice_samples_due(voice, play);
  if (n > 0) {
    uint8_t bytes[kVoiceMostPerUpdate];
    engine_voice_synthesize(voice, n, engine.rpm, engine.torque, bytes);
    sound_stream_write(voice->channel, n, bytes, (voice->write_position - n) & kVoiceRingMask);
  }
  const VoiceSpatial s = engine_voice_spatial(engine, listener, volume);
  sound_channel_set_rate(voice->channel, s.rate);
  sound_channel_set_volume(voice->channel, s.volume);
  sound_channel_set_pan(voice->channel, s.pan);
}
