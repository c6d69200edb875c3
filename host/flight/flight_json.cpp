/*
 * Builds the JSON describing a flight and the climbs found in it. FlightSummaryJson gathers the
 * file, format, duration, row count, UTC start, skipped rows, per-column ranges and display units,
 * and the climbs, as a Json tree. FlightRowsText reuses that summary but splices the text together
 * by hand. It writes the summary without its columns, then "times", then each column object
 * reopened to append its "values". AppendNumbers writes the numbers straight from the profile's
 * vectors.
 */
#include "flight/flight_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "flight/flight_clock.h"
#include "flight/flight_units.h"

namespace gauge {

Json FlightSummaryJson(const FlightProfile& p, const std::vector<Climb>& climbs) {
  // Times are seconds from the first row. Without a start date, every UTC field is JSON null.
  const auto utc = [&](double t) { return p.start_utc ? Json(UtcInstantText(*p.start_utc + t)) : Json(nullptr); };
  Json columns = Json::array();
  for (const FlightColumn& c : p.columns) {
    const auto [low, high] = std::minmax_element(c.values.begin(), c.values.end());
    const ShownUnit unit = ColumnUnit(p, c);
    columns.push_back({{"id", c.id}, {"name", c.name}, {"unit", c.unit}, {"min", *low}, {"max", *high}, {"source", c.source},
                       {"user_unit", unit.name}, {"user_factor", unit.factor}, {"constant", Constant(c)}});
  }
  Json skipped = {{"count", p.skipped}};
  // The first skipped line and its reason are added only when something was skipped.
  if (p.skipped) skipped.update({{"first_line", p.first_skipped_line}, {"reason", p.first_skipped_reason}});
  Json found = Json::array();
  for (const Climb& c : climbs)
    found.push_back({{"start", c.start}, {"end", c.end}, {"gain_m", c.gain}, {"average_ms", c.average}, {"best_ms", c.best},
                     {"start_utc", utc(c.start)}, {"end_utc", utc(c.end)}});
  Json j = {{"file", p.file}, {"format", p.format}, {"duration", p.duration()}, {"rows", p.times.size()},
            {"start_utc", utc(0)}, {"skipped", skipped}, {"columns", columns}, {"climbs", found}};
  // Present only for a file that seems cut short.
  if (!p.ends_early.empty()) j["ends_early"] = p.ends_early;
  return j;
}

namespace {

// `values` as a JSON array.
void AppendNumbers(std::string& text, const std::vector<double>& values) {
  text += '[';
  char number[32];
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) text += ',';
    // A non-finite value becomes null. Negative zero keeps its sign as "-0.0".
    if (!std::isfinite(values[i]) || (values[i] == 0 && std::signbit(values[i]))) {
      text += std::isfinite(values[i]) ? "-0.0" : "null";  // "-0" reads back as the integer 0
      continue;
    }
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double, well within 32 characters.
    const std::to_chars_result written = std::to_chars(number, number + sizeof number, values[i]);
    text.append(number, written.ptr);
  }
  text += ']';
}

// `object`'s text without its closing brace, to add members to.
std::string OpenObject(const Json& object) {
  std::string text = JsonText(object);
  // Relies on an object's text ending in '}', so members can be appended after a ','.
  text.pop_back();
  return text;
}

}  // namespace

std::string FlightRowsText(const FlightProfile& p, const std::vector<Climb>& climbs) {
  Json summary = FlightSummaryJson(p, climbs);
  // The columns are taken out so each can be written with its values added. Erasing the key keeps
  // them from appearing twice.
  const Json columns = std::move(summary["columns"]);
  summary.erase("columns");
  std::string text = OpenObject(summary);
  text += ",\"times\":";
  AppendNumbers(text, p.times);
  text += ",\"columns\":[";
  for (size_t k = 0; k < p.columns.size(); ++k) {
    if (k) text += ',';
    text += OpenObject(columns[k]);
    text += ",\"values\":";
    AppendNumbers(text, p.columns[k].values);
    text += '}';
  }
  // Closes the columns array and the top-level object reopened at OpenObject.
  text += "]}";
  return text;
}

}  // namespace gauge
