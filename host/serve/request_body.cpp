/*
 * Reads the stand's JSON request bodies into typed values, refusing each bad part with a 400
 * RequestError. Body checks the nesting depth of the raw text, then parses it without exceptions
 * and requires an object. Settings, Coordinate and Part read from such an object, and Part uses
 * Settings and Coordinate for its members. The parsed object keeps its keys sorted, not in arrival
 * order, so KeysInOrder reads the raw text again with a SAX pass to recover that order.
 */
#include "serve/request_body.h"

#include <charconv>
#include <climits>
#include <limits>
#include <unordered_set>

#include "base/json_depth.h"
#include "base/shown_text.h"
#include "serve/gauge_stand.h"

namespace gauge::serve {
namespace {

int32_t VariableId(const std::string& key) {
  int32_t id = 0;
  // from_chars takes no leading '+' or whitespace and reports overflow as an error; the end check
  // refuses trailing text, e.g. "61x" stops at 'x'.
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (key.empty() || error != std::errc() || end != key.data() + key.size())
    throw RequestError(400, "a variable id must be a decimal 32-bit integer, not " + QuotedText(key));
  return id;
}

// A variable's value: a JSON number, or "nan", "inf" or "-inf", which
// JSON cannot hold as numbers and host variables can.
double VariableValue(const RequestJson& value, const std::string& key) {
  // Integers are accepted too and converted to double.
  if (value.is_number()) return value.get<double>();
  // A non-string value never equals a string, so objects, booleans and null fall through to the
  // throw.
  if (value == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (value == "inf") return std::numeric_limits<double>::infinity();
  if (value == "-inf") return -std::numeric_limits<double>::infinity();
  throw RequestError(400, "the value of variable " + key + " is not a number (nor \"nan\", \"inf\" or \"-inf\")");
}

// Collects a JSON object's own keys in the order they first come.
class TopKeys : public nlohmann::json_sax<RequestJson> {
 public:
  std::vector<std::string> keys;

  // Depth 1 is inside the outermost object; a repeated key is listed once, at its first place.
  bool key(string_t& key) override {
    if (depth_ == 1 && seen_.insert(key).second) keys.push_back(key);
    return true;
  }
  bool start_object(std::size_t) override { return ++depth_, true; }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return ++depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Returning false ends the parse, and KeysInOrder returns the keys read so far.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  std::unordered_set<std::string> seen_;
};

}  // namespace

RequestJson Body(const HttpRequest& request) {
  // Depth is checked on the raw text, so a body nested too deep is refused before it is parsed.
  if (TooDeepAt(request.body) != std::string_view::npos) throw RequestError(400, "the request body " + TooDeepMessage());
  // With exceptions off, bad syntax yields a discarded value instead of a throw.
  RequestJson body = RequestJson::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) throw RequestError(400, "the request body is not JSON");
  if (!body.is_object()) throw RequestError(400, "the request body must be a JSON object");
  return body;
}

std::map<int32_t, double> Settings(const RequestJson& body) {
  std::map<int32_t, double> values;
  for (const auto& [key, value] : body.items()) {
    const int32_t id = VariableId(key);
    values[id] = VariableValue(value, key);
  }
  return values;
}

int32_t Coordinate(const RequestJson& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end()) throw RequestError(400, std::string("no ") + name + " given");
  if (!it->is_number_integer()) throw RequestError(400, std::string(name) + " must be an integer");
  // Unsigned values are compared as uint64 because they may exceed int64: 3000000000 is refused,
  // and -5 is checked as int64 and passes.
  if (it->is_number_unsigned() ? it->get<uint64_t>() > INT32_MAX
                               : (it->get<int64_t>() < INT32_MIN || it->get<int64_t>() > INT32_MAX))
    throw RequestError(400, std::string(name) + " is out of range");
  // The range check above makes this conversion exact.
  return it->get<int32_t>();
}

PanelPart Part(const std::string& name, const RequestJson& part) {
  if (!part.is_object()) throw RequestError(400, "the part for " + QuotedText(name) + " must be a JSON object");
  PanelPart p;
  if (const auto values = part.find("values"); values != part.end()) {
    if (!values->is_object()) throw RequestError(400, "the values for " + QuotedText(name) + " must be a JSON object");
    p.values = Settings(*values);
  }
  if (const auto base = part.find("base"); base != part.end()) {
    // Only a non-negative integer counts: 5.0 and -1 are both refused.
    if (!base->is_number_unsigned()) throw RequestError(400, "the base for " + QuotedText(name) + " is not a frame number");
    p.base = base->get<uint64_t>();
  }
  if (const auto click = part.find("click"); click != part.end()) {
    if (!click->is_object()) throw RequestError(400, "the click for " + QuotedText(name) + " must be a JSON object");
    // The braced list evaluates x before y, so a missing x is reported first.
    p.click = PixelPoint{Coordinate(*click, "x"), Coordinate(*click, "y")};
  }
  return p;
}

std::vector<std::string> KeysInOrder(const std::string& text) {
  TopKeys order;
  RequestJson::sax_parse(text, &order);
  return order.keys;
}

}  // namespace gauge::serve
