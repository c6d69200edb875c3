/*
 * Rates each row by the altitude difference across a window of kClimbRateWindow seconds centred on
 * it, read through linear interpolation. A run of consecutive rows above min_rate forms a
 * candidate climb, which ends at the last row still above it. The candidate is kept only if it
 * spans min_seconds, with gain and average measured between its first and last rows.
 */
#include "flight/climbs.h"

#include <algorithm>

#include <optional>

#include "flight/flight_units.h"

namespace gauge {
namespace {

// `values` at time t: linear between rows, held at the ends.
double ValueAt(const std::vector<double>& times, const std::vector<double>& values, double t) {
  // upper_bound finds the first row strictly after t, so a t equal to a row's time gives that row
  // with a zero fraction. The division relies on rising times, which keep the gap between rows
  // nonzero.
  const size_t after = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  if (after == 0) return values.front();
  if (after == times.size()) return values.back();
  const size_t row = after - 1;
  return values[row] + (values[after] - values[row]) * (t - times[row]) / (times[after] - times[row]);
}

}  // namespace

std::vector<Climb> FindClimbs(const FlightProfile& flight, const ClimbRule& rule) {
  const std::vector<double> altitude = AltitudeMetres(flight);
  const std::vector<double>& times = flight.times;
  std::vector<Climb> climbs;
  if (altitude.empty()) return climbs;
  std::optional<Climb> open;  // the stretch the rows so far climb in
  size_t first_row = 0;
  const auto close = [&](size_t last_row) {
    open->end = times[last_row];
    open->gain = altitude[last_row] - altitude[first_row];
    if (open->end - open->start >= rule.min_seconds) {
      open->average = open->gain / (open->end - open->start);
      climbs.push_back(*open);
    }
    open.reset();
  };
  for (size_t row = 0; row < times.size(); ++row) {
    const double t = times[row], half = kClimbRateWindow / 2;
    // Near the ends the held values shorten the window. At t = 0 the lower read is the first
    // altitude itself, so a 10 m rise by t = 10 rates as 10 / 20 = 0.5 m/s.
    const double rate = (ValueAt(times, altitude, t + half) - ValueAt(times, altitude, t - half)) / kClimbRateWindow;
    if (rate > rule.min_rate) {
      // A new climb starts and ends at this row's time, and its best is seeded with this row's
      // rate.
      if (!open) open = Climb{t, t, 0, 0, rate}, first_row = row;
      open->best = std::max(open->best, rate);
    } else if (open) {
      // The climb ends at the last row whose rate was still above min_rate, not at this falling
      // row.
      close(row - 1);
    }
  }
  // A climb still open at the end of the flight closes at the last row.
  if (open) close(times.size() - 1);
  return climbs;
}

}  // namespace gauge
