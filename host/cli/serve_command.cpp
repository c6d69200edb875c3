// gauge-host serve FILE.gau [FILE.gau ...] [--set ID=VALUE]... [--port N]
// [--host ADDR]: the live test stand in the browser. Says which modules do
// not load, then prints "serving http://HOST:PORT/#token=..." and answers
// until SIGINT or SIGTERM.
#include <cstdio>
#include <memory>
#include <set>

#include "command.h"
#include "options.h"
#include "stand_server.h"

namespace gauge::cli {
namespace {

constexpr char kLoopback[] = "127.0.0.1";

struct ServeOptions {
  std::vector<std::string> files;
  std::vector<std::string> settings;
  std::string port = "8080";
  std::string host = kLoopback;
};

// Says on stderr why each module that does not load stopped (its card says
// it too); refuses a --set id that no module reads. False when none loads.
bool CheckModules(serve::StandServer& server, const std::map<int32_t, double>& settings) {
  std::set<int32_t> read;
  std::string readers;  // "Ostrel_Airspeed reads 61; Velkor_Climb reads 65"
  for (const auto& stand : server.stands()) {
    if (const std::string error = stand->Error(); !error.empty()) {
      std::fprintf(stderr, "gauge-host serve: %s does not load: %s\n", stand->name().c_str(), error.c_str());
      continue;
    }
    const std::vector<VariableRead> variables = stand->VariablesRead();
    for (const VariableRead& v : variables) read.insert(v.id);
    readers += (readers.empty() ? "" : "; ") + stand->name() + " reads " + IdList(variables);
  }
  if (readers.empty()) return false;
  for (const auto& [id, value] : settings)
    if (!read.count(id))
      Usage("--set names variable " + std::to_string(id) + ", which no module here reads: " + readers);
  return true;
}

int Serve(const ServeOptions& o) {
  const int64_t port = WholeNumber(o.port, "--port", 0, 65535);
  const auto settings = VariableSettings(o.settings);
  serve::StandServer server(o.files, settings);
  if (!CheckModules(server, settings)) return 2;  // each one said why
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
  AddSetOption(app, o->settings);
  app.add_option("--port", o->port, "the port to listen on (default 8080; 0 picks a free one)")->type_name("N");
  app.add_option("--host", o->host, "the address to listen on (default 127.0.0.1, this machine only)")
      ->type_name("ADDR");
  return [o] { return Serve(*o); };
}

}  // namespace

Command ServeCommand() {
  return {"serve", "serve FILE.gau [FILE.gau]... [--set ID=VALUE]... [--port N] [--host ADDR]",
          "the live test stand in the browser: every module on a card, its variables on sliders",
          "serve Ostrel_Airspeed.gau Tavoran_Landing.gau Velkor_Climb.gau --set 335=2",
          "\"serving http://HOST:PORT/#token=TOKEN\" (open it in a browser), then answers until SIGINT or SIGTERM", DefineServe};
}
}  // namespace gauge::cli
