// Numbers as the host writes them in messages and output: codes (events,
// flags, help codes) with as many digits as they need, 0x1015C; addresses
// with all eight, 0x10009588; a control word with four, 0x027F; and a
// double's bits with sixteen, in lower case as they are compared, 0x4066800000000000.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace gauge {

// `value` in hexadecimal after "0x", upper case, at least `digits` digits.
inline std::string Hex(uint64_t value, int digits = 0) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

inline std::string Code(uint32_t value) { return Hex(value); }
inline std::string Address(uint32_t value) { return Hex(value, 8); }

// A double as briefly as it reads back exactly: "2.5", "-0", "inf"; any
// NaN is "nan" (DoubleBits tells them apart).
inline std::string ValueText(double value) {
  if (value != value) return "nan";
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A double's bit pattern, "0x3FF0000000000000": the exact value, NaN payloads included.
inline std::string DoubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return Hex(bits, 16);
}

}  // namespace gauge
