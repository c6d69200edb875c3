/*
 * Collects the host variables a module reads and names each element's results for people.
 * VariablesRead finds readers in two places: element value slots whose callback is set, then the
 * service calls the session logged. It merges them by id. VariableStates then reads each reader's
 * record as it stands now and groups the readers by record. ResultsOf names an element's results
 * and units according to its kind. IdList writes the ids as one sentence.
 */
#include "driver/gauge_state.h"

#include <map>

#include "driver/known_variables.h"
#include "record_fields.h"

namespace gauge {
namespace {

// A variable's unit when the host knows it, else `otherwise`.
std::string UnitOf(int32_t id, const std::string& otherwise) {
  const std::optional<KnownVariable> known = FindKnownVariable(id);
  // An entry with an empty unit counts as no unit, so `otherwise` is returned for it as well.
  return known && !known->unit.empty() ? known->unit : otherwise;
}

}  // namespace

std::vector<VariableRead> VariablesRead(const GaugeSession& session) {
  const Emulator& emu = session.emulator();
  // The std::map keeps ids ascending, so the returned list is sorted by id. Within an id, element
  // readers come before service readers because the element loop runs first.
  std::map<int32_t, VariableRead> by_id;
  const auto add = [&](uint32_t record, const std::string& reader, bool service) {
    const int32_t id = int32_t(emu.ReadWord(record + layout::Variable::id));
    // Returning before by_id[id] means a record naming no variable never creates an entry.
    if (id == 0) return;
    VariableRead& v = by_id[id];
    v.id = id;
    // A reader is deduplicated only per record: the same reader through a second record adds a
    // second entry.
    for (const VariableReader& r : v.readers)
      if (r.reader == reader && r.record == record) return;
    v.readers.push_back({reader, record, service});
  };
  for (const ElementSnapshot& element : session.ElementStates())
    for (const ValueSlot& slot : ValueSlots(KindOf(element), Common(element).address))
      if (emu.ReadWord(slot.callback_field) != 0) add(slot.variable, Common(element).role, false);
  for (const VariableUse& use : session.variable_uses()) {
    // A service reader is labelled with the record's name when the session knows one, e.g.
    // "ReadVariable (bound variable)", else just the call name.
    const auto named = session.NameAddress(use.record);
    add(use.record, named ? use.name + " (" + named->record + ")" : use.name, true);
  }
  std::vector<VariableRead> list;
  for (auto& [id, v] : by_id) list.push_back(std::move(v));
  return list;
}

std::string IdList(const std::vector<VariableRead>& variables) {
  std::string text;
  for (size_t i = 0; i < variables.size(); ++i) {
    // Worked: ids 61, 74, 335 give "61" then ", 74" then " and 335". Two ids give "61 and 74".
    if (i) text += i + 1 == variables.size() ? " and " : ", ";
    text += std::to_string(variables[i].id);
  }
  // The text is empty only when the list is, because std::to_string never yields an empty string.
  return text.empty() ? "none" : text;
}

std::vector<VariableState> VariableStates(const GaugeSession& session, const std::vector<VariableRead>& read) {
  std::vector<VariableState> states;
  for (const VariableRead& v : read) {
    VariableState state{v.id, session.Variable(v.id), {}};
    for (const VariableReader& r : v.readers) {
      // A linear search of this variable's records: readers sharing a record are gathered into one
      // entry.
      VariableRecord* listed = nullptr;  // one entry per record, naming all its readers
      for (VariableRecord& record : state.records)
        if (record.record == r.record) listed = &record;
      if (!listed)
        listed = &state.records.emplace_back(
            VariableRecord{r.record, {}, session.emulator().ReadDouble(r.record + layout::Variable::value)});
      listed->readers.push_back(r.reader);
    }
    states.push_back(std::move(state));
  }
  return states;
}

ElementResults ResultsOf(const ElementSnapshot& element) {
  const ElementCommon& common = Common(element);
  ElementResults out{common.index, common.role, KindOf(element), {}, {}};
  if (const auto* n = std::get_if<NeedleState>(&element)) {
    // Without a calibration table the result is the raw needle angle. With one, it is a value in
    // the variable's own unit.
    if (n->result && n->calibration.empty())
      out.results.push_back({"needle angle", "degrees clockwise from 3 o'clock", *n->result});
    else if (n->result)
      out.results.push_back({"calibrated value", UnitOf(n->variable_id, "the calibration table's units"), *n->result});
  } else if (const auto* s = std::get_if<SpriteState>(&element)) {
    if (s->result) out.results.push_back({"drum turn", "degrees counter-clockwise", *s->result});
  } else if (const auto* t = std::get_if<StringState>(&element)) {
    out.text = t->text;
    for (const double result : t->results)
      out.results.push_back({"readout value " + std::to_string(out.results.size() + 1), "", result});
    if (t->real_result) out.results.push_back({"readout real value", "", *t->real_result});
  }
  return out;
}

}  // namespace gauge
