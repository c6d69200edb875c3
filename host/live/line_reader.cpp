/*
 * Turns a live source's text into readings on a LiveFeed. StreamLines rebuilds lines across reads
 * and Datagram splits packets, and both hand each line to Line. Line passes NMEA untrimmed to the
 * sentence reader and checks every other line before kv or csv parsing. Both kv and csv end in
 * Named, which looks the name up in the --column maps, scales the value by the map's factor, and
 * adds an altitude-units reading when altitude comes in a unit.
 */
#include "live/line_reader.h"

#include <charconv>
#include <cmath>

#include "driver/known_variables.h"
#include "flight/flight_units.h"

namespace gauge::live {
namespace {

// Strips spaces and tabs at both ends, and a carriage return only at the end, so \r\n lines read
// the same as \n lines.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Ids come in --column order and may repeat; the altitude-units variable follows each altitude map
// given in a unit.
std::vector<int32_t> SourceVariables(const LiveSource& source) {
  if (source.format == Format::kNmea) return NmeaVariables();
  std::vector<int32_t> ids;
  for (const FlightColumnMap& map : source.options.columns) {
    ids.push_back(map.id);
    if (AltitudeInMetres(map)) ids.push_back(kAltitudeUnitsVariable);
  }
  return ids;
}

LineReader::LineReader(const LiveSource& source, LiveFeed& feed)
    : format_(source.format), fields_(source.options.fields), feed_(feed) {
  // A later map with the same column name replaces an earlier one.
  for (const FlightColumnMap& map : source.options.columns) columns_[map.column] = map;
}

void LineReader::Line(std::string_view line, double feed_time, Clock::time_point at) {
  // NMEA lines skip trimming and CheckLine; ReadSentence judges them itself.
  if (format_ == Format::kNmea) return Nmea(line, feed_time, at);
  line = Trimmed(line);
  if (line.empty()) return;
  // Any verdict other than kRead counts as a drop under its reason.
  if (const LineVerdict verdict = CheckLine(line); verdict != LineVerdict::kRead) return feed_.Drop(DropReason(verdict));
  if (format_ == Format::kKv) return Kv(line, feed_time, at);
  Csv(line, feed_time, at);
}

void LineReader::Datagram(std::string_view bytes, double feed_time, Clock::time_point at) {
  while (!bytes.empty()) {
    // find gives npos when there is no break, so the last piece is read with or without one.
    // "a\n\nb" gives "a", an empty line (skipped by Line) and "b".
    const size_t end = std::min(bytes.find('\n'), bytes.size());
    Line(bytes.substr(0, end), feed_time, at);
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
}

void LineReader::Nmea(std::string_view line, double feed_time, Clock::time_point at) {
  const SentenceResult result = ReadSentence(line);
  switch (result.verdict) {
    case LineVerdict::kEmpty: return;
    case LineVerdict::kIgnored: return feed_.Ignore(result.name);
    case LineVerdict::kRead:
      // Bad numbers are counted, but the sentence's other readings are still delivered.
      if (result.read.bad_numbers) feed_.Drop("not a number", result.read.bad_numbers);
      return feed_.Read(result.read, feed_time, at);
    default: return feed_.Drop(DropReason(result.verdict));
  }
}

void LineReader::Named(std::string_view name, std::string_view text, std::vector<Reading>& readings) {
  const auto map = columns_.find(name);
  // An unmapped name is counted as ignored, not dropped.
  if (map == columns_.end()) return feed_.Ignore(std::string(name));
  double value = 0;
  if (text.starts_with('+')) text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The '+' is stripped first because from_chars does not take it. Empty text, trailing characters
  // ("12a"), or a finite value whose scaled product is not finite all count as "not a number".
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value * map->second.factor))
    return feed_.Drop("not a number");
  const char* form = format_ == Format::kKv ? "kv " : "csv ";
  // The source text reads like "csv alt in ft" for column "alt" mapped with unit ft.
  readings.push_back({map->second.id, value * map->second.factor, form + map->first + MapText(map->second)});
  if (AltitudeInMetres(map->second)) readings.push_back({kAltitudeUnitsVariable, kAltitudeUnitsMetres, "set to 2 (metres)"});
}

void LineReader::Kv(std::string_view line, double feed_time, Clock::time_point at) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return feed_.Drop("not name=value");
  std::vector<Reading> readings;
  Named(Trimmed(line.substr(0, eq)), Trimmed(line.substr(eq + 1)), readings);
  // A bad or unmapped name sends nothing to the feed, so that line is not counted as arrived.
  if (!readings.empty()) feed_.Read(readings, feed_time, at);
}

void LineReader::Csv(std::string_view line, double feed_time, Clock::time_point at) {
  std::vector<std::string_view> cells;
  size_t start = 0;
  for (size_t comma; (comma = line.find(',', start)) != std::string_view::npos; start = comma + 1)
    cells.push_back(Trimmed(line.substr(start, comma - start)));
  cells.push_back(Trimmed(line.substr(start)));
  // The cell count must equal the --fields count exactly; "a,b," has three cells.
  if (cells.size() != fields_.size()) return feed_.Drop("cells not as --fields names them");
  std::vector<Reading> readings;
  for (size_t k = 0; k < cells.size(); ++k)
    if (columns_.count(fields_[k])) Named(fields_[k], cells[k], readings);
  // Read is called even with no readings, so the line still counts as arrived.
  feed_.Read(readings, feed_time, at);
}

void StreamLines::Read(std::string_view bytes, double feed_time, Clock::time_point at) {
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // The held text plus the new piece is measured, and the + 1 leaves room for a \r. Once a line
    // is overlong it is dropped here once, and the rest of it is skipped.
    if (!overlong_ && held_.size() + piece.size() > kMaxLine + 1) {  // + 1: its \r
      feed_.Drop(DropReason(LineVerdict::kTooLong));
      held_.clear();
      overlong_ = true;
    }
    if (end == std::string_view::npos) {
      if (!overlong_) held_.append(piece);
      return;
    }
    if (!overlong_) {
      if (held_.empty()) {
        // With nothing held, the piece goes straight to the reader without a copy.
        reader_.Line(piece, feed_time, at);
      } else {
        held_.append(piece);
        reader_.Line(held_, feed_time, at);
        held_.clear();
      }
    }
    // A line break ends any overlong line, so the next line starts clean.
    overlong_ = false;
    bytes.remove_prefix(end + 1);
  }
}

}  // namespace gauge::live
