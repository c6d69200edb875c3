// Times in milliseconds and their spread, for the stand's benchmark.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace gauge::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
  double median = 0, p99 = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

}  // namespace gauge::bench
