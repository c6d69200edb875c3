// A bound on how deep JSON from outside (layouts, request bodies) may nest,
// checked on the text before it is parsed: reading, showing and freeing a
// value of a hundred thousand nested arrays would each recurse that deep.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gauge {

// The deepest nesting of arrays and objects JSON from outside may have.
inline constexpr size_t kMaxJsonDepth = 64;

// The offset of the first `[` or `{` (outside strings) that opens a
// container deeper than kMaxJsonDepth in `text`, or npos. The text need
// not be valid JSON: what else is wrong the parser says afterwards.
inline size_t TooDeepAt(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string_view::npos;
}

// The message for JSON that nests too deep.
inline std::string TooDeepMessage() {
  return "nests arrays and objects more than " + std::to_string(kMaxJsonDepth) + " deep";
}

}  // namespace gauge
