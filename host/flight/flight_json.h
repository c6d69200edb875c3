// A flight described as JSON, one form for `gauge-host flight --json` and
// the stand's /api/flight: the file, its format, duration, rows and skipped
// rows, its UTC start (null without a date), each column with its range, the
// unit people read it in and the factor to it, and the climbs.
#pragma once

#include <vector>

#include "driver/state_json.h"
#include "flight/climbs.h"
#include "flight/flight_profile.h"

namespace gauge {

Json FlightSummaryJson(const FlightProfile& flight, const std::vector<Climb>& climbs);

}  // namespace gauge
