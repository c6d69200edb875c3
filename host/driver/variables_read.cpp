/*
 * Builds the readers map in two passes: first each element's value-callback records, then each
 * ReadVariable or BindVariable call in the session's service log. Both feed one std::map keyed by
 * id, so the list comes out in ascending id order with element readers ahead of service readers.
 * The same reader through the same record is recorded once.
 */
#include "variables_read.h"

#include <map>

#include "record_fields.h"

namespace gauge {
namespace {

// The variable records of an element that a value callback is given, with
// the word that holds that callback.
struct CallbackVariable {
  uint32_t callback;
  uint32_t variable;
};

// Pairs each callback word with the record it is given. A needle or sprite gives one pair, a
// string three, and any other kind none. For a string, pair i steps the callback by kWord and the
// record by Variable::kSize: pair 2 is (a + value_callbacks + 2·kWord, a + variables + 2·kSize).
std::vector<CallbackVariable> CallbackVariables(const ElementSnapshot& element) {
  const uint32_t a = Common(element).address;
  switch (KindOf(element)) {
    case ElementKind::kNeedle:
      return {{a + layout::Needle::value_callback, a + layout::Needle::variable}};
    case ElementKind::kSprite:
      return {{a + layout::Sprite::value_callback, a + layout::Sprite::variables}};
    case ElementKind::kString: {
      std::vector<CallbackVariable> list;
      for (uint32_t i = 0; i < 3; ++i)
        list.push_back({a + layout::String::value_callbacks + layout::kWord * i,
                        a + layout::String::variables + layout::Variable::kSize * i});
      return list;
    }
    default:
      return {};
  }
}

}  // namespace

std::vector<VariableRead> VariablesRead(const GaugeSession& session) {
  const Emulator& emu = session.emulator();
  std::map<int32_t, VariableRead> by_id;
  // The id is read from the record as it stands now, so a record whose id is 0 adds nothing. A
  // reader that reads one id through two records is listed twice, once per record.
  const auto add = [&](uint32_t record, const std::string& reader) {
    const int32_t id = int32_t(emu.ReadWord(record + layout::Variable::id));
    if (id == 0) return;
    VariableRead& v = by_id[id];
    v.id = id;
    for (const VariableReader& r : v.readers)
      if (r.reader == reader && r.record == record) return;
    v.readers.push_back({reader, record});
  };
  for (const ElementSnapshot& element : session.ElementStates())
    for (const CallbackVariable& c : CallbackVariables(element))
      if (emu.ReadWord(c.callback) != 0) add(c.variable, Common(element).role);
  for (const ServiceCall& call : session.service_calls()) {
    if (call.service != Service::ReadVariable && call.service != Service::BindVariable) continue;
    // args[0] is taken as the record only when module().contains accepts it for a record of
    // Variable::kSize bytes. Otherwise its id is not read.
    if (session.module().contains(call.args[0], layout::Variable::kSize)) add(call.args[0], call.name);
  }
  std::vector<VariableRead> list;
  for (auto& [id, v] : by_id) list.push_back(std::move(v));
  return list;
}

double RecordValue(const GaugeSession& session, uint32_t record) {
  return session.emulator().ReadDouble(record + layout::Variable::value);
}

std::string IdList(const std::vector<VariableRead>& variables) {
  std::string text;
  for (size_t i = 0; i < variables.size(); ++i) {
    // Three ids [61, 74, 335] join as "61, 74 and 335". Two ids give "61 and 74", and an empty
    // list gives "none".
    if (i) text += i + 1 == variables.size() ? " and " : ", ";
    text += std::to_string(variables[i].id);
  }
  return text.empty() ? "none" : text;
}

}  // namespace gauge
