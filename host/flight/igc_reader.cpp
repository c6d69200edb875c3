// IGC flight recorder files. A B record is one fix: UTC time, position,
// validity, pressure and GNSS altitudes in metres, then the extensions that
// the I record declares (first and last byte, counted from 1 at the B).
// Other records are headers or data we do not play, and are ignored.
#include <array>
#include <cmath>
#include <optional>

#include "flight/flight_reading.h"

namespace gauge::flight {
namespace {

constexpr double kKnotsPerKmh = 1 / 1.852;
constexpr double kKnotsPerMetreSecond = 3600 / 1852.0;
constexpr double kVerticalSpeedUnits = 195;  // per m/s, as the host counts vertical speed
constexpr double kEarthRadius = 6371000;     // metres, the mean radius
// Rates (climb, ground speed) are taken over the fixes from this long before
// a fix to this long after it, as a variometer averages over a few seconds.
constexpr double kHalfWindow = 2;
constexpr double kDay = 86400;
constexpr size_t kFixedBytes = 35;  // B, time, position, validity, two altitudes

// Byte positions of the fixed fields (0-based, as in the line).
constexpr size_t kTime = 1, kLatitude = 7, kLongitude = 15, kPressure = 25, kGnss = 30;

// An airspeed extension: where it sits in a B record and its scale to km/h.
struct Extension {
  size_t first = 0, width = 0;  // 0-based
  double kmh_per_digit = 1;
};

enum AirspeedSource { kIas, kTas, kGround, kSources };
constexpr std::array<const char*, kSources> kAirspeedNames = {"IGC IAS extension", "IGC TAS extension",
                                                              "ground speed between fixes"};

struct Fix {
  double t = 0;  // seconds since the first fix's midnight
  double latitude = 0, longitude = 0;  // radians
  double altitude = 0;  // metres
  double airspeed = 0;  // knots, from an extension
  AirspeedSource airspeed_source = kGround;
};

// Decimal digits only, all of `text`.
std::optional<int> Digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// An altitude field: digits, or a minus and digits.
std::optional<int> Altitude(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::optional<int> digits = Digits(text.substr(negative ? 1 : 0));
  if (!digits) return std::nullopt;
  return negative ? -*digits : *digits;
}

// DD(D)MMmmm and a hemisphere letter, in radians; none when out of range.
std::optional<double> Angle(std::string_view text, size_t degree_digits, double limit, char positive, char negative) {
  const std::optional<int> degrees = Digits(text.substr(0, degree_digits));
  const std::optional<int> thousandths = Digits(text.substr(degree_digits, 5));  // of a minute
  const char side = text[degree_digits + 5];
  if (!degrees || !thousandths || *thousandths >= 60000 || (side != positive && side != negative)) return std::nullopt;
  const double value = *degrees + *thousandths / 60000.0;
  if (value > limit) return std::nullopt;
  return (side == positive ? value : -value) * M_PI / 180;
}

double Distance(const Fix& a, const Fix& b) {  // great-circle, metres
  const double s = std::sin((b.latitude - a.latitude) / 2), w = std::sin((b.longitude - a.longitude) / 2);
  const double h = s * s + std::cos(a.latitude) * std::cos(b.latitude) * w * w;
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// "X" when one source gave every value, else "X at N fixes, Y at M fixes".
std::string Sources(const std::vector<std::pair<std::string, size_t>>& counts) {
  std::string text;
  size_t used = 0;
  for (const auto& [name, count] : counts)
    if (count) ++used, text += (text.empty() ? "" : ", ") + name + " at " + std::to_string(count) + (count == 1 ? " fix" : " fixes");
  if (used != 1) return text;
  for (const auto& [name, count] : counts)
    if (count) return name;
  return text;
}

class IgcReader {
 public:
  explicit IgcReader(const std::string& file) { profile_.file = file, profile_.format = "IGC"; }

  void Read(const TextLine& line) {
    if (line.text.starts_with('I')) ReadExtensions(line);
    if (line.text.starts_with('B')) ReadFix(line);
  }

  FlightProfile Finish();

 private:
  void ReadExtensions(const TextLine& line);
  void ReadFix(const TextLine& line);
  std::optional<double> Airspeed(std::string_view record, const std::optional<Extension>& extension) const;

  FlightProfile profile_;
  std::optional<Extension> ias_, tas_;
  std::vector<Fix> fixes_;
  double day_ = 0;  // seconds added for the midnights passed
  size_t pressure_fixes_ = 0, gnss_fixes_ = 0;
};

void IgcReader::ReadExtensions(const TextLine& line) {
  const std::string_view text = line.text;
  const std::optional<int> count = Digits(text.substr(1, 2));
  if (!count || text.size() < 3 + 7 * size_t(*count))
    Refuse(profile_.file, line.number, "the I record does not hold the extensions it counts");
  ias_.reset(), tas_.reset();
  for (size_t e = 0; e < size_t(*count); ++e) {
    const std::string_view group = text.substr(3 + 7 * e, 7), code = group.substr(4, 3);
    const std::optional<int> first = Digits(group.substr(0, 2)), last = Digits(group.substr(2, 2));
    if (!first || !last || size_t(*first) <= kFixedBytes || *last < *first)
      Refuse(profile_.file, line.number, "extension " + Quoted(group) + " does not name bytes after the fix's first 35");
    if (code != "IAS" && code != "TAS") continue;
    const size_t width = size_t(*last - *first + 1);
    if (width != 3 && width != 5)
      Refuse(profile_.file, line.number, std::string(code) + " is " + std::to_string(width) +
                                             " digits wide; 3 (km/h) or 5 (hundredths of km/h) are read");
    (code == "IAS" ? ias_ : tas_) = Extension{size_t(*first - 1), width, width == 3 ? 1 : 0.01};
  }
}

std::optional<double> IgcReader::Airspeed(std::string_view record, const std::optional<Extension>& extension) const {
  if (!extension || record.size() < extension->first + extension->width) return std::nullopt;
  const std::optional<int> digits = Digits(record.substr(extension->first, extension->width));
  if (!digits) return std::nullopt;
  return *digits * extension->kmh_per_digit * kKnotsPerKmh;
}

void IgcReader::ReadFix(const TextLine& line) {
  const std::string_view b = line.text;
  if (b.size() < kPressure) return Skip(profile_, line.number, "record too short");
  const std::optional<int> hours = Digits(b.substr(kTime, 2)), minutes = Digits(b.substr(kTime + 2, 2)),
                           seconds = Digits(b.substr(kTime + 4, 2));
  if (!hours || !minutes || !seconds || *hours > 23 || *minutes > 59 || *seconds > 59)
    return Skip(profile_, line.number, "bad time");
  Fix fix;
  const std::optional<double> latitude = Angle(b.substr(kLatitude, 8), 2, 90, 'N', 'S');
  const std::optional<double> longitude = Angle(b.substr(kLongitude, 9), 3, 180, 'E', 'W');
  if (!latitude || !longitude) return Skip(profile_, line.number, "bad coordinates");
  fix.latitude = *latitude, fix.longitude = *longitude;
  // The pressure altitude, or the GNSS altitude where it is 0 or missing.
  const std::optional<int> pressure = b.size() >= kGnss ? Altitude(b.substr(kPressure, 5)) : std::nullopt;
  const std::optional<int> gnss = b.size() >= kFixedBytes ? Altitude(b.substr(kGnss, 5)) : std::nullopt;
  if ((!pressure || *pressure == 0) && !gnss) return Skip(profile_, line.number, "no altitude");
  // A time before the last fix's is the next day when it is more than half a
  // day before (midnight passed), else a fix out of order.
  fix.t = *hours * 3600.0 + *minutes * 60.0 + *seconds + day_;
  bool midnight = false;
  if (!fixes_.empty() && fix.t + kDay / 2 < fixes_.back().t) fix.t += kDay, midnight = true;
  if (!fixes_.empty() && fix.t <= fixes_.back().t)
    return Skip(profile_, line.number, fix.t == fixes_.back().t ? "time repeats" : "time goes backwards");
  if (midnight) day_ += kDay;
  const bool from_pressure = pressure && *pressure != 0;
  fix.altitude = from_pressure ? *pressure : *gnss;
  ++(from_pressure ? pressure_fixes_ : gnss_fixes_);
  if (const std::optional<double> ias = Airspeed(b, ias_)) {
    fix.airspeed = *ias, fix.airspeed_source = kIas;
  } else if (const std::optional<double> tas = Airspeed(b, tas_)) {
    fix.airspeed = *tas, fix.airspeed_source = kTas;
  }
  fixes_.push_back(fix);
}

FlightProfile IgcReader::Finish() {
  for (const Fix& fix : fixes_) profile_.times.push_back(fix.t - fixes_.front().t);
  RequireRows(profile_, "fix");
  const size_t n = fixes_.size();
  // Path length from the first fix, for ground speed over a window.
  std::vector<double> path(n, 0);
  for (size_t i = 1; i < n; ++i) path[i] = path[i - 1] + Distance(fixes_[i - 1], fixes_[i]);
  FlightColumn airspeed = KnownColumn(61, ""), climb = KnownColumn(65, ""), altitude = KnownColumn(74, ""),
               units = KnownColumn(335, "set to 2 (metres)");
  altitude.unit = "metres";  // 335 is 2
  std::array<size_t, kSources> airspeed_fixes{};
  // The window of fix i: from the earliest fix within kHalfWindow before it
  // (at least the one before) to the latest within kHalfWindow after it (at
  // least the one after).
  size_t from = 0, to = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = fixes_[i].t;
    while (from < i && fixes_[from].t < t - kHalfWindow) ++from;
    to = std::max(to, std::min(i + 1, n - 1));
    while (to + 1 < n && fixes_[to + 1].t <= t + kHalfWindow) ++to;
    const size_t first = std::min(from, i ? i - 1 : 0);
    const double span = fixes_[to].t - fixes_[first].t;
    const double rate = span > 0 ? (fixes_[to].altitude - fixes_[first].altitude) / span : 0;
    const double ground = span > 0 ? (path[to] - path[first]) / span : 0;
    const Fix& fix = fixes_[i];
    ++airspeed_fixes[fix.airspeed_source];
    airspeed.values.push_back(fix.airspeed_source == kGround ? ground * kKnotsPerMetreSecond : fix.airspeed);
    climb.values.push_back(rate * kVerticalSpeedUnits);
    altitude.values.push_back(fix.altitude);
    units.values.push_back(2);
  }
  std::vector<std::pair<std::string, size_t>> airspeed_sources;
  for (size_t s = 0; s < kSources; ++s) airspeed_sources.emplace_back(kAirspeedNames[s], airspeed_fixes[s]);
  airspeed.source = Sources(airspeed_sources);
  climb.source = "IGC altitude's rate over " + std::to_string(int(2 * kHalfWindow)) + " s × 195";
  altitude.source = Sources({{"IGC pressure altitude", pressure_fixes_}, {"IGC GNSS altitude", gnss_fixes_}});
  profile_.columns = {std::move(airspeed), std::move(climb), std::move(altitude), std::move(units)};
  return std::move(profile_);
}

}  // namespace

FlightProfile ReadIgc(const std::vector<TextLine>& lines, const std::string& file) {
  IgcReader reader(file);
  for (const TextLine& line : lines) reader.Read(line);
  return reader.Finish();
}

}  // namespace gauge::flight
