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

#include "cli/command.h"
#include "cli/format.h"
#include "driver/known_variables.h"
#include "cli/options.h"
#include "cli/progress.h"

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

// "ReadVariable(0x10009588)" and what it refers to: "altitude units (335), bound variable".
std::string CallLine(const GaugeSession& session, const ServiceCall& call) {
  std::string text = CallText(call);
  if (const std::optional<uint32_t> record = session.VariableRecordIn(call)) {
    text += ": " + VariableLabel(int32_t(session.emulator().ReadWord(*record + layout::Variable::id)));
    if (auto named = session.NameAddress(*record)) text += ", " + named->record;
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

void PrintText(std::FILE* out, const Phase& phase, const GaugeSession& session) {
  std::fprintf(out, "%s\n", phase.name.c_str());
  for (const ServiceCall& call : phase.calls) std::fprintf(out, "  call %s\n", CallLine(session, call).c_str());
  for (const ElementSnapshot& snapshot : phase.elements) {
    const ElementResults element = ResultsOf(snapshot);
    if (element.text) std::fprintf(out, "  %s: readout text \"%s\"\n", element.role.c_str(), element.text->c_str());
    for (const NamedResult& r : element.results)
      std::fprintf(out, "  %s: %s %s%s%s (bits %s)\n", element.role.c_str(), r.name.c_str(), DoubleText(r.value).c_str(),
                  r.unit.empty() ? "" : " ", r.unit.c_str(), DoubleBits(r.value).c_str());
  }
  for (const VariableState& v : phase.variables) {
    std::fprintf(out, "  %s: host value %s", VariableLabel(v.id).c_str(), DoubleText(v.host_value).c_str());
    for (const VariableRecord& record : v.records) {
      std::fprintf(out, "; %s holds %s", Joined(record.readers).c_str(), DoubleText(record.value).c_str());
      if (DoubleBits(record.value) != DoubleBits(v.host_value)) std::fprintf(out, " (written back by the module)");
    }
    std::fprintf(out, "\n");
  }
  for (const std::string& note : phase.notes) std::fprintf(out, "  note: %s\n", note.c_str());
}

Json PhaseJson(const Phase& phase, const GaugeSession& session) {
  Json p = {{"phase", phase.name}, {"calls", Json::array()}};
  for (const ServiceCall& call : phase.calls) p["calls"].push_back(CallJson(session, call));
  if (!phase.elements.empty()) {
    p["elements"] = Json::array();
    for (const ElementSnapshot& element : phase.elements) p["elements"].push_back(ElementJson(ResultsOf(element)));
    p["variables"] = Json::array();
    for (const VariableState& v : phase.variables) p["variables"].push_back(VariableJson(v));
    p["notes"] = phase.notes;
  }
  return p;
}

// Writes each phase as it ends, so a long run holds one cycle at a time in
// memory. The text goes to a scratch file first and reaches stdout only when
// the run has ended well: a module that fails late prints its error alone,
// as one that fails early does. The JSON form is one array.
class PhaseWriter {
 public:
  PhaseWriter(const GaugeSession& session, bool json) : session_(session), json_(json), out_(std::tmpfile()) {
    if (!out_) throw HostError(ErrorKind::kFile, "cannot open a scratch file for the run's output");
    if (json_) std::fputs("[", out_);
  }
  ~PhaseWriter() { std::fclose(out_); }
  PhaseWriter(const PhaseWriter&) = delete;
  PhaseWriter& operator=(const PhaseWriter&) = delete;

  void Write(const Phase& phase) {
    if (json_)
      std::fprintf(out_, "%s\n%s", written_ ? "," : "", JsonText(PhaseJson(phase, session_)).c_str());
    else
      PrintText(out_, phase, session_);
    written_ = true;
  }
  // Copies what was written to stdout.
  void Finish() {
    if (json_) std::fputs("\n]\n", out_);
    std::rewind(out_);
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out_)) > 0;) std::fwrite(buffer, 1, n, stdout);
  }

 private:
  const GaugeSession& session_;
  bool json_;
  std::FILE* out_;
  bool written_ = false;
};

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
  // A phase takes the calls its step made, then the session's log is
  // emptied: a run costs the same per cycle however long it is.
  auto run = [&](std::string name, auto&& step) {
    Phase p{std::move(name), {}, step(), {}, {}};
    p.calls = session->service_calls();
    session->ClearLogs();
    return p;
  };
  using States = std::vector<ElementSnapshot>;
  PhaseWriter out(*session, o.json);
  out.Write(run("install", [&] { session->Install(0); return States{}; }));
  out.Write(run("initialize", [&] { session->Initialize(); return States{}; }));
  ResultWarnings warnings;
  Phase before;
  {  // the progress line gone before the warnings
    Progress progress(cycles, "cycle", std::chrono::seconds(1));
    for (int64_t i = 1; i <= cycles; ++i) {
      progress.Step(i);
      const std::string name = "cycle " + std::to_string(i);
      Phase cycle = run(name, [&] { return session->RunUpdateCycle(0); });
      warnings.Note(*session);
      const std::vector<VariableRead> read = VariablesRead(*session);
      if (i == 1) RequireRead(read, settings);
      cycle.variables = VariableStates(*session, read);
      if (i > 1) cycle.notes = ChangedResults(before.elements, cycle.elements, name);
      if (cycles == 1)
        cycle.notes.push_back("one cycle: a result that uses a figure a later element computes shows the "
                              "previous cycle's figure (run two cycles to see it settled)");
      out.Write(cycle);
      before = std::move(cycle);
    }
  }
  out.Write(run("kill", [&] { session->Kill(); return States{}; }));
  out.Finish();
  warnings.Say();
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
