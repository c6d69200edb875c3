// What the panel benchmarks share: a flight that moves every needle, and
// numbers written with a fixed count of decimals.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace gauge::bench {

// A climb and a turn back down: every needle of the three gauges moves.
inline std::map<int32_t, double> MovingValues(double t) {
  return {{61, 90 + 40 * std::sin(t / 3)}, {74, 600 + 500 * std::sin(t / 5)}, {75, 100 + t}, {65, 1900 * std::cos(t / 5)}};
}

inline std::string Fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

}  // namespace gauge::bench
