// gauge-host serve FILE.gau [FILE.gau ...] [--port N] [--host ADDR]: the
// live test stand in the browser. Prints "serving http://HOST:PORT/?token=..."
// and answers until SIGINT or SIGTERM.
#include <cstdio>
#include <memory>

#include "command.h"
#include "options.h"
#include "stand_server.h"

namespace gauge::cli {
namespace {

constexpr char kLoopback[] = "127.0.0.1";

struct ServeOptions {
  std::vector<std::string> files;
  std::string port = "8080";
  std::string host = kLoopback;
};

int Serve(const ServeOptions& o) {
  const int64_t port = WholeNumber(o.port, "--port", 0, 65535);
  serve::StandServer server(o.files);
  server.Bind(o.host, int(port));
  if (!server.loopback())
    std::fprintf(stderr, "warning: listening on %s, beyond this machine: anyone on that network who has the "
                 "token can drive these modules\n", o.host.c_str());
  std::printf("serving %s\n", server.address().c_str());
  std::fflush(stdout);
  server.Run();  // until SIGINT or SIGTERM
  return 0;
}

std::function<int()> DefineServe(CLI::App& app) {
  auto o = std::make_shared<ServeOptions>();
  app.add_option("FILE.gau", o->files, "the gauge modules to put on the stand")->type_name("")->required();
  app.add_option("--port", o->port, "the port to listen on (default 8080; 0 picks a free one)")->type_name("N");
  app.add_option("--host", o->host, "the address to listen on (default 127.0.0.1, this machine only)")
      ->type_name("ADDR");
  return [o] { return Serve(*o); };
}

}  // namespace

Command ServeCommand() {
  return {"serve", "serve FILE.gau [FILE.gau]... [--port N] [--host ADDR]",
          "the live test stand in the browser: every module on a card, its variables on sliders",
          "serve Ostrel_Airspeed.gau Tavoran_Landing.gau Velkor_Climb.gau",
          "\"serving http://HOST:PORT/?token=TOKEN\" (open it in a browser), then answers until SIGINT or SIGTERM", DefineServe};
}
}  // namespace gauge::cli
