// gauge-host serve FILE.gau [FILE.gau ...] | --panel LAYOUT.json [FILE.gau ...]
// [--set ID=VALUE]... [--time NAME --column NAME=ID[*FACTOR]]... [--port N]
// [--host ADDR] [--watch] [--live SOURCE [--fields a,b,c] [--rate HZ] [--speed K]]:
// the live test stand in the browser, every gauge driven from a live feed
// with --live. Says which modules do
// not load, then prints "serving http://HOST:PORT/#token=..." (a line for
// each of the machine's addresses when ADDR is 0.0.0.0 or ::) and answers
// until SIGINT or SIGTERM. With --watch, a module file rebuilt is loaded
// again in place of the one running.
#include <cstdio>
#include <memory>
#include <set>

#include "cli/command.h"
#include "cli/flight_options.h"
#include "cli/live_options.h"
#include "cli/options.h"
#include "panel/panel_layout.h"
#include "serve/stand_server.h"

namespace gauge::cli {
namespace {

constexpr char kLoopback[] = "127.0.0.1";

struct ServeOptions {
  std::vector<std::string> files;
  std::string panel;  // a layout file, naming the modules (the files given too are cards of their own)
  std::vector<std::string> settings;
  FlightOptions flight;  // how an uploaded CSV's columns map to variables
  std::string port = "8080";
  std::string host = kLoopback;
  bool watch = false;  // load each module file again when a new build replaces it
  std::string live;  // a live SOURCE
  LiveWords live_words;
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
  std::map<int32_t, double> settings = VariableSettings(o.settings);
  std::optional<PanelLayout> layout;
  std::vector<std::string> files;
  if (!o.panel.empty()) {  // the layout's modules first, in layout order (StandServer::ShowPanel)
    layout = ReadPanelLayout(o.panel);
    for (const PanelGaugeEntry& gauge : layout->gauges) files.push_back(gauge.path);
    for (const auto& [id, value] : layout->set) settings.try_emplace(id, value);
  }
  files.insert(files.end(), o.files.begin(), o.files.end());
  if (files.empty()) {
    Usage("name the module files, or a panel with --panel LAYOUT.json");
  }
  std::optional<live::LiveSource> live;
  if (!o.live.empty()) live = LiveSourceOf(o.live, o.live_words, o.flight);
  else if (!o.live_words.fields.empty() || !o.live_words.rate.empty() || !o.live_words.speed.empty())
    Usage("--fields, --rate and --speed go with --live SOURCE");
  serve::StandServer server(files, settings, o.flight);
  // Each one said why; a watched module may yet load, once it is rebuilt.
  if (!CheckModules(server, settings) && !o.watch) return 2;
  if (layout) server.ShowPanel(*layout);
  server.Bind(o.host, int(port));
  if (o.watch) server.Watch();
  if (live) server.FollowLive(*live, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  if (!server.loopback())
    std::fprintf(stderr, "warning: listening on %s, beyond this machine: anyone on that network who has the "
                 "token can drive these modules\n", o.host.c_str());
  for (const std::string& address : server.addresses()) std::printf("serving %s\n", address.c_str());
  std::fflush(stdout);
  server.Run();  // until SIGINT or SIGTERM
  return 0;
}

std::function<int()> DefineServe(CLI::App& app) {
  auto o = std::make_shared<ServeOptions>();
  app.add_option("FILE.gau", o->files, "the gauge modules to put on the stand")->type_name("");
  app.add_option("--panel", o->panel,
                 "a panel layout: its modules on the stand, and the panel above their cards (module files given too "
                 "are cards beside them)")
      ->type_name("LAYOUT.json");
  AddSetOption(app, o->settings);
  AddFlightOptions(app, o->flight);
  o->flight.map_where_present = true;  // the page loads IGC files and profiles too
  app.add_option("--port", o->port, "the port to listen on (default 8080; 0 picks a free one)")->type_name("N");
  app.add_option("--host", o->host,
                 "the address to listen on (default 127.0.0.1, this machine only; 0.0.0.0 or :: for every address "
                 "of this machine, each printed)")
      ->type_name("ADDR");
  app.add_flag("--watch", o->watch,
               "load a module again when its file is rebuilt, in place, keeping the page, its token and the values set");
  app.add_option("--live", o->live,
                 "drive every gauge from a live feed: nmea+tcp://HOST:PORT, nmea+udp://ADDR:PORT, nmea:FILE, "
                 "kv+udp://ADDR:PORT or csv+udp://ADDR:PORT (--column maps kv and csv names)")
      ->type_name("SOURCE");
  AddLiveOptions(app, o->live_words);
  return [o] { return Serve(*o); };
}

}  // namespace

Command ServeCommand() {
  return {"serve", "serve FILE.gau [FILE.gau]... | --panel LAYOUT.json [FILE.gau]... [--set ID=VALUE]... [--port N] "
           "[--host ADDR] [--watch] [--live SOURCE]",
          "the live test stand in the browser: every module on a card, its variables on sliders",
          "serve Ostrel_Airspeed.gau Tavoran_Landing.gau Velkor_Climb.gau --set 335=2",
          "\"serving http://HOST:PORT/#token=TOKEN\" (open it in a browser; with --host 0.0.0.0 or ::, a line for "
          "each address of this machine), then answers until SIGINT or SIGTERM", DefineServe};
}
}  // namespace gauge::cli
