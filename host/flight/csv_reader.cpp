// CSV flights: the stand's profile form (time_s, then one column per variable
// id, read as the stand's page reads it: blank lines and lines starting with
// # left out, every row whole numbers, time rising), or a CSV with named
// columns that --time and --column map (rows that lack a value or whose time
// does not rise are skipped and counted).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

#include "base/counted.h"
#include "base/host_error.h"
#include "base/quoted.h"
#include "driver/known_variables.h"
#include "flight/flight_reading.h"
#include "flight/flight_units.h"

namespace gauge::flight {
namespace {

// Only spaces and tabs are trimmed, so a line holding just a carriage return or other whitespace
// is not blank here.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A line's cells, separated by commas, each trimmed; a cell in double quotes
// may hold commas, and "" for a quote. `cells` is reused from row to row, so
// reading keeps no string per cell; a row past kMaxFlightCells is refused.
void SplitCells(const TextLine& line, const std::string& file, std::vector<std::string>& cells) {
  // count is the number of cells used on this line. cells only grows, so the strings from earlier
  // rows keep their capacity and are cleared, not rebuilt.
  size_t count = 0;
  const auto next_cell = [&] {
    // The check runs before a cell is opened, so a row of exactly kMaxFlightCells cells is read
    // and one more is refused.
    if (count == kMaxFlightCells)
      Refuse(file, line.number, "holds more than the " + std::to_string(kMaxFlightCells) + " cells a row may have");
    if (cells.size() == count) cells.emplace_back();
    cells[count++].clear();
  };
  // Every line has at least one cell, even before any character is read, so cells[0] exists
  // afterwards.
  next_cell();
  bool quoted = false;
  const std::string_view text = line.text;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes, "" stands for one quote and its second character is skipped. Outside quotes a
    // lone quote only toggles the mode. So the text "a,""b""" becomes the single cell a,"b".
    if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
      cells[count - 1] += c;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      next_cell();
    } else {
      cells[count - 1] += c;
    }
  }
  // Drops cells left over from a longer earlier row.
  cells.resize(count);
  for (std::string& cell : cells) {
    // For an all-blank cell, find_last_not_of gives npos, and npos + 1 wraps to 0, so the cell is
    // emptied. "  x " becomes "  x" and then "x". Trimming runs after quotes are removed, so
    // spaces just inside quotes are trimmed too.
    cell.erase(std::min(cell.find_last_not_of(" \t") + 1, cell.size()));
    cell.erase(0, cell.find_first_not_of(" \t"));
  }
}

}  // namespace

std::optional<double> CellNumber(std::string_view cell) {
  // A leading '+' is removed because from_chars does not accept it. "+" alone is then empty and
  // refused.
  if (cell.starts_with('+')) cell.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  // The whole cell must be consumed, so "12abc" is refused. An "inf" or "nan" that from_chars
  // accepts is refused by the finiteness test.
  if (cell.empty() || error != std::errc() || end != cell.data() + cell.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<int32_t> HeaderId(std::string_view cell) {
  // Only an optional '-' followed by digits passes the first test. "-" alone and "+5" are refused.
  const size_t digits = cell.starts_with('-') ? 1 : 0;
  if (cell.size() == digits || cell.find_first_not_of("0123456789", digits) != std::string_view::npos) return std::nullopt;
  int64_t id = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), id);
  // Parsing into 64 bits lets "2147483648" be read and then refused by the range test. A digit
  // string too long for 64 bits is refused by the from_chars error.
  if (error != std::errc() || id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return int32_t(id);
}

namespace {

// The next line that holds data: not blank, not a # comment.
bool NextData(LineReader& lines, TextLine& line) {
  while (lines.Next(line)) {
    // The line is trimmed before the # test, so an indented # line is a comment too. The trimmed
    // text is what later parsing sees.
    line.text = Trimmed(line.text);
    if (!line.text.empty() && !line.text.starts_with('#')) return true;
  }
  return false;
}

// Times from the first row's: refused where the span is past a double (a
// file with -1e308 and 1e308).
class RowTimes {
 public:
  RowTimes(FlightProfile& profile) : profile_(profile) {}
  void Add(double t, const std::string& cell, size_t line) {
    // Times are stored relative to the first added row. Rows at 1000 and 1001.5 store 0 and 1.5.
    if (profile_.times.empty()) first_ = t;
    // With first_ = -1e308, a row at 1e308 gives an infinite difference, which is refused here and
    // not stored.
    if (!std::isfinite(t - first_))
      Refuse(profile_.file, line, "time " + Quoted(cell) + " lies too far from the first row's for a finite span");
    profile_.times.push_back(t - first_);
  }
  // Rising from the row before.
  bool Rises(double t) const { return profile_.times.empty() || t - first_ > profile_.times.back(); }

 private:
  FlightProfile& profile_;
  double first_ = 0;
};

FlightProfile ReadProfileForm(LineReader& lines, const std::string& file) {
  FlightProfile profile;
  profile.file = file, profile.format = "profile CSV";
  TextLine line;
  if (!NextData(lines, line)) Refuse(file, 0, "no header: a profile's first line is time_s and the variable ids");
  std::vector<std::string> cells;
  SplitCells(line, file, cells);
  // cells[0] always exists because SplitCells yields at least one cell.
  if (cells[0] != "time_s")
    Refuse(file, line.number, "the first column of a profile must be time_s, not " + Quoted(cells[0]) +
                                  " (a CSV with other names: --time NAME --column NAME=ID)");
  std::unordered_set<int32_t> ids;
  for (size_t k = 1; k < cells.size(); ++k) {
    const std::optional<int32_t> id = HeaderId(cells[k]);
    if (!id) Refuse(file, line.number, Quoted(cells[k]) + " is not a variable id");
    // Ids are compared after parsing, so a repeated id is refused here, before any row is read.
    if (!ids.insert(*id).second) Refuse(file, line.number, "variable " + std::to_string(*id) + " has two columns");
    profile.columns.push_back(KnownColumn(*id, "profile column " + std::to_string(*id)));
  }
  // The header's width is fixed for every row. A short or long row is refused, not padded.
  const size_t width = cells.size();
  RowTimes times(profile);
  while (NextData(lines, line)) {
    SplitCells(line, file, cells);
    if (cells.size() != width)
      Refuse(file, line.number, "holds " + Counted(long(cells.size()), "cell") + ", the header " + std::to_string(width));
    for (size_t k = 0; k < cells.size(); ++k)
      if (!CellNumber(cells[k])) Refuse(file, line.number, "cell " + std::to_string(k + 1) + " is not a number: " + Quoted(cells[k]));
    const double t = *CellNumber(cells[0]);
    if (!times.Rises(t)) Refuse(file, line.number, "time_s does not rise (" + Quoted(cells[0]) + " after the row before)");
    // Rises is asked before Add, so the stored times stay strictly rising.
    times.Add(t, cells[0], line.number);
    for (size_t k = 1; k < width; ++k) profile.columns[k - 1].values.push_back(*CellNumber(cells[k]));
  }
  // A header with no data rows is refused, so a returned profile always has at least one time.
  if (profile.times.empty()) Refuse(file, 0, "a profile needs a header and at least one row");
  return profile;
}

std::string ColumnList(const std::vector<std::string>& header) {
  std::string list;
  for (const std::string& name : header) list += (list.empty() ? "" : ", ") + Quoted(name);
  return list;
}

FlightProfile ReadNamedColumns(LineReader& lines, const std::string& file, const FlightOptions& options) {
  // --column is required even when only --time is given.
  if (options.columns.empty()) Usage("--time names the time column of a CSV whose other columns --column maps; give --column NAME=ID");
  FlightProfile profile;
  profile.file = file, profile.format = "CSV";
  TextLine line;
  if (!NextData(lines, line)) Refuse(file, 0, "no header: the first line names the columns");
  std::vector<std::string> header;
  SplitCells(line, file, header);
  // Refuse ends the lambda when the name is missing, so it yields only a found index. If the
  // header repeats a name, the first match is used.
  const auto find = [&](const std::string& name, const std::string& option) {
    for (size_t k = 0; k < header.size(); ++k)
      if (header[k] == name) return k;
    Refuse(file, line.number, option + " names column " + Quoted(name) + ", which the header lacks; it has " +
                                  ColumnList(header));
  };
  const std::string time_name = options.time_column.empty() ? "time_s" : options.time_column;
  const size_t time_cell = find(time_name, options.time_entry);
  std::vector<size_t> cells_of;
  // A unit on 74 sets this flag and marks that column's unit as metres.
  bool altitude_in_metres = false;  // a unit on 74 gives metres
  for (const FlightColumnMap& map : options.columns) {
    cells_of.push_back(find(map.column, options.column_entry));
    profile.columns.push_back(KnownColumn(map.id, "column " + map.column + MapText(map)));
    if (AltitudeInMetres(map)) altitude_in_metres = true, profile.columns.back().unit = "metres";
  }
  RowTimes times(profile);
  std::vector<std::string> cells;
  std::vector<double> row;
  while (NextData(lines, line)) {
    SplitCells(line, file, cells);
    // A row shorter than the header reads its missing cells as absent values.
    const auto value = [&](size_t k) { return k < cells.size() ? CellNumber(cells[k]) : std::nullopt; };
    const std::optional<double> t = value(time_cell);
    row.clear();
    for (size_t m = 0; m < cells_of.size(); ++m)
      if (const std::optional<double> v = value(cells_of[m]); v && std::isfinite(*v * options.columns[m].factor))
        row.push_back(*v * options.columns[m].factor);
    // A missing value is tested before a falling time, so a row lacking both is counted once, as
    // missing.
    if (!t || row.size() != cells_of.size()) {
      Skip(profile, line.number, "a value missing or not a number");
    } else if (!times.Rises(*t)) {
      Skip(profile, line.number, "time does not rise");
    } else {
      times.Add(*t, cells[time_cell], line.number);
      for (size_t m = 0; m < row.size(); ++m) profile.columns[m].values.push_back(row[m]);
    }
  }
  RequireRows(profile, "row");
  if (altitude_in_metres) {
    // The 335 column is added after the rows are read because it needs their count. Every row gets
    // kAltitudeUnitsMetres.
    profile.columns.push_back(KnownColumn(kAltitudeUnitsVariable, "set to 2 (metres), for 74's unit"));
    profile.columns.back().values.assign(profile.times.size(), kAltitudeUnitsMetres);
  }
  return profile;
}

// Whether the header names the time column and every mapped column.
bool HasMappedColumns(LineReader lines, const std::string& file, const FlightOptions& options) {
  TextLine line;
  std::vector<std::string> header;
  if (!NextData(lines, line)) return false;
  SplitCells(line, file, header);
  const auto has = [&](const std::string& name) { return std::find(header.begin(), header.end(), name) != header.end(); };
  if (!has(options.time_column.empty() ? "time_s" : options.time_column)) return false;
  return std::all_of(options.columns.begin(), options.columns.end(), [&](const FlightColumnMap& m) { return has(m.column); });
}

}  // namespace

FlightProfile ReadCsv(LineReader& lines, const std::string& file, const FlightOptions& options) {
  // Mapped reading needs --time or --column. With map_where_present, it also needs a header naming
  // every mapped column, otherwise the profile form is read instead and its header must begin with
  // time_s.
  const bool mapped = !(options.time_column.empty() && options.columns.empty()) &&
                      (!options.map_where_present || HasMappedColumns(lines, file, options));
  FlightProfile profile = mapped ? ReadNamedColumns(lines, file, options) : ReadProfileForm(lines, file);
  // The start time comes from the options in both forms, not from the file.
  profile.start_utc = options.start_utc;
  return profile;
}

}  // namespace gauge::flight
