// gauge-host flight FILE [--time NAME] [--column NAME=ID[*FACTOR]]... [--at T]
//                  [--json] [-o FILE.csv]
//   reads a flight (the stand's profile CSV, a CSV with named columns, an
//   IGC file) into the profile form: prints its duration, rows and each
//   column's id, name, unit, range and source; the values at time T; writes
//   the profile form.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>

#include "command.h"
#include "counted.h"
#include "flight_options.h"
#include "format.h"
#include "host_error.h"
#include "options.h"

namespace gauge::cli {
namespace {

struct FlightCommandOptions {
  std::string file, at, output;
  FlightOptions flight;
  bool json = false;
};

std::string SkippedText(const FlightProfile& p) {
  const std::string noun = p.format != "IGC" ? Counted(p.skipped, "row") : std::to_string(p.skipped) + (p.skipped == 1 ? " fix" : " fixes");
  return noun + " skipped, the first at line " +
         std::to_string(p.first_skipped_line) + " (" + p.first_skipped_reason + ")";
}

void PrintSummary(const FlightProfile& p, std::optional<double> at) {
  std::printf("%s: %s, %s over %s s\n", p.file.c_str(), p.format.c_str(), Counted(p.times.size(), "row").c_str(),
              ShortText(p.duration()).c_str());
  if (p.skipped) std::printf("%s\n", SkippedText(p).c_str());
  for (const FlightColumn& c : p.columns) {
    const auto [low, high] = std::minmax_element(c.values.begin(), c.values.end());
    std::printf("  %d %s%s: %s to %s; %s\n", c.id, c.name.c_str(), c.unit.empty() ? "" : (" (" + c.unit + ")").c_str(),
                ShortText(*low).c_str(), ShortText(*high).c_str(), c.source.c_str());
  }
  if (!at) return;
  const char* held = *at < 0 ? " (before the flight: its first values)"
                     : *at > p.duration() ? " (after the flight: its last values)" : "";
  std::printf("at %s s%s:\n", ShortText(*at).c_str(), held);
  for (const auto& [id, value] : p.At(*at)) std::printf("  %d = %s\n", id, ShortText(value).c_str());
}

void PrintSummaryJson(const FlightProfile& p, std::optional<double> at) {
  Json columns = Json::array();
  for (const FlightColumn& c : p.columns) {
    const auto [low, high] = std::minmax_element(c.values.begin(), c.values.end());
    columns.push_back({{"id", c.id}, {"name", c.name}, {"unit", c.unit}, {"min", *low}, {"max", *high}, {"source", c.source}});
  }
  Json j = {{"file", p.file}, {"format", p.format}, {"duration", p.duration()}, {"rows", p.times.size()},
            {"skipped", {{"count", p.skipped}}}, {"columns", columns}};
  if (p.skipped) j["skipped"].update({{"first_line", p.first_skipped_line}, {"reason", p.first_skipped_reason}});
  if (at) {
    Json values = Json::object();
    for (const auto& [id, value] : p.At(*at)) values[std::to_string(id)] = value;
    j["at"] = {{"time", *at}, {"values", values}};
  }
  PrintJson(j);
}

void WriteCsv(const FlightProfile& profile, const std::string& path) {
  if (path == "-") return WriteProfileCsv(profile, std::cout);
  std::ofstream out(path, std::ios::binary);
  if (out) WriteProfileCsv(profile, out);
  out.close();
  if (!out) throw HostError(ErrorKind::kFile, "cannot write " + path + ": " + std::strerror(errno));
}

int RunFlight(const FlightCommandOptions& o) {
  if (!o.output.empty() && o.output != "-" && !(o.output.size() > 4 && o.output.ends_with(".csv")))
    Usage("-o " + o.output + ": the profile form is CSV; name the file *.csv (or - for standard output)");
  std::optional<double> at;
  if (!o.at.empty()) at = Number(o.at, "--at");
  const FlightProfile profile = ReadFlightFile(o.file, o.flight);
  if (!o.output.empty()) WriteCsv(profile, o.output);
  if (o.output == "-") return 0;
  if (o.json) {
    PrintSummaryJson(profile, at);
  } else {
    PrintSummary(profile, at);
  }
  return 0;
}

std::function<int()> DefineFlight(CLI::App& app) {
  auto o = std::make_shared<FlightCommandOptions>();
  app.add_option("FILE", o->file, "the flight: the stand's profile CSV, a CSV with named columns (with --time and --column) or an IGC file")
      ->type_name("")
      ->required();
  AddFlightOptions(app, o->flight);
  app.add_option("--at", o->at, "also print every variable's value at T seconds from the start, interpolated")->type_name("T");
  AddJsonFlag(app, o->json);
  app.add_option("-o", o->output, "write the profile form (time_s and one column per variable id) to FILE.csv, or - for standard output alone")
      ->type_name("FILE.csv");
  return [o] { return RunFlight(*o); };
}

}  // namespace

Command FlightCommand() {
  return {"flight", "flight FILE [--time NAME --column NAME=ID[*FACTOR]...] [--at T] [--json] [-o FILE.csv]",
          "read a flight (profile CSV, CSV with named columns, IGC file) into the host's variables",
          "flight circuit.igc --at 120",
          "the duration, the rows and each variable's range and source (or one JSON object); with -o, the profile form as CSV",
          DefineFlight};
}

}  // namespace gauge::cli
