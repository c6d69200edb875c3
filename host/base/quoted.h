// Text from outside (a file's cell, a request's field) quoted for a one-line
// message: cut to a bound, so a hostile line cannot fill the message, and
// escaped, so no control byte or broken UTF-8 reaches a terminal or a log.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace gauge {

// The most characters of outside text a message quotes.
constexpr size_t kMaxQuotedChars = 80;

// The length of the well-formed UTF-8 sequence of two bytes or more at the
// start of `text`, or 0 (RFC 3629: no overlong form, no surrogate, nothing
// past U+10FFFF).
inline size_t Utf8Sequence(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F) || (lead == 0xF0 && byte(1) < 0x90) ||
      (lead == 0xF4 && byte(1) > 0x8F))
    return 0;
  return length;
}

// 'text' in single quotes: at most kMaxQuotedChars characters and "..." when
// cut; a quote or backslash escaped with a backslash, a control byte or a
// byte that is not UTF-8 as \xNN (\n, \r and \t by name).
inline std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  size_t shown = 0;
  while (!text.empty() && shown < kMaxQuotedChars) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    size_t used = 1;
    if (c == '\'' || c == '\\') {
      quoted.append(1, '\\').append(1, char(c));
    } else if (c == '\n' || c == '\r' || c == '\t') {
      quoted.append(c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t");
    } else if (c >= 0x20 && c < 0x7F) {
      quoted += char(c);
    } else if (const size_t sequence = c >= 0x80 ? Utf8Sequence(text) : 0) {
      quoted.append(text.substr(0, sequence));
      used = sequence;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      quoted.append(hex);
    }
    text.remove_prefix(used);
    ++shown;
  }
  return quoted.append(text.empty() ? "'" : "...'");
}

}  // namespace gauge
