/*
 * Reads and writes UTC instants as Unix seconds in ISO 8601 form, and turns a user's time word
 * into seconds from a flight's first row. Parsing builds on Field, which reads a fixed-width,
 * range-checked number, and ClockSeconds, which reads HH:MM:SS with optional decimals.
 * ParseUtcInstant adds a clock to UtcMidnight's date. Writing goes through SplitInstant, which
 * rounds an instant to milliseconds and splits it into day, second of day and millis. DateOf and
 * ClockOf then format those parts, so the date, clock and full-instant texts always agree on the
 * rounding.
 */
#include "flight/flight_clock.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/host_error.h"
#include "base/quoted.h"

namespace gauge {
namespace {

// Exactly `digits` decimal digits at `at` in `text`, within [low, high].
std::optional<int> Field(std::string_view text, size_t at, size_t digits, int low, int high) {
  // Too short a text yields none instead of reading past its end. For example, Field("2025-06", 0,
  // 4, 1900, 9999) gives 2025.
  if (text.size() < at + digits) return std::nullopt;
  int value = 0;
  for (const char c : text.substr(at, digits)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "HH:MM:SS" with optional decimals of a second, all of `text`: seconds of the day.
std::optional<double> ClockSeconds(std::string_view text) {
  const std::optional<int> hours = Field(text, 0, 2, 0, 23), minutes = Field(text, 3, 2, 0, 59),
                           seconds = Field(text, 6, 2, 0, 59);
  // The separators are read only after all three fields succeeded, which proves the text has at
  // least 8 characters.
  if (!hours || !minutes || !seconds || text[2] != ':' || text[5] != ':') return std::nullopt;
  double fraction = 0;
  if (text.size() > 8) {
    const std::string_view decimals = text.substr(8);
    // A '.' must be followed by at least one digit and only digits.
    if (decimals.size() < 2 || decimals[0] != '.' || decimals.find_first_not_of("0123456789", 1) != std::string_view::npos)
      return std::nullopt;
    std::from_chars(decimals.data(), decimals.data() + decimals.size(), fraction);
  }
  // For example, "11:47:03.25" gives 39600 + 2820 + 3 + 0.25 = 42423.25.
  return *hours * 3600.0 + *minutes * 60.0 + *seconds + fraction;
}

// Whole seconds and milliseconds of an instant, the milliseconds rounded.
struct Split {
  std::chrono::sys_days day;
  long long second_of_day;
  int millis;
};

Split SplitInstant(double unix_seconds) {
  // Rounding to whole milliseconds first means a carry such as 59.9996 s becomes the next second,
  // not ".1000".
  const long long total_ms = std::llround(unix_seconds * 1000);
  long long seconds = total_ms / 1000, millis = total_ms % 1000;
  // Floor division for instants before 1970. For example, -0.5 s gives total_ms -500, then seconds
  // -1 and millis 500; the day step then gives day -1 at second 86399, that is, 23:59:59.5 on the
  // day before.
  if (millis < 0) millis += 1000, --seconds;
  long long days = seconds / 86400, second_of_day = seconds % 86400;
  if (second_of_day < 0) second_of_day += 86400, --days;
  return {std::chrono::sys_days(std::chrono::days(days)), second_of_day, int(millis)};
}

std::string ClockOf(const Split& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s.second_of_day / 3600, s.second_of_day / 60 % 60, s.second_of_day % 60);
  std::string clock = text;
  // Whole seconds get no decimals. Otherwise millis is nonzero, so trimming zeros (".250" becomes
  // ".25") never reaches the '.'.
  if (s.millis) {
    std::snprintf(text, sizeof text, ".%03d", s.millis);
    clock += text;
    while (clock.back() == '0') clock.pop_back();
  }
  return clock;
}

std::string DateOf(const Split& s) {
  const std::chrono::year_month_day date(s.day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
  return text;
}

}  // namespace

std::optional<double> UtcMidnight(int year, int month, int day) {
  // The year is checked before the calendar types are built. date.ok() then rejects days a month
  // lacks.
  if (year < 1900 || year > 9999) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                         std::chrono::day(unsigned(day))};
  if (!date.ok()) return std::nullopt;
  return double(std::chrono::sys_days(date).time_since_epoch().count()) * kSecondsPerDay;
}

std::optional<double> ParseUtcInstant(std::string_view text) {
  // Twenty characters is the shortest form, "YYYY-MM-DDTHH:MM:SSZ".
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || !text.ends_with('Z')) return std::nullopt;
  const std::optional<int> year = Field(text, 0, 4, 1900, 9999), month = Field(text, 5, 2, 1, 12), day = Field(text, 8, 2, 1, 31);
  const std::optional<double> midnight = year && month && day ? UtcMidnight(*year, *month, *day) : std::nullopt;
  // Drops the date prefix and the trailing 'Z' and leaves the clock, with any decimals, to
  // ClockSeconds.
  const std::optional<double> clock = ClockSeconds(text.substr(11, text.size() - 12));
  if (!midnight || !clock) return std::nullopt;
  return *midnight + *clock;
}

std::string UtcInstantText(double unix_seconds) {
  const Split s = SplitInstant(unix_seconds);
  return DateOf(s) + "T" + ClockOf(s) + "Z";
}

std::string UtcDateText(double unix_seconds) { return DateOf(SplitInstant(unix_seconds)); }

std::string UtcClockText(double unix_seconds) { return ClockOf(SplitInstant(unix_seconds)); }

double FlightTime(const std::string& word, const FlightProfile& flight, const std::string& option) {
  // A word without ':' must be a finite number that from_chars consumes entirely, so "12s" or an
  // empty word is reported.
  if (word.find(':') == std::string::npos) {
    double seconds = 0;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, seconds);
    if (word.empty() || error != std::errc() || stop != end || !std::isfinite(seconds))
      Usage(option + " wants seconds from the flight's start or a UTC time of day HH:MM:SS, got " + Quoted(word));
    return seconds;
  }
  const std::optional<double> clock = ClockSeconds(word);
  if (!clock) Usage(option + " wants a UTC time of day as HH:MM:SS (or seconds from the flight's start), got " + Quoted(word));
  if (!flight.start_utc)
    Usage(option + " " + word + ": " + flight.file + " has no date; give seconds from its start, or its start with --flight-start");
  // Seconds of the flight's first day: the first row's, then on.
  const double start_of_day = *flight.start_utc - std::floor(*flight.start_utc / kSecondsPerDay) * kSecondsPerDay;
  const double t = *clock - start_of_day;
  // For example, a start at 23:50:00 (85800) and a word of 00:10:00 (600) give -85200, which
  // becomes 1200 s after the start, on the next day.
  return t < 0 ? t + kSecondsPerDay : t;
}

}  // namespace gauge
