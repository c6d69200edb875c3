/*
 * Turns one line of an NMEA feed into a SentenceResult. ReadSentence trims the line end, screens
 * the line with CheckLine, checks the optional XOR checksum, splits the body at commas and names
 * the sentence by its address. Only a sentence that KnownSentence recognises and that holds at
 * least LeastFields fields reaches ReadFields, which reads it through a FieldReader into the
 * NmeaFix. FieldReader shares that NmeaFix's bad_numbers count, so a field that fails to parse is
 * tallied on the result and the field itself stays absent.
 */
#include "live/nmea_sentence.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "driver/variable_units.h"

namespace gauge::live {
namespace {

constexpr double kSeaLevelDensity = 1.225;  // kg/m^3: IAS from dynamic pressure is sqrt(2q / density)

// Splits at every comma, with no quoting or trimming, so n commas give n+1 fields and empty ones
// are kept: "RMC,,A" gives "RMC", "", "A". The result always holds at least one field, which
// ReadSentence relies on when it reads fields[0].
std::vector<std::string_view> Fields(std::string_view body) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t comma; (comma = body.find(',', start)) != std::string_view::npos; start = comma + 1)
    fields.push_back(body.substr(start, comma - start));
  fields.push_back(body.substr(start));
  return fields;
}

// Either case is accepted, so a checksum written "4a" matches one written "4A".
std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// Reads the sentence's fields as numbers, counting those that are not.
class FieldReader {
 public:
  // Holds references to the field list and to the NmeaFix whose bad_numbers it increments, so it
  // must not outlive either; ReadFields keeps it as a local.
  FieldReader(const std::vector<std::string_view>& fields, NmeaFix& read) : fields_(fields), read_(read) {}

  // An index past the end reads as an empty field, so a field beyond those LeastFields requires is
  // simply absent, not an error.
  std::string_view Text(size_t i) const { return i < fields_.size() ? fields_[i] : std::string_view(); }

  // The field as a finite decimal; absent when empty or equal to
  // `unavailable` (a device's "not available"), counted when not a number.
  std::optional<double> Number(size_t i, std::optional<double> unavailable = std::nullopt) {
    std::string_view text = Text(i);
    if (text.empty()) return std::nullopt;
    // from_chars takes no leading '+', so it is dropped here; a field that was only "+" is then
    // empty and is counted as bad below.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must parse: "12.5x" stops at 'x' and counts as bad, as do out-of-range
    // values and the nan or inf spellings from_chars accepts.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
      ++read_.bad_numbers;
      return std::nullopt;
    }
    // The sentinel is compared after parsing, so "999999" and "999999.0" both match LK8EX1's
    // not-available value.
    if (unavailable && value == *unavailable) return std::nullopt;
    return value;
  }

  // hhmmss(.sss) as seconds of the day.
  std::optional<double> Time(size_t i) {
    const std::optional<double> v = Number(i);
    if (!v) return std::nullopt;
    // Splits the number by decimal digit groups: 123456.5 gives hours 12, minutes 34 and seconds
    // 56.5, which is 45296.5 seconds of the day.
    const double hours = std::floor(*v / 10000), minutes = std::floor(*v / 100) - hours * 100,
                 seconds = *v - hours * 10000 - minutes * 100;
    // Seconds below 61 pass so that a leap second reads; a value out of range is counted like an
    // unparsable field.
    if (*v < 0 || hours > 23 || minutes > 59 || seconds >= 61) {
      ++read_.bad_numbers;
      return std::nullopt;
    }
    return hours * 3600 + minutes * 60 + seconds;
  }

 private:
  const std::vector<std::string_view>& fields_;
  NmeaFix& read_;
};

// The fields each sentence must hold at least (its address counted), so
// that a sentence cut short is not read as one with empty fields.
size_t LeastFields(std::string_view sentence) {
  // PGRMZ's 3 are its address, altitude and unit; LXWP0's 4 reach its pressure altitude, and the
  // vario readings after it are optional.
  if (sentence == "RMC") return 10;
  if (sentence == "GGA") return 11;
  if (sentence == "PGRMZ") return 3;
  if (sentence == "LXWP0") return 4;
  if (sentence == "LK8EX1") return 4;
  return 1;  // POV: pairs, as many as it sends
}

// Dispatches on the name KnownSentence stored and sets only what that sentence carries, leaving
// every other member of the NmeaFix untouched.
void ReadFields(const std::vector<std::string_view>& fields, NmeaFix& sentence) {
  FieldReader f(fields, sentence);
  FlightFix& fix = sentence.fix;
  const std::string& s = sentence.sentence;
  if (s == "RMC") {
    sentence.clock = f.Time(1);
    // Any status but "A", an empty one included, marks the fix invalid.
    fix.valid = f.Text(2) == "A";
    if (const std::optional<double> knots = f.Number(7)) fix.ground_speed = *knots / kKnotsPerKmh;
  } else if (s == "GGA") {
    sentence.clock = f.Time(1);
    const std::optional<double> quality = f.Number(6);
    // A missing or unparsable quality also marks the fix invalid. Field 9 is taken as given, and
    // the unit field after it is not read.
    fix.valid = quality && *quality > 0;
    fix.gnss_altitude = f.Number(9);
  } else if (s == "PGRMZ") {
    const std::optional<double> altitude = f.Number(1);
    const std::string_view unit = f.Text(2);
    // Only metres or feet, in either case, are accepted. An altitude in any other unit is counted
    // as bad and leaves pressure_altitude unset.
    if (altitude && (unit == "M" || unit == "m")) fix.pressure_altitude = altitude;
    else if (altitude && (unit == "F" || unit == "f")) fix.pressure_altitude = *altitude * kMetresPerFoot;
    else if (altitude) ++sentence.bad_numbers;  // a height in no unit we know
  } else if (s == "LXWP0") {
    fix.indicated_airspeed = f.Number(2);
    fix.pressure_altitude = f.Number(3);
    for (size_t i = 4; i <= 9; ++i)  // up to six readings over the last second: the last one given
      if (const std::optional<double> vario = f.Number(i)) sentence.vario = vario;
  } else if (s == "POV") {
    // Steps through key/value pairs from field 1. The i + 1 bound drops an unpaired last key, so
    // "POV,E,1.2,P" reads only E. Unknown keys are skipped.
    for (size_t i = 1; i + 1 < fields.size(); i += 2) {
      const std::string_view key = f.Text(i);
      if (key == "E") sentence.vario = f.Number(i + 1);
      else if (key == "P") sentence.static_pressure = f.Number(i + 1);
      else if (key == "S") fix.true_airspeed = f.Number(i + 1);
      else if (key == "Q") {
        const std::optional<double> q = f.Number(i + 1);  // Pa
        // For example, q = 100 Pa gives sqrt(200 / 1.225), about 12.78 m/s, which is about 46 km/h
        // once converted through knots. A negative q stays absent without being counted as bad.
        if (q && *q >= 0) sentence.pressure_airspeed = std::sqrt(2 * *q / kSeaLevelDensity) * kKnotsPerMetreSecond / kKnotsPerKmh;
      }
    }
  } else if (s == "LK8EX1") {
    // Each field has its own not-available value. Pressure in Pa becomes hPa (101325 gives
    // 1013.25), and vario in cm/s becomes m/s (150 gives 1.5).
    if (const std::optional<double> pa = f.Number(1, 999999)) sentence.static_pressure = *pa / 100;
    fix.pressure_altitude = f.Number(2, 99999);
    if (const std::optional<double> cms = f.Number(3, 9999)) sentence.vario = *cms / 100;
  }
}

// The sentence a known address names ("GNRMC" -> "RMC"), or empty.
std::string KnownSentence(std::string_view address) {
  // Proprietary names must match exactly, with no talker prefix.
  for (const char* own : {"PGRMZ", "LXWP0", "POV", "LK8EX1"})
    if (address == own) return own;
  // Only RMC and GGA are taken with a talker prefix, and only from these three talkers; "GPGSV" or
  // "BDRMC" returns empty and is ignored.
  if (address.size() == 5 && (address.starts_with("GP") || address.starts_with("GN") || address.starts_with("GL"))) {
    const std::string_view type = address.substr(2);
    if (type == "RMC" || type == "GGA") return std::string(type);
  }
  return "";
}

// A talker and sentence type, or a proprietary sentence's name: a few
// upper-case letters and digits.
bool IsAddress(std::string_view address) {
  // An empty address, as in a line of just "$", is refused.
  if (address.empty() || address.size() > 10) return false;
  for (const char c : address)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

LineVerdict CheckLine(std::string_view line) {
  // Length is checked before content, so a long line of binary bytes reads as kTooLong.
  if (line.size() > kMaxLine) return LineVerdict::kTooLong;
  // Tabs and other control bytes fail here. A byte with the high bit set fails too, whether char
  // is signed (below 0x20) or unsigned (above 0x7E).
  for (const char c : line)
    if (c < 0x20 || c > 0x7E) return LineVerdict::kGarbage;
  return LineVerdict::kRead;
}

const char* DropReason(LineVerdict verdict) {
  switch (verdict) {
    case LineVerdict::kTooLong: return "line too long";
    case LineVerdict::kGarbage: return "not a sentence";
    case LineVerdict::kBadChecksum: return "bad checksum";
    case LineVerdict::kTooShort: return "too few fields";
    // kRead, kIgnored and kEmpty are not drops and give an empty reason.
    default: return "";
  }
}

SentenceResult ReadSentence(std::string_view line) {
  SentenceResult result;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  if (line.empty()) return result;
  if ((result.verdict = CheckLine(line)) != LineVerdict::kRead) return result;
  if (!line.starts_with('$')) return result.verdict = LineVerdict::kGarbage, result;
  std::string_view body = line.substr(1);
  // The last '*' splits off the checksum, so a '*' inside a field stays in the body. A line with
  // no '*' skips the check entirely.
  if (const size_t star = body.rfind('*'); star != std::string_view::npos) {
    const std::string_view sum = body.substr(star + 1);
    body = body.substr(0, star);
    uint8_t computed = 0;
    for (const char c : body) computed ^= uint8_t(c);
    // Exactly two hex digits are required; "*4" or "*4AB" counts as a bad checksum.
    const std::optional<int> high = sum.size() == 2 ? HexDigit(sum[0]) : std::nullopt;
    const std::optional<int> low = sum.size() == 2 ? HexDigit(sum[1]) : std::nullopt;
    if (!high || !low || computed != *high * 16 + *low) return result.verdict = LineVerdict::kBadChecksum, result;
  }
  const std::vector<std::string_view> fields = Fields(body);
  if (!IsAddress(fields[0])) return result.verdict = LineVerdict::kGarbage, result;
  // The address is kept as sent even for an ignored sentence, so a caller can name it.
  result.name = std::string(fields[0]);
  result.read.sentence = KnownSentence(fields[0]);
  if (result.read.sentence.empty()) return result.verdict = LineVerdict::kIgnored, result;
  // This is checked only after naming, so a short unknown sentence is kIgnored rather than
  // kTooShort.
  if (fields.size() < LeastFields(result.read.sentence)) return result.verdict = LineVerdict::kTooShort, result;
  ReadFields(fields, result.read);
  result.verdict = LineVerdict::kRead;
  return result;
}

}  // namespace gauge::live
