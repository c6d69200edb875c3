// Text from outside (requests, layouts, flight files, module files) made
// safe to show in a one-line message or a JSON answer: well-formed UTF-8
// sequences stay as they are; a byte outside one, and a control byte (NUL,
// newline, DEL), becomes \xNN. A message quotes at most kMaxQuoted
// characters of it, so a 16 MB cell makes a short line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace gauge {

// The most characters of outside text a message quotes.
inline constexpr size_t kMaxQuoted = 80;

namespace shown_text {

// The length of the well-formed UTF-8 sequence of two bytes or more at
// the start of `bytes`, or 0 (RFC 3629: no overlong form, no surrogate,
// nothing past U+10FFFF).
inline size_t SequenceLength(std::string_view bytes) {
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

// Appends at most `most` characters of `bytes` shown safely to `text`;
// returns how many bytes of `bytes` they took.
inline size_t Append(std::string& text, std::string_view bytes, size_t most) {
  static constexpr char kDigits[] = "0123456789abcdef";
  size_t i = 0;
  for (size_t shown = 0; i < bytes.size() && shown < most; ++shown) {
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

// `bytes` in double quotes for a message, its first kMaxQuoted characters
// shown safely (a double quote and a backslash escaped), then, when there is
// more, "..." and its whole length: "abc..." (200000 bytes).
inline std::string QuotedText(std::string_view bytes) {
  std::string text = "\"";
  size_t used = 0;
  for (size_t shown = 0; used < bytes.size() && shown < kMaxQuoted; ++shown) {
    if (bytes[used] == '"' || bytes[used] == '\\') text += '\\';
    used += shown_text::Append(text, bytes.substr(used), 1);
  }
  if (used == bytes.size()) return text + "\"";
  return text + "...\" (" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace gauge
