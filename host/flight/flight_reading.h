// What the flight readers share: a file's numbered lines read one at a time,
// the one-line refusal, and a column named as the host knows its variable.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flight/flight_profile.h"

namespace gauge::flight {

struct TextLine {
  size_t number = 0;      // 1-based, as an editor counts
  std::string_view text;  // without the line break and trailing blanks
};

// A flight's lines in order (a UTF-8 byte order mark dropped; \n or \r\n),
// none kept: a line past kMaxFlightLineBytes is refused, and every
// kFlightStopCheckLines lines the stop flag is looked at.
class LineReader {
 public:
  LineReader(std::string_view text, const std::string& file, const std::atomic<bool>* stop);
  // The next line; false at the end.
  bool Next(TextLine& line);
  // Whether the text ends without a line break after its last line.
  bool EndsMidLine() const { return ends_mid_line_; }

 private:
  std::string_view rest_;
  const std::string& file_;
  const std::atomic<bool>* stop_;
  size_t number_ = 0;
  bool ends_mid_line_;
};

// Throws the one-line refusal "FILE: line N: WHY" (N = 0: "FILE: WHY").
[[noreturn]] void Refuse(const std::string& file, size_t line, const std::string& why);

// A finite decimal number, all of the cell (a leading '+' allowed).
std::optional<double> CellNumber(std::string_view cell);

// A variable id as a header names it: decimal digits, perhaps a minus,
// that fit 32 bits.
std::optional<int32_t> HeaderId(std::string_view cell);

// A column for host variable `id`, named as the host knows it.
FlightColumn KnownColumn(int32_t id, std::string source);

// Notes the first skipped row or fix and counts every one.
void Skip(FlightProfile& profile, size_t line, const char* reason);

// Refuses a flight without a row: "no usable fix: 12 skipped, the first at
// line 3 (bad time)", or "no fix" when there was none to skip.
void RequireRows(const FlightProfile& profile, const char* what);

FlightProfile ReadCsv(LineReader& lines, const std::string& file, const FlightOptions& options);
FlightProfile ReadIgc(LineReader& lines, const std::string& file);

}  // namespace gauge::flight
