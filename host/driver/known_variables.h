// The host variables this host knows, as the simulator knows its own: a
// name, a unit, a sensible range and a kind, so that tools can say
// "airspeed (61)" where a module's records only hold the number. The
// modules do not depend on it: an id missing here is "variable N".
#pragma once

#include <cstdint>
#include <string>

namespace gauge {

// The variables a flight plays, by name: readers and tools map to these.
constexpr int32_t kAirspeedVariable = 61;       // knots
constexpr int32_t kVerticalSpeedVariable = 65;  // kVerticalSpeedPerMetreSecond units per m/s
constexpr int32_t kAltitudeVariable = 74;       // metres when 335 is kAltitudeUnitsMetres, else feet
constexpr int32_t kAltitudeUnitsVariable = 335;
constexpr double kVerticalSpeedPerMetreSecond = 195;
constexpr double kAltitudeUnitsMetres = 2;

enum class VariableKind { kNumber, kSwitch };

// A value a switch is set to, and what it means.
struct SwitchChoice {
  double value;
  const char* meaning;  // "metres"
};

// A variable's value in a unit people read: value / per, in `unit` ("m/s").
struct Conversion {
  const char* unit;  // null when the variable has none
  double per;
};

struct KnownVariable {
  int32_t id;
  const char* name;  // "airspeed"
  const char* unit;  // "knots"; empty for a switch
  double low, high;  // a sensible range for a slider or a sweep
  VariableKind kind;
  // For a switch, its two settings, the one the host tests for first
  // ("metres" at 2, "feet" at anything else, shown as 0); else empty.
  SwitchChoice choices[2];
  Conversion conversion;
};

// The entry for `id`, or null.
const KnownVariable* FindKnownVariable(int32_t id);

// "airspeed (61)", or "variable 61" for an id the table lacks.
std::string VariableLabel(int32_t id);

}  // namespace gauge
