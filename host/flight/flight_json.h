// A flight described as JSON, one form for `gauge-host flight --json` and
// the stand's /api/flight: the file, its format, duration, rows and skipped
// rows, its UTC start (null without a date), each column with its range, the
// unit people read it in and the factor to it, and the climbs.
#pragma once

#include <string>
#include <vector>

#include "driver/state_json.h"
#include "flight/climbs.h"
#include "flight/flight_profile.h"

namespace gauge {

Json FlightSummaryJson(const FlightProfile& flight, const std::vector<Climb>& climbs);

// The same summary with every row, as one line of JSON text: "times" and
// each column's "values" written straight from the profile's numbers (a
// finite one in its shortest form that reads back the same, any other as
// null), never held as a JSON tree, which takes over twice the profile's
// memory. What the stand answers for an uploaded flight.
std::string FlightRowsText(const FlightProfile& flight, const std::vector<Climb>& climbs);

}  // namespace gauge
