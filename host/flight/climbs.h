// The climbs of a flight, as a glider pilot reads them off the altitude
// trace: a stretch of at least ClimbRule::min_seconds in which the
// altitude's rate, averaged over kClimbRateWindow seconds around each row,
// stays above ClimbRule::min_rate.
#pragma once

#include <vector>

#include "flight/flight_profile.h"

namespace gauge {

constexpr double kClimbRateWindow = 20;  // seconds, centred on a row

struct ClimbRule {
  double min_seconds = 30;
  double min_rate = 0.5;  // m/s
};

struct Climb {
  double start = 0, end = 0;  // seconds from the first row
  double gain = 0;            // metres, from the altitude at start to that at end
  double average = 0, best = 0;  // m/s: gain over the time; the highest averaged rate within
};

// The flight's climbs in time order; none without an altitude.
std::vector<Climb> FindClimbs(const FlightProfile& flight, const ClimbRule& rule = {});

}  // namespace gauge
