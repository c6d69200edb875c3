/*
 * Converts between ISO 8601 text and seconds since 1970 UTC with integer calendar arithmetic.
 * ParseUtc checks the fixed-width date and time fields, then an optional fraction and zone, and
 * builds its result on UtcDay. UtcText rounds first, then splits the seconds through Civil.
 * UtcClock cuts the time of day out of UtcText's output.
 */
#include "flight/utc_time.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace gauge {
namespace {

// Reads exactly `count` digits starting at `at`. It is false when the field runs past the end or
// holds a non-digit, and `value` may then be partly built.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Counts 400-year eras of 146097 days, with each year starting on 1 March so that the leap day
// falls last. For 1970-01-01: y=1969, era 4, yoe 369, doy 306, doe 135080, and
// 584388+135080-719468 = 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {  // days since 1970-01-01 (proleptic Gregorian)
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// `month` must be 1-12. ParseUtc checks this before it calls DaysInMonth.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Splits whole seconds since 1970 into the calendar and the clock.
void Civil(int64_t seconds, int& year, int& month, int& day, int& hour, int& minute, int& second) {
  // C++ division truncates toward zero, so a negative time moves its remainder into the previous
  // day: -1 s becomes day -1 at 23:59:59.
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  hour = int(rest / 3600), minute = int(rest / 60 % 60), second = int(rest % 60);
  // The inverse of DaysFromCivil: shift the day count to start from 0000-03-01, find the era and
  // the year of the era, then count months from March.
  const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(yoe + era * 400 + (month <= 2));
}

}  // namespace

double UtcDay(int year, int month, int day) { return double(DaysFromCivil(year, month, day)) * 86400; }

std::optional<double> ParseUtc(std::string_view text) {
  int year, month, day, hour, minute, second;
  if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !Digits(text, 5, 2, month) ||
      text[7] != '-' || !Digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') ||
      !Digits(text, 11, 2, hour) || text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' ||
      !Digits(text, 17, 2, second))
    return std::nullopt;
  // Leap years come through DaysInMonth, so 2024-02-29 is accepted and 2025-02-29 refused. A leap
  // second (60) is refused.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  size_t at = 19;
  double fraction = 0;
  if (at < text.size() && text[at] == '.') {
    double unit = 0.1;
    size_t digits = 0;
    // Accepts one to nine fraction digits, so ".5" adds 0.5, while a '.' with no digits is
    // refused.
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits, unit /= 10)
      fraction += (text[at] - '0') * unit;
    if (digits == 0 || digits > 9) return std::nullopt;
  }
  double zone = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int zone_hours, zone_minutes;
    // The zone must be exactly ±HH:MM, so "+0200" is refused. The size is checked before text[at +
    // 3] is read.
    if (!Digits(text, at + 1, 2, zone_hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !Digits(text, at + 4, 2, zone_minutes) || zone_hours > 23 || zone_minutes > 59)
      return std::nullopt;
    // The offset is subtracted: 13:47:03+02:00 is 11:47:03 UTC.
    zone = (text[at] == '+' ? 1 : -1) * (zone_hours * 3600.0 + zone_minutes * 60.0);
    at += 6;
  }
  // Any text left after the zone refuses the whole string.
  if (at != text.size()) return std::nullopt;
  return UtcDay(year, month, day) + hour * 3600.0 + minute * 60.0 + second + fraction - zone;
}

std::string UtcText(double seconds, bool tenths) {
  // Rounding happens before the split so that a carry reaches the clock: with tenths, 3.96 s
  // becomes 4.0, not 3.10. The floor keeps negative times on the earlier second.
  const double rounded = tenths ? std::round(seconds * 10) / 10 : std::round(seconds);
  const int64_t whole = static_cast<int64_t>(std::floor(rounded));
  int year, month, day, hour, minute, second;
  Civil(whole, year, month, day, hour, minute, second);
  char text[48];
  if (tenths)
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%dZ", year, month, day, hour, minute, second,
                  int(std::lround((rounded - double(whole)) * 10)) % 10);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
  return text;
}

std::string UtcClock(double seconds) {
  const std::string full = UtcText(seconds, true);
  // Drops the 11-character "YYYY-MM-DDT" prefix and the trailing "Z".
  return full.substr(11, full.size() - 12);
}

}  // namespace gauge
