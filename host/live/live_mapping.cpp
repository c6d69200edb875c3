#include "live/live_mapping.h"

#include <cmath>

namespace gauge::live {
namespace {

constexpr int32_t kAirspeed = 61, kVerticalSpeed = 65, kAltitude = 74, kAltitudeUnits = 335;
constexpr double kKnotsPerKmh = 1 / 1.852;
constexpr double kKnotsPerMetreSecond = 3600 / 1852.0;
constexpr double kVerticalSpeedUnits = 195;  // per m/s
constexpr double kSeaLevelDensity = 1.225;   // kg/m^3, for IAS from dynamic pressure
constexpr double kRateWindow = 4;            // seconds, as flight logs are read

}  // namespace

const std::vector<int32_t>& NmeaVariables() {
  static const std::vector<int32_t> ids = {kAirspeed, kVerticalSpeed, kAltitude, kAltitudeUnits};
  return ids;
}

RateRule NmeaVarioRule() {
  return {kAltitude, kVerticalSpeed, 1, kVerticalSpeedUnits, kRateWindow, "altitude's rate over 4 s × 195"};
}

std::vector<Reading> FixReadings(const NmeaFix& fix) {
  std::vector<Reading> readings;
  const std::string& s = fix.sentence;
  const auto add = [&](int32_t id, int rank, double value, const char* what) {
    readings.push_back({id, rank, value, s + " " + what});
  };
  if (fix.pressure_altitude) add(kAltitude, 0, *fix.pressure_altitude, "pressure altitude");
  if (fix.gnss_altitude && fix.valid) add(kAltitude, 1, *fix.gnss_altitude, "GNSS altitude");
  if (fix.pressure_altitude || (fix.gnss_altitude && fix.valid)) readings.push_back({kAltitudeUnits, 0, 2, "set to 2 (metres)"});
  if (fix.vario) add(kVerticalSpeed, 0, *fix.vario * kVerticalSpeedUnits, "vario × 195");
  if (fix.indicated_airspeed) add(kAirspeed, 0, *fix.indicated_airspeed * kKnotsPerKmh, "IAS");
  if (fix.dynamic_pressure && *fix.dynamic_pressure >= 0)
    add(kAirspeed, 1, std::sqrt(2 * *fix.dynamic_pressure / kSeaLevelDensity) * kKnotsPerMetreSecond, "IAS from dynamic pressure");
  if (fix.true_airspeed) add(kAirspeed, 2, *fix.true_airspeed * kKnotsPerKmh, "true airspeed");
  if (fix.ground_speed && fix.valid) add(kAirspeed, 3, *fix.ground_speed, "ground speed");
  return readings;
}

}  // namespace gauge::live
