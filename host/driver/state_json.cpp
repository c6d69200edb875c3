/*
 * Turns the host's plain views of a gauge into JSON for front ends: variables with labels, units
 * and record values, element results, events, click areas, clicks, element records and service
 * calls. StateJson nests the per-item builders in the state's order. Numbers that are not finite
 * become null throughout, and codes and addresses go through Code and Address.
 */
#include "driver/state_json.h"

#include <cmath>

#include "base/hex_text.h"
#include "driver/known_variables.h"
#include "record_fields.h"
#include "driver/known_cursors.h"

namespace gauge {
namespace {

Json PointJson(PixelPoint p) { return {{"x", p.x}, {"y", p.y}}; }

}  // namespace

// JSON has no NaN or infinity, so those become null.
Json NumberJson(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json VariableJson(const VariableState& variable) {
  const std::optional<KnownVariable> known = FindKnownVariable(variable.id);
  Json records = Json::array();
  for (const VariableRecord& r : variable.records)
    records.push_back({{"record", Address(r.record)}, {"readers", r.readers}, {"value", NumberJson(r.value)}});
  return {{"id", variable.id},
          {"label", VariableLabel(variable.id)},
          {"unit", known ? known->unit : std::string()},
          {"kind", known && known->kind == VariableKind::kSwitch ? "switch" : "number"},
          {"host_value", NumberJson(variable.host_value)},
          {"records", records}};
}

Json ElementJson(const ElementResults& element) {
  Json results = Json::array();
  for (const NamedResult& r : element.results)
    results.push_back({{"name", r.name}, {"unit", r.unit}, {"value", NumberJson(r.value)}, {"bits", DoubleBits(r.value)}});
  Json json = {{"index", element.index}, {"role", element.role}, {"kind", ElementKindName(element.kind)},
               {"results", results}};
  // Only readouts have text, so the key is absent for other kinds.
  if (element.text) json["text"] = *element.text;
  return json;
}

Json EventJson(const EventSent& event) {
  Json json = {{"code", Code(event.code)},
               {"parameter", Code(event.parameter)},
               {"area", event.area >= 0 ? Json(event.area) : Json(nullptr)}};
  // A zero number marks an event that was only probed, so it gets no sequence or time.
  if (event.number) {  // logged, not just probed: its place in the log
    json["sequence"] = event.number;
    json["time_ms"] = event.time_ms;
  }
  return json;
}

// `index` is the area's position in the registered list, as StateJson passes it.
Json AreaJson(const MouseAreaInfo& a, size_t index) {
  return {{"index", index},
          {"type", AreaTypeName(a.area_type)},
          {"box", {{"x", a.x}, {"y", a.y}, {"width", a.width}, {"height", a.height}}},
          {"cursor", a.cursor},
          {"cursor_name", CursorName(a.cursor)},
          {"help_code", Code(a.help_code)},
          {"area_flags", Code(a.area_flags)},
          {"event_code", Code(a.event_code)},
          {"function", Address(a.function)},
          {"extra", Code(a.extra)}};
}

Json ClickJson(const GaugeClick& click) {
  Json json = {{"x", click.x}, {"y", click.y}, {"hit", click.hit}};
  // Area, function and result appear only on a hit. The events array is always present, empty when
  // none were sent.
  if (click.hit) {
    json["area"] = click.area;
    json["function"] = Address(click.function);
    json["result"] = click.result;
  }
  json["events"] = Json::array();
  for (const EventSent& e : click.events) json["events"].push_back(EventJson(e));
  return json;
}

Json StateJson(const GaugeState& state) {
  // The arrays are set up front so empty lists still appear as [].
  Json json = {{"cycles", state.cycles},
               {"variables", Json::array()},
               {"elements", Json::array()},
               {"events", Json::array()},
               {"areas", Json::array()}};
  for (const VariableState& v : state.variables) json["variables"].push_back(VariableJson(v));
  for (const ElementResults& e : state.elements) json["elements"].push_back(ElementJson(e));
  for (const EventSent& e : state.events) json["events"].push_back(EventJson(e));
  for (size_t i = 0; i < state.areas.size(); ++i) json["areas"].push_back(AreaJson(state.areas[i], i));
  return json;
}

Json ElementRecordJson(const ElementSnapshot& element) {
  const ElementCommon& e = Common(element);
  Json j = {{"index", e.index},
            {"role", e.role},
            {"kind", ElementKindName(KindOf(element))},
            {"bitmap_id", e.bitmap_id},
            {"position", PointJson(e.position)},
            {"origin", PointJson(e.origin)},
            {"image_flags", Code(e.image_flags)},
            {"failures", Json::array()},
            {"variable_ids", VariableIds(element)}};
  for (const FailureInfo& f : e.failures) j["failures"].push_back({{"key", f.key}, {"action", f.action}});
  // Kind-specific fields are added for needles, readouts and sprites; other kinds carry only the
  // common fields.
  if (const auto* n = std::get_if<NeedleState>(&element)) {
    j["needle_point"] = PointJson(n->needle_point);
    j["step_limit"] = n->step_limit;
    j["calibration"] = Json::array();
    for (const CalibrationPoint& c : n->calibration)
      j["calibration"].push_back({{"point", PointJson(c.point)}, {"value", NumberJson(c.value)}});
  } else if (const auto* t = std::get_if<StringState>(&element)) {
    // The text size's x and y are written as width and height.
    j["text_size"] = {{"width", t->text_size.x}, {"height", t->text_size.y}};
    j["text_colour"] = Code(t->text_colour);
    j["font_face"] = t->font_face;
    j["font_weight"] = t->font_weight;
    j["font_charset"] = t->font_charset;
    j["text_format"] = Code(t->text_format);
    j["char_count"] = t->char_count;
  } else if (const auto* p = std::get_if<SpriteState>(&element)) {
    j["factor"] = NumberJson(p->factor);
    j["factor_pair"] = {NumberJson(p->factor_pair[0]), NumberJson(p->factor_pair[1])};
  }
  return j;
}

Json CallJson(const GaugeSession& session, const ServiceCall& call) {
  Json args = Json::array();
  for (uint32_t a : call.args) args.push_back(Code(a));
  Json json = {{"sequence", call.sequence}, {"slot", call.slot}, {"name", call.name}, {"table", call.table},
               {"args", args}};
  // A call that carries a variable record also gets that record's id as it reads now.
  if (const std::optional<uint32_t> record = session.VariableRecordIn(call))
    json["variable"] = int32_t(session.emulator().ReadWord(*record + layout::Variable::id));
  return json;
}

}  // namespace gauge
