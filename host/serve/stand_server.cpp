#include "serve/stand_server.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "serve/frame_bytes.h"
#include "base/host_error.h"
#include "live/own_addresses.h"
#include "panel/panel.h"
#include "serve/page_files.h"
#include "serve/request_body.h"
#include "base/shown_text.h"
#include "driver/state_json.h"
#include "flight/climbs.h"
#include "flight/column_map.h"
#include "flight/flight_json.h"

namespace gauge::serve {
namespace {

using json = Json;  // the driver's JSON, in the order it writes keys

// On every answer: no framing by other sites, no reading of it from their
// pages, no hold on the page's window from one that opened it, no guessing
// of its type, no referrer, no cache.
const HttpServer::Fields kAnswerHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
    {"X-Content-Type-Options", "nosniff"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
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
  return RequestError(404, "nothing at " + QuotedText(request.method + " " + path));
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
    throw RequestError(400, std::string(name) + " is not " + what + ": " + QuotedText(text));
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

// The routes that take a file's bytes rather than JSON: a flight to read,
// a flight to film.
bool IsUpload(const std::string& method, const Target& target) {
  return method == "POST" && target.path.size() == 2 && target.path[0] == "api" &&
         (target.path[1] == "flight" || target.path[1] == "film");
}

// The route of a request, as the answer budget tells routes apart: one of
// a few fixed names, whatever the request names.
std::string RouteOf(const HttpRequest& request) {
  const std::optional<Target> target = ParseTarget(request.target);
  if (!target || target->path[0] != "api" || target->path.size() < 2) return "page";
  const std::vector<std::string>& path = target->path;
  const auto known = [](const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (name == n) return name;
    return std::string("other");
  };
  std::string route = known(request.method, {"GET", "POST"}) + " " + known(path[1], {"modules", "frames", "flight", "panel", "film"});
  if (path.size() == 3 && path[1] == "modules") return route + " one";
  if (path.size() >= 3) route += " " + known(path.back(), {"variables", "picture", "frame", "click", "background", "file", "cancel"});
  return route;
}

}  // namespace

StandServer::StandServer(const std::vector<std::string>& paths, const std::map<int32_t, double>& initial,
                         FlightOptions flight)
    : initial_(initial),
      flight_(std::move(flight)),
      http_([this](const HttpRequest& request) { return Answer(request); },
            [this](const HttpRequest& request) { return guard_.ShowsToken(request); }, kAnswerHeaders) {
  http_.SetRouteOf(RouteOf);
  flight_.stop = http_.stopping();  // a long read ends when the stand stops
  // A flight's upload may bring more than JSON does, and only from the page.
  http_.SetBodyCap([this](const HttpRequest& header) {
    const std::optional<Target> target = ParseTarget(header.target);
    return target && IsUpload(header.method, *target) && guard_.ShowsToken(header) ? kMaxFlightUploadBytes : kMaxBody;
  });
  for (const std::string& path : paths) {
    stands_.push_back(std::make_unique<GaugeStand>(path, initial));
    for (size_t i = 0; i + 1 < stands_.size(); ++i)
      if (stands_[i]->name() == stands_.back()->name())
        throw HostError(ErrorKind::kUsage, "two modules named " + stands_.back()->name());
  }
}

void StandServer::ShowPanel(const PanelLayout& layout) {
  std::vector<uint8_t> background;
  if (!layout.background.empty()) {
    std::string error;
    if (!render::EncodePng(ReadPanelBackground(layout), background, error))
      throw HostError(ErrorKind::kRender, layout.file + ": background " + layout.background + ": " + error);
  }
  std::lock_guard lock(panel_mutex_);
  layout_ = layout;
  background_ = std::move(background);
  ++layout_number_;
  layout_error_.clear();
}

// The layout file read again: the same modules, in their new places (the
// first stands; any after them are cards beside the panel).
void StandServer::ReloadLayout(const std::string& file) {
  try {
    const PanelLayout layout = ReadPanelLayout(file);
    size_t shown = 0;
    {
      std::lock_guard lock(panel_mutex_);
      shown = layout_ ? layout_->gauges.size() : 0;
    }
    bool same = layout.gauges.size() == shown;
    for (size_t i = 0; same && i < shown; ++i) same = layout.gauges[i].path == stands_[i]->path();
    if (!same)
      throw HostError(ErrorKind::kUsage, ShownText(file) + " names other modules than the stand serves: start "
                                         "gauge-host serve again to serve others");
    ShowPanel(layout);
  } catch (const std::exception& e) {
    std::lock_guard lock(panel_mutex_);
    layout_error_ = e.what();
  }
}

// Which reading of the layout the panel shows, and why a newer one was not taken.
Json StandServer::PanelStateLocked() const {
  Json panel = {{"number", layout_number_}};
  if (!layout_error_.empty()) panel["load_error"] = layout_error_;
  return panel;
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

void StandServer::Watch() {
  std::vector<std::string> paths;
  for (const auto& stand : stands_) paths.push_back(stand->path());
  {
    std::lock_guard lock(panel_mutex_);
    if (layout_) paths.push_back(layout_->file);
  }
  watch_ = std::make_unique<FileWatch>(paths, [this, paths](size_t index) {
    if (index < stands_.size())
      stands_[index]->Reload();
    else
      ReloadLayout(paths[index]);
  });
}

GaugeStand& StandServer::Stand(const std::string& name) {
  for (auto& stand : stands_)
    if (stand->name() == name) return *stand;
  throw RequestError(404, "no module named " + QuotedText(name));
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
    std::lock_guard lock(panel_mutex_);
    return JsonAnswer(200, {{"modules", modules}, {"panel", layout_.has_value()}, {"live", live_ != nullptr},
                            {"watch", watch_ != nullptr}, {"max_scale", render::kMaxFrameScale}});
  }
  if (path.size() == 2 && path[1] == "frames" && post) return Frames(request, target);
  if (path.size() == 2 && path[1] == "flight" && post) return Flight(request, target);
  if (path.size() == 2 && path[1] == "live" && (get || post)) return Live(request);
  if (path.size() >= 2 && path[1] == "film") return Film(request, target);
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
  if (action == "restart" && post) return JsonAnswer(200, Stand(path[2]).Restart());
  if (action == "click" && post) {
    const RequestJson body = Body(request);
    return JsonAnswer(200, Stand(path[2]).Click(Coordinate(body, "x"), Coordinate(body, "y")));
  }
  throw NotFound(request, target);
}

// The layout the page composes the panel from, or its background.
HttpAnswer StandServer::PanelLayoutAnswer(const Target& target) const {
  std::lock_guard lock(panel_mutex_);
  if (!layout_) throw RequestError(404, "no panel: start gauge-host serve with --panel LAYOUT.json");
  if (target.path.size() == 3 && target.path[2] == "background" && !background_.empty())
    return {200, "image/png", {}, std::string(background_.begin(), background_.end())};
  if (target.path.size() != 2) throw RequestError(404, "the panel has no " + QuotedText(target.path[2]));
  json gauges = json::array();
  for (size_t i = 0; i < layout_->gauges.size(); ++i) {
    const PanelGaugeEntry& entry = layout_->gauges[i];
    json gauge = {{"name", stands_[i]->name()}, {"module", ShownText(entry.module)}};
    // Its box on the panel, once its face is known (a module that did not load has none).
    if (const GaugeView::Size face = stands_[i]->FaceSize(); face.width > 0) {
      const int width = entry.width.value_or(face.width);
      gauge["box"] = {{"x", entry.x}, {"y", entry.y}, {"width", width},
                      {"height", HeightAtWidth(width, face.width, face.height)}};
    }
    gauges.push_back(gauge);
  }
  Json answer = {{"file", ShownText(layout_->file)}, {"size", {layout_->width, layout_->height}},
                 {"background", !background_.empty()}, {"gauges", gauges}};
  answer.update(PanelStateLocked());
  return JsonAnswer(200, answer);
}

// How an upload is read: as serve's own --time and --column say, or, when
// the request brings `time` or `columns` (the page's mapping form), as
// those say, for that CSV alone.
FlightOptions StandServer::UploadOptions(const Target& target) const {
  const auto time = target.query.find("time"), columns = target.query.find("columns");
  if (time == target.query.end() && columns == target.query.end()) return flight_;
  FlightOptions options;
  options.stop = flight_.stop;
  options.time_entry = "time", options.column_entry = "columns";  // as the request names them
  options.time_column = time == target.query.end() ? "" : time->second;
  std::string_view words;
  if (columns != target.query.end()) words = columns->second;
  while (!words.empty()) {
    const size_t end = std::min(words.find('\n'), words.size());
    if (const std::string word(words.substr(0, end)); !word.empty())
      AddColumnMap(options.columns, ParseColumnMap(word, "columns"), "columns");
    words.remove_prefix(std::min(end + 1, words.size()));
  }
  if (options.columns.empty()) throw RequestError(400, "columns: map at least one column to a variable");
  return options;
}

// An uploaded flight, read as the command line reads that file.
HttpAnswer StandServer::Flight(const HttpRequest& request, const Target& target) const {
  const auto file = target.query.find("file");
  const std::string name = file == target.query.end() || file->second.empty() ? "flight" : ShownText(file->second);
  try {
    const FlightProfile flight = ReadFlight(request.body, name, UploadOptions(target));
    return {200, kJson, {}, FlightRowsText(flight, FindClimbs(flight))};
  } catch (const HostError& e) {
    throw RequestError(400, ShownText(e.what()));
  }
}

// The panel's film: started with a flight's bytes, followed, fetched, cancelled.
HttpAnswer StandServer::Film(const HttpRequest& request, const Target& target) {
  const std::string step = target.path.size() == 3 ? target.path[2] : "";
  const bool get = request.method == "GET", post = request.method == "POST";
  if (target.path.size() == 2 && get) return JsonAnswer(200, film_.Status());
  if (step == "file" && get) {
    const std::optional<FilmJob::Done> film = film_.Film();
    if (!film && film_.Status()["state"] == "making") throw RequestError(409, "the film is not done yet");
    if (!film) throw RequestError(404, "no film is done: make one with POST /api/film");
    HttpAnswer answer{200, film->type, {{"Content-Disposition", "attachment; filename=\"" + film->file + "\""}}, {}};
    answer.file = film->path;
    return answer;
  }
  if (step == "cancel" && post) {
    Body(request);  // {} as every change
    if (!film_.Cancel()) throw RequestError(409, "no film is being made");
    return JsonAnswer(200, film_.Status());
  }
  if (target.path.size() != 2 || !post) throw NotFound(request, target);
  std::optional<PanelLayout> layout;
  {
    std::lock_guard lock(panel_mutex_);
    layout = layout_;
  }
  if (!layout) throw RequestError(404, "no panel to film: start gauge-host serve with --panel LAYOUT.json");
  const auto text = [&](const char* name, const char* absent) {
    const auto it = target.query.find(name);
    return it == target.query.end() || it->second.empty() ? std::string(absent) : it->second;
  };
  const auto time = [&](const char* name) {
    return target.query.count(name) ? std::optional(NumberParam(target, name, 0.0, "a number of seconds")) : std::nullopt;
  };
  FilmOrder order{request.body, ShownText(text("file", "flight")), ShownText(text("format", "mov")), time("from"),
                  time("to"), NumberParam(target, "fps", 18, "a whole number")};
  try {
    film_.Start(*layout, initial_, UploadOptions(target), std::move(order));
  } catch (const HostError& e) {
    throw RequestError(400, e.what());
  }
  return JsonAnswer(202, film_.Status());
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
// {"name", "error", "status"}. With a panel, a last part says which reading
// of its layout is the newest ({"panel": {"number", "load_error"}}).
HttpAnswer StandServer::Frames(const HttpRequest& request, const Target& target) {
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
      frame = Stand(name).Frame(ByHand(part.values), scale, areas, part.base, part.click);
    } catch (const RequestError& e) {
      const std::string text = JsonText(json{{"name", name}, {"error", e.what()}, {"status", e.status()}});
      AppendWord(frame, uint32_t(text.size()));
      frame.append(text);
    }
    size += 4 + frame.size();
  }
  {  // the layout's reading last, for the page to follow a new one
    std::lock_guard lock(panel_mutex_);
    if (layout_) {
      const std::string text = JsonText(json{{"panel", PanelStateLocked()}});
      std::string& part = frames.emplace_back();
      AppendWord(part, uint32_t(text.size()));
      part.append(text);
      size += 4 + part.size();
    }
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
