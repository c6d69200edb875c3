// The host variables this host knows, so that tools can say "airspeed (61)"
// where a module's records only hold the number: first what the gauges
// loaded so far declare of the variables they read (their variables.json),
// then the host's own table of the variables every gauge shares. The modules
// do not depend on it: an id known to neither is "variable N".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/variable_declaration.h"

namespace gauge {

// The variables a flight plays, by name: readers and tools map to these.
constexpr int32_t kAirspeedVariable = 61;       // knots
constexpr int32_t kVerticalSpeedVariable = 65;  // kVerticalSpeedPerMetreSecond units per m/s
constexpr int32_t kAltitudeVariable = 74;       // metres when 335 is kAltitudeUnitsMetres, else feet
constexpr int32_t kAltitudeUnitsVariable = 335;
constexpr double kVerticalSpeedPerMetreSecond = 195;
constexpr double kAltitudeUnitsMetres = 2;

// The entry for `id`, or nullopt.
std::optional<KnownVariable> FindKnownVariable(int32_t id);

// "airspeed (61)", or "variable 61" for an id nobody declares.
std::string VariableLabel(int32_t id);

}  // namespace gauge
