// Time per call of a module function called natively, straight (no checking
// thunk): batches of calls long enough for the clock, then the median of the
// batches' per-call times and their spread.
#pragma once

#include <cstdint>
#include <functional>

struct Timing {
  double median_ns, q1_ns, q3_ns, min_ns, max_ns;
  uint64_t calls;
};

// `run(n)` makes n calls.
Timing MeasureCalls(const std::function<void(uint64_t)>& run);
