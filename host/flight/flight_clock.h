// A flight's clock: UTC instants as Unix seconds (seconds since
// 1970-01-01T00:00:00Z), read from and written as ISO 8601, and the times a
// person gives a flight: seconds from its first row, or a UTC time of day.
// The CLI's --flight-start and --at/--from/--to, and the stand, share them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "flight/flight_profile.h"

namespace gauge {

constexpr double kSecondsPerDay = 86400;

// Unix seconds of midnight UTC on a calendar date; none for a date that
// does not exist (31 June) or a year outside 1900 to 9999.
std::optional<double> UtcMidnight(int year, int month, int day);

// "2025-06-20T11:47:03Z", fractional seconds allowed ("11:47:03.25Z"); none
// for anything else.
std::optional<double> ParseUtcInstant(std::string_view text);

// An instant as ISO 8601 UTC: "2025-06-20T11:47:03Z", with as many decimals
// of a second as it has (at most three).
std::string UtcInstantText(double unix_seconds);
// Its date alone, "2025-06-20", and its time of day, "11:47:03" (decimals
// as above).
std::string UtcDateText(double unix_seconds);
std::string UtcClockText(double unix_seconds);

// A time given for a flight, in seconds from its first row: a number of
// seconds ("95", "-5", "12.5"), or a UTC time of day "14:32:10" on the
// flight's date (a time of day before the first row's is the next day: a
// flight past midnight goes on). A time of day for a flight without a date,
// or a malformed word, is a one-line usage error naming `option`.
double FlightTime(const std::string& word, const FlightProfile& flight, const std::string& option);

}  // namespace gauge
