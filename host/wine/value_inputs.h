// Inputs for comparing value functions, seeded and so the same on every run:
// first the module's edges (its calibration points, the ends of the scales
// and 0) with their neighbours a few ulps away, and the special values
// (signed zeros, infinities, the largest and smallest normals, denormals,
// quiet and signalling NaNs of both signs); then random values, over the
// scales and far beyond them, of any magnitude, any 64-bit pattern, NaNs
// with random payloads, denormals, whole and half numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace gauge::native {

struct Span {
  double low = 0, high = 0;
};

// `count` inputs (the edges and specials first, as many as fit).
std::vector<double> ValueInputs(const std::vector<double>& edges, const std::vector<Span>& scales, size_t count,
                                uint64_t seed);

// What every host variable the module reads through a service holds with
// the i-th input: the values a mode switch tells apart (0, 1, 2 and the
// double just above 2, which an exact comparison with 2 must refuse).
double ModeValue(size_t i);

}  // namespace gauge::native
