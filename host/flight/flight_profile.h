// A flight as the host plays it: times and one column of values per host
// variable, read from any source `flight` reads: the stand's profile CSV
// (time_s and one column per variable id), a CSV with named columns mapped
// by options, or an IGC flight recorder file (recognised by its content).
// Everything downstream (the panel, the stand) takes this one form.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gauge {

struct FlightColumn {
  int32_t id = 0;              // host variable id (61, 65, 74, 75, 335, ...)
  std::string name, unit;      // as the host knows the variable ("airspeed", "knots")
  std::string source;          // what it was derived from ("IGC pressure altitude", "column vs_fpm × 0.9906")
  std::vector<double> values;  // one per row
};

struct FlightProfile {
  std::string file;              // as given, for messages
  std::string format;            // "profile CSV", "CSV", "IGC"
  std::vector<double> times;     // seconds from the first row, rising
  std::vector<FlightColumn> columns;
  size_t skipped = 0;            // rows/fixes skipped, with the first one's line number and why
  size_t first_skipped_line = 0;
  std::string first_skipped_reason;
  std::optional<double> start_utc;  // the first row's UTC instant (Unix seconds); none without a date
  std::string ends_early;           // why an IGC file seems cut short ("no G record at its end"); else empty
  double duration() const;
  // Every column's value at time t: linear between rows, held at the ends.
  std::map<int32_t, double> At(double t) const;
};

struct FlightColumnMap {  // NAME=ID[:UNIT|*FACTOR]
  std::string column;
  int32_t id = 0;
  double factor = 1;  // host value per value in the column
  std::string unit = {};  // the column's unit ("ft"), when given by name: 74 then holds metres and 335 is 2
};

struct FlightOptions {
  std::string time_column;               // --time NAME; empty: the profile form's time_s
  std::vector<FlightColumnMap> columns;  // --column NAME=ID[*FACTOR]
  const std::atomic<bool>* stop = nullptr;  // when set, a read ends with HostError "stopped"
  std::optional<double> start_utc = {};     // --flight-start: the first row's UTC instant (Unix seconds)
  // The stand's mapping: --time and --column apply to a CSV that has those
  // columns; any other file is read as it would be without them.
  bool map_where_present = false;
  // How messages name the mapping's two parts: the command line's options,
  // or the fields of the stand's mapping form.
  std::string time_entry = "--time", column_entry = "--column";
};

// The bounds of what a flight reader takes. A day of fixes at several per
// second stays far below the file size; a recorder's line is under a hundred
// bytes and a logger's CSV has a few dozen columns.
constexpr size_t kMaxFlightFileBytes = size_t{64} << 20;
// An upload to the stand: a quarter of a file, since the stand reads several
// at once and answers each with every row.
constexpr size_t kMaxFlightUploadBytes = size_t{16} << 20;
constexpr size_t kMaxFlightLineBytes = 16384;  // the line break not counted
constexpr size_t kMaxFlightCells = 1024;       // in one CSV row
constexpr size_t kFlightStopCheckLines = 4096;  // lines read between two looks at FlightOptions::stop

// Reads any source `flight` reads: the stand's profile CSV, a CSV with named
// columns (with options), an IGC file (by content: A/H/B records). Throws
// HostError (one line naming file, line and reason) on a refused file.
FlightProfile ReadFlight(std::string_view text, const std::string& file, const FlightOptions& options = {});
FlightProfile ReadFlightFile(const std::string& path, const FlightOptions& options = {});

// The profile form: "time_s" and one column per variable id, a row per time,
// each number in the shortest form that reads back as the same double.
void WriteProfileCsv(const FlightProfile& profile, std::ostream& out);

}  // namespace gauge
