// A fix: one position report as a flight recorder or a live feed gives it,
// before any host variable; and the one mapping from fixes to the variables
// a flight plays (airspeed 61, vertical speed 65, altitude 74 in metres with
// 335 set to metres). Readers parse into FlightFix and nothing else; every
// unit and variable id the host uses is applied here.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "flight/flight_profile.h"

namespace gauge {

// A value the source carries beside the fixed fields, as it names it: an IGC
// extension ("IAS", "ENL", "FXA") with its digits read as a number.
struct FixExtension {
  std::array<char, 3> code{};
  double value = 0;
};

struct FlightFix {
  // UTC seconds from the midnight before the flight's first fix; a flight
  // past midnight goes on counting (86,400 and more).
  double time = 0;
  bool valid = true;                   // a GPS fix (IGC validity A); V is false
  double latitude = 0, longitude = 0;  // radians, north and east positive
  // Metres. A source without the sensor leaves its altitude out (an IGC
  // logger without a pressure sensor writes 0 there).
  std::optional<double> pressure_altitude, gnss_altitude;
  // km/h, where the source measures them.
  std::optional<double> indicated_airspeed, true_airspeed, ground_speed;
  std::vector<FixExtension> extensions;  // every extension, in the source's order
};

// Rates (climb, ground speed between fixes) are taken over this long around
// a fix, as a variometer averages over a few seconds.
constexpr double kRateWindow = 4;  // seconds

constexpr double kKnotsPerKmh = 1 / 1.852;
constexpr double kKnotsPerMetreSecond = 3600 / 1852.0;

// The altitude a fix plays: the pressure altitude, else the GNSS one.
std::optional<double> FixAltitude(const FlightFix& fix);

// Great-circle distance between two fixes, metres.
double FixDistance(const FlightFix& a, const FlightFix& b);

// Where a fix's airspeed came from, in the order it is preferred.
enum class AirspeedSource { kIndicated, kTrue, kGroundReported, kGroundBetweenFixes, kCount };
enum class AltitudeSource { kPressure, kGnss, kCount };

// One fix in the host's variables.
struct HostFix {
  double airspeed = 0;        // 61, knots
  double vertical_speed = 0;  // 65, kVerticalSpeedPerMetreSecond units per m/s
  double altitude = 0;        // 74, metres (335 at kAltitudeUnitsMetres)
  AirspeedSource airspeed_source = AirspeedSource::kGroundBetweenFixes;
  AltitudeSource altitude_source = AltitudeSource::kPressure;
};

// `fix` in the host's variables, its rates taken from `first` to `last`
// (fixes with altitudes) over `path` metres flown between them. A file
// centres the stretch on the fix; a live feed takes the last kRateWindow
// seconds up to it. `vario` (m/s), a climb the source measures itself, is
// taken before the altitude's rate. A fix without an altitude maps to 0 there.
HostFix MapFix(const FlightFix& fix, const FlightFix& first, const FlightFix& last, double path,
               std::optional<double> vario = std::nullopt);

// Fixes in rising time mapped to a profile's rows as they come: each fix's
// rates over kRateWindow centred on it (at least the fix before and the one
// after), holding only the fixes that window needs.
class FixMapper {
 public:
  // Rows and the columns 61, 65, 74 and 335 go to `profile`, times from the first fix.
  explicit FixMapper(FlightProfile& profile);
  void Add(const FlightFix& fix);  // a fix with an altitude, later than the last
  void Finish();                   // maps the fixes still waiting
  size_t Fixes(AirspeedSource source) const { return airspeed_fixes_[size_t(source)]; }
  size_t Fixes(AltitudeSource source) const { return altitude_fixes_[size_t(source)]; }

 private:
  struct Waiting {
    FlightFix fix;
    double path;  // metres from the first fix
  };
  void MapNext();

  FlightProfile& profile_;  // its columns: 61, 65, 74, 335
  std::deque<Waiting> fixes_;  // from the first the next fix's window needs
  size_t next_ = 0;            // in fixes_, the next fix to map
  double first_time_ = 0;
  std::array<size_t, size_t(AirspeedSource::kCount)> airspeed_fixes_{};
  std::array<size_t, size_t(AltitudeSource::kCount)> altitude_fixes_{};
};

}  // namespace gauge
