#include "live/live_json.h"

#include "driver/known_variables.h"
#include "driver/variable_units.h"

namespace gauge::live {

Json SnapshotJson(const LiveSnapshot& s) {
  bool metres = false;  // the altitude's unit, as the feed's 335 says
  for (const LiveValue& v : s.values) metres |= v.id == kAltitudeUnitsVariable && v.value == kAltitudeUnitsMetres;
  Json variables = Json::object();
  for (const LiveValue& v : s.values) {
    const std::optional<KnownVariable> known = FindKnownVariable(v.id);
    const std::string unit = known ? known->unit : "";
    // The unit people read it in, and the factor to it from the host's (as a flight's columns give them).
    const std::span<const VariableUnit> units = VariableUnits(v.id, metres);
    variables[std::to_string(v.id)] = {{"value", v.value}, {"name", known ? known->name : ""}, {"unit", unit},
                                       {"user_unit", units.empty() ? unit : units.front().name},
                                       {"user_factor", units.empty() ? 1 : units.front().per_host},
                                       {"source", v.source}, {"age", v.age}, {"stale", v.stale}};
  }
  return {{"source", s.source},
          {"status", s.status},
          {"sequence", s.sequence},
          {"rate", s.rate},
          {"age", s.age ? Json(*s.age) : Json(nullptr)},
          {"stale", s.stale},
          {"variables", variables},
          {"sentences", s.sentences},
          {"dropped", s.dropped},
          {"ignored", s.ignored},
          {"coalesced", s.coalesced}};
}

}  // namespace gauge::live
