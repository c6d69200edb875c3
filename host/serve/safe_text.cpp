/*
 * Turns raw bytes into text that can be shown: printable ASCII and whole UTF-8 sequences are kept,
 * and any other byte becomes \x and two lowercase hex digits.
 */
#include "serve/safe_text.h"

#include "base/quoted.h"

namespace gauge::serve {

std::string ShownText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      text += bytes[i++];
    } else if (const size_t length = Utf8Sequence(bytes.substr(i))) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      // For example, byte 0x1B becomes \x1b.
      text += "\\x";
      text += kDigits[b >> 4];
      text += kDigits[b & 0xF];
      ++i;
    }
  }
  return text;
}

}  // namespace gauge::serve
