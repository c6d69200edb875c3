// The live test stand's speed: a variable set and the new picture fetched,
// through the gauge's stand alone and through the HTTP API on loopback
// (goal: a round trip of at most 3 ms median), as the page does it (one
// frame request: state and RGBA pixels) and as a script with PNG does (a
// set, then the picture), and the shipped gauges (DIST_DIR/modules.txt) driven
// together at 60 updates a second, each by its own client and all in one exchange a
// tick as the page does (goal: no update late for the next); with
// --host-command=, that gauge-host's stand under floods (stand_floods.h).
// Prints markdown tables, or writes them to the file named by --markdown=.
//
//   stand_bench DIST_DIR [--markdown=FILE] [--host-command=GAUGE_HOST]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "serve/frame_bytes.h"
#include "spread.h"
#include "stand_client.h"
#include "stand_floods.h"
#include "stand_holder.h"
#include "serve/stand_server.h"

namespace {

using gauge::bench::Clock;
using gauge::bench::Ms;
using gauge::bench::Spread;
using gauge::bench::SpreadOf;

// A shipped gauge, driven through the first variable it reads over the
// range the stand offers for it.
struct Gauge {
  std::string name;
  int variable;
  double low, high;
};

std::vector<Gauge> ShippedGauges(const std::string& dist) {
  std::vector<Gauge> gauges;
  std::ifstream list(dist + "/modules.txt");
  for (std::string folder, name; list >> folder >> name;) {
    const nlohmann::json variable = gauge::serve::GaugeStand(dist + "/" + name + ".gau").Describe()["variables"].at(0);
    gauges.push_back({name, variable["id"], variable["range"]["low"], variable["range"]["high"]});
  }
  return gauges;
}

double Sweep(const Gauge& g, int i) { return g.low + (g.high - g.low) * ((i * 37) % 1000) / 1000.0; }

std::string Body(const Gauge& g, double value) {
  return "{\"" + std::to_string(g.variable) + "\": " + std::to_string(value) + "}";
}

// One set-and-fetch through the API as the page does it; false if the answer is not 200.
bool FrameTrip(gauge::test::StandClient& client, const Gauge& g, double value) {
  auto frame = client.Post(std::string("/api/modules/") + g.name + "/frame?scale=1", Body(g, value));
  return frame && frame->status == 200 && frame->body.size() > 4;
}

// The gauges' frames in one exchange, as the page draws a panel: each on
// the frame it holds (`held`, by name, updated), so only changed pixels come.
bool PanelTrip(gauge::test::StandClient& client, const std::vector<Gauge>& gauges, int i,
               std::map<std::string, uint64_t>& held) {
  nlohmann::json body;
  for (const Gauge& g : gauges)
    body[g.name] = {{"values", {{std::to_string(g.variable), Sweep(g, i)}}}, {"base", held[g.name]}};
  auto r = client.Post("/api/frames?scale=1", body.dump());
  if (!r || r->status != 200) return false;
  const auto parts = gauge::serve::SplitPanel(r->body);
  if (!parts) return false;
  for (std::string_view part : *parts) {
    const auto frame = gauge::serve::SplitFrame(part);
    const auto state = nlohmann::json::parse(frame ? frame->state : "", nullptr, false);
    if (!state.contains("picture")) return false;
    held[state["name"]] = state["picture"]["frame"];
  }
  return held.size() == gauges.size();
}

// The same with a PNG, as a script does: a set, then the picture.
bool PngTrip(gauge::test::StandClient& client, const Gauge& g, double value) {
  const std::string path = std::string("/api/modules/") + g.name;
  auto set = client.Post(path + "/variables", Body(g, value));
  if (!set || set->status != 200) return false;
  auto picture = client.Get(path + "/picture?scale=1");
  return picture && picture->status == 200 && !picture->body.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stand_bench DIST_DIR [--markdown=FILE] [--host-command=GAUGE_HOST] [--holder-only]\n");
    return 2;
  }
  const std::string dist = argv[1];
  std::string markdown, host_command;
  bool holder_only = false;  // only what a token holder can do (HolderRows)
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    holder_only = holder_only || arg == "--holder-only";
    if (arg.rfind("--markdown=", 0) == 0) markdown = arg.substr(11);
    if (arg.rfind("--host-command=", 0) == 0) host_command = arg.substr(15);
  }

  const std::vector<Gauge> gauges = ShippedGauges(dist);
  if (gauges.empty()) {
    std::fprintf(stderr, "stand_bench: %s/modules.txt lists no module: run scripts/build.sh first\n", dist.c_str());
    return 2;
  }
  std::vector<std::string> paths;
  for (const Gauge& g : gauges) paths.push_back(dist + "/" + g.name + ".gau");
  if (holder_only) {
    std::cout << gauge::bench::HolderRows(host_command, paths);
    return 0;
  }
  gauge::serve::StandServer server(paths);
  server.Bind("127.0.0.1", 0);
  std::thread serving([&] { server.Run(); });
  const auto client_of_server = [&] { return gauge::test::StandClient("127.0.0.1", server.port(), server.token()); };

  std::ostringstream out;
  out << "| measurement (1x) | median ms | p99 ms | max ms |\n|---|---|---|---|\n";
  auto row = [&](const std::string& what, const Spread& s) {
    char line[200];
    std::snprintf(line, sizeof line, "| %s | %.3f | %.3f | %.3f |\n", what.c_str(), s.median, s.p99, s.max);
    out << line;
  };

  // The gauge's stand alone: the update cycle, the frame (the picture drawn,
  // in RGBA, with the state) and the picture as PNG (drawn again: the
  // cycle changed it).
  constexpr int kRounds = 400;
  for (const Gauge& g : gauges) {
    gauge::serve::GaugeStand stand(dist + "/" + g.name + ".gau");
    std::vector<double> set, frame, png;
    for (int i = 0; i < kRounds; ++i) {
      const auto start = Clock::now();
      stand.Set({{g.variable, Sweep(g, 2 * i)}});  // a value of its own: a picture to draw
      const auto cycled = Clock::now();
      stand.Frame({}, 1, false);
      const auto framed = Clock::now();
      stand.Set({{g.variable, Sweep(g, 2 * i + 1)}});
      const auto again = Clock::now();
      stand.Picture(1, false);
      set.push_back(Ms(cycled - start));
      frame.push_back(Ms(framed - cycled));
      png.push_back(Ms(Clock::now() - again));
    }
    row(std::string(g.name) + ": update cycle (no HTTP)", SpreadOf(set));
    row(std::string(g.name) + ": frame, picture drawn in RGBA with the state (no HTTP)", SpreadOf(frame));
    row(std::string(g.name) + ": picture drawn and encoded as PNG (no HTTP)", SpreadOf(png));
  }

  bool all_ok = true;
  using Trip = bool (*)(gauge::test::StandClient&, const Gauge&, double);
  const std::pair<const char*, Trip> trips[] = {{"one frame request (the page)", FrameTrip},
                                                {"a set, then the PNG picture (a script)", PngTrip}};
  for (const auto& [how, trip] : trips)
    for (const Gauge& g : gauges) {
      auto client = client_of_server();
      std::vector<double> ms;
      for (int i = 0; i < kRounds + 20; ++i) {
        const auto start = Clock::now();
        all_ok &= trip(client, g, Sweep(g, i));
        if (i >= 20) ms.push_back(Ms(Clock::now() - start));  // after a warm-up
      }
      row(std::string(g.name) + ": set and fetch through the API, " + how, SpreadOf(ms));
    }

  // A client a gauge at 60 updates a second each, for three seconds.
  constexpr int kTicks = 180;
  const auto period = std::chrono::microseconds(1'000'000 / 60);
  std::vector<std::vector<double>> times(gauges.size());
  std::vector<int> late(gauges.size(), 0);
  std::vector<std::thread> drivers;
  const auto begin = Clock::now() + std::chrono::milliseconds(50);
  for (size_t k = 0; k < gauges.size(); ++k) {
    drivers.emplace_back([&, k] {
      auto client = client_of_server();
      for (int i = 0; i < kTicks; ++i) {
        const auto tick = begin + i * period;
        std::this_thread::sleep_until(tick);
        const bool ok = FrameTrip(client, gauges[k], Sweep(gauges[k], i));
        const auto done = Clock::now();
        if (!ok) late[k] = kTicks + 1;
        times[k].push_back(Ms(done - tick));
        if (done > tick + period) ++late[k];
      }
    });
  }
  for (auto& d : drivers) d.join();
  // The page's way: one exchange a tick for all of them.
  std::vector<double> panel;
  int panel_late = 0;
  {
    auto client = client_of_server();
    std::map<std::string, uint64_t> held;
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    for (int i = 0; i < kTicks; ++i) {
      const auto tick = start + i * period;
      std::this_thread::sleep_until(tick);
      all_ok &= PanelTrip(client, gauges, i, held);
      const auto done = Clock::now();
      panel.push_back(Ms(done - tick));
      if (done > tick + period) ++panel_late;
    }
  }
  std::vector<double> every;
  int late_total = 0;
  for (size_t k = 0; k < gauges.size(); ++k) {
    every.insert(every.end(), times[k].begin(), times[k].end());
    late_total += late[k];
  }
  const std::string together = std::to_string(gauges.size()) + " gauges";
  row(together + " together at 60 updates/s each, frame requests: tick to picture", SpreadOf(every));
  row(together + " at 60 updates/s, one exchange a tick on the frames held (the page): tick to pictures",
      SpreadOf(panel));
  out << "\n" << together << " at 60 updates/s for 3 s: " << late_total << " of " << kTicks * gauges.size()
      << " updates finished after the next tick with a client each; " << panel_late << " of " << kTicks
      << " exchanges with one exchange a tick" << (all_ok ? "" : " (some answers were not 200)") << ".\n";

  server.Stop();
  serving.join();
  if (!host_command.empty())
    out << "\n" << gauge::bench::FloodRows(host_command, paths) << "\n" << gauge::bench::HolderRows(host_command, paths);
  if (markdown.empty()) {
    std::cout << out.str();
  } else {
    std::ofstream(markdown) << out.str();
  }
  return all_ok ? 0 : 1;
}
