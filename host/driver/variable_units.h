// The units people read the flight's variables in, beside the host's own:
// airspeed in kt or km/h, vertical speed in m/s, kt or fpm, altitude in m or
// ft. The first unit of a variable is the one shown; the others can be asked
// for (a CSV column's unit). A value in a unit is the host value × per_host.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "driver/known_variables.h"

namespace gauge {

struct VariableUnit {
  const char* name;  // "kt"
  double per_host;   // the unit's value of one host unit
};

constexpr double kMetresPerFoot = 0.3048;

// The units variable `id` is read in; empty when it has none (a switch, a
// number without a unit). Altitude's host unit is metres when 335 is 2,
// else feet.
inline std::span<const VariableUnit> VariableUnits(int32_t id, bool altitude_in_metres) {
  static constexpr VariableUnit kAirspeed[] = {{"kt", 1}, {"km/h", 1.852}};
  static constexpr VariableUnit kVerticalSpeed[] = {{"m/s", 1 / kVerticalSpeedPerMetreSecond},
                                                    {"kt", 3600 / 1852.0 / kVerticalSpeedPerMetreSecond},
                                                    {"fpm", 60 / kMetresPerFoot / kVerticalSpeedPerMetreSecond}};
  static constexpr VariableUnit kAltitudeMetres[] = {{"m", 1}, {"ft", 1 / kMetresPerFoot}};
  static constexpr VariableUnit kAltitudeFeet[] = {{"m", kMetresPerFoot}, {"ft", 1}};
  switch (id) {
    case kAirspeedVariable: return kAirspeed;
    case kVerticalSpeedVariable: return kVerticalSpeed;
    case kAltitudeVariable: return altitude_in_metres ? std::span<const VariableUnit>(kAltitudeMetres) : kAltitudeFeet;
    default: return {};
  }
}

// "kt, km/h": the names of a variable's units, for a message or help.
inline std::string UnitNames(int32_t id) {
  std::string names;
  for (const VariableUnit& unit : VariableUnits(id, true)) names += (names.empty() ? "" : ", ") + std::string(unit.name);
  return names;
}

}  // namespace gauge
