// What a driven gauge shows at one moment, as plain values for every front
// end: the host variables the module reads (with who reads each and what
// its records hold), each element's results named with their units, the
// events the module sent, and the mouse areas it registered.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/gauge_session.h"

namespace gauge {

// Who reads a host variable, and through which ModuleVariable record.
struct VariableReader {
  std::string reader;   // "element[1] (needle)", "ReadVariable (bound variable)"
  uint32_t record = 0;
  bool service = false;  // a service call (ReadVariable, BindVariable), not an element
};

// A host variable the module reads, found from its records and the service
// calls it made, not from a list of known ids: each element's variable
// records that a value callback is given, and every ModuleVariable handed
// to ReadVariable or BindVariable.
struct VariableRead {
  int32_t id = 0;
  std::vector<VariableReader> readers;  // elements first, then services, each once
};

// By id; id 0 (a record naming no variable) is left out. A service reader
// shows once the module has called it.
std::vector<VariableRead> VariablesRead(const GaugeSession& session);

// "61, 74 and 335", or "none".
std::string IdList(const std::vector<VariableRead>& variables);

// One ModuleVariable record of a variable, the readers that read through
// it, and the value it holds now (a value the module wrote back shows).
struct VariableRecord {
  uint32_t record = 0;
  std::vector<std::string> readers;
  double value = 0;
};

struct VariableState {
  int32_t id = 0;
  double host_value = 0;  // what the host delivers
  std::vector<VariableRecord> records;
};

// A result of an element named for people, with its unit.
struct NamedResult {
  std::string name;  // "needle angle", "calibrated value", "drum turn", "readout value 1"
  std::string unit;  // "degrees clockwise from 3 o'clock", a table's units, or empty
  double value = 0;
};

struct ElementResults {
  int index = 0;
  std::string role;  // "element[1] (needle)"
  ElementKind kind = ElementKind::kStaticImage;
  std::vector<NamedResult> results;  // in the order the host got them
  std::optional<std::string> text;   // a readout's text, as the module wrote it
};

ElementResults ResultsOf(const ElementSnapshot& element);

struct GaugeState {
  uint64_t cycles = 0;  // update cycles run so far
  std::vector<VariableState> variables;
  std::vector<ElementResults> elements;
  std::vector<EventSent> events;
  std::vector<MouseAreaInfo> areas;  // the registered list
};

// The variables' state: each read variable, its host value, its records.
std::vector<VariableState> VariableStates(const GaugeSession& session, const std::vector<VariableRead>& read);

}  // namespace gauge
