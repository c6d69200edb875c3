// A flight's columns in the units people read (driver/variable_units.h):
// the unit each is shown in, and the altitude in metres whatever 335 says.
#pragma once

#include <string>
#include <vector>

#include "flight/flight_profile.h"

namespace gauge {

// The unit a column is shown in and the factor from its host values
// (shown = host × factor); a variable without one keeps the host's unit at 1.
struct ShownUnit {
  std::string name;
  double factor = 1;
};
ShownUnit ColumnUnit(const FlightProfile& flight, const FlightColumn& column);

// Whether the flight's altitude is in metres: its 335 column starts at 2.
bool AltitudeInMetres(const FlightProfile& flight);

// Whether a --column map gives 74 in metres (a unit on 74): 335 is then 2.
bool AltitudeInMetres(const FlightColumnMap& map);

// How a --column map reads its values, for a source's text: " in ft",
// " × 0.5", or nothing.
std::string MapText(const FlightColumnMap& map);

// The column of variable `id`, or null.
const FlightColumn* FindColumn(const FlightProfile& flight, int32_t id);

// Every value equal.
bool Constant(const FlightColumn& column);

// Altitude (74) in metres at each row: feet where 335 is not 2. Empty when
// the flight has no altitude.
std::vector<double> AltitudeMetres(const FlightProfile& flight);

}  // namespace gauge
