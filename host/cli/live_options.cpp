#include "cli/live_options.h"

#include "cli/options.h"

namespace gauge::cli {

void AddLiveOptions(CLI::App& app, LiveWords& words) {
  app.add_option("--fields", words.fields, "the names of a csv+udp line's cells, in order")->type_name("a,b,c");
  app.add_option("--rate", words.rate, "replay a log without RMC or GGA times at HZ sentences a second")->type_name("HZ");
  app.add_option("--speed", words.speed, "replay a log K times faster than it was recorded")->type_name("K");
}

// An empty word leaves that member of live::LiveOptions at its default; a non-empty --rate or
// --speed must be a finite number, or the command stops through Usage.
live::LiveSource LiveSourceOf(const std::string& source, const LiveWords& words, const FlightOptions& flight) {
  live::LiveOptions options;
  if (!words.fields.empty()) options.fields = live::FieldNames(words.fields);
  if (!words.rate.empty()) options.rate = Number(words.rate, "--rate");
  if (!words.speed.empty()) options.speed = Number(words.speed, "--speed");
  options.columns = flight.columns;
  return live::ParseLiveSource(source, std::move(options));
}

}  // namespace gauge::cli
