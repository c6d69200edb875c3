// The range the test stand offers for each variable a module reads (see
// VariablesRead()) before the user edits it, derived from the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/gauge_session.h"

namespace gauge::serve {

struct ValueRange {
  double low = 0, high = 0;
  std::string source;  // "calibration table", "host's table", "value functions", "default"
};

// The range to offer for variable `id`: the span of a calibration table of
// a needle that reads it; else the host's own range for a variable it knows
// (KnownVariable); else where the chain's results stop changing
// below and above (a clamp), probed on a fresh load of the module `file`
// with the other variables at 0, so that a module faulting on some value
// does not stop the stand's own session; else 0 to 1000 next to the stop
// found on one side, or 0 to 1000.
ValueRange DeriveRange(const std::vector<uint8_t>& file, int32_t id, const std::vector<ElementSnapshot>& chain);

}  // namespace gauge::serve
