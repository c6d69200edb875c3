#include "driver/known_variables.h"

namespace gauge {
namespace {

// One place for what the host knows of its variables.
constexpr KnownVariable kKnown[] = {
    {kAirspeedVariable, "airspeed", "knots", 0, 410, VariableKind::kNumber, {}, {}},
    {kVerticalSpeedVariable, "vertical speed", "195 units per m/s", -5850, 5850, VariableKind::kNumber, {}, {"m/s", kVerticalSpeedPerMetreSecond}},
    {kAltitudeVariable, "altitude", "metres when 335 is 2, else feet", 0, 10000, VariableKind::kNumber, {}, {}},
    {75, "readout number", "", -999, 9999, VariableKind::kNumber, {}, {}},
    {kAltitudeUnitsVariable, "altitude units", "", 0, 2, VariableKind::kSwitch, {{kAltitudeUnitsMetres, "metres"}, {0, "feet"}}, {}},
};

}  // namespace

const KnownVariable* FindKnownVariable(int32_t id) {
  for (const KnownVariable& v : kKnown)
    if (v.id == id) return &v;
  return nullptr;
}

std::string VariableLabel(int32_t id) {
  const KnownVariable* known = FindKnownVariable(id);
  return known ? std::string(known->name) + " (" + std::to_string(id) + ")" : "variable " + std::to_string(id);
}

}  // namespace gauge
