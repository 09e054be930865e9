// Engine sound profiles: the built-in ones, the exhaust pipe's taps and the
// ".braap" description files with the search that finds a bike's file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/data_file.h"
#include "sound/engine_sound.h"

namespace {

constexpr int kBraapLineMax = 1024;

// A built-in pipe: length and taper in feet, the summed gain, the taps used.
struct PipeShape {
  float length, taper, gain;
  int first, last;
};
// What a "pipe" line without its trailing fields gets.
constexpr PipeShape kPipeLineDefaults = {5.0f, 0.9182072f, -0.85f, 0, kPipeTaps - 1};
// What opening a ".braap" file does first: one tap of gain 0, no resonance.
constexpr PipeShape kSilentPipe = {1.0f, 1.0f, 0.0f, 0, kPipeTaps - 1};

struct BuiltinProfile {
  bool two_stroke_table;
  float cycles_per_revolution, low_torque, high_torque, closed_volume, open_volume, min_rpm;
  PipeShape pipe;
};
constexpr BuiltinProfile kFourStroke = {false, 0.5f, -2.5f, 2.5f, 0.5f, 1.0f, 1000, kPipeLineDefaults};
constexpr BuiltinProfile kTwoStroke = {true,  1.0f, -3.5f, 3.5f,
                                       0.75f, 1.0f, 1000,  {1.75f, 0.3f, -0.75f, 0, 15}};
constexpr BuiltinProfile kFifty = {true, 1.0f, -3.5f, 1.5f, 0.75f, 1.0f, 1000, {1.75f, 0.3f, -0.75f, 0, 15}};

void apply_pipe(EngineSoundProfile *p, const PipeShape &s) {
  set_pipe(p, s.length, s.taper, s.gain, s.first, s.last);
}

// The line without its comment and trailing line end.
void strip_comment(char *line) {
  if (char *hash = std::strchr(line, '#')) *hash = 0;
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
    line[--n] = 0;
}

// A keyword after optional white space, followed by white space or the end;
// returns what follows it, nullptr when the line is another directive.
const char *after_word(const char *line, const char *word) {
  while (std::isspace(static_cast<unsigned char>(*line)))
    line++;
  const size_t n = std::strlen(word);
  if (std::strncmp(line, word, n) != 0) return nullptr;
  const char c = line[n];
  if (c != 0 && !std::isspace(static_cast<unsigned char>(c))) return nullptr;
  return line + n;
}

// Up to kProfileListMax finite decimal numbers separated by white space,
// read until the first token that is not one. Returns the count.
int read_list(const char *text, float *out) {
  int count = 0;
  while (count < kProfileListMax) {
    char *end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v)) break;
    if (*end != 0 && !std::isspace(static_cast<unsigned char>(*end))) break; // "12x" is not a number
    out[count++] = v;
    text = end;
  }
  return count;
}

// One float after a keyword at the very start of the line.
bool keyword_value(const char *line, const char *format, float *out) {
  float v = 0;
  if (std::sscanf(line, format, &v) != 1 || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool pipe_line(const char *line, EngineSoundProfile *profile) {
  if (std::strncmp(line, "pipe", 4) != 0) return false;
  PipeShape s = kPipeLineDefaults;
  const int got = std::sscanf(line, "pipe %f %f %f %d %d", &s.length, &s.taper, &s.gain, &s.first, &s.last);
  if (got < 1) return false;
  if (!std::isfinite(s.length) || !std::isfinite(s.taper) || !std::isfinite(s.gain)) return true; // ignored
  apply_pipe(profile, s);
  return true;
}

void soundtable_line(const char *rest, EngineSoundProfile *profile) {
  while (std::isspace(static_cast<unsigned char>(*rest)))
    rest++;
  std::string name = rest;
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
    name.pop_back();
  if (name.empty()) return;
  if (const SoundTable *t = sound_table_load(name.c_str())) profile->table = t;
}

void braap_line(const char *line, EngineSoundProfile *profile) {
  if (pipe_line(line, profile)) return;
  if (std::strncmp(line, "minrpm", 6) == 0 && keyword_value(line, "minrpm %f", &profile->min_rpm)) return;
  if (std::strncmp(line, "lowtorque", 9) == 0 && keyword_value(line, "lowtorque %f", &profile->low_torque))
    return;
  if (std::strncmp(line, "hightorque", 10) == 0 &&
      keyword_value(line, "hightorque %f", &profile->high_torque))
    return;
  if (const char *rest = after_word(line, "bias")) {
    profile->bias_count = read_list(rest, profile->bias);
    return;
  }
  if (const char *rest = after_word(line, "scale")) {
    profile->scale_count = read_list(rest, profile->scale);
    return;
  }
  if (const char *rest = after_word(line, "soundtable")) soundtable_line(rest, profile);
}

// name with everything from `at` replaced by ".braap".
std::string with_braap(const std::string &name, size_t at) {
  return name.substr(0, at) + ".braap";
}

// The last occurrence of c after the last '/', npos when none.
size_t last_after_slash(const std::string &name, char c) {
  const size_t slash = name.rfind('/');
  const size_t at = name.rfind(c);
  if (at == std::string::npos || (slash != std::string::npos && at < slash)) return std::string::npos;
  return at;
}

} // namespace

int pipe_delay_samples(double length_feet) {
  const double d = 2.0 * length_feet * kSynthRate / kSpeedOfSound;
  // A delay longer than the ring would wrap into the samples being written.
  if (!(d >= 0)) return 0;
  if (d > kVoiceRingMask) return kVoiceRingMask;
  return int(d);
}

void set_pipe(EngineSoundProfile *p, float length, float taper, float gain, int first_tap, int last_tap) {
  const int f = std::clamp(first_tap, 0, kPipeTaps - 1);
  const int l = last_tap < f ? f : std::min(last_tap, kPipeTaps - 1);
  const double a = length, m = std::min(length, taper);
  const int n = l - f;
  if (n == 0) {
    p->tap_offset[f] = kVoiceRingSize - pipe_delay_samples(a);
    p->tap_gain[f] = gain;
    return;
  }
  // Lengths run from a at the first tap to a - m at the last, slightly curved.
  for (int i = f; i <= l; i++) {
    const double k = i - f;
    const double len = a - (k + k * k / (double(n) * n)) * m / (n + 1);
    p->tap_offset[i] = kVoiceRingSize - pipe_delay_samples(len);
    p->tap_gain[i] = gain / float(n + 1);
  }
}

EngineFamily engine_family_of_class(const char *engine_class) {
  if (!engine_class) return EngineFamily::kFourStroke;
  if (std::strcmp(engine_class, "50") == 0) return EngineFamily::kFifty;
  const size_t n = std::strlen(engine_class);
  if (n > 0 && engine_class[n - 1] == 'f') return EngineFamily::kFourStroke;
  return EngineFamily::kTwoStroke;
}

EngineSoundProfile engine_profile_builtin(EngineFamily family) {
  const BuiltinProfile &b = family == EngineFamily::kFourStroke  ? kFourStroke
                            : family == EngineFamily::kTwoStroke ? kTwoStroke
                                                                 : kFifty;
  EngineSoundProfile p;
  p.table = b.two_stroke_table ? sound_table_default_two_stroke() : sound_table_default_four_stroke();
  p.cycles_per_revolution = b.cycles_per_revolution;
  p.low_torque = b.low_torque;
  p.high_torque = b.high_torque;
  p.closed_throttle_volume = b.closed_volume;
  p.open_throttle_volume = b.open_volume;
  p.min_rpm = b.min_rpm;
  p.bias[0] = 0;
  p.scale[0] = 1;
  p.bias_count = p.scale_count = 1;
  apply_pipe(&p, b.pipe);
  return p;
}

void engine_braap_read(DataFile *file, EngineSoundProfile *profile) {
  apply_pipe(profile, kSilentPipe);
  char line[kBraapLineMax + 1];
  while (data_read_line(file, line, sizeof line)) {
    strip_comment(line);
    braap_line(line, profile);
  }
}

const char *engine_braap_class_default(const char *engine_class) {
  if (!engine_class) return nullptr;
  static const char *const kDefaults[][2] = {{"50", "@default50.braap"},
                                             {"125", "@default125.braap"},
                                             {"250f", "@default250f.braap"},
                                             {"250", "@default250.braap"},
                                             {"450f", "@default450f.braap"}};
  for (const auto &d : kDefaults)
    if (std::strcmp(engine_class, d[0]) == 0) return d[1];
  return nullptr;
}

DataFile *engine_braap_open(const char *name, const char *engine_class, std::string *opened_name) {
  std::string current = name ? name : "";
  size_t dot = last_after_slash(current, '.');
  if (dot != std::string::npos) {
    current = with_braap(current, dot);
    for (;;) {
      if (DataFile *f = data_open(current.c_str(), "rb")) {
        if (opened_name) *opened_name = current;
        return f;
      }
      const size_t dash = last_after_slash(current, '-');
      if (dash == std::string::npos) break;
      current = with_braap(current, dash);
    }
  }
  const char *fallback = engine_braap_class_default(engine_class);
  if (!fallback) return nullptr;
  DataFile *f = data_open(fallback, "rb");
  if (f && opened_name) *opened_name = fallback;
  return f;
}
