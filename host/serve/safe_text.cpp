#include "serve/safe_text.h"

namespace gauge::serve {
namespace {

// The length of the well-formed UTF-8 sequence of two bytes or more at
// the start of `bytes`, or 0 (RFC 3629: no overlong form, no surrogate,
// nothing past U+10FFFF).
size_t SequenceLength(std::string_view bytes) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's bounds
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string ShownText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      text += bytes[i++];
    } else if (const size_t length = SequenceLength(bytes.substr(i))) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      text += "\\x";
      text += kDigits[b >> 4];
      text += kDigits[b & 0xF];
      ++i;
    }
  }
  return text;
}

}  // namespace gauge::serve
