/*
 * Turns position fixes into the host's airspeed, vertical speed and altitude rows. FixMapper::Add
 * stores each fix in a deque together with the metres flown since the first fix. A fix is mapped
 * only once a later fix lies more than half of kRateWindow past it, and Finish maps whatever is
 * left. MapNext picks the window around the next fix and drops fixes that no later window needs.
 * It then hands the window's end fixes and path length to MapFix, which chooses each value's
 * source and converts units. Rows are appended to the profile given to the constructor, in the
 * column order the constructor sets.
 */
#include <algorithm>
#include <cmath>

#include "driver/known_variables.h"
#include "flight/flight_fix.h"
#include "flight/flight_reading.h"

namespace gauge {
namespace {

constexpr double kEarthRadius = 6371000;  // metres, the mean radius
constexpr double kHalfWindow = kRateWindow / 2;

}  // namespace

std::optional<double> FixAltitude(const FlightFix& fix) {
  return fix.pressure_altitude ? fix.pressure_altitude : fix.gnss_altitude;
}

double FixDistance(const FlightFix& a, const FlightFix& b) {
  // Haversine: h is the squared half-chord. For a latitude step of 0.001 rad, s is about 0.0005
  // and h is about 2.5e-7, so the distance is 2 × 6371000 × 0.0005, about 6371 m.
  const double s = std::sin((b.latitude - a.latitude) / 2), w = std::sin((b.longitude - a.longitude) / 2);
  const double h = s * s + std::cos(a.latitude) * std::cos(b.latitude) * w * w;
  // Clamping to 1 keeps asin in its domain when rounding pushes h just above 1 for nearly
  // antipodal fixes.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

HostFix MapFix(const FlightFix& fix, const FlightFix& first, const FlightFix& last, double path,
               std::optional<double> vario) {
  HostFix host;
  const double span = last.time - first.time;
  // Dereferences both altitudes, so the window's ends must carry one. For example, 100 m at t=10
  // and 108 m at t=14 give 2 m/s; a zero span gives 0.
  const double rate = span > 0 ? (*FixAltitude(last) - *FixAltitude(first)) / span : 0;
  host.vertical_speed = vario.value_or(rate) * kVerticalSpeedPerMetreSecond;
  host.altitude = FixAltitude(fix).value_or(0);
  host.altitude_source = fix.pressure_altitude ? AltitudeSource::kPressure : AltitudeSource::kGnss;
  // Sources are tried in the order indicated, true, then reported ground speed. With none of them,
  // the source keeps HostFix's default of ground speed between fixes.
  if (fix.indicated_airspeed) {
    host.airspeed = *fix.indicated_airspeed * kKnotsPerKmh, host.airspeed_source = AirspeedSource::kIndicated;
  } else if (fix.true_airspeed) {
    host.airspeed = *fix.true_airspeed * kKnotsPerKmh, host.airspeed_source = AirspeedSource::kTrue;
  } else if (fix.ground_speed) {
    host.airspeed = *fix.ground_speed * kKnotsPerKmh, host.airspeed_source = AirspeedSource::kGroundReported;
  } else {
    // For example, 60 m flown over a 4 s window is 15 m/s, about 29.2 knots.
    host.airspeed = (span > 0 ? path / span : 0) * kKnotsPerMetreSecond;
  }
  return host;
}

// MapNext writes by index 0 to 3, so this order (airspeed, vertical speed, altitude, altitude
// units) must stay as it is.
FixMapper::FixMapper(FlightProfile& profile) : profile_(profile) {
  profile_.columns = {flight::KnownColumn(kAirspeedVariable, ""), flight::KnownColumn(kVerticalSpeedVariable, ""),
                      flight::KnownColumn(kAltitudeVariable, ""),
                      flight::KnownColumn(kAltitudeUnitsVariable, "set to 2 (metres)")};
  profile_.columns[2].unit = "metres";  // 335 is 2
}

void FixMapper::Add(const FlightFix& fix) {
  if (fixes_.empty()) first_time_ = fix.time;
  // Path is cumulative, so MapNext gets the distance over a window by subtracting the two ends'
  // values.
  const double path = fixes_.empty() ? 0 : fixes_.back().path + FixDistance(fixes_.back().fix, fix);
  fixes_.push_back({fix, path});
  // A fix is mapped once a later one lies beyond its window.
  while (next_ + 1 < fixes_.size() && fixes_.back().fix.time > fixes_[next_].fix.time + kHalfWindow) MapNext();
}

void FixMapper::Finish() {
  while (next_ < fixes_.size()) MapNext();
}

// The window of the next fix: from the earliest fix within kHalfWindow before
// it (at least the one before) to the latest within kHalfWindow after it (at
// least the one after).
void FixMapper::MapNext() {
  const double t = fixes_[next_].fix.time;
  // Fixes before the window are needed by no later fix; the first left
  // opens the window.
  while (next_ >= 2 && fixes_.front().fix.time < t - kHalfWindow) fixes_.pop_front(), --next_;
  const size_t first = 0;
  // At least the fix after, when there is one; the last fix of a flight in Finish ends its own
  // window.
  size_t last = std::min(next_ + 1, fixes_.size() - 1);
  while (last + 1 < fixes_.size() && fixes_[last + 1].fix.time <= t + kHalfWindow) ++last;
  const HostFix host = MapFix(fixes_[next_].fix, fixes_[first].fix, fixes_[last].fix, fixes_[last].path - fixes_[first].path);
  // Per-source counts, read back through Fixes().
  ++airspeed_fixes_[size_t(host.airspeed_source)];
  ++altitude_fixes_[size_t(host.altitude_source)];
  // Row times count from the first fix ever added, not from the deque's current front.
  profile_.times.push_back(t - first_time_);
  profile_.columns[0].values.push_back(host.airspeed);
  profile_.columns[1].values.push_back(host.vertical_speed);
  profile_.columns[2].values.push_back(host.altitude);
  profile_.columns[3].values.push_back(kAltitudeUnitsMetres);
  ++next_;
}

}  // namespace gauge
