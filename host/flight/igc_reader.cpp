// IGC flight recorder files. A B record is one fix: UTC time, position,
// validity, pressure and GNSS altitudes in metres, then the extensions that
// the I record declares (first and last byte, counted from 1 at the B).
// Other records are headers or data we do not play, and are ignored. Each
// fix is parsed into a FlightFix; the host's variables come from the
// mapping that every source of fixes shares.
#include <cmath>
#include <optional>

#include "base/quoted.h"
#include "driver/known_variables.h"
#include "flight/flight_clock.h"
#include "flight/flight_fix.h"
#include "flight/flight_reading.h"

namespace gauge::flight {
namespace {

constexpr double kDay = 86400;
constexpr size_t kFixedBytes = 35;  // B, time, position, validity, two altitudes

// Byte positions of the fixed fields (0-based, as in the line).
constexpr size_t kTime = 1, kLatitude = 7, kLongitude = 15, kValidity = 24, kPressure = 25, kGnss = 30;

// An extension the I record declares: where it sits in a B record.
struct Extension {
  size_t first = 0, width = 0;  // 0-based
  std::array<char, 3> code{};
};

// Decimal digits only, all of `text`.
std::optional<int> Digits(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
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

bool Is(const std::array<char, 3>& code, std::string_view name) { return std::string_view(code.data(), 3) == name; }

class IgcReader {
 public:
  explicit IgcReader(const std::string& file) : mapper_(profile_) { profile_.file = file, profile_.format = "IGC"; }

  void Read(const TextLine& line) {
    if (line.text.starts_with('I')) ReadExtensions(line);
    if (line.text.starts_with('B')) ReadFix(line);
    if (line.text.starts_with("HFDTE")) ReadDate(line.text);
    if (!line.text.empty()) last_record_ = line.text[0];
  }

  FlightProfile Finish(bool ends_mid_line);

 private:
  void ReadExtensions(const TextLine& line);
  void ReadFix(const TextLine& line);
  void ReadDate(std::string_view text);
  // The fix in `b`, or why it is skipped.
  const char* Parse(std::string_view b, FlightFix& fix) const;

  FlightProfile profile_;
  FixMapper mapper_;
  std::vector<Extension> extensions_;
  std::optional<double> last_time_, first_time_;
  std::optional<double> midnight_;  // of the flight's date, Unix seconds
  char last_record_ = 0;
  double day_ = 0;  // seconds added for the midnights passed
};

void IgcReader::ReadExtensions(const TextLine& line) {
  const std::string_view text = line.text;
  const std::optional<int> count = Digits(text.substr(1, 2));
  if (!count || text.size() < 3 + 7 * size_t(*count))
    Refuse(profile_.file, line.number, "the I record does not hold the extensions it counts");
  extensions_.clear();
  for (size_t e = 0; e < size_t(*count); ++e) {
    const std::string_view group = text.substr(3 + 7 * e, 7), code = group.substr(4, 3);
    const std::optional<int> first = Digits(group.substr(0, 2)), last = Digits(group.substr(2, 2));
    if (!first || !last || size_t(*first) <= kFixedBytes || *last < *first)
      Refuse(profile_.file, line.number, "extension " + Quoted(group) + " does not name bytes after the fix's first 35");
    const size_t width = size_t(*last - *first + 1);
    if ((code == "IAS" || code == "TAS") && width != 3 && width != 5)
      Refuse(profile_.file, line.number, std::string(code) + " is " + std::to_string(width) +
                                             " digits wide; 3 (km/h) or 5 (hundredths of km/h) are read");
    extensions_.push_back({size_t(*first - 1), width, {code[0], code[1], code[2]}});
  }
}

// HFDTEDDMMYY, or HFDTEDATE:DDMMYY,NN as later recorders write it; a date
// that cannot be read leaves the flight without one.
void IgcReader::ReadDate(std::string_view text) {
  text.remove_prefix(5);
  if (text.starts_with("DATE:")) text.remove_prefix(5);
  if (text.size() < 6) return;
  const std::optional<int> day = Digits(text.substr(0, 2)), month = Digits(text.substr(2, 2)), year = Digits(text.substr(4, 2));
  if (day && month && year) midnight_ = UtcMidnight(*year < 80 ? 2000 + *year : 1900 + *year, *month, *day);
}

const char* IgcReader::Parse(std::string_view b, FlightFix& fix) const {
  if (b.size() < kPressure) return "record too short";
  const std::optional<int> hours = Digits(b.substr(kTime, 2)), minutes = Digits(b.substr(kTime + 2, 2)),
                           seconds = Digits(b.substr(kTime + 4, 2));
  if (!hours || !minutes || !seconds || *hours > 23 || *minutes > 59 || *seconds > 59) return "bad time";
  fix.time = *hours * 3600.0 + *minutes * 60.0 + *seconds;
  const std::optional<double> latitude = Angle(b.substr(kLatitude, 8), 2, 90, 'N', 'S');
  const std::optional<double> longitude = Angle(b.substr(kLongitude, 9), 3, 180, 'E', 'W');
  if (!latitude || !longitude) return "bad coordinates";
  fix.latitude = *latitude, fix.longitude = *longitude;
  if (b[kValidity] != 'A' && b[kValidity] != 'V') return "bad validity";
  fix.valid = b[kValidity] == 'A';
  // A logger without a pressure sensor writes 0 there.
  const std::optional<int> pressure = b.size() >= kGnss ? Altitude(b.substr(kPressure, 5)) : std::nullopt;
  const std::optional<int> gnss = b.size() >= kFixedBytes ? Altitude(b.substr(kGnss, 5)) : std::nullopt;
  if (pressure && *pressure != 0) fix.pressure_altitude = *pressure;
  if (gnss) fix.gnss_altitude = *gnss;
  // Every extension the record holds digits for; IAS and TAS in km/h (five
  // digits: hundredths), GSP (ground speed) in km/h.
  for (const Extension& e : extensions_) {
    const std::optional<int> digits = b.size() >= e.first + e.width ? Digits(b.substr(e.first, e.width)) : std::nullopt;
    if (!digits) continue;
    fix.extensions.push_back({e.code, double(*digits)});
    const double kmh = *digits * (e.width == 5 ? 0.01 : 1);
    if (Is(e.code, "IAS")) fix.indicated_airspeed = kmh;
    if (Is(e.code, "TAS")) fix.true_airspeed = kmh;
    if (Is(e.code, "GSP")) fix.ground_speed = *digits;
  }
  return nullptr;
}

void IgcReader::ReadFix(const TextLine& line) {
  FlightFix fix;
  if (const char* reason = Parse(line.text, fix)) return Skip(profile_, line.number, reason);
  if (!fix.valid) return Skip(profile_, line.number, "no GPS fix (V)");
  if (!FixAltitude(fix)) return Skip(profile_, line.number, "no altitude");
  // A time before the last fix's is the next day when it is more than half a
  // day before (midnight passed), else a fix out of order.
  fix.time += day_;
  bool midnight = false;
  if (last_time_ && fix.time + kDay / 2 < *last_time_) fix.time += kDay, midnight = true;
  if (last_time_ && fix.time <= *last_time_)
    return Skip(profile_, line.number, fix.time == *last_time_ ? "time repeats" : "time goes backwards");
  if (midnight) day_ += kDay;
  last_time_ = fix.time;
  if (!first_time_) first_time_ = fix.time;
  mapper_.Add(fix);
}

FlightProfile IgcReader::Finish(bool ends_mid_line) {
  mapper_.Finish();
  RequireRows(profile_, "fix");
  if (midnight_) profile_.start_utc = *midnight_ + *first_time_;
  // A recorder closes its file with the G record (its signature) and a line break.
  if (ends_mid_line) profile_.ends_early = "its last line is cut";
  else if (last_record_ != 'G') profile_.ends_early = "no G record (the recorder's signature) at its end";
  using A = AirspeedSource;
  profile_.columns[0].source = Sources({{"IGC IAS extension", mapper_.Fixes(A::kIndicated)},
                                        {"IGC TAS extension", mapper_.Fixes(A::kTrue)},
                                        {"IGC GSP extension", mapper_.Fixes(A::kGroundReported)},
                                        {"ground speed between fixes", mapper_.Fixes(A::kGroundBetweenFixes)}});
  profile_.columns[1].source = "IGC altitude's rate over " + std::to_string(int(kRateWindow)) + " s × " +
                               std::to_string(int(kVerticalSpeedPerMetreSecond));
  profile_.columns[2].source = Sources({{"IGC pressure altitude", mapper_.Fixes(AltitudeSource::kPressure)},
                                        {"IGC GNSS altitude", mapper_.Fixes(AltitudeSource::kGnss)}});
  return std::move(profile_);
}

}  // namespace

FlightProfile ReadIgc(LineReader& lines, const std::string& file) {
  IgcReader reader(file);
  for (TextLine line; lines.Next(line);) reader.Read(line);
  return reader.Finish(lines.EndsMidLine());
}

}  // namespace gauge::flight
