#include "cli/flight_options.h"

#include "base/host_error.h"
#include "base/quoted.h"
#include "cli/options.h"
#include "driver/variable_units.h"
#include "flight/flight_clock.h"
#include "flight/flight_units.h"

namespace gauge::cli {
namespace {

// The host value per value in `unit` for variable `id`, altitude in metres
// (a unit on 74 sets 335 to 2); a unit the variable is not read in names
// those it is.
double UnitFactor(const std::string& word, int32_t id, const std::string& unit) {
  for (const VariableUnit& u : VariableUnits(id, true))
    if (unit == u.name) return 1 / u.per_host;
  const std::string names = UnitNames(id);
  if (names.empty()) Usage("--column " + word + ": " + VariableLabel(id) + " takes no unit; give a factor with *FACTOR");
  Usage("--column " + word + ": " + VariableLabel(id) + " is read in " + names + ", not " + Quoted(unit));
}

// "61 in kt, km/h; ...": the units --column takes, for its help.
std::string ColumnUnitsHelp() {
  std::string help;
  for (const int32_t id : {kAirspeedVariable, kVerticalSpeedVariable, kAltitudeVariable})
    help += (help.empty() ? "" : "; ") + std::to_string(id) + " in " + UnitNames(id);
  return help;
}

}  // namespace

FlightColumnMap ColumnMap(const std::string& word) {
  // The last '=' splits: a column's name may hold one, an id never does.
  const size_t eq = word.rfind('=');
  if (eq == std::string::npos || eq == 0)
    Usage("--column wants NAME=ID, NAME=ID:UNIT or NAME=ID*FACTOR, got " + Quoted(word));
  const std::string target = word.substr(eq + 1);
  const size_t star = target.find('*'), colon = target.find(':');
  if (star != std::string::npos && colon != std::string::npos)
    Usage("--column " + word + ": give a unit or a factor, not both");
  FlightColumnMap map{word.substr(0, eq), VariableId(target.substr(0, std::min(star, colon)), "--column " + word + ": the variable id")};
  if (star != std::string::npos) map.factor = Number(target.substr(star + 1), "--column " + word + ": the factor");
  if (colon != std::string::npos) {
    map.unit = target.substr(colon + 1);
    map.factor = UnitFactor(word, map.id, map.unit);
  }
  return map;
}

void AddFlightOptions(CLI::App& app, FlightOptions& options) {
  app.add_option("--time", options.time_column, "a CSV's column of times in seconds (default: time_s)")->type_name("NAME");
  app.add_option_function<std::vector<std::string>>(
         "--column",
         [&options](const std::vector<std::string>& words) {
           for (const std::string& word : words) {
             const FlightColumnMap map = ColumnMap(word);
             for (const FlightColumnMap& other : options.columns) {
               if (other.id == map.id) Usage("--column maps two columns to variable " + std::to_string(map.id));
               const bool altitude_unit = AltitudeInMetres(other) || AltitudeInMetres(map);
               if (altitude_unit && (other.id == kAltitudeUnitsVariable || map.id == kAltitudeUnitsVariable))
                 Usage("--column: a unit on 74 gives metres and sets 335 to 2; map 335 only with 74 in host units");
             }
             options.columns.push_back(map);
           }
         },
         "read a CSV's column NAME into host variable ID, from UNIT (" + ColumnUnitsHelp() +
             "; a unit on 74 sets 335 to 2) or times FACTOR; repeat for more columns")
      ->type_name("NAME=ID[:UNIT|*FACTOR]")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  app.add_option_function<std::string>(
         "--flight-start",
         [&options](const std::string& text) {
           options.start_utc = ParseUtcInstant(text);
           if (!options.start_utc)
             Usage("--flight-start wants the UTC time of the flight's first row as 2025-06-20T11:47:03Z, got " + Quoted(text));
         },
         "the UTC time of the flight's first row, as 2025-06-20T11:47:03Z: a CSV's date and clock (an IGC file's "
         "own date and times are replaced)")
      ->type_name("UTC");
}

}  // namespace gauge::cli
