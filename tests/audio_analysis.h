// Small spectral tools for tests that listen to what the game makes: the
// power of one frequency in a block of samples (Goertzel's filter over a
// Hann window) and the strongest frequency within a band.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// The samples under a Hann window, so that a strong line does not leak far.
inline std::vector<double> hann_windowed(const std::vector<double> &samples) {
  std::vector<double> out(samples.size());
  const size_t n = samples.size();
  for (size_t i = 0; i < n; i++)
    out[i] = samples[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n > 1 ? n - 1 : 1)));
  return out;
}

// Power of frequency hz (Hz) in already windowed samples at rate (Hz).
inline double windowed_tone_power(const std::vector<double> &windowed, double rate, double hz) {
  const double c = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (double x : windowed) {
    const double s0 = x + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

inline double tone_power(const std::vector<double> &samples, double rate, double hz) {
  return windowed_tone_power(hann_windowed(samples), rate, hz);
}

// The frequency between lo and hi (Hz) with the most power: a search in
// steps of 1%, then round the best of those in steps of 0.1%.
inline double dominant_frequency(const std::vector<double> &samples, double rate, double lo, double hi) {
  const std::vector<double> w = hann_windowed(samples);
  auto best_in = [&](double from, double to, double step) {
    double best = from, best_power = -1;
    for (double hz = from; hz <= to; hz *= step) {
      const double p = windowed_tone_power(w, rate, hz);
      if (p > best_power) {
        best_power = p;
        best = hz;
      }
    }
    return best;
  };
  const double coarse = best_in(lo, hi, 1.01);
  return best_in(coarse / 1.01, coarse * 1.01, 1.001);
}
