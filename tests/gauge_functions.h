// The functions a loaded gauge hands the host (value_functions.h), and the
// two words of a double argument. Shared by the robustness tests and the
// benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "session/gauge_session.h"
#include "wine/value_functions.h"

namespace gauge::test {

using gauge::MouseFunctions;
using gauge::StringElement;
using gauge::ValueFunction;
using gauge::ValueFunctions;

inline uint32_t HighWord(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return uint32_t(bits >> 32);
}
inline uint32_t LowWord(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return uint32_t(bits);
}

}  // namespace gauge::test
