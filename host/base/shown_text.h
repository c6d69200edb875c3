// Text from outside (requests, layouts, flight files, module files) made
// safe to show in a one-line message or a JSON answer: well-formed UTF-8
// sequences stay as they are; a byte outside one, and a control byte (NUL,
// newline, DEL), becomes \xNN. A message quotes at most kMaxQuotedChars
// characters of it, so a 16 MB cell makes a short line (Quoted() puts a
// cell in single quotes; QuotedText() here a key or a name in double ones).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/quoted.h"

namespace gauge {

namespace shown_text {

// Appends at most `most` characters of `bytes` shown safely to `text`;
// returns how many bytes of `bytes` they took.
inline size_t Append(std::string& text, std::string_view bytes, size_t most) {
  static constexpr char kDigits[] = "0123456789abcdef";
  size_t i = 0;
  for (size_t shown = 0; i < bytes.size() && shown < most; ++shown) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      text += bytes[i++];
    } else if (const size_t length = b >= 0x80 ? Utf8Sequence(bytes.substr(i)) : 0) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      text += "\\x";
      text += kDigits[b >> 4];
      text += kDigits[b & 0xF];
      ++i;
    }
  }
  return i;
}

}  // namespace shown_text

// `bytes` as one line of valid UTF-8: all of it, or its first `most`
// characters and "..." when it has more.
inline std::string ShownText(std::string_view bytes, size_t most = std::string_view::npos) {
  std::string text;
  text.reserve(std::min(bytes.size(), most));
  if (shown_text::Append(text, bytes, most) < bytes.size()) text += "...";
  return text;
}

// `bytes` in double quotes for a message, its first kMaxQuotedChars characters
// shown safely (a double quote and a backslash escaped), then, when there is
// more, "..." and its whole length: "abc..." (200000 bytes).
inline std::string QuotedText(std::string_view bytes) {
  std::string text = "\"";
  size_t used = 0;
  for (size_t shown = 0; used < bytes.size() && shown < kMaxQuotedChars; ++shown) {
    if (bytes[used] == '"' || bytes[used] == '\\') text += '\\';
    used += shown_text::Append(text, bytes.substr(used), 1);
  }
  if (used == bytes.size()) return text + "\"";
  return text + "...\" (" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace gauge
