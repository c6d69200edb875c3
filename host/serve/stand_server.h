// The live test stand over HTTP: the embedded page and a JSON API under /api/.
//
//   GET  /api/modules                      every module: variables, results, events
//   GET  /api/modules/NAME                 one module (NAME: the file stem)
//   POST /api/modules/NAME/variables       {"61": 120}: set, run an update cycle, the state
//   GET  /api/modules/NAME/picture?scale=S&areas=1   the last cycle's picture, PNG
//   POST /api/modules/NAME/frame?scale=S&areas=1&base=F   {"61": 120} or nothing: set (a
//        cycle only when a variable is given), the state and the picture as RGBA, only its
//        changed pixels when F is the frame answered last (GaugeStand::Frame)
//   POST /api/frames?scale=S&areas=1       {"NAME": {"values": {"61": 120}, "base": F}, ...}:
//        a panel's frames in one exchange, each module's frame answer behind its length
//   POST /api/modules/NAME/click           {"x": 150, "y": 250}: a click, what it sent
//
// Every refused request is a 4xx answer with {"error": "one line"}; a
// module that has stopped answers 409 with its error. Only the page's own
// files and the API are served.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "gauge_stand.h"

namespace gauge::serve {

class StandServer {
 public:
  static constexpr size_t kMaxBody = 64 * 1024;
  static constexpr size_t kThreads = 32;
  static constexpr size_t kKeepAliveRequests = 100000;  // on one connection

  // One stand per module file (a file that fails to load is a stopped
  // stand). Throws HostError when two files share a stem.
  explicit StandServer(const std::vector<std::string>& paths);

  // Binds to `host`:`port` (0: any free port); returns the port, or throws
  // HostError.
  int Bind(const std::string& host, int port);
  // Answers requests until Stop().
  void Run();
  void Stop() { server_.stop(); }
  bool running() const { return server_.is_running(); }

 private:
  void Route();
  GaugeStand& Stand(const std::string& name);

  std::vector<std::unique_ptr<GaugeStand>> stands_;
  httplib::Server server_;
};

}  // namespace gauge::serve
