// The live test stand over HTTP: the embedded page and a JSON API under /api/.
//
//   GET  /api/modules                      every module: variables, results, events
//   GET  /api/modules/NAME                 one module (NAME: the file stem)
//   POST /api/modules/NAME/variables       {"61": 120}: set, run an update cycle, the state
//   GET  /api/modules/NAME/picture?scale=S&areas=1   the last cycle's picture, PNG
//   POST /api/modules/NAME/frame?scale=S&areas=1&base=F   {"61": 120} or nothing: set (a
//        cycle only when a variable is given), the state and the picture as RGBA, only its
//        changed pixels when F is the frame answered last (GaugeStand::Frame)
//   POST /api/frames?scale=S&areas=1       {"NAME": {"values": {"61": 120}, "base": F,
//        "click": {"x": 150, "y": 250}}, ...}: the page's frames in one exchange, each
//        module's frame answer behind its length (a click comes after the values)
//   POST /api/modules/NAME/click           {"x": 150, "y": 250}: a click, what it sent
//   GET  /api/panel                        with --panel: the layout the page composes
//        the panel from (its size, each gauge's module and box on the panel)
//   GET  /api/panel/background             the layout's background, PNG
//   POST /api/flight?file=NAME             a flight file's bytes (application/octet-stream,
//        at most kMaxFlight), read as `flight` reads it: its times and columns
//
// Who may ask is StandGuard's to say: the API needs this run's token in an
// Authorization header, which the page takes from its address's fragment
// (/#token=TOKEN; an address of the older form, /?token=TOKEN, is sent on
// to it). No cookie is set; the one older runs set is cleared. Every refused request is a
// 4xx answer with {"error": "one line"}; a module that has stopped answers
// 409 with its error. Only the page's own files and the API are served,
// every answer with headers that keep it out of other sites' frames and
// from being read as another type.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flight/flight_profile.h"
#include "serve/gauge_stand.h"
#include "serve/http_server.h"
#include "panel/panel_layout.h"
#include "serve/stand_guard.h"

namespace gauge::serve {

class StandServer {
 public:
  static constexpr size_t kMaxBody = HttpServer::kMaxBody;
  static constexpr size_t kMaxFlight = 16u << 20;  // an uploaded flight file's bytes

  // One stand per module file, each started with the `initial` values of
  // the variables it reads (a file that fails to load is a stopped stand);
  // uploaded flights are read with `flight` (a CSV's named columns).
  // Throws HostError when two files share a stem.
  explicit StandServer(const std::vector<std::string>& paths, const std::map<int32_t, double>& initial = {},
                       FlightOptions flight = {});
  // Shows the panel of `layout`, whose gauges are this server's first
  // modules, in layout order (any after them are cards of their own);
  // throws HostError when its background cannot be read.
  void ShowPanel(const PanelLayout& layout);
  std::vector<std::unique_ptr<GaugeStand>>& stands() { return stands_; }

  // Listens on `host`:`port` (0: any free port), alone; throws HostError.
  void Bind(const std::string& host, int port);
  // Where the page is, with the token: "http://127.0.0.1:8080/#token=...";
  // listening on every address (0.0.0.0 or ::), one for each of the
  // machine's own, loopback first.
  const std::vector<std::string>& addresses() const { return addresses_; }
  const std::string& token() const { return guard_.token(); }
  int port() const { return port_; }
  bool loopback() const { return loopback_; }  // only this machine can connect
  // Answers requests until Stop(), SIGINT or SIGTERM.
  void Run() { http_.Run(); }
  void Stop() { http_.Stop(); }  // from any thread

 private:
  HttpAnswer Answer(const HttpRequest& request);
  HttpAnswer Page(const HttpRequest& request, const Target& target) const;
  HttpAnswer Api(const HttpRequest& request, const Target& target);
  HttpAnswer Frames(const HttpRequest& request, const Target& target);
  HttpAnswer PanelLayoutAnswer(const Target& target) const;
  HttpAnswer Flight(const HttpRequest& request, const Target& target) const;
  GaugeStand& Stand(const std::string& name);

  std::vector<std::unique_ptr<GaugeStand>> stands_;
  FlightOptions flight_;
  std::optional<PanelLayout> layout_;
  std::vector<uint8_t> background_;  // the layout's, as PNG; empty: none
  StandGuard guard_;
  std::vector<std::string> addresses_;
  int port_ = 0;
  bool loopback_ = true;
  HttpServer http_;
};

}  // namespace gauge::serve
