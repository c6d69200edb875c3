#include "serve/stand_server.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "serve/frame_bytes.h"
#include "base/host_error.h"
#include "live/own_addresses.h"
#include "panel/panel.h"
#include "serve/page_files.h"
#include "serve/safe_text.h"
#include "driver/state_json.h"
#include "flight/climbs.h"
#include "flight/flight_json.h"

namespace gauge::serve {
namespace {

using json = Json;  // the driver's JSON, in the order it writes keys
// A request's JSON: objects keyed in a tree, so that reading a body's keys
// takes linear time (each key put in order into a list would not).
using RequestJson = nlohmann::json;

// On every answer: no framing by other sites, no reading of it from their
// pages, no guessing of its type, no referrer, no cache.
const HttpServer::Fields kAnswerHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
    {"X-Content-Type-Options", "nosniff"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

constexpr char kJson[] = "application/json";
constexpr char kBytes[] = "application/octet-stream";

HttpAnswer JsonAnswer(int status, const json& body) { return {status, kJson, {}, JsonText(body)}; }

HttpAnswer Error(int status, const std::string& message) { return JsonAnswer(status, {{"error", message}}); }

RequestError NotFound(const HttpRequest& request, const Target& target) {
  std::string path;
  for (const std::string& segment : target.path) path += "/" + segment;
  return RequestError(404, "nothing at " + ShownText(request.method + " " + path));
}

RequestJson Body(const HttpRequest& request) {
  RequestJson body = RequestJson::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) throw RequestError(400, "the request body is not JSON");
  if (!body.is_object()) throw RequestError(400, "the request body must be a JSON object");
  return body;
}

int32_t VariableId(const std::string& key) {
  int32_t id = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (key.empty() || error != std::errc() || end != key.data() + key.size())
    throw RequestError(400, "a variable id must be a decimal 32-bit integer, not \"" + ShownText(key) + "\"");
  return id;
}

// A variable's value: a JSON number, or "nan", "inf" or "-inf", which
// JSON cannot hold as numbers and host variables can.
double VariableValue(const RequestJson& value, const std::string& key) {
  if (value.is_number()) return value.get<double>();
  if (value == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (value == "inf") return std::numeric_limits<double>::infinity();
  if (value == "-inf") return -std::numeric_limits<double>::infinity();
  throw RequestError(400, "the value of variable " + key + " is not a number (nor \"nan\", \"inf\" or \"-inf\")");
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
  if (it->is_number_unsigned() ? it->get<uint64_t>() > INT32_MAX
                               : (it->get<int64_t>() < INT32_MIN || it->get<int64_t>() > INT32_MAX))
    throw RequestError(400, std::string(name) + " is out of range");
  return it->get<int32_t>();
}

// The query's `name` as a number (`absent` when not given); `what` says
// what it must be.
template <class Number>
Number NumberParam(const Target& target, const char* name, Number absent, const char* what) {
  const auto it = target.query.find(name);
  if (it == target.query.end()) return absent;
  const std::string& text = it->second;
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw RequestError(400, std::string(name) + " is not " + what + ": \"" + ShownText(text) + "\"");
  return number;
}

double Scale(const Target& target) { return NumberParam(target, "scale", 1.0, "a number"); }

// The frame the caller holds, for an answer of the pixels changed since.
uint64_t Base(const Target& target) { return NumberParam<uint64_t>(target, "base", 0, "a frame number"); }

bool Areas(const Target& target) {
  const auto it = target.query.find("areas");
  if (it == target.query.end()) return false;
  if (it->second != "0" && it->second != "1") throw RequestError(400, "areas must be 0 or 1");
  return it->second == "1";
}

// One module's part of a panel's frames: {"values": {...}, "base": F}, both optional.
struct PanelPart {
  std::map<int32_t, double> values;
  uint64_t base = 0;
};

PanelPart Part(const std::string& name, const RequestJson& part) {
  if (!part.is_object()) throw RequestError(400, "the part for " + ShownText(name) + " must be a JSON object");
  PanelPart p;
  if (const auto values = part.find("values"); values != part.end()) {
    if (!values->is_object()) throw RequestError(400, "the values for " + ShownText(name) + " must be a JSON object");
    p.values = Settings(*values);
  }
  if (const auto base = part.find("base"); base != part.end()) {
    if (!base->is_number_unsigned()) throw RequestError(400, "the base for " + ShownText(name) + " is not a frame number");
    p.base = base->get<uint64_t>();
  }
  return p;
}

// The one route that takes a file's bytes rather than JSON.
bool IsUpload(const std::string& method, const Target& target) {
  return method == "POST" && target.path.size() == 2 && target.path[0] == "api" && target.path[1] == "flight";
}

// A flight as the page plots and plays it: the summary `flight` prints,
// and every row.
json FlightJson(const FlightProfile& p) {
  json j = FlightSummaryJson(p, FindClimbs(p));
  j["times"] = p.times;
  for (size_t k = 0; k < p.columns.size(); ++k) j["columns"][k]["values"] = p.columns[k].values;
  return j;
}

// The keys of a JSON object's own members (not those nested in them) in the
// order they first come: the order a panel's modules answer in.
class TopKeys : public nlohmann::json_sax<RequestJson> {
 public:
  std::vector<std::string> keys;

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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  std::unordered_set<std::string> seen_;
};

std::vector<std::string> KeysInOrder(const std::string& text) {
  TopKeys order;
  RequestJson::sax_parse(text, &order);
  return order.keys;
}

}  // namespace

StandServer::StandServer(const std::vector<std::string>& paths, const std::map<int32_t, double>& initial,
                         FlightOptions flight)
    : flight_(std::move(flight)),
      http_([this](const HttpRequest& request) { return Answer(request); },
            [this](const HttpRequest& request) { return guard_.ShowsToken(request); }, kAnswerHeaders) {
  // A flight's upload may bring more than JSON does, and only from the page.
  http_.SetBodyCap([this](const HttpRequest& header) {
    const std::optional<Target> target = ParseTarget(header.target);
    return target && IsUpload(header.method, *target) && guard_.ShowsToken(header) ? kMaxFlight : kMaxBody;
  });
  for (const std::string& path : paths) {
    stands_.push_back(std::make_unique<GaugeStand>(path, initial));
    for (size_t i = 0; i + 1 < stands_.size(); ++i)
      if (stands_[i]->name() == stands_.back()->name())
        throw HostError(ErrorKind::kUsage, "two modules named " + stands_.back()->name());
  }
}

void StandServer::ShowPanel(const PanelLayout& layout) {
  if (!layout.background.empty()) {
    std::string error;
    if (!render::EncodePng(ReadPanelBackground(layout), background_, error))
      throw HostError(ErrorKind::kRender, layout.file + ": background " + layout.background + ": " + error);
  }
  layout_ = layout;
}

void StandServer::FollowLive(const live::LiveSource& source, live::LiveInput::Say say) {
  std::vector<GaugeStand*> stands;
  for (auto& stand : stands_) stands.push_back(stand.get());
  live_ = std::make_unique<LiveFollower>(source, std::move(stands), std::move(say));
}

std::map<int32_t, double> StandServer::ByHand(std::map<int32_t, double> values) {
  if (live_ && !values.empty()) live_->Override(values);
  return values;
}

void StandServer::Bind(const std::string& host, int port) {
  if (port < 0 || port > 65535) throw HostError(ErrorKind::kUsage, "--port must lie between 0 and 65535");
  const HttpServer::Bound bound = http_.Bind(host, port);
  port_ = bound.port;
  loopback_ = bound.loopback;
  // Every address of the machine when told to listen on all of them.
  std::vector<std::string> hosts;
  if (const std::optional<bool> ipv6 = live::EveryAddress(host))
    hosts = live::OwnAddresses(*ipv6);
  else
    hosts = {host.find(':') != std::string::npos ? "[" + host + "]" : host};
  guard_.Listening(hosts, port_);
  addresses_.clear();
  for (const std::string& name : hosts)
    addresses_.push_back("http://" + name + ":" + std::to_string(port_) + "/#token=" + guard_.token());
}

GaugeStand& StandServer::Stand(const std::string& name) {
  for (auto& stand : stands_)
    if (stand->name() == name) return *stand;
  throw RequestError(404, "no module named \"" + ShownText(name) + "\"");
}

HttpAnswer StandServer::Answer(const HttpRequest& request) {
  HttpAnswer answer;
  try {
    const std::optional<Target> target = ParseTarget(request.target);
    if (!target) throw RequestError(400, "malformed request target");
    const bool api = target->path[0] == "api";
    const char* body_type = IsUpload(request.method, *target) ? kBytes : kJson;
    if (const auto refusal = guard_.Refuse(request, api, body_type))
      throw RequestError(refusal->status, refusal->message);
    answer = api ? Api(request, *target) : Page(request, *target);
  } catch (const RequestError& e) {
    answer = Error(e.status(), e.what());
  }
  const bool clears = std::any_of(answer.headers.begin(), answer.headers.end(), [](const auto& h) { return h.first == "Set-Cookie"; });
  if (!clears && guard_.CarriesOldCookie(request)) answer.headers.emplace_back("Set-Cookie", guard_.ClearedCookie());
  return answer;
}

HttpAnswer StandServer::Page(const HttpRequest& request, const Target& target) const {
  const std::string& name = target.path[0];
  // The screens of their own: the panel, or one gauge, fitted to the window.
  const bool screen = (target.path.size() == 1 && name == "panel") || (target.path.size() == 2 && name == "gauge");
  if (request.method != "GET" || (target.path.size() != 1 && !screen)) throw NotFound(request, target);
  if (screen) return Page(request, Target{{"screen.html"}, {}});
  // An address of the form printed before (?token=): on to the form
  // printed now, the token in the fragment, which no request carries. The
  // cookie that once kept it is cleared (Answer()) when the browser sends it.
  if (const auto token = target.query.find("token"); name.empty() && token != target.query.end()) {
    if (!guard_.IsToken(token->second))
      throw RequestError(401, "that is not this run's token: open the address gauge-host serve printed");
    return {303, "text/plain; charset=utf-8",
            {{"Location", "/#token=" + guard_.token()}, {"Set-Cookie", guard_.ClearedCookie()}}, "on to /\n"};
  }
  for (const PageFile& file : PageFiles())
    if (name == (file.name == "index.html" ? "" : file.name))
      return {200, std::string(file.type), {}, std::string(file.bytes)};
  throw NotFound(request, target);
}

HttpAnswer StandServer::Api(const HttpRequest& request, const Target& target) {
  const std::vector<std::string>& path = target.path;  // "api", ...
  const bool get = request.method == "GET", post = request.method == "POST";
  if (path.size() == 2 && path[1] == "modules" && get) {
    json modules = json::array();
    for (auto& stand : stands_) modules.push_back(stand->Describe());
    return JsonAnswer(200, {{"modules", modules}, {"panel", layout_.has_value()}, {"live", live_ != nullptr}});
  }
  if (path.size() == 2 && path[1] == "frames" && post) return Panel(request, target);
  if (path.size() == 2 && path[1] == "flight" && post) return Flight(request, target);
  if (path.size() == 2 && path[1] == "live" && (get || post)) return Live(request);
  if (path.size() >= 2 && path[1] == "panel" && get) return PanelLayoutAnswer(target);
  if (path.size() == 3 && path[1] == "modules" && get) return JsonAnswer(200, Stand(path[2]).Describe());
  const std::string action = path.size() == 4 && path[1] == "modules" ? path[3] : "";
  if (action == "variables" && post) return JsonAnswer(200, Stand(path[2]).Set(ByHand(Settings(Body(request)))));
  if (action == "picture" && get) {
    const std::vector<uint8_t> png = Stand(path[2]).Picture(Scale(target), Areas(target));
    return {200, "image/png", {}, std::string(png.begin(), png.end())};
  }
  if (action == "frame" && post) {
    const std::map<int32_t, double> values = request.body.empty() ? std::map<int32_t, double>() : ByHand(Settings(Body(request)));
    return {200, kBytes, {}, Stand(path[2]).Frame(values, Scale(target), Areas(target), Base(target))};
  }
  if (action == "click" && post) {
    // With a scale, the answer is the frame after the click (its state says
    // what the click hit), as the page wants it: one exchange per click.
    const RequestJson body = Body(request);
    const int32_t x = Coordinate(body, "x"), y = Coordinate(body, "y");
    if (target.query.count("scale"))
      return {200, kBytes, {}, Stand(path[2]).ClickFrame(x, y, Scale(target), Areas(target), Base(target))};
    return JsonAnswer(200, Stand(path[2]).Click(x, y));
  }
  throw NotFound(request, target);
}

// The layout the page composes the panel from, or its background.
HttpAnswer StandServer::PanelLayoutAnswer(const Target& target) const {
  if (!layout_) throw RequestError(404, "no panel: start gauge-host serve with --panel LAYOUT.json");
  if (target.path.size() == 3 && target.path[2] == "background" && !background_.empty())
    return {200, "image/png", {}, std::string(background_.begin(), background_.end())};
  if (target.path.size() != 2) throw RequestError(404, "the panel has no " + ShownText(target.path[2]));
  json gauges = json::array();
  for (size_t i = 0; i < layout_->gauges.size(); ++i) {
    const PanelGaugeEntry& entry = layout_->gauges[i];
    json gauge = {{"name", stands_[i]->name()}, {"module", ShownText(entry.module)}, {"x", entry.x}, {"y", entry.y}};
    if (entry.width) gauge["width"] = *entry.width;
    gauges.push_back(gauge);
  }
  return JsonAnswer(200, {{"file", ShownText(layout_->file)}, {"size", {layout_->width, layout_->height}},
                          {"background", !background_.empty()}, {"gauges", gauges}});
}

// An uploaded flight, read as the command line reads that file.
HttpAnswer StandServer::Flight(const HttpRequest& request, const Target& target) const {
  const auto file = target.query.find("file");
  const std::string name = file == target.query.end() || file->second.empty() ? "flight" : ShownText(file->second);
  try {
    return JsonAnswer(200, FlightJson(ReadFlight(request.body, name, flight_)));
  } catch (const HostError& e) {
    throw RequestError(400, e.what());
  }
}

// The live feed's state, or a change to how the stand follows it.
HttpAnswer StandServer::Live(const HttpRequest& request) {
  if (!live_) throw RequestError(404, "no live feed: start gauge-host serve with --live SOURCE");
  if (request.method == "POST") {
    const RequestJson body = Body(request);
    for (const auto& [key, value] : body.items()) {
      if (!value.is_boolean()) throw RequestError(400, ShownText(key) + " must be true or false");
      if (key == "paused") live_->Pause(value.get<bool>());
      else if (key == "follow" && value.get<bool>()) live_->Follow();
      else if (key != "follow") throw RequestError(400, "a live change is \"paused\" or \"follow\", not \"" + ShownText(key) + "\"");
    }
  }
  return JsonAnswer(200, live_->State());
}

// A panel's frames in one exchange: every named module's frame answer,
// each behind its 4-byte length; a module that refuses answers its part as
// {"name", "error", "status"}.
HttpAnswer StandServer::Panel(const HttpRequest& request, const Target& target) {
  const RequestJson body = Body(request);
  const double scale = Scale(target);
  RequireScale(scale);  // also when no module is named
  const bool areas = Areas(target);
  std::vector<std::pair<std::string, PanelPart>> parts;
  for (const std::string& name : KeysInOrder(request.body)) parts.emplace_back(name, Part(name, body.at(name)));
  std::vector<std::string> frames;
  size_t size = 0;
  for (const auto& [name, part] : parts) {
    std::string& frame = frames.emplace_back();
    try {
      frame = Stand(name).Frame(ByHand(part.values), scale, areas, part.base);
    } catch (const RequestError& e) {
      const std::string text = JsonText(json{{"name", name}, {"error", e.what()}, {"status", e.status()}});
      AppendWord(frame, uint32_t(text.size()));
      frame.append(text);
    }
    size += 4 + frame.size();
  }
  // Put together at its size, each frame let go once copied: at most twice
  // the answer at any time (frames of 3 MB and more at 3x).
  std::string answer;
  answer.reserve(size);
  for (std::string& frame : frames) {
    AppendWord(answer, uint32_t(frame.size()));
    answer.append(frame);
    std::string().swap(frame);
  }
  return {200, kBytes, {}, std::move(answer)};
}

}  // namespace gauge::serve
