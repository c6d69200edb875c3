/*
 * Turns one NAME=ID, NAME=ID:UNIT or NAME=ID*FACTOR word into a FlightColumnMap. The name is split
 * off at the last '=', the id is parsed by flight::HeaderId, and the factor comes either from
 * flight::CellNumber or from a unit looked up with altitude in metres. AddColumnMap then checks
 * each new map against those already collected, and ColumnUnitsHelp lists the units the same
 * tables allow.
 */
#include "flight/column_map.h"

#include <algorithm>

#include "base/host_error.h"
#include "base/quoted.h"
#include "driver/variable_units.h"
#include "flight/flight_reading.h"
#include "flight/flight_units.h"

namespace gauge {
namespace {

// The host value per value in `unit` for variable `id`, altitude in metres
// (a unit on 74 sets 335 to 2); a unit the variable is not read in names
// those it is.
double UnitFactor(const std::string& entry, int32_t id, const std::string& unit) {
  // The factor is the reciprocal of per_host, taking a value in the unit to host units. For
  // 61:km/h the factor is 1 / 1.852, so 100 km/h becomes about 54.0 in the host's kt.
  for (const VariableUnit& u : VariableUnits(id, true))
    if (unit == u.name) return 1 / u.per_host;
  // Neither branch returns. Each Usage raises the one-line usage error, naming either that no unit
  // applies or the units that do.
  const std::string names = UnitNames(id);
  if (names.empty()) Usage(entry + ": " + VariableLabel(id) + " takes no unit; give a factor with *FACTOR");
  Usage(entry + ": " + VariableLabel(id) + " is read in " + names + ", not " + Quoted(unit));
}

}  // namespace

FlightColumnMap ParseColumnMap(const std::string& word, const std::string& what) {
  // The last '=' splits: a column's name may hold one, an id never does.
  const size_t eq = word.rfind('=');
  // eq == 0 means an empty column name, as in "=74", which is refused like a word with no '='.
  if (eq == std::string::npos || eq == 0)
    Usage(what + " wants NAME=ID, NAME=ID:UNIT or NAME=ID*FACTOR, got " + Quoted(word));
  const std::string entry = what + " " + word;
  const std::string target = word.substr(eq + 1);
  // With "a=b=74" the last '=' leaves the name "a=b" and the target "74". The target may then hold
  // a '*' or a ':', but not both.
  const size_t star = target.find('*'), colon = target.find(':');
  if (star != std::string::npos && colon != std::string::npos) Usage(entry + ": give a unit or a factor, not both");
  // std::min picks whichever separator exists, since npos is the largest size_t. "74:ft" gives
  // "74", "65*0.9906" gives "65", and "74" stays whole.
  const std::string id = target.substr(0, std::min(star, colon));
  const std::optional<int32_t> variable = flight::HeaderId(id);
  if (!variable) {
    // Separates an id that is all digits but out of range, such as "4294967296" (reported "of 32
    // bits"), from one holding other characters. A leading '-' is allowed.
    const bool digits = !id.empty() && id.find_first_not_of("0123456789", id[0] == '-' ? 1 : 0) == std::string::npos;
    Usage(entry + ": the variable id is not a whole decimal number" + (digits ? " of 32 bits: " : ": ") + Quoted(id));
  }
  FlightColumnMap map{word.substr(0, eq), *variable};
  if (star != std::string::npos) {
    const std::string factor = target.substr(star + 1);
    const std::optional<double> number = flight::CellNumber(factor);
    if (!number) Usage(entry + ": the factor is not a number: " + Quoted(factor));
    map.factor = *number;
  }
  if (colon != std::string::npos) {
    map.unit = target.substr(colon + 1);
    // A unit always overrides the factor with the one its table gives, and the unit's name is kept
    // for messages.
    map.factor = UnitFactor(entry, map.id, map.unit);
  }
  return map;
}

void AddColumnMap(std::vector<FlightColumnMap>& columns, const FlightColumnMap& map, const std::string& what) {
  for (const FlightColumnMap& other : columns) {
    if (other.id == map.id) Usage(what + " maps two columns to variable " + std::to_string(map.id));
    // The check runs against every column already added, so 335 beside a unit-bearing 74 is
    // refused whichever of the two comes first.
    const bool altitude_unit = AltitudeInMetres(other) || AltitudeInMetres(map);
    if (altitude_unit && (other.id == kAltitudeUnitsVariable || map.id == kAltitudeUnitsVariable))
      Usage(what + ": a unit on 74 gives metres and sets 335 to 2; map 335 only with 74 in host units");
  }
  columns.push_back(map);
}

std::string ColumnUnitsHelp() {
  std::string help;
  // Covers only these three variables, the ones VariableUnits has tables for, joined as "61 in kt,
  // km/h; …".
  for (const int32_t id : {kAirspeedVariable, kVerticalSpeedVariable, kAltitudeVariable})
    help += (help.empty() ? "" : "; ") + std::to_string(id) + " in " + UnitNames(id);
  return help;
}

}  // namespace gauge
