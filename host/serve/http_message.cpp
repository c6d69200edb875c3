/*
 * Splits request targets into percent-decoded path segments and query parameters, and looks up
 * header fields. ParseTarget drops the leading "/", splits the path on "/" before decoding each
 * segment, then splits the query on "&" and each pair at its first "=". A broken escape anywhere
 * fails the whole target.
 */
#include "serve/http_message.h"

namespace gauge::serve {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with its %XX escapes decoded (and "+" as a space when `plus`);
// nothing for a broken escape.
std::optional<std::string> Decoded(std::string_view text, bool plus) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && plus) {
      out += ' ';
    } else if (text[i] != '%') {
      out += text[i];
    } else {
      // An escape needs two characters after the "%": "%4" at the end gives i + 2 == size, so high
      // is -1 and the text is refused.
      const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
      const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65.
      out += char(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

// The pieces of `text` between `separator`s (one piece when there is none).
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    // Empty pieces are kept: "a//b" yields "a", "", "b".
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

}  // namespace

const std::string& HttpRequest::Header(const std::string& name) const {
  // Static, so the returned reference outlives the call.
  static const std::string kAbsent;
  const auto it = headers.find(name);
  return it == headers.end() ? kAbsent : it->second;
}

std::optional<Target> ParseTarget(const std::string& target) {
  if (target.empty() || target[0] != '/') return std::nullopt;
  const size_t question = target.find('?');
  // For "/a?x", question is 2, so the path is the one character "a".
  const std::string_view path = std::string_view(target).substr(1, question == std::string::npos ? std::string::npos
                                                                                                 : question - 1);
  Target parsed;
  for (const std::string_view segment : Split(path, '/')) {
    auto decoded = Decoded(segment, false);
    if (!decoded) return std::nullopt;
    parsed.path.push_back(std::move(*decoded));
  }
  if (question == std::string::npos) return parsed;
  for (const std::string_view pair : Split(std::string_view(target).substr(question + 1), '&')) {
    // Skips the empty pairs that "&&" or a trailing "&" leave.
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    auto name = Decoded(pair.substr(0, equals), true);
    // A name without "=" gets an empty value.
    auto value = Decoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
    if (!name || !value) return std::nullopt;
    // emplace keeps the first value of a repeated name.
    parsed.query.emplace(std::move(*name), std::move(*value));
  }
  return parsed;
}

}  // namespace gauge::serve
