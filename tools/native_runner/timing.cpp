/*
 * Doubles a batch size from 256 until one batch takes at least 2 ms, which also warms the code up,
 * then times 31 batches of that size and sorts their per-call nanoseconds. Seconds turns the
 * performance counter into seconds.
 */
#include "timing.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kBatches = 31;
constexpr double kBatchSeconds = 0.002;

double Seconds() {
  // The counter frequency is queried once, on the first call.
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

Timing MeasureCalls(const std::function<void(uint64_t)>& run) {
  uint64_t batch = 256;
  for (;;) {  // long enough for the clock, and warm
    const double start = Seconds();
    run(batch);
    if (Seconds() - start >= kBatchSeconds) break;
    batch *= 2;
  }
  std::vector<double> per_call;
  for (int i = 0; i < kBatches; ++i) {
    const double start = Seconds();
    run(batch);
    per_call.push_back((Seconds() - start) * 1e9 / double(batch));
  }
  std::sort(per_call.begin(), per_call.end());
  // With 31 sorted batches, the median is index 15 and the quartiles are 7 and 23; calls counts
  // only the measured batches, not the sizing runs.
  return {per_call[kBatches / 2], per_call[kBatches / 4], per_call[3 * kBatches / 4], per_call.front(),
          per_call.back(), batch * kBatches};
}
