/*
 * Builds a list of doubles that is the same for the same arguments. The list starts with each
 * edge's neighbours and a fixed set of special values. It is then filled with values drawn from a
 * 64-bit Mersenne Twister seeded by the caller, each of one of eight kinds chosen at random.
 * ModeValue cycles a four-entry table by input index.
 */
#include "wine/value_inputs.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace gauge::native {
namespace {

constexpr int kNeighbourUlps = 4;
constexpr double kBeyond = 1000;  // "far beyond": this many scale widths either side

double Nudged(double v, int ulps) {
  // Steps one ulp per pass, toward +infinity for a positive count and toward -infinity for a
  // negative one. For example, Nudged(0.0, 1) is the smallest denormal and Nudged(1.0, -2) is the
  // second double below 1.
  for (; ulps != 0; ulps += ulps > 0 ? -1 : 1) v = std::nextafter(v, ulps > 0 ? INFINITY : -INFINITY);
  return v;
}

std::vector<double> Specials() {
  using L = std::numeric_limits<double>;
  std::vector<double> specials = {0.0, -0.0, L::infinity(), -L::infinity(), L::max(), -L::max(), L::min(), -L::min(),
                                  L::denorm_min(), -L::denorm_min()};
  for (uint64_t bits : {0x000FFFFFFFFFFFFFull, 0x800FFFFFFFFFFFFFull,  // largest denormals
                        0x7FF8000000000000ull, 0xFFF8000000000000ull,  // quiet NaNs
                        0x7FFFFFFFFFFFFFFFull, 0x7FF8000000000001ull,
                        0x7FF0000000000001ull, 0xFFF0000000000001ull,  // signalling NaNs
                        0x7FF4000000000000ull, 0x7FF7FFFFFFFFFFFFull})
    specials.push_back(std::bit_cast<double>(bits));
  return specials;
}

}  // namespace

std::vector<double> ValueInputs(const std::vector<double>& edges, const std::vector<Span>& scales, size_t count,
                                uint64_t seed) {
  std::vector<double> inputs;
  // Each edge yields nine values, from four ulps below to four above, with the edge itself in the
  // middle. Duplicates are kept.
  for (double edge : edges)
    for (int ulps = -kNeighbourUlps; ulps <= kNeighbourUlps; ++ulps) inputs.push_back(Nudged(edge, ulps));
  for (double special : Specials()) inputs.push_back(special);
  // When count is smaller than this fixed part, the tail is cut, so edge neighbours come before
  // specials.
  if (inputs.size() > count) inputs.resize(count);

  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  while (inputs.size() < count) {
    // The same r both picks the scale and supplies the bit patterns below; a second draw picks the
    // kind. scales must hold at least one span.
    const uint64_t r = random();
    const Span& scale = scales[r % scales.size()];
    const double width = scale.high - scale.low;
    switch (random() % 8) {
      case 0: inputs.push_back(scale.low + width * unit(random)); break;
      // Covers [low - 1000w, high + 1000w). For the wide scale -20000..20000 (w = 40000), that is
      // -40,020,000 up to 40,020,000.
      case 1: inputs.push_back(scale.low - kBeyond * width + (2 * kBeyond + 1) * width * unit(random)); break;
      case 2: inputs.push_back(std::bit_cast<double>(r)); break;
      case 3: {  // any magnitude
        // The modulo keeps the exponent field below all ones, so this kind never yields an
        // infinity or a NaN.
        const uint64_t exponent = (r >> 52) % 0x7FF;
        inputs.push_back(std::bit_cast<double>((r & 0x800FFFFFFFFFFFFFull) | exponent << 52));
        break;
      }
      case 4: {  // a NaN: quiet or signalling, either sign, a random payload
        // Setting the low bit keeps the mantissa non-zero, so the all-ones exponent always gives a
        // NaN, never an infinity.
        const uint64_t payload = (r & 0x000FFFFFFFFFFFFFull) | 1;
        inputs.push_back(std::bit_cast<double>((r & 0x8000000000000000ull) | 0x7FF0000000000000ull | payload));
        break;
      }
      case 5: inputs.push_back(std::bit_cast<double>(r & 0x800FFFFFFFFFFFFFull)); break;  // denormal or zero
      // Rounds to the nearest multiple of one half: 3.3 becomes round(6.6) / 2 = 3.5.
      case 6: inputs.push_back(std::round(2 * (scale.low + width * unit(random))) / 2); break;  // whole and half
      default:
        // With no edges this kind adds nothing, and the loop simply draws again.
        if (edges.empty()) continue;
        inputs.push_back(Nudged(edges[r % edges.size()], int((r >> 32) % (2 * kNeighbourUlps + 1)) - kNeighbourUlps));
    }
  }
  return inputs;
}

double ModeValue(size_t i) {
  // The table cycles by index, so input 5 gets 0.0 (5 % 4 = 1).
  static const double kModes[] = {2.0, 0.0, 1.0, std::nextafter(2.0, 3.0)};
  return kModes[i % std::size(kModes)];
}

}  // namespace gauge::native
