// The JSON form of a driven gauge's state (click --json and every answer of
// the test stand's API), and the pieces that run --json and info --json build
// their own documents from (elements, variables, events, areas, calls). One convention
// throughout: kinds and types as names ("needle", "child"), codes and
// addresses as hex strings ("0x1015C", "0x10009588"), numbers as numbers
// (null where not finite, as JSON has no NaN or infinity; a result's
// "bits" holds its exact value), keys in lower case with underscores.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "driver/driven_gauge.h"
#include "driver/gauge_state.h"

namespace gauge {

using Json = nlohmann::ordered_json;

Json NumberJson(double value);
Json VariableJson(const VariableState& variable);
Json ElementJson(const ElementResults& element);
// {"code", "parameter", "area"}, and for an event the gauge logged as sent
// its "sequence" and "time_ms".
Json EventJson(const EventSent& event);
Json AreaJson(const MouseAreaInfo& area, size_t index);
Json ClickJson(const GaugeClick& click);
// {"variables", "elements", "events", "areas", "cycles"}
Json StateJson(const GaugeState& state);
// An element's record as it stands: kind, bitmap, position, its own fields.
Json ElementRecordJson(const ElementSnapshot& element);
// A service call; a ReadVariable or BindVariable call names its variable.
Json CallJson(const GaugeSession& session, const ServiceCall& call);

// One line of JSON (of either kind of nlohmann JSON); bytes that are not
// UTF-8 (module text, a file name, a request's path) are replaced, never
// thrown on.
template <class AnyJson>
std::string JsonText(const AnyJson& json) {
  return json.dump(-1, ' ', false, AnyJson::error_handler_t::replace);
}

}  // namespace gauge
