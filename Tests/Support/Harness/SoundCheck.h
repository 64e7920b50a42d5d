#pragma once

// What a test can tell of decoded sound: the strongest tone in it.

#include <cmath>
#include <numbers>
#include <vector>

namespace plimo::test {

// The power of one frequency in a block of samples (Goertzel).
inline double tonePower(const std::vector<float>& samples, double frequency, double rate) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0, s2 = 0;
  for (const float x : samples) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The strongest frequency between 200 and 2000 Hz, to 2 Hz, of mono 48 kHz
// samples.
inline double dominantFrequency(const std::vector<float>& samples) {
  double best = 0, bestPower = -1;
  for (double f = 200; f <= 2000; f += 2) {
    const double power = tonePower(samples, f, 48000);
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

}  // namespace plimo::test
