#include "stand_server.h"

#include <charconv>
#include <climits>
#include <functional>

#include "frame_bytes.h"
#include "host_error.h"
#include "page_files.h"

namespace gauge::serve {
namespace {

using nlohmann::json;

constexpr char kJson[] = "application/json";

void Answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), kJson);
}

json Body(const httplib::Request& req) {
  json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) throw RequestError(400, "the request body is not JSON");
  if (!body.is_object()) throw RequestError(400, "the request body must be a JSON object");
  return body;
}

int32_t VariableId(const std::string& key) {
  int32_t id = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (key.empty() || error != std::errc() || end != key.data() + key.size())
    throw RequestError(400, "a variable id must be a decimal 32-bit integer, not \"" + key + "\"");
  return id;
}

std::map<int32_t, double> Settings(const json& body) {
  std::map<int32_t, double> values;
  for (const auto& [key, value] : body.items()) {
    const int32_t id = VariableId(key);
    if (!value.is_number()) throw RequestError(400, "the value of variable " + key + " is not a number");
    values[id] = value.get<double>();
  }
  return values;
}

int32_t Coordinate(const json& body, const char* name) {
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
Number NumberParam(const httplib::Request& req, const char* name, Number absent, const char* what) {
  if (!req.has_param(name)) return absent;
  const std::string text = req.get_param_value(name);
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw RequestError(400, std::string(name) + " is not " + what + ": \"" + text + "\"");
  return number;
}

double Scale(const httplib::Request& req) { return NumberParam(req, "scale", 1.0, "a number"); }

// The frame the caller holds, for an answer of the pixels changed since.
uint64_t Base(const httplib::Request& req) { return NumberParam<uint64_t>(req, "base", 0, "a frame number"); }

// One module's part of a panel's frames: {"values": {...}, "base": F}, both optional.
struct PanelPart {
  std::map<int32_t, double> values;
  uint64_t base = 0;
};

PanelPart Part(const std::string& name, const json& part) {
  if (!part.is_object()) throw RequestError(400, "the part for " + name + " must be a JSON object");
  PanelPart p;
  if (const auto values = part.find("values"); values != part.end()) {
    if (!values->is_object()) throw RequestError(400, "the values for " + name + " must be a JSON object");
    p.values = Settings(*values);
  }
  if (const auto base = part.find("base"); base != part.end()) {
    if (!base->is_number_unsigned()) throw RequestError(400, "the base for " + name + " is not a frame number");
    p.base = base->get<uint64_t>();
  }
  return p;
}

bool Areas(const httplib::Request& req) {
  if (!req.has_param("areas")) return false;
  const std::string text = req.get_param_value("areas");
  if (text != "0" && text != "1") throw RequestError(400, "areas must be 0 or 1");
  return text == "1";
}

// The handler of one API route: the module named by the path's first
// group, refused requests answered with their status and one line.
using ModuleHandler = std::function<void(GaugeStand&, const httplib::Request&, httplib::Response&)>;

std::string ErrorText(int status, const httplib::Request& req) {
  switch (status) {
    case 400: return "malformed request";
    case 404: return "nothing at " + req.method + " " + req.path;
    case 413: return "request body larger than " + std::to_string(StandServer::kMaxBody) + " bytes";
    default: return "HTTP status " + std::to_string(status);
  }
}

}  // namespace

StandServer::StandServer(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    stands_.push_back(std::make_unique<GaugeStand>(path));
    for (size_t i = 0; i + 1 < stands_.size(); ++i)
      if (stands_[i]->name() == stands_.back()->name())
        throw HostError(ErrorKind::kUsage, "two modules named " + stands_.back()->name());
  }
  Route();
}

GaugeStand& StandServer::Stand(const std::string& name) {
  for (auto& stand : stands_)
    if (stand->name() == name) return *stand;
  throw RequestError(404, "no module named \"" + name + "\"");
}

void StandServer::Route() {
  server_.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server_.set_payload_max_length(kMaxBody);
  server_.set_tcp_nodelay(true);  // else each answer's second write waits for a delayed ACK
  // A page drives each card over one connection for as long as it is open.
  server_.set_keep_alive_max_count(kKeepAliveRequests);
  server_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (res.body.empty()) res.set_content(json{{"error", ErrorText(res.status, req)}}.dump(), kJson);
  });
  server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Answer(res, 500, {{"error", "internal error"}});
  });

  for (const PageFile& file : PageFiles()) {
    std::string path = "/";
    if (file.name != "index.html") path.append(file.name);
    server_.Get(path, [&file](const httplib::Request&, httplib::Response& res) {
      res.set_content(file.bytes.data(), file.bytes.size(), std::string(file.type).c_str());
    });
  }

  auto module_route = [this](ModuleHandler handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      try {
        handler(Stand(req.matches[1]), req, res);
      } catch (const RequestError& e) {
        Answer(res, e.status(), {{"error", e.what()}});
      }
    };
  };
  server_.Get("/api/modules", [this](const httplib::Request&, httplib::Response& res) {
    json modules = json::array();
    for (auto& stand : stands_) modules.push_back(stand->Describe());
    Answer(res, 200, {{"modules", modules}});
  });
  server_.Get(R"(/api/modules/([^/]+))", module_route([](GaugeStand& stand, auto&, auto& res) {
    Answer(res, 200, stand.Describe());
  }));
  server_.Post(R"(/api/modules/([^/]+)/variables)", module_route([](GaugeStand& stand, auto& req, auto& res) {
    Answer(res, 200, stand.Set(Settings(Body(req))));
  }));
  server_.Get(R"(/api/modules/([^/]+)/picture)", module_route([](GaugeStand& stand, auto& req, auto& res) {
    const std::vector<uint8_t> png = stand.Picture(Scale(req), Areas(req));
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
  }));
  server_.Post(R"(/api/modules/([^/]+)/frame)", module_route([](GaugeStand& stand, auto& req, auto& res) {
    const std::map<int32_t, double> values = req.body.empty() ? std::map<int32_t, double>() : Settings(Body(req));
    res.set_header("Cache-Control", "no-store");
    res.set_content(stand.Frame(values, Scale(req), Areas(req), Base(req)), "application/octet-stream");
  }));
  // A panel's frames in one exchange: every named module's frame answer,
  // each behind its 4-byte length; a module that refuses answers its part
  // as {"name", "error", "status"}.
  server_.Post("/api/frames", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      const json body = Body(req);
      const double scale = Scale(req);
      RequireScale(scale);  // also when no module is named
      const bool areas = Areas(req);
      std::vector<std::pair<std::string, PanelPart>> parts;
      for (const auto& [name, part] : body.items()) parts.emplace_back(name, Part(name, part));
      std::string answer;
      for (const auto& [name, part] : parts) {
        std::string frame;
        try {
          frame = Stand(name).Frame(part.values, scale, areas, part.base);
        } catch (const RequestError& e) {
          const std::string text = json{{"name", name}, {"error", e.what()}, {"status", e.status()}}.dump();
          AppendWord(frame, uint32_t(text.size()));
          frame.append(text);
        }
        AppendWord(answer, uint32_t(frame.size()));
        answer.append(frame);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_content(answer, "application/octet-stream");
    } catch (const RequestError& e) {
      Answer(res, e.status(), {{"error", e.what()}});
    }
  });
  server_.Post(R"(/api/modules/([^/]+)/click)", module_route([](GaugeStand& stand, auto& req, auto& res) {
    const json body = Body(req);
    Answer(res, 200, stand.Click(Coordinate(body, "x"), Coordinate(body, "y")));
  }));
}

int StandServer::Bind(const std::string& host, int port) {
  if (port < 0 || port > 65535) throw HostError(ErrorKind::kUsage, "--port must lie between 0 and 65535");
  const int bound = port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) throw HostError(ErrorKind::kUsage, "cannot listen on " + host + ":" + std::to_string(port));
  return bound;
}

void StandServer::Run() { server_.listen_after_bind(); }

}  // namespace gauge::serve
