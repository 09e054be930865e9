// Engine recordings, made rather than recorded: for every engine family a
// grid of single firing cycles over engine speed and load, from a small
// physical model of a single-cylinder engine breathing out through its pipe.
//
// Each firing opens the exhaust on a pressure pulse: a fast rise and an
// exponential fall over a share of the cycle (the blowdown), stronger and a
// little shorter the more charge was burnt (load), with a short sharp crack
// and a burst of combustion noise riding on it that grow with load. The pulse runs down the
// pipe and reflects at the open end with its sign turned (a comb of
// resonances at odd multiples of a quarter wave), the silencer takes the top
// off (its cut-off rises with load, so a loaded engine sounds brighter), and
// what leaves the end is radiated as the pressure's rate of change. A
// two-stroke fires every turn through a short tuned chamber and misfires
// every other cycle off the throttle; a four-stroke fires every second turn
// with a softer intake pulse half a cycle later.
//
// Every cell runs the model for a few cycles to let the pipe ring in, then
// keeps the next ones: the cut is one whole number of firing periods, so the
// recordings loop without a click. Written as "SOUNDTABLE" files, raw 16-bit
// samples and the class default ".braap" files the bikes fall back to.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datagen.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSpeedOfSoundFt = 1140.63;
constexpr int kWarmCycles = 3; // cycles run before the recording starts
constexpr int kKeptCycles = 3; // cycles kept per cell
constexpr double kPeak = 0.55; // loudest sample of a family after scaling

struct EngineFamily {
  const char *engine_class; // the class its ".braap" default serves
  const char *stem;         // file names: "sound/<stem>.table", "sound/<stem>_r<row>_c<col>.raw"
  int strokes;              // 2 or 4
  double pipe_ft;           // head pipe to open end, feet
  double reflection;        // open-end reflection (negative: sign turned)
  double blowdown;          // main pulse fall time as a share of the firing period
  double crack_ms;          // fall time of the sharp crack a loaded firing adds
  double silencer_hz;       // silencer cut-off at no load; doubles and more towards full load
  double noise;             // combustion noise share at full load
  double intake;            // four-stroke intake pulse share
  std::vector<double> rows; // rpm
  // The profile the ".braap" file sets.
  double low_torque, high_torque, min_rpm;
  double run_pipe_ft, run_pipe_taper, run_pipe_gain;
};

// Loads of the columns: closed throttle, part throttle, full throttle.
const double kLoads[] = {0.0, 0.5, 1.0};

// clang-format off
const EngineFamily kFamilies[] = {
    // A big single: long, slow pulses, a long pipe, a low silencer: thump.
    {"450f", "four450", 4, 4.6, -0.2, 0.12, 1.2, 1100, 0.10, 0.18,
     {1200, 2500, 4000, 5500, 7000, 8500, 10000, 11500}, -4, 30, 1200, 0.7, 0.2, -0.2},
    // A small four-stroke revving higher: quicker pulses, brighter silencer.
    {"250f", "four250", 4, 3.9, -0.2, 0.11, 0.7, 1800, 0.14, 0.14,
     {1500, 3000, 5000, 7000, 9000, 11000, 13000, 14500}, -3, 18, 1500, 0.6, 0.2, -0.2},
    // Two-strokes: every turn, a tuned chamber ringing hard, rasp from the port.
    {"250", "two250", 2, 3.2, -0.6, 0.16, 0.5, 1500, 0.22, 0,
     {1200, 2500, 4000, 5500, 7000, 8500, 10000, 11500}, -4, 28, 1200, 1.75, 0.3, -0.3},
    {"125", "two125", 2, 2.6, -0.6, 0.14, 0.35, 2200, 0.26, 0,
     {1500, 3000, 5000, 7000, 9000, 11000, 13000, 14500}, -3, 15, 1500, 1.5, 0.3, -0.3},
    {"50", "two50", 2, 1.8, -0.55, 0.12, 0.25, 3000, 0.3, 0,
     {1500, 3500, 6000, 8500, 11000, 13500}, -1, 4, 1500, 1.0, 0.2, -0.3},
};
// clang-format on

// A small deterministic generator (xorshift) so that every run makes the same bytes.
struct Noise {
  uint32_t state;
  double next() { // -1..1
    if (state == 0) state = 1;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 2147483648.0 - 1.0;
  }
};

// One pressure pulse t seconds after the port opened: rise over a fifth of
// the fall time, then an exponential fall.
double pulse(double t, double fall) {
  if (t < 0) return 0;
  const double rise = fall * 0.2;
  return (std::exp(-t / fall) - std::exp(-t / rise)) / 0.6;
}

// What the engine breathes out over `samples` samples at one operating point.
std::vector<double> exhaust_pressure(const EngineFamily &f, double load, int samples, double period,
                                     Noise *noise) {
  std::vector<double> source(size_t(samples), 0.0);
  // The blowdown lasts a share of the cycle, longer when little was burnt;
  // the crack of a loaded firing is short whatever the speed.
  const double fall = f.blowdown * period / kRate * (1.3 - 0.5 * load);
  const double crack = f.crack_ms * 1e-3, noise_fall = crack * 2;
  const int firings = int(samples / period) + 2;
  for (int n = 0; n < firings; n++) {
    const double start = n * period;
    // Cycle to cycle the burn varies a little; a two-stroke off the throttle
    // fires only every other cycle properly.
    double strength = (0.35 + 0.65 * load) * (1 + 0.08 * noise->next());
    if (f.strokes == 2 && load < 0.25 && (n & 1)) strength *= 0.3;
    const double rasp = f.noise * (0.3 + 0.7 * load) * strength;
    const int first = std::max(0, int(start)), last = std::min(samples, int(start + period));
    for (int i = first; i < last; i++) {
      const double t = (i - start) / kRate;
      double p = strength * (pulse(t, fall) + 0.6 * load * pulse(t, crack)) +
                 rasp * noise->next() * std::exp(-t / noise_fall);
      if (f.intake > 0) p -= f.intake * strength * pulse(t - 0.5 * period / kRate, fall * 1.6);
      source[size_t(i)] += p;
    }
  }
  return source;
}

// The pipe (a delay with a sign-turning, slightly dull reflection at the
// open end), the silencer (two one-pole low-passes) and the radiation (rate
// of change), then a gentle high-pass against any offset.
std::vector<double> through_exhaust(const EngineFamily &f, const std::vector<double> &source, double load) {
  const int delay = std::max(1, int(std::lround(2 * f.pipe_ft / kSpeedOfSoundFt * kRate)));
  std::vector<double> pipe(source.size(), 0.0);
  double dull = 0;
  for (size_t i = 0; i < source.size(); i++) {
    const double back = i >= size_t(delay) ? pipe[i - size_t(delay)] : 0.0;
    dull += 0.5 * (back - dull);
    pipe[i] = source[i] + f.reflection * dull;
  }
  const double cutoff = f.silencer_hz * (1 + 2.5 * load);
  const double a = 1 - std::exp(-2 * M_PI * cutoff / kRate);
  const double hp = std::exp(-2 * M_PI * 12.0 / kRate);
  std::vector<double> out(source.size(), 0.0);
  double l1 = 0, l2 = 0, prev = 0, hx = 0, hy = 0;
  for (size_t i = 0; i < pipe.size(); i++) {
    l1 += a * (pipe[i] - l1);
    l2 += a * (l1 - l2);
    // Radiation: mostly the pressure's change, some of the pressure itself
    // so the firing frequency keeps its weight.
    const double radiated = 0.5 * (l2 - prev) * kRate / (2 * M_PI * cutoff) + l2;
    prev = l2;
    hy = hp * (hy + radiated - hx);
    hx = radiated;
    out[i] = hy;
  }
  return out;
}

// kKeptCycles whole firing cycles at one operating point, after the pipe rang in.
std::vector<double> record_cell(const EngineFamily &f, double rpm, double load, uint32_t seed) {
  const double period = kRate * 60.0 / (rpm * (f.strokes == 4 ? 0.5 : 1.0));
  const int total = int(std::ceil((kWarmCycles + kKeptCycles) * period));
  Noise noise{seed};
  const std::vector<double> sound =
      through_exhaust(f, exhaust_pressure(f, load, total, period, &noise), load);
  const int from = int(std::lround(kWarmCycles * period));
  const int to = int(std::lround((kWarmCycles + kKeptCycles) * period));
  return std::vector<double>(sound.begin() + from, sound.begin() + std::min(to, total));
}

Bytes pcm16(const std::vector<double> &samples, double scale) {
  Bytes out;
  out.reserve(samples.size() * 2);
  for (double s : samples) {
    const long v = std::clamp(std::lround(s * scale * 32767), -32768L, 32767L);
    out.push_back(uint8_t(uint16_t(v) & 0xff));
    out.push_back(uint8_t(uint16_t(v) >> 8));
  }
  return out;
}

void make_family(DataSet &ds, const EngineFamily &f, uint32_t seed) {
  const int rows = int(f.rows.size()), columns = int(std::size(kLoads));
  std::vector<std::vector<double>> cells;
  double loudest = 0;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++) {
      cells.push_back(record_cell(f, f.rows[size_t(r)], kLoads[c], seed + uint32_t(r * 131 + c * 17)));
      for (double s : cells.back())
        loudest = std::max(loudest, std::fabs(s));
    }
  // One scale for the whole family keeps the loads' loudness apart.
  const double scale = loudest > 0 ? kPeak / loudest : 1.0;
  const std::string table_name = std::string("sound/") + f.stem + ".table";
  std::string table = strprintf("SOUNDTABLE %d %d\n", rows, columns);
  for (double rpm : f.rows)
    table += strprintf("%.0f ", rpm);
  table += "\n";
  for (double load : kLoads)
    table += strprintf("%.2f ", load);
  table += "\n";
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++) {
      const std::string sample = strprintf("sound/%s_r%d_c%d.raw", f.stem, r, c);
      data_add_member(ds, sample, pcm16(cells[size_t(c + r * columns)], scale));
      table += strprintf("-1 %d @%s\n", kKeptCycles, sample.c_str());
    }
  data_add_member(ds, table_name, to_bytes(table));
  const std::string braap =
      strprintf("# %s engine: recordings made by the data tool through a %.1f ft pipe\n"
                "soundtable @%s\n"
                "lowtorque %.1f\n"
                "hightorque %.1f\n"
                "minrpm %.0f\n"
                "pipe %.2f %.2f %.2f 0 15\n",
                f.engine_class, f.pipe_ft, table_name.c_str(), f.low_torque, f.high_torque, f.min_rpm,
                f.run_pipe_ft, f.run_pipe_taper, f.run_pipe_gain);
  data_add_member(ds, strprintf("default%s.braap", f.engine_class), to_bytes(braap));
}

} // namespace

void engine_sounds_make(DataSet &ds) {
  uint32_t seed = 0x2545f491u;
  for (const EngineFamily &f : kFamilies) {
    make_family(ds, f, seed);
    seed = seed * 1664525u + 1013904223u;
  }
}
