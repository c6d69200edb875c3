// The functions a loaded gauge hands the host, found through its records:
// each element's value callbacks with the variable record each one gets,
// the string element's real function, and the mouse functions of the
// installed child areas. Shared by verify, the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/gauge_session.h"

namespace gauge {

struct ValueFunction {
  std::string role;       // "element[1] (needle)"
  int element = 0;        // index in the chain
  uint32_t callback = 0;  // the value function
  uint32_t variable = 0;  // the ModuleVariable it is called with
};

// Every non-null value callback of the chain, in the order the host calls them.
inline std::vector<ValueFunction> ValueFunctions(const GaugeSession& session) {
  std::vector<ValueFunction> functions;
  for (const ElementInfo& info : session.records().elements())
    for (const ValueSlot& slot : ValueSlots(info.kind, info.address))
      if (const uint32_t callback = session.emulator().ReadWord(slot.callback_field))
        functions.push_back({info.role, info.index, callback, slot.variable});
  return functions;
}

// The string element's address, or 0.
inline uint32_t StringElement(const GaugeSession& session) {
  for (const ElementInfo& info : session.records().elements())
    if (info.kind == ElementKind::kString) return info.address;
  return 0;
}

// The mouse functions of the child areas, in list order (after GaugeInstall).
inline std::vector<uint32_t> MouseFunctions(const GaugeSession& session) {
  std::vector<uint32_t> functions;
  for (const MouseAreaInfo& area : session.MouseAreas())
    if (area.area_type == AreaType::kChild && area.function) functions.push_back(area.function);
  return functions;
}

}  // namespace gauge
