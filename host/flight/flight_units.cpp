/*
 * Derives display units and altitude in metres from a flight's columns, all found by variable id
 * through FindColumn. The altitude-units column decides whether altitude is read as metres or
 * feet, and that flag in turn picks the unit that ColumnUnit takes from the variable-units table.
 */
#include "flight/flight_units.h"

#include <algorithm>
#include <cstdio>

#include "driver/variable_units.h"

namespace gauge {

// A linear search: when two columns share an id, the first one wins.
const FlightColumn* FindColumn(const FlightProfile& flight, int32_t id) {
  for (const FlightColumn& c : flight.columns)
    if (c.id == id) return &c;
  return nullptr;
}

bool AltitudeInMetres(const FlightProfile& flight) {
  const FlightColumn* units = FindColumn(flight, kAltitudeUnitsVariable);
  // Only the first row's units value counts; a missing or empty units column means feet.
  return units && !units->values.empty() && units->values.front() == kAltitudeUnitsMetres;
}

// Only the target variable and the presence of a unit text decide this; the map's factor is not
// looked at.
bool AltitudeInMetres(const FlightColumnMap& map) { return map.id == kAltitudeVariable && !map.unit.empty(); }

std::string MapText(const FlightColumnMap& map) {
  if (!map.unit.empty()) return " in " + map.unit;
  // A unit takes precedence over any factor. A factor of exactly 1 adds no text, and 0.5 gives " ×
  // 0.5".
  if (map.factor == 1) return "";
  char text[32];
  std::snprintf(text, sizeof text, " × %g", map.factor);
  return text;
}

ShownUnit ColumnUnit(const FlightProfile& flight, const FlightColumn& column) {
  const std::span<const VariableUnit> units = VariableUnits(column.id, AltitudeInMetres(flight));
  // A variable with no entry in the table keeps the column's own unit at factor 1.
  if (units.empty()) return {column.unit, 1};
  return {units.front().name, units.front().per_host};
}

bool Constant(const FlightColumn& column) {
  // adjacent_find with not_equal_to stops at the first pair that differs. An empty column or a
  // one-value column therefore counts as constant.
  return std::adjacent_find(column.values.begin(), column.values.end(), std::not_equal_to<>()) == column.values.end();
}

std::vector<double> AltitudeMetres(const FlightProfile& flight) {
  const FlightColumn* altitude = FindColumn(flight, kAltitudeVariable);
  if (!altitude) return {};
  const FlightColumn* units = FindColumn(flight, kAltitudeUnitsVariable);
  std::vector<double> metres(altitude->values);
  for (size_t row = 0; row < metres.size(); ++row)
    if (!units || units->values[row] != kAltitudeUnitsMetres) metres[row] *= kMetresPerFoot;
  return metres;
}

}  // namespace gauge
