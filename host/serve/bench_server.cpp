/*
 * Serves the page files and a JSON API over one ModuleBench per module path. The constructor
 * builds the benches, refuses two with the same name, and registers the routes. Bind then picks
 * the port, and Run serves requests. Module routes find their bench by the name in the path. A
 * RequestError thrown in such a handler becomes a JSON {"error": ...} answer with its status. Any
 * other exception that escapes a handler becomes a 500.
 */
#include "bench_server.h"

#include <charconv>
#include <climits>
#include <functional>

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

// Parsing with exceptions off: text that is not JSON gives a discarded value, answered with 400.
// Valid JSON that is not an object, such as [1] or 5, is also refused.
json Body(const httplib::Request& req) {
  json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) throw RequestError(400, "the request body is not JSON");
  if (!body.is_object()) throw RequestError(400, "the request body must be a JSON object");
  return body;
}

// from_chars takes a leading '-' but not '+' or spaces. "12a" stops at 'a' and fails the end
// check. "99999999999" gives result_out_of_range.
int32_t VariableId(const std::string& key) {
  int32_t id = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (key.empty() || error != std::errc() || end != key.data() + key.size())
    throw RequestError(400, "a variable id must be a decimal 32-bit integer, not \"" + key + "\"");
  return id;
}

// Each key of the object is a variable id. Keys such as "7" and "07" name the same id, and the
// value met later in iteration replaces the earlier one. A boolean is not a number here.
std::map<int32_t, double> Settings(const json& body) {
  std::map<int32_t, double> values;
  for (const auto& [key, value] : body.items()) {
    const int32_t id = VariableId(key);
    if (!value.is_number()) throw RequestError(400, "the value of variable " + key + " is not a number");
    values[id] = value.get<double>();
  }
  return values;
}

// A number like 3.0 is not an integer and is refused. The range is checked before get<int32_t>, so
// an out-of-range value cannot arrive truncated.
int32_t Coordinate(const json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end()) throw RequestError(400, std::string("no ") + name + " given");
  if (!it->is_number_integer()) throw RequestError(400, std::string(name) + " must be an integer");
  if (it->is_number_unsigned() ? it->get<uint64_t>() > INT32_MAX
                               : (it->get<int64_t>() < INT32_MIN || it->get<int64_t>() > INT32_MAX))
    throw RequestError(400, std::string(name) + " is out of range");
  return it->get<int32_t>();
}

// Without the parameter the scale is 1. Forms such as "1.5" or "2e0" parse, but a leading '+' or a
// space does not.
double Scale(const httplib::Request& req) {
  if (!req.has_param("scale")) return 1;
  const std::string text = req.get_param_value("scale");
  double scale = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw RequestError(400, "scale is not a number: \"" + text + "\"");
  return scale;
}

// Only the exact texts "0" and "1" are accepted.
bool Areas(const httplib::Request& req) {
  if (!req.has_param("areas")) return false;
  const std::string text = req.get_param_value("areas");
  if (text != "0" && text != "1") throw RequestError(400, "areas must be 0 or 1");
  return text == "1";
}

// The handler of one API route: the module named by the path's first
// group, refused requests answered with their status and one line.
using ModuleHandler = std::function<void(ModuleBench&, const httplib::Request&, httplib::Response&)>;

// The fallback text for an error status whose response has no body yet, for example a 404 for a
// path no route matches.
std::string ErrorText(int status, const httplib::Request& req) {
  switch (status) {
    case 400: return "malformed request";
    case 404: return "nothing at " + req.method + " " + req.path;
    case 413: return "request body larger than " + std::to_string(BenchServer::kMaxBody) + " bytes";
    default: return "HTTP status " + std::to_string(status);
  }
}

}  // namespace

// Each new bench is compared with every earlier one, so construction stops at the first repeated
// name. Benches for later paths are then never made.
BenchServer::BenchServer(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    benches_.push_back(std::make_unique<ModuleBench>(path));
    for (size_t i = 0; i + 1 < benches_.size(); ++i)
      if (benches_[i]->name() == benches_.back()->name())
        throw HostError(ErrorKind::kUsage, "two modules named " + benches_.back()->name());
  }
  Route();
}

// A linear search by name. An unknown name throws a 404, which module_route turns into a JSON
// answer.
ModuleBench& BenchServer::Bench(const std::string& name) {
  for (auto& bench : benches_)
    if (bench->name() == name) return *bench;
  throw RequestError(404, "no module named \"" + name + "\"");
}

void BenchServer::Route() {
  // Each request runs on one of kThreads pool threads, so requests can be handled at the same
  // time.
  server_.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server_.set_payload_max_length(kMaxBody);
  server_.set_tcp_nodelay(true);  // else each answer's second write waits for a delayed ACK
  // A page drives each card over one connection for as long as it is open.
  server_.set_keep_alive_max_count(kKeepAliveRequests);
  // Runs for error statuses. It keeps a body a handler has already set, such as a RequestError
  // answer, and gives every other error a JSON one.
  server_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (res.body.empty()) res.set_content(json{{"error", ErrorText(res.status, req)}}.dump(), kJson);
  });
  // The exception itself is not reported; the client sees only the fixed text.
  server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Answer(res, 500, {{"error", "internal error"}});
  });

  for (const PageFile& file : PageFiles()) {
    std::string path = "/";
    // index.html is served at "/", and each other file at "/" followed by its name.
    if (file.name != "index.html") path.append(file.name);
    server_.Get(path, [&file](const httplib::Request&, httplib::Response& res) {
      res.set_content(file.bytes.data(), file.bytes.size(), std::string(file.type).c_str());
    });
  }

  auto module_route = [this](ModuleHandler handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      try {
        // The first regex group is the module name, which [^/]+ keeps free of slashes.
        handler(Bench(req.matches[1]), req, res);
      } catch (const RequestError& e) {
        Answer(res, e.status(), {{"error", e.what()}});
      }
    };
  };
  // Routes match the whole path, so "/api/modules/x" falls to the next route, not this one.
  server_.Get("/api/modules", [this](const httplib::Request&, httplib::Response& res) {
    json modules = json::array();
    for (auto& bench : benches_) modules.push_back(bench->Describe());
    Answer(res, 200, {{"modules", modules}});
  });
  server_.Get(R"(/api/modules/([^/]+))", module_route([](ModuleBench& bench, auto&, auto& res) {
    Answer(res, 200, bench.Describe());
  }));
  server_.Post(R"(/api/modules/([^/]+)/variables)", module_route([](ModuleBench& bench, auto& req, auto& res) {
    Answer(res, 200, bench.Set(Settings(Body(req))));
  }));
  server_.Get(R"(/api/modules/([^/]+)/picture)", module_route([](ModuleBench& bench, auto& req, auto& res) {
    const std::vector<uint8_t> png = bench.Picture(Scale(req), Areas(req));
    // The same URL returns a new picture after the variables change, so the answer must not be
    // cached.
    res.set_header("Cache-Control", "no-store");
    res.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
  }));
  server_.Post(R"(/api/modules/([^/]+)/frame)", module_route([](ModuleBench& bench, auto& req, auto& res) {
    // An empty body changes no variables, so the frame is drawn from the current ones.
    const std::map<int32_t, double> values = req.body.empty() ? std::map<int32_t, double>() : Settings(Body(req));
    res.set_header("Cache-Control", "no-store");
    res.set_content(bench.Frame(values, Scale(req), Areas(req)), "application/octet-stream");
  }));
  server_.Post(R"(/api/modules/([^/]+)/click)", module_route([](ModuleBench& bench, auto& req, auto& res) {
    const json body = Body(req);
    Answer(res, 200, bench.Click(Coordinate(body, "x"), Coordinate(body, "y")));
  }));
}

int BenchServer::Bind(const std::string& host, int port) {
  if (port < 0 || port > 65535) throw HostError(ErrorKind::kUsage, "--port must lie between 0 and 65535");
  // With port 0 the system picks a free port and its number is returned, or -1 on failure. A fixed
  // port gives the port back on success, or -1.
  const int bound = port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
  // A result of 0 or less covers both ways of failing.
  if (bound <= 0) throw HostError(ErrorKind::kUsage, "cannot listen on " + host + ":" + std::to_string(port));
  return bound;
}

// Must follow a successful Bind; listen_after_bind blocks while the server serves.
void BenchServer::Run() { server_.listen_after_bind(); }

}  // namespace gauge::serve
