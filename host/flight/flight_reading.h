// What the flight readers share: a file's numbered lines, the one-line
// refusal, and a column named as the host knows its variable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "flight/flight_profile.h"

namespace gauge::flight {

struct TextLine {
  size_t number;          // 1-based, as an editor counts
  std::string_view text;  // without the line break and trailing blanks
};

// The lines of `text` (a UTF-8 byte order mark dropped; \n or \r\n).
std::vector<TextLine> Lines(std::string_view text);

// Throws the one-line refusal "FILE: line N: WHY" (N = 0: "FILE: WHY").
[[noreturn]] void Refuse(const std::string& file, size_t line, const std::string& why);

// `text` quoted for a message, cut to a few dozen characters.
std::string Quoted(std::string_view text);

// A column for host variable `id`, named as the host knows it.
FlightColumn KnownColumn(int32_t id, std::string source);

// Notes the first skipped row or fix and counts every one.
void Skip(FlightProfile& profile, size_t line, const char* reason);

// Refuses a flight without a row: "no usable fix: 12 skipped, the first at
// line 3 (bad time)", or "no fix" when there was none to skip.
void RequireRows(const FlightProfile& profile, const char* what);

FlightProfile ReadCsv(const std::vector<TextLine>& lines, const std::string& file, const FlightOptions& options);
FlightProfile ReadIgc(const std::vector<TextLine>& lines, const std::string& file);

}  // namespace gauge::flight
