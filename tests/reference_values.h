// Reference results the module tests compare against, computed step by step
// in double precision as the modules do (the tests that include this build
// with -ffp-contract=off, so no step is fused).
#pragma once

#include <cmath>
#include <cstdint>

namespace gauge::test {

// The airspeed needle's angle in degrees over its scale of 0 to 410, each
// step rounded to double in the written order.
inline double AirspeedAngle(double v) {
  if (v > 410) {
    v = 410;
  } else if (!(v >= 0)) {
    v = 0;
  }
  double r = 0.225 * v + 146.25;
  if (v > 50) r = (v - 50) * 2.25 + 157.5;
  if (v > 200) r = (v - 200) * 1.5 + 495;
  return r;
}

// x truncated toward zero to 64 bits, the low 32 bits kept, read signed; a NaN
// or a magnitude of 2^63 or more gives 0.
inline int32_t Whole(double x) {
  if (std::isnan(x) || std::fabs(x) >= 9223372036854775808.0) return 0;
  return int32_t(uint32_t(uint64_t(int64_t(std::trunc(x)))));
}

}  // namespace gauge::test
