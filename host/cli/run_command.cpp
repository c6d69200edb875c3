// gauge-host run FILE.gau [--set ID=VALUE ...] [--cycles N] [--json]:
// install and initialise the gauge, run N update cycles (two by default)
// with the given variable values, kill it. Prints every service call the
// module made (naming the variable a ReadVariable or BindVariable call
// refers to), every result of each cycle named by what it drives
// (bit-exact), every variable's value after each cycle as the module holds
// it (a value it clamped and wrote back shows), and a note where a result
// changed from one cycle to the next with the same variables: it uses a
// figure computed after it (the landing altimeter's drum reads the metres
// its needle stores later in the cycle).
#include <cstdio>
#include <memory>

#include "command.h"
#include "format.h"
#include "known_variables.h"
#include "options.h"

namespace gauge::cli {
namespace {

constexpr int64_t kMaxCycles = 100000;

struct Phase {
  std::string name;  // "install", "initialize", "cycle 1", "kill"
  std::vector<ServiceCall> calls;
  std::vector<ElementSnapshot> elements;
  std::vector<VariableState> variables;  // after a cycle
  std::vector<std::string> notes;
};

// "ReadVariable(0x10009588)" and what it refers to: "altitude units (335), units variable".
std::string CallLine(const GaugeSession& session, const ServiceCall& call) {
  std::string text = CallText(call);
  if ((call.service == Service::ReadVariable || call.service == Service::BindVariable) &&
      session.module().contains(call.args[0], layout::Variable::kSize)) {
    text += ": " + VariableLabel(int32_t(session.emulator().ReadWord(call.args[0] + layout::Variable::id)));
    if (auto named = session.NameAddress(call.args[0])) text += ", " + named->record;
  }
  return text;
}

// Notes for results that changed since the previous cycle, the variables unchanged.
std::vector<std::string> ChangedResults(const std::vector<ElementSnapshot>& before,
                                        const std::vector<ElementSnapshot>& now, const std::string& cycle) {
  std::vector<std::string> notes;
  for (size_t i = 0; i < now.size() && i < before.size(); ++i) {
    const std::vector<double> a = Results(before[i]), b = Results(now[i]);
    if (DoubleBits(a.empty() ? 0 : a[0]) == DoubleBits(b.empty() ? 0 : b[0]) && a.size() == b.size()) continue;
    notes.push_back(Common(now[i]).role + " gave " + (a.empty() ? "nothing" : DoubleText(a[0])) + " in the cycle before and " +
                    (b.empty() ? "nothing" : DoubleText(b[0])) + " in " + cycle +
                    ", the variables unchanged: it uses a figure computed after it (a later element of the cycle, or "
                    "state the module keeps), so a single cycle shows it late");
  }
  return notes;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " and ") + w;
  return text;
}

void PrintText(const std::vector<Phase>& phases, const GaugeSession& session) {
  for (const Phase& phase : phases) {
    std::printf("%s\n", phase.name.c_str());
    for (const ServiceCall& call : phase.calls) std::printf("  call %s\n", CallLine(session, call).c_str());
    for (const ElementSnapshot& snapshot : phase.elements) {
      const ElementResults element = ResultsOf(snapshot);
      if (element.text) std::printf("  %s: readout text \"%s\"\n", element.role.c_str(), element.text->c_str());
      for (const NamedResult& r : element.results)
        std::printf("  %s: %s %s%s%s (bits %s)\n", element.role.c_str(), r.name.c_str(), DoubleText(r.value).c_str(),
                    r.unit.empty() ? "" : " ", r.unit.c_str(), DoubleBits(r.value).c_str());
    }
    for (const VariableState& v : phase.variables) {
      std::printf("  %s: host value %s", VariableLabel(v.id).c_str(), DoubleText(v.host_value).c_str());
      for (const VariableRecord& record : v.records) {
        std::printf("; %s holds %s", Joined(record.readers).c_str(), DoubleText(record.value).c_str());
        if (DoubleBits(record.value) != DoubleBits(v.host_value)) std::printf(" (written back by the module)");
      }
      std::printf("\n");
    }
    for (const std::string& note : phase.notes) std::printf("  note: %s\n", note.c_str());
  }
}

void PrintRunJson(const std::vector<Phase>& phases, const GaugeSession& session) {
  Json json = Json::array();
  for (const Phase& phase : phases) {
    Json p = {{"phase", phase.name}, {"calls", Json::array()}};
    for (const ServiceCall& call : phase.calls) p["calls"].push_back(CallJson(session, call));
    if (!phase.elements.empty()) {
      p["elements"] = Json::array();
      for (const ElementSnapshot& element : phase.elements) p["elements"].push_back(ElementJson(ResultsOf(element)));
      p["variables"] = Json::array();
      for (const VariableState& v : phase.variables) p["variables"].push_back(VariableJson(v));
      p["notes"] = phase.notes;
    }
    json.push_back(p);
  }
  PrintJson(json);
}

struct RunOptions {
  std::string file;
  std::vector<std::string> settings;
  std::string cycles = "2";
  bool json = false;
};

int Run(const RunOptions& o) {
  const auto settings = VariableSettings(o.settings);
  const int64_t cycles = WholeNumber(o.cycles, "--cycles", 0, kMaxCycles);

  auto session = GaugeSession::Load(o.file);
  for (const auto& [id, value] : settings) session->SetVariable(id, value);
  std::vector<Phase> phases;
  auto phase = [&](std::string name, auto&& step) {
    const size_t first = session->service_calls().size();
    Phase p{std::move(name), {}, step(), {}, {}};
    p.calls.assign(session->service_calls().begin() + first, session->service_calls().end());
    phases.push_back(std::move(p));
  };
  using States = std::vector<ElementSnapshot>;
  phase("install", [&] { session->Install(0); return States{}; });
  phase("initialize", [&] { session->Initialize(); return States{}; });
  for (int64_t i = 1; i <= cycles; ++i) {
    const std::string name = "cycle " + std::to_string(i);
    phase(name, [&] { return session->RunUpdateCycle(0); });
    const std::vector<VariableRead> read = VariablesRead(*session, session->service_calls());
    if (i == 1) RequireRead(read, settings);
    phases.back().variables = VariableStates(*session, read);
    if (i > 1) phases.back().notes = ChangedResults(phases[phases.size() - 2].elements, phases.back().elements, name);
  }
  if (cycles == 1)
    phases.back().notes.push_back("one cycle: a result that uses a figure a later element computes shows the "
                                  "previous cycle's figure (run two cycles to see it settled)");
  phase("kill", [&] { session->Kill(); return States{}; });

  if (o.json)
    PrintRunJson(phases, *session);
  else
    PrintText(phases, *session);
  return 0;
}

std::function<int()> DefineRun(CLI::App& app) {
  auto o = std::make_shared<RunOptions>();
  AddFileArgument(app, o->file);
  AddSetOption(app, o->settings);
  app.add_option("--cycles", o->cycles, "how many update cycles to run (default 2)")->type_name("N");
  AddJsonFlag(app, o->json);
  return [o] { return Run(*o); };
}

}  // namespace

Command RunCommand() {
  return {"run", "run FILE.gau [--set ID=VALUE]... [--cycles N] [--json]",
          "install and initialise the gauge, run update cycles (two by default), kill it",
          "run Velkor_Climb.gau --set 65=9000",
          "every service call, every result of each cycle named by what it drives, and every variable's value "
          "after each cycle as the module holds it",
          DefineRun};
}

}  // namespace gauge::cli
