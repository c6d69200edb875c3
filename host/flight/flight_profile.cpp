/*
 * Reads a flight log into a FlightProfile, samples it, and writes it back as the profile CSV.
 * ReadFlight refuses binary input by its first bytes, then uses LineReader to split lines, trim
 * them and check the stop flag. IsIgc, working on a copy of the reader, decides between the IGC
 * and CSV readers. Those readers share Refuse for errors, Skip for dropped rows and RequireRows
 * for empty results. FlightProfile::At interpolates between rows. WriteProfileCsv writes the rows
 * in chunks.
 */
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

// An IGC file is lines of records, each one upper-case letter and fields
// without commas; its first record is A (the recorder), though a cut file
// may start later.
bool IsIgc(flight::LineReader lines) {
  // The reader arrives as a copy, so this look ahead leaves ReadFlight's reader at the first line.
  // Only the first non-empty line decides.
  for (flight::TextLine line; lines.Next(line);)
    if (!line.text.empty())
      return line.text.find(',') == std::string_view::npos &&
             std::string_view("ABCDEFGHIJKL").find(line.text[0]) != std::string_view::npos;
  return false;
}

// What a file that is no text looks like, from its first bytes; null for text.
const char* NotText(std::string_view text) {
  struct Signature {
    std::string_view bytes;
    size_t at;
    const char* kind;
  };
  static constexpr Signature kSignatures[] = {
      {"\x89PNG\r\n\x1A\n", 0, "a PNG picture"},  {"\xFF\xD8\xFF", 0, "a JPEG picture"},
      {"GIF8", 0, "a GIF picture"},                  {"WEBP", 8, "a WebP picture"},
      {"%PDF", 0, "a PDF document"},                 {"PK\x03\x04", 0, "a ZIP archive"},
      {"\x1F\x8B", 0, "a gzip archive"},             {"ftyp", 4, "an MP4 or QuickTime video"},
      {"\x1A\x45\xDF\xA3", 0, "a Matroska or WebM video"}, {"MZ", 0, "a Windows program or module"},
      {"\x7F" "ELF", 0, "a Linux program"},           {"\xFF\xFE", 0, "UTF-16 text (save it as UTF-8)"},
      {"\xFE\xFF", 0, "UTF-16 text (save it as UTF-8)"},
  };
  // Clamping the offset keeps substr from throwing on a text shorter than a signature's position.
  for (const Signature& s : kSignatures)
    if (text.substr(std::min(s.at, text.size())).starts_with(s.bytes)) return s.kind;
  // Text has no control bytes but tab, line breaks and form feed.
  for (const char c : text.substr(0, 4096))
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return "binary data";
  return nullptr;
}

void AppendNumber(std::string& out, double value) {
  char text[32];
  // Gives the shortest form that reads back as the same double.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

}  // namespace

namespace flight {

// A leading UTF-8 byte order mark is dropped. Whether the text ends without a line break is
// recorded before any line is read.
LineReader::LineReader(std::string_view text, const std::string& file, const std::atomic<bool>* stop)
    : rest_(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text),
      file_(file),
      stop_(stop),
      ends_mid_line_(!rest_.empty() && !rest_.ends_with('\n')) {}

bool LineReader::Next(TextLine& line) {
  if (rest_.empty()) return false;
  // The line count runs first, so it also numbers lines for messages. The stop flag is read only
  // every kFlightStopCheckLines lines.
  if (++number_ % kFlightStopCheckLines == 0 && stop_ && stop_->load()) throw HostError(ErrorKind::kResourceLimit, "stopped");
  // With no line break left, npos is clamped to the size, so the last unterminated line is read
  // whole and the remainder empties.
  const size_t end = std::min(rest_.find('\n'), rest_.size());
  std::string_view text = rest_.substr(0, end);
  rest_.remove_prefix(std::min(end + 1, rest_.size()));
  if (text.ends_with('\r')) text.remove_suffix(1);
  // The length is checked before trailing spaces are trimmed, so a line padded with spaces past
  // the limit is still refused.
  if (text.size() > kMaxFlightLineBytes)
    Refuse(file_, number_, "longer than the " + std::to_string(kMaxFlightLineBytes) + " bytes a flight's line may have");
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  line = {number_, text};
  return true;
}

void Refuse(const std::string& file, size_t line, const std::string& why) {
  throw HostError(ErrorKind::kFormat, file + ": " + (line ? "line " + std::to_string(line) + ": " : "") + why);
}

FlightColumn KnownColumn(int32_t id, std::string source) {
  FlightColumn column;
  column.id = id;
  const std::optional<KnownVariable> known = FindKnownVariable(id);
  column.name = known ? known->name : "variable " + std::to_string(id);
  column.unit = known ? known->unit : "";
  column.source = std::move(source);
  return column;
}

void Skip(FlightProfile& profile, size_t line, const char* reason) {
  // Every skip is counted, but only the first one's line and reason are kept.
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
  // Each column must hold a value for every row.
  for (const FlightColumn& c : columns) values[c.id] = c.values[row] + (c.values[next] - c.values[row]) * f;
  return values;
}

FlightProfile ReadFlight(std::string_view text, const std::string& file, const FlightOptions& options) {
  if (const char* kind = NotText(text)) flight::Refuse(file, 0, std::string(kind) + ", not a flight log");
  flight::LineReader lines(text, file, options.stop);
  // CSV is the fallback for anything that is not IGC.
  if (!IsIgc(lines)) return flight::ReadCsv(lines, file, options);
  // Column-mapping options mean nothing to an IGC file. They are reported unless the stand asked
  // for mapping only where the columns exist.
  if ((!options.time_column.empty() || !options.columns.empty()) && !options.map_where_present)
    Usage(options.time_entry + " and " + options.column_entry + " name a CSV file's columns; " + file + " is an IGC file");
  FlightProfile profile = flight::ReadIgc(lines, file);
  // A --flight-start value replaces any date the IGC file gives.
  if (options.start_utc) profile.start_utc = options.start_utc;
  return profile;
}

FlightProfile ReadFlightFile(const std::string& path, const FlightOptions& options) {
  // Shifting by 20 turns the byte limit into whole MB for the message, here 64.
  const std::string limit = "the " + std::to_string(kMaxFlightFileBytes >> 20) + " MB a flight may have";
  return ReadFlight(ReadFileBytes<std::string>(path, kMaxFlightFileBytes, limit), path, options);
}

void WriteProfileCsv(const FlightProfile& profile, std::ostream& out) {
  constexpr size_t kChunk = 64 << 10;  // written a chunk at a time: a number's text may be longer than the one read
  std::string text = "time_s";
  // The header names each column by its variable id after "time_s".
  for (const FlightColumn& c : profile.columns) text.append(",").append(std::to_string(c.id));
  text += '\n';
  for (size_t row = 0; row < profile.times.size(); ++row) {
    AppendNumber(text, profile.times[row]);
    for (const FlightColumn& c : profile.columns) {
      text += ',';
      AppendNumber(text, c.values[row]);
    }
    text += '\n';
    if (text.size() >= kChunk) out << text, text.clear();
  }
  out << text;
}

}  // namespace gauge
