/*
 * Declares the flight-reading options on a command's CLI::App. --column and --flight-start are
 * wired to callbacks that parse each value and store it in the caller's FlightOptions while CLI11
 * processes the line. Both callbacks capture that object by reference, so it must outlive parsing.
 */
#include "cli/flight_options.h"

#include "base/host_error.h"
#include "base/quoted.h"
#include "flight/column_map.h"
#include "flight/flight_clock.h"
#include "flight/flight_units.h"

namespace gauge::cli {

void AddFlightOptions(CLI::App& app, FlightOptions& options) {
  app.add_option("--time", options.time_column, "a CSV's column of times in seconds (default: time_s)")->type_name("NAME");
  app.add_option_function<std::vector<std::string>>(
         "--column",
         [&options](const std::vector<std::string>& words) {
           // TakeAll hands every --column word to one call. Each word is parsed and added in
           // order, and AddColumnMap refuses a variable mapped twice.
           for (const std::string& word : words)
             AddColumnMap(options.columns, ParseColumnMap(word, "--column"), "--column");
         },
         "read a CSV's column NAME into host variable ID, from UNIT (" + ColumnUnitsHelp() +
             "; a unit on 74 sets 335 to 2) or times FACTOR; repeat for more columns")
      ->type_name("NAME=ID[:UNIT|*FACTOR]")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  app.add_option_function<std::string>(
         "--flight-start",
         [&options](const std::string& text) {
           // An instant that cannot be parsed leaves start_utc empty and becomes a usage error
           // that quotes the input.
           options.start_utc = ParseUtcInstant(text);
           if (!options.start_utc)
             Usage("--flight-start wants the UTC time of the flight's first row as 2025-06-20T11:47:03Z, got " + Quoted(text));
         },
         "the UTC time of the flight's first row, as 2025-06-20T11:47:03Z: a CSV's date and clock (an IGC file's "
         "own date and times are replaced)")
      ->type_name("UTC");
}

}  // namespace gauge::cli
