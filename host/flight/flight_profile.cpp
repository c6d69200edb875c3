#include "flight/flight_profile.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "driver/known_variables.h"
#include "base/file_bytes.h"
#include "flight/flight_reading.h"
#include "base/host_error.h"

namespace gauge {
namespace {

// A day of fixes at several per second stays far below this; a file beyond
// it is no flight recording.

// An IGC file is lines of records, each one upper-case letter and fields
// without commas; its first record is A (the recorder), though a cut file
// may start later.
bool IsIgc(const std::vector<flight::TextLine>& lines) {
  for (const flight::TextLine& line : lines)
    if (!line.text.empty())
      return line.text.find(',') == std::string_view::npos &&
             std::string_view("ABCDEFGHIJKL").find(line.text[0]) != std::string_view::npos;
  return false;
}

void AppendNumber(std::string& out, double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

}  // namespace

namespace flight {

std::vector<TextLine> Lines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<TextLine> lines;
  for (size_t number = 1; !text.empty(); ++number) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    lines.push_back({number, line});
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

void Refuse(const std::string& file, size_t line, const std::string& why) {
  throw HostError(ErrorKind::kFormat, file + ": " + (line ? "line " + std::to_string(line) + ": " : "") + why);
}

std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string quoted = "'";  // appended: GCC 12 warns falsely (-Wrestrict) on a literal before a temporary
  return quoted.append(text.substr(0, kShown)).append(text.size() > kShown ? "...'" : "'");
}

FlightColumn KnownColumn(int32_t id, std::string source) {
  FlightColumn column;
  column.id = id;
  const KnownVariable* known = FindKnownVariable(id);
  column.name = known ? known->name : "variable " + std::to_string(id);
  column.unit = known ? known->unit : "";
  column.source = std::move(source);
  return column;
}

void Skip(FlightProfile& profile, size_t line, const char* reason) {
  if (profile.skipped++ == 0) {
    profile.first_skipped_line = line;
    profile.first_skipped_reason = reason;
  }
}

void RequireRows(const FlightProfile& profile, const char* what) {
  if (!profile.times.empty()) return;
  if (!profile.skipped) Refuse(profile.file, 0, std::string("no ") + what + " in the file");
  Refuse(profile.file, 0, std::string("no usable ") + what + ": " + std::to_string(profile.skipped) +
                              " skipped, the first at line " + std::to_string(profile.first_skipped_line) + " (" +
                              profile.first_skipped_reason + ")");
}

}  // namespace flight

double FlightProfile::duration() const { return times.empty() ? 0 : times.back() - times.front(); }

std::map<int32_t, double> FlightProfile::At(double t) const {
  std::map<int32_t, double> values;
  if (times.empty()) return values;
  // The row at or before t, and the fraction of the way to the next.
  const size_t after = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  const size_t row = after ? after - 1 : 0;
  const size_t next = std::min(row + 1, times.size() - 1);
  const double f = next > row && t > times[row] ? std::min((t - times[row]) / (times[next] - times[row]), 1.0) : 0;
  for (const FlightColumn& c : columns) values[c.id] = c.values[row] + (c.values[next] - c.values[row]) * f;
  return values;
}

FlightProfile ReadFlight(std::string_view text, const std::string& file, const FlightOptions& options) {
  const std::vector<flight::TextLine> lines = flight::Lines(text);
  if (!IsIgc(lines)) return flight::ReadCsv(lines, file, options);
  if (!options.time_column.empty() || !options.columns.empty())
    Usage("--time and --column name a CSV file's columns; " + file + " is an IGC file");
  return flight::ReadIgc(lines, file);
}

FlightProfile ReadFlightFile(const std::string& path, const FlightOptions& options) {
  const std::string limit = "the " + std::to_string(kMaxFlightFileBytes >> 20) + " MB a flight may have";
  return ReadFlight(ReadFileBytes<std::string>(path, kMaxFlightFileBytes, limit), path, options);
}

void WriteProfileCsv(const FlightProfile& profile, std::ostream& out) {
  std::string text = "time_s";
  for (const FlightColumn& c : profile.columns) text.append(",").append(std::to_string(c.id));
  text += '\n';
  for (size_t row = 0; row < profile.times.size(); ++row) {
    AppendNumber(text, profile.times[row]);
    for (const FlightColumn& c : profile.columns) {
      text += ',';
      AppendNumber(text, c.values[row]);
    }
    text += '\n';
  }
  out << text;
}

}  // namespace gauge
