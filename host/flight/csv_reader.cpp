// CSV flights: the stand's profile form (time_s, then one column per variable
// id, read as the stand's page reads it: blank lines and lines starting with
// # left out, every row whole numbers, time rising), or a CSV with named
// columns that --time and --column map (rows that lack a value or whose time
// does not rise are skipped and counted).
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "counted.h"
#include "flight/flight_reading.h"
#include "host_error.h"

namespace gauge::flight {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A line's cells, separated by commas, each trimmed; a cell in double quotes
// may hold commas, and "" for a quote.
std::vector<std::string> Cells(std::string_view line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += c;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  for (std::string& cell : cells) cell = std::string(Trimmed(cell));
  return cells;
}

// A finite decimal number, all of the cell.
std::optional<double> CellNumber(std::string_view cell) {
  if (cell.starts_with('+')) cell.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  if (cell.empty() || error != std::errc() || end != cell.data() + cell.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// A variable id as a header names it: decimal digits, perhaps a minus.
std::optional<int32_t> HeaderId(std::string_view cell) {
  const size_t digits = cell.starts_with('-') ? 1 : 0;
  if (cell.size() == digits || cell.find_first_not_of("0123456789", digits) != std::string_view::npos) return std::nullopt;
  int64_t id = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), id);
  if (error != std::errc() || id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return int32_t(id);
}

// The lines that hold data: not blank, not a # comment.
std::vector<TextLine> DataLines(const std::vector<TextLine>& lines) {
  std::vector<TextLine> data;
  for (TextLine line : lines) {
    line.text = Trimmed(line.text);
    if (!line.text.empty() && !line.text.starts_with('#')) data.push_back(line);
  }
  return data;
}

void ShiftToStart(FlightProfile& profile) {
  if (profile.times.empty()) return;
  const double first = profile.times.front();
  for (double& t : profile.times) t -= first;
}

FlightProfile ReadProfileForm(const std::vector<TextLine>& data, const std::string& file) {
  FlightProfile profile;
  profile.file = file, profile.format = "profile CSV";
  if (data.empty()) Refuse(file, 0, "no header: a profile's first line is time_s and the variable ids");
  const std::vector<std::string> header = Cells(data[0].text);
  if (header[0] != "time_s")
    Refuse(file, data[0].number, "the first column of a profile must be time_s, not " + Quoted(header[0]) +
                                     " (a CSV with other names: --time NAME --column NAME=ID)");
  for (size_t k = 1; k < header.size(); ++k) {
    const std::optional<int32_t> id = HeaderId(header[k]);
    if (!id) Refuse(file, data[0].number, Quoted(header[k]) + " is not a variable id");
    for (const FlightColumn& c : profile.columns)
      if (c.id == *id) Refuse(file, data[0].number, "variable " + std::to_string(*id) + " has two columns");
    profile.columns.push_back(KnownColumn(*id, "profile column " + std::to_string(*id)));
  }
  if (data.size() < 2) Refuse(file, 0, "a profile needs a header and at least one row");
  for (size_t r = 1; r < data.size(); ++r) {
    const std::vector<std::string> cells = Cells(data[r].text);
    if (cells.size() != header.size())
      Refuse(file, data[r].number, "holds " + Counted(long(cells.size()), "cell") + ", the header " + std::to_string(header.size()));
    std::vector<double> row;
    for (size_t k = 0; k < cells.size(); ++k) {
      const std::optional<double> value = CellNumber(cells[k]);
      if (!value) Refuse(file, data[r].number, "cell " + std::to_string(k + 1) + " is not a number: " + Quoted(cells[k]));
      row.push_back(*value);
    }
    if (!profile.times.empty() && !(row[0] > profile.times.back()))
      Refuse(file, data[r].number, "time_s does not rise (" + cells[0] + " after the row before)");
    profile.times.push_back(row[0]);
    for (size_t k = 1; k < row.size(); ++k) profile.columns[k - 1].values.push_back(row[k]);
  }
  ShiftToStart(profile);
  return profile;
}

std::string ColumnList(const std::vector<std::string>& header) {
  std::string list;
  for (const std::string& name : header) list += (list.empty() ? "" : ", ") + Quoted(name);
  return list;
}

std::string FactorText(double factor) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", factor);
  return text;
}

FlightProfile ReadNamedColumns(const std::vector<TextLine>& data, const std::string& file, const FlightOptions& options) {
  if (options.columns.empty()) Usage("--time names the time column of a CSV whose other columns --column maps; give --column NAME=ID");
  FlightProfile profile;
  profile.file = file, profile.format = "CSV";
  if (data.empty()) Refuse(file, 0, "no header: the first line names the columns");
  const std::vector<std::string> header = Cells(data[0].text);
  const auto find = [&](const std::string& name, const char* option) {
    for (size_t k = 0; k < header.size(); ++k)
      if (header[k] == name) return k;
    Refuse(file, data[0].number, std::string(option) + " names column " + Quoted(name) + ", which the header lacks; it has " +
                                     ColumnList(header));
  };
  const std::string time_name = options.time_column.empty() ? "time_s" : options.time_column;
  const size_t time_cell = find(time_name, "--time");
  std::vector<size_t> cells_of;
  for (const FlightColumnMap& map : options.columns) {
    cells_of.push_back(find(map.column, "--column"));
    profile.columns.push_back(KnownColumn(map.id, "column " + map.column + (map.factor == 1 ? "" : " × " + FactorText(map.factor))));
  }
  for (size_t r = 1; r < data.size(); ++r) {
    const std::vector<std::string> cells = Cells(data[r].text);
    const auto value = [&](size_t k) { return k < cells.size() ? CellNumber(cells[k]) : std::nullopt; };
    const std::optional<double> t = value(time_cell);
    std::vector<double> row;
    for (size_t m = 0; m < cells_of.size(); ++m)
      if (const std::optional<double> v = value(cells_of[m]); v && std::isfinite(*v * options.columns[m].factor))
        row.push_back(*v * options.columns[m].factor);
    if (!t || row.size() != cells_of.size()) {
      Skip(profile, data[r].number, "a value missing or not a number");
    } else if (!profile.times.empty() && !(*t > profile.times.back())) {
      Skip(profile, data[r].number, "time does not rise");
    } else {
      profile.times.push_back(*t);
      for (size_t m = 0; m < row.size(); ++m) profile.columns[m].values.push_back(row[m]);
    }
  }
  RequireRows(profile, "row");
  ShiftToStart(profile);
  return profile;
}

}  // namespace

FlightProfile ReadCsv(const std::vector<TextLine>& lines, const std::string& file, const FlightOptions& options) {
  const std::vector<TextLine> data = DataLines(lines);
  if (options.time_column.empty() && options.columns.empty()) return ReadProfileForm(data, file);
  return ReadNamedColumns(data, file, options);
}

}  // namespace gauge::flight
