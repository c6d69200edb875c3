// gauge-host flight FILE [--time NAME] [--column NAME=ID[:UNIT|*FACTOR]]...
//                  [--flight-start UTC] [--at T] [--climbs [--climb-rate R]
//                  [--climb-time S]] [--json] [-o FILE.csv]
//   reads a flight (the stand's profile CSV, a CSV with named columns, an
//   IGC file) into the profile form: prints its duration, its date and clock
//   times, rows and each column's id, name, range in the unit people read
//   and source; the values at time T; the climbs; writes the profile form.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>

#include "base/counted.h"
#include "base/host_error.h"
#include "cli/command.h"
#include "cli/flight_options.h"
#include "cli/format.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "driver/variable_units.h"
#include "flight/climbs.h"
#include "flight/flight_clock.h"
#include "flight/flight_json.h"
#include "flight/flight_units.h"

namespace gauge::cli {
namespace {

// The option words are kept as raw text, so RunFlight can check and convert them after parsing. An
// empty string means the option was not given.
struct FlightCommandOptions {
  std::string file, at, output, climb_rate, climb_time;
  FlightOptions flight;
  bool json = false, climbs = false;
};

std::string SkippedText(const FlightProfile& p) {
  const std::string noun = p.format != "IGC" ? Counted(p.skipped, "row") : std::to_string(p.skipped) + (p.skipped == 1 ? " fix" : " fixes");
  return noun + " skipped, the first at line " +
         std::to_string(p.first_skipped_line) + " (" + p.first_skipped_reason + ")";
}

// "11:47:03 UTC", with the date when it is not the flight's first day.
std::string ClockText(const FlightProfile& p, double t) {
  // Needs start_utc to be set, and each caller checks it first. The date is compared with the
  // first row's date, so only rows past midnight carry it.
  const double instant = *p.start_utc + t;
  const bool later_day = UtcDateText(instant) != UtcDateText(*p.start_utc);
  return UtcClockText(instant) + " UTC" + (later_day ? " on " + UtcDateText(instant) : "");
}

// "330 m (1083 ft)", with the host value beside it when it is another number.
std::string ValueText(const FlightProfile& p, int32_t id, double host) {
  // The units depend on whether this flight keeps altitude in metres, so one id can read
  // differently from one flight to another. An id with no known unit shows its bare host value.
  const std::span<const VariableUnit> units = VariableUnits(id, AltitudeInMetres(p));
  if (units.empty()) return ShortText(host);
  // The first unit leads and any others follow in parentheses. The raw host value is added only
  // when the first unit rescales it.
  std::string text = ShortText(host * units[0].per_host) + " " + units[0].name, others;
  for (const VariableUnit& unit : units.subspan(1)) others += (others.empty() ? "" : ", ") + ShortText(host * unit.per_host) + " " + unit.name;
  if (units[0].per_host != 1) others += "; host " + ShortText(host);
  return text + " (" + others + ")";
}

// Each column's range in its unit: "120 to 710 m" ("(host -633.75 to 780)" where another number).
std::string RangeText(const FlightProfile& p, const FlightColumn& c) {
  const auto [low, high] = std::minmax_element(c.values.begin(), c.values.end());
  const ShownUnit unit = ColumnUnit(p, c);
  // A constant column shows its host value as it is, without conversion or unit.
  if (Constant(c)) return ShortText(*low) + " (constant)";
  std::string text = ShortText(*low * unit.factor) + " to " + ShortText(*high * unit.factor) + (unit.name.empty() ? "" : " " + unit.name);
  // The host range is appended only when the shown unit's factor is not 1.
  if (unit.factor != 1) text += " (host " + ShortText(*low) + " to " + ShortText(*high) + ")";
  return text;
}

void PrintSummary(const FlightProfile& p, std::optional<double> at) {
  std::printf("%s: %s, %s over %s s\n", p.file.c_str(), p.format.c_str(), Counted(p.times.size(), "row").c_str(),
              ShortText(p.duration()).c_str());
  const char* row = p.format == "IGC" ? "fix" : "row";
  // Without a known UTC start, the line with the date and clock times is left out.
  if (p.start_utc)
    std::printf("%s, first %s %s, last %s %s, lasting %s\n", UtcDateText(*p.start_utc).c_str(), row,
                ClockText(p, 0).c_str(), row, ClockText(p, p.duration()).c_str(), DurationText(p.duration()).c_str());
  if (p.skipped) std::printf("%s\n", SkippedText(p).c_str());
  if (!p.ends_early.empty()) std::printf("%s ends early: %s\n", p.file.c_str(), p.ends_early.c_str());
  for (const FlightColumn& c : p.columns)
    std::printf("  %d %s%s: %s; %s\n", c.id, c.name.c_str(), c.unit.empty() ? "" : (" (" + c.unit + ")").c_str(),
                RangeText(p, c).c_str(), c.source.c_str());
  if (!at) return;
  // A time outside the flight is still printed with the values At gives for it. The note only says
  // which end of the flight those values come from.
  const char* held = *at < 0 ? " (before the flight: its first values)"
                     : *at > p.duration() ? " (after the flight: its last values)" : "";
  std::printf("at %s s%s%s:\n", ShortText(*at).c_str(), p.start_utc ? (", " + ClockText(p, *at)).c_str() : "", held);
  for (const auto& [id, value] : p.At(*at)) {
    const std::optional<KnownVariable> known = FindKnownVariable(id);
    // Ids that are not known variables get a blank name.
    std::printf("  %d %s = %s\n", id, known ? known->name.c_str() : "", ValueText(p, id, value).c_str());
  }
}

void PrintClimbs(const FlightProfile& p, const std::vector<Climb>& climbs, const ClimbRule& rule) {
  std::printf("%s: %s (at least %s s in which the altitude's rate over %s s stays above %s m/s)\n", p.file.c_str(),
              Counted(climbs.size(), "climb").c_str(), ShortText(rule.min_seconds).c_str(), ShortText(kClimbRateWindow).c_str(),
              ShortText(rule.min_rate).c_str());
  for (const Climb& c : climbs) {
    const std::string clock = p.start_utc ? ClockText(p, c.start) + " to " + ClockText(p, c.end) + ", " : "";
    // Gain is rounded to 0.1 m and rates to 0.01 m/s before printing. For example, 1.237 m/s gives
    // round(123.7) / 100 = 1.24.
    std::printf("  %s%s s to %s s: %s m gained in %s s, %s m/s average, %s m/s best\n", clock.c_str(), ShortText(c.start).c_str(),
                ShortText(c.end).c_str(), ShortText(std::round(c.gain * 10) / 10).c_str(), ShortText(c.end - c.start).c_str(),
                ShortText(std::round(c.average * 100) / 100).c_str(), ShortText(std::round(c.best * 100) / 100).c_str());
  }
}

void PrintSummaryJson(const FlightProfile& p, std::optional<double> at, const std::vector<Climb>& climbs) {
  Json j = FlightSummaryJson(p, climbs);
  if (at) {
    Json values = Json::object();
    for (const auto& [id, value] : p.At(*at)) {
      // The result of FindColumn is dereferenced unchecked, so every id that At returns must name
      // a column of the profile.
      const FlightColumn& column = *FindColumn(p, id);
      const ShownUnit unit = ColumnUnit(p, column);
      // Each value carries the shown unit's number, its unit name and the raw host value, so a
      // JSON reader needs no unit table.
      values[std::to_string(id)] = {{"value", value * unit.factor}, {"unit", unit.name}, {"host_value", value}};
    }
    j["at"] = {{"time", *at}, {"values", values}};
    // The utc field is added only when the flight's start is known.
    if (p.start_utc) j["at"]["utc"] = UtcInstantText(*p.start_utc + *at);
  }
  PrintJson(j);
}

void WriteCsv(const FlightProfile& profile, const std::string& path) {
  if (path == "-") return WriteProfileCsv(profile, std::cout);
  // Binary mode keeps the line endings exactly as WriteProfileCsv writes them.
  std::ofstream out(path, std::ios::binary);
  if (out) WriteProfileCsv(profile, out);
  // Closing before the check makes a failed final flush count as a write failure too. Opening,
  // writing and closing all end in the one message.
  out.close();
  if (!out) throw HostError(ErrorKind::kFile, "cannot write " + path + ": " + std::strerror(errno));
}

int RunFlight(const FlightCommandOptions& o) {
  // The name must be longer than ".csv" alone, so "x.csv" passes and ".csv" is refused.
  if (!o.output.empty() && o.output != "-" && !(o.output.size() > 4 && o.output.ends_with(".csv")))
    Usage("-o " + o.output + ": the profile form is CSV; name the file *.csv (or - for standard output)");
  // The rule options given without --climbs are refused, not silently ignored.
  if (!o.climbs && (!o.climb_rate.empty() || !o.climb_time.empty()))
    Usage("--climb-rate and --climb-time set the rule of --climbs: give --climbs");
  ClimbRule rule;
  if (!o.climb_rate.empty()) rule.min_rate = Number(o.climb_rate, "--climb-rate");
  if (!o.climb_time.empty()) rule.min_seconds = Number(o.climb_time, "--climb-time");
  // Negated, so a NaN climb time is refused as well.
  if (!(rule.min_seconds >= 0)) Usage("--climb-time must not be negative: '" + o.climb_time + "'");
  // The file is read only after the option checks, so a usage error is reported before any error
  // about the file.
  const FlightProfile profile = ReadFlightFile(o.file, o.flight);
  std::optional<double> at;
  // --at is resolved against the loaded profile, because a clock time needs the flight's date and
  // start.
  if (!o.at.empty()) at = FlightTime(o.at, profile, "--at");
  if (o.climbs && !FindColumn(profile, kAltitudeVariable))
    Usage("--climbs reads the altitude (74); " + o.file + " has none");
  if (!o.output.empty()) WriteCsv(profile, o.output);
  // With "-o -", standard output holds the CSV alone, so no summary follows it. With a file named,
  // the summary still prints.
  if (o.output == "-") return 0;
  // Climbs are found even without --climbs, because the JSON summary carries them too.
  const std::vector<Climb> climbs = FindClimbs(profile, rule);
  // --json takes precedence over --climbs, and both read the same climb list.
  if (o.json) {
    PrintSummaryJson(profile, at, climbs);
  } else if (o.climbs) {
    PrintClimbs(profile, climbs, rule);
  } else {
    PrintSummary(profile, at);
  }
  return 0;
}

std::function<int()> DefineFlight(CLI::App& app) {
  // The options live in a shared_ptr that the returned action captures. This keeps the fields
  // CLI11 writes into alive after this function returns.
  auto o = std::make_shared<FlightCommandOptions>();
  app.add_option("FILE", o->file, "the flight: the stand's profile CSV, a CSV with named columns (with --time and --column) or an IGC file")
      ->type_name("")
      ->required();
  AddFlightOptions(app, o->flight);
  app.add_option("--at", o->at,
                 "also print every variable's value at T, interpolated: seconds from the start, or a UTC time of day "
                 "HH:MM:SS on the flight's date (past midnight: the next day)")
      ->type_name("T");
  app.add_flag("--climbs", o->climbs,
               "list the climbs instead: stretches of at least --climb-time seconds in which the altitude's rate, "
               "averaged over 20 s, stays above --climb-rate");
  app.add_option("--climb-rate", o->climb_rate, "a climb's least rate in m/s (default 0.5)")->type_name("R");
  app.add_option("--climb-time", o->climb_time, "a climb's least length in seconds (default 30)")->type_name("S");
  AddJsonFlag(app, o->json);
  app.add_option("-o", o->output, "write the profile form (time_s and one column per variable id) to FILE.csv, or - for standard output alone")
      ->type_name("FILE.csv");
  return [o] { return RunFlight(*o); };
}

}  // namespace

Command FlightCommand() {
  return {"flight",
          "flight FILE [--time NAME --column NAME=ID[:UNIT|*FACTOR]...] [--flight-start UTC] [--at T] [--climbs] [--json] "
          "[-o FILE.csv]",
          "read a flight (profile CSV, CSV with named columns, IGC file) into the host's variables",
          "flight circuit.igc --at 00:00:40",
          "the date and clock times, the duration, the rows and each variable's range in its unit and source (or one "
          "JSON object); with --climbs, the climbs; with -o, the profile form as CSV",
          DefineFlight};
}

}  // namespace gauge::cli
