#include "live/live_json.h"

#include "driver/known_variables.h"

namespace gauge::live {

Json SnapshotJson(const LiveSnapshot& s) {
  Json variables = Json::object();
  for (const LiveValue& v : s.values) {
    const std::optional<KnownVariable> known = FindKnownVariable(v.id);
    variables[std::to_string(v.id)] = {{"value", v.value}, {"name", known ? known->name : ""},
                                       {"unit", known ? known->unit : ""},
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
