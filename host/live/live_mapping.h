// What a live feed gives the host's variables: readings, each for one
// variable at a rank of preference (0 first), with the source it came from.
// The NMEA mapping lives here alone:
//
//   74 altitude, metres (335 set to 2): pressure altitude (PGRMZ, LXWP0,
//      LK8EX1), else GNSS altitude (GGA);
//   65 vertical speed, 195 units per m/s: the sentence's own vario (LXWP0,
//      POV E, LK8EX1), else the altitude's rate over 4 s;
//   61 airspeed, knots: LXWP0 IAS, else IAS from POV Q (sqrt(2q / 1.225)
//      m/s), else POV S true airspeed, else RMC ground speed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "live/nmea_sentence.h"

namespace gauge::live {

struct Reading {
  int32_t id = 0;  // host variable
  int rank = 0;    // 0 is preferred; a higher rank counts while no lower one is fresh
  double value = 0;
  std::string source;  // "PGRMZ pressure altitude"
};

// A variable derived from the rate of another: `into` at `rank` is
// `factor` times the rate of `from` over `window` seconds.
struct RateRule {
  int32_t from = 0, into = 0;
  int rank = 0;
  double factor = 1, window = 0;
  const char* source = "";
};

// The variables an NMEA feed drives, in the order they are shown.
const std::vector<int32_t>& NmeaVariables();

// The vertical speed from the altitude when no sentence gives one.
RateRule NmeaVarioRule();

// A fix's readings (none for what an invalid fix says).
std::vector<Reading> FixReadings(const NmeaFix& fix);

}  // namespace gauge::live
