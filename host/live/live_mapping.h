// What a live feed's sentences give the host's variables. Each sentence
// brings parts of a fix (an altitude, an airspeed, a vario), kept with the
// sentence that brought them and when it came; whenever the feed is drawn,
// the fresh parts are merged into one FlightFix and mapped through MapFix,
// as a flight log's fixes are:
//
//   74 altitude, metres (335 set to 2): pressure altitude (PGRMZ, LXWP0,
//      LK8EX1), else GNSS altitude (GGA);
//   65 vertical speed, 195 units per m/s: the sentence's own vario (LXWP0,
//      POV E, LK8EX1), else the altitude's rate over 4 s;
//   61 airspeed, knots: LXWP0 IAS, else IAS from POV Q (sqrt(2q / 1.225)
//      m/s), else POV S true airspeed, else RMC ground speed.
//
// A part is fresh for kFresh seconds. A variable none of whose parts is
// fresh holds its latest one and is said to be stale.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "live/nmea_sentence.h"

namespace gauge::live {

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr double kFresh = 3;  // seconds

struct LiveValue {
  int32_t id = 0;
  double value = 0;
  std::string source;  // "PGRMZ pressure altitude"
  double age = 0;      // seconds since its reading came
  bool stale = false;
};

// The variables an NMEA feed drives, in the order they are shown.
const std::vector<int32_t>& NmeaVariables();

class FixMerger {
 public:
  // Keeps the parts `read` gives (an invalid fix gives no GNSS altitude or
  // ground speed), at `feed_time`, arriving `at`; whether it gave any.
  bool Add(const NmeaFix& read, double feed_time, Clock::time_point at);
  // The variables the parts give at `now`, by id.
  std::vector<LiveValue> Values(Clock::time_point now) const;

 private:
  enum Part { kPressureAltitude, kGnssAltitude, kIndicated, kPressureAirspeed, kTrue, kGround, kVario, kParts };
  struct Kept {
    double value = 0;
    std::string sentence;
    Clock::time_point at;
  };
  struct Chosen;

  Chosen Choose(std::initializer_list<Part> parts, Clock::time_point now) const;
  void Sample(Part part, const std::string& sentence, std::optional<double> altitude, double feed_time);

  std::array<std::optional<Kept>, kParts> parts_;
  // Each sentence's altitudes (feed time, metres) over the last kRateWindow
  // seconds of feed time (two at least), for the rate: an altitude's rate is
  // taken from one source. Samples closer than kSampleSpacing are one, so a
  // flood keeps a few dozen.
  static constexpr double kSampleSpacing = 0.1;  // seconds
  std::map<std::pair<Part, std::string>, std::deque<std::pair<double, double>>> altitudes_;
};

}  // namespace gauge::live
