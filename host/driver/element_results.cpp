/*
 * Turns one element snapshot into labelled results: a needle gives one, named by whether it has a
 * calibration table, a sprite one, and a readout its text followed by its numbered and real
 * values.
 */
#include "element_results.h"

namespace gauge {

std::vector<NamedResult> NamedResults(const ElementSnapshot& element) {
  std::vector<NamedResult> named;
  if (const auto* n = std::get_if<NeedleState>(&element)) {
    // A needle without a result yields an empty list, not an entry with no value.
    if (!n->result) return named;
    if (n->calibration.empty())
      named.push_back({"needle angle", "degrees clockwise from 3 o'clock", n->result, {}});
    else
      named.push_back({"calibrated value", "placed by the calibration table", n->result, {}});
  } else if (const auto* s = std::get_if<SpriteState>(&element)) {
    if (s->result) named.push_back({"drum turn", "degrees counter-clockwise", s->result, {}});
  } else if (const auto* t = std::get_if<StringState>(&element)) {
    // The text comes first even when empty; the values after it are numbered from 1.
    named.push_back({"readout text", "", {}, t->text});
    for (size_t i = 0; i < t->results.size(); ++i)
      named.push_back({"readout value " + std::to_string(i + 1), "", t->results[i], {}});
    if (t->real_result) named.push_back({"readout real value", "", t->real_result, {}});
  }
  return named;
}

}  // namespace gauge
