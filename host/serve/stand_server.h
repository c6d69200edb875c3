// The live test stand over HTTP: the embedded page and a JSON API under /api/.
//
//   GET  /api/modules                      every module: variables, results, events; whether
//        there is a panel and a live feed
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
//   POST /api/modules/NAME/restart         a stopped module started again from its last
//        good build, with the values set last (GaugeStand::Restart): its state
//   GET  /api/panel                        with --panel: the layout the page composes
//        the panel from (its size, each gauge's module and box on the panel, and the number
//        of its reading, which the watch raises; a panel's frames end with it, as {"panel": ...})
//   GET  /api/panel/background             the layout's background, PNG
//   POST /api/flight?file=NAME[&time=T&columns=WORDS]   a flight file's bytes
//        (application/octet-stream, at most kMaxFlightUploadBytes), read as `flight` reads
//        it: its times and columns; with `time` and `columns` (NAME=ID[:UNIT|*FACTOR] words,
//        one a line), a CSV whose named columns the page's mapping form mapped
//   POST /api/film?format=F&from=A&to=B&fps=N&file=NAME   with --panel: a flight file's
//        bytes (as for /api/flight), the panel filmed through it on a thread of its own
//        (FilmJob), one film at a time: its progress
//   GET  /api/film                         the film's progress: state, frame of frames, error
//   GET  /api/film/file                    the finished film, as an attachment
//   POST /api/film/cancel                  {}: stops the film being made, leaving no file
//   GET  /api/live                         with --live: the feed now (LiveFollower::State)
//   POST /api/live                         {"paused": true} or {"follow": true}: pause or
//        resume the updates; give every variable set by hand back to the feed
//
// The page is at /; /panel shows the panel alone and /gauge/NAME one gauge
// alone, each fitted to the window (the same token in the fragment).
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
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "flight/flight_profile.h"
#include "serve/file_watch.h"
#include "serve/film_job.h"
#include "serve/gauge_stand.h"
#include "serve/http_server.h"
#include "serve/live_follower.h"
#include "panel/panel_layout.h"
#include "serve/stand_guard.h"

namespace gauge::serve {

class StandServer {
 public:
  static constexpr size_t kMaxBody = HttpServer::kMaxBody;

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
  // Drives every stand from the live `source` (a refusal throws
  // HostError); `say` gets the feed's lines for the user.
  void FollowLive(const live::LiveSource& source, live::LiveInput::Say say);
  std::vector<std::unique_ptr<GaugeStand>>& stands() { return stands_; }
  // From now on, a new build of a module file is loaded in place of the
  // running one (GaugeStand::Reload) as soon as it is complete, and the
  // panel's layout read again when its file changes (the same modules in
  // new places; one that names other modules is refused, and says so).
  void Watch();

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
  FlightOptions UploadOptions(const Target& target) const;
  HttpAnswer Flight(const HttpRequest& request, const Target& target) const;
  HttpAnswer Live(const HttpRequest& request);
  HttpAnswer Film(const HttpRequest& request, const Target& target);
  // Values set through the API are the hand's, not the live feed's.
  std::map<int32_t, double> ByHand(std::map<int32_t, double> values);
  GaugeStand& Stand(const std::string& name);
  void ReloadLayout(const std::string& file);
  Json PanelStateLocked() const;

  std::vector<std::unique_ptr<GaugeStand>> stands_;
  std::map<int32_t, double> initial_;  // --set: a film's gauges start with them too
  FlightOptions flight_;
  mutable std::mutex panel_mutex_;  // over the layout, its background, number and error
  std::optional<PanelLayout> layout_;
  std::vector<uint8_t> background_;  // the layout's, as PNG; empty: none
  uint64_t layout_number_ = 0;        // readings of the layout taken
  std::string layout_error_;          // why the newest layout file was not taken
  std::unique_ptr<LiveFollower> live_;
  StandGuard guard_;
  std::vector<std::string> addresses_;
  int port_ = 0;
  bool loopback_ = true;
  HttpServer http_;
  FilmJob film_{http_.stopping()};  // after http_: its film stops before the server goes
  std::unique_ptr<FileWatch> watch_;  // last: stopped before what it reloads goes
};

}  // namespace gauge::serve
