#include "driver/known_variables.h"

#include <vector>

namespace gauge {
namespace {

// The host's own variables, which any gauge may read with the same meaning
// and a flight recording feeds: airspeed, vertical speed, altitude and the
// altitude units switch. A gauge's own inputs (a readout's number, say) are
// in its declaration.
const std::vector<KnownVariable>& HostTable() {
  static const std::vector<KnownVariable> table = {
      {.id = kAirspeedVariable, .name = "airspeed", .unit = "knots", .low = 0, .high = 410},
      {.id = kVerticalSpeedVariable,
       .name = "vertical speed",
       .unit = "195 units per m/s",
       .low = -5850,
       .high = 5850,
       .conversion = {"m/s", kVerticalSpeedPerMetreSecond}},
      {.id = kAltitudeVariable, .name = "altitude", .unit = "metres when 335 is 2, else feet", .low = 0, .high = 10000},
      {.id = kAltitudeUnitsVariable,
       .name = "altitude units",
       .unit = "",
       .low = 0,
       .high = 2,
       .kind = VariableKind::kSwitch,
       .choices = {{kAltitudeUnitsMetres, "metres"}, {0, "feet"}}},
  };
  return table;
}

}  // namespace

std::optional<KnownVariable> FindKnownVariable(int32_t id) {
  if (std::optional<KnownVariable> declared = DeclaredVariable(id)) return declared;
  for (const KnownVariable& v : HostTable())
    if (v.id == id) return v;
  return std::nullopt;
}

std::string VariableLabel(int32_t id) {
  const std::optional<KnownVariable> known = FindKnownVariable(id);
  return known ? known->name + " (" + std::to_string(id) + ")" : "variable " + std::to_string(id);
}

}  // namespace gauge
