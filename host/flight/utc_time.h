// Moments in UTC as seconds since 1970-01-01T00:00:00Z (fractions kept), read
// from and written as ISO 8601: what ties a flight's clock to a camera's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gauge {

// "2025-06-20T11:47:03Z", "2025-06-20T11:47:03.000000Z", "2025-06-20 11:47:03",
// "2025-06-20T13:47:03+02:00": a date, a time of day with optional fractions
// of a second, and UTC ("Z", or nothing) or an offset from it. Nothing for
// any other text or an impossible date (the 31st of June).
std::optional<double> ParseUtc(std::string_view text);

// Seconds since 1970 for a calendar day (year, month 1-12, day 1-31) at midnight UTC.
double UtcDay(int year, int month, int day);

// "2025-06-20T11:47:03Z", with tenths "2025-06-20T11:47:03.4Z" when `tenths`.
std::string UtcText(double seconds, bool tenths = false);
// "11:47:03.4": the time of day, to a tenth of a second.
std::string UtcClock(double seconds);

}  // namespace gauge
