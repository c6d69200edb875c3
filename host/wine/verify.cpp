#include "wine/verify.h"
#include "host_limits.h"
#include "runner_script.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "wine/answer_words.h"
#include "base/hex_text.h"
#include "wine/emulated_runner.h"
#include "session/gauge_session.h"
#include "wine/value_functions.h"
#include "wine/value_inputs.h"
#include "driver/driven_gauge.h"
#include "machine/emulator.h"

namespace gauge::native {
namespace {

using host_limits::kCheckedControlWords;
constexpr size_t kCycles = 16;           // update cycles with the first inputs
constexpr Span kWideScale{-20000, 20000};  // beside the module's own scales
constexpr int kBaseTimeoutSeconds = 120;
constexpr size_t kCallsPerTimeoutSecond = 20'000;

// One operation of the script, with what a difference in its answer names.
struct Op {
  std::string line;
  std::string where;
  int sweep = -1;  // index into the report's sweeps, for a sweep
};

struct Plan {
  std::vector<Op> ops;
  std::vector<std::pair<double, double>> inputs;
  std::vector<SweepSummary> sweeps;
  size_t sweep_calls = 0;

  void Add(std::string line, std::string where) { ops.push_back({std::move(line), std::move(where)}); }
  // The script, up to operation `stop` (every operation by default).
  std::string Script(size_t stop = SIZE_MAX) const {
    std::string text;
    for (size_t i = 0; i < ops.size() && i < stop; ++i) {
      const Op& op = ops[i];
      text += op.line + "\n";
      if (op.line.rfind("inputs ", 0) == 0)
        for (const auto& [x, y] : inputs) text += DoubleBits(x) + " " + DoubleBits(y) + "\n";
    }
    return text;
  }
};

void AddRecords(Plan& plan, const GaugeSession& session, const std::string& where) {
  for (const Record& r : session.records().records())
    plan.Add("record " + Code(r.address - session.base()) + " " + std::to_string(r.size()), where);
}

// The script, planned on a session of its own driven once through install,
// initialise and an update cycle (to learn the variables read through
// services, the mouse areas and the records handed over); `fresh` is the
// session that will play it, as loaded.
Plan MakePlan(const VerifyOptions& options, const GaugeSession& fresh) {
  // A module that faults here faults in the script too, where it is
  // reported; the plan then takes what its records say.
  const auto loaded = GaugeSession::Load(options.path);
  std::unique_ptr<DrivenGauge> driven;
  try {
    driven = DrivenGauge::Start(GaugeSession::Load(options.path));
    driven->Cycle();
  } catch (const HostError&) {
    // Started, it keeps what install, initialise and the cycle showed before the fault.
  }
  const GaugeSession& probe = driven ? driven->session() : *loaded;
  const std::vector<ElementSnapshot> chain = probe.ElementStates();

  std::vector<int32_t> element_ids, service_ids, all_ids;
  for (const VariableRead& v : VariablesRead(probe)) {
    all_ids.push_back(v.id);
    const bool by_element =
        std::any_of(v.readers.begin(), v.readers.end(), [](const VariableReader& r) { return !r.service; });
    (by_element ? element_ids : service_ids).push_back(v.id);
  }
  std::vector<double> edges = {0.0};
  std::vector<Span> scales = {kWideScale};
  for (const ElementSnapshot& e : chain)
    if (const auto* needle = std::get_if<NeedleState>(&e); needle && !needle->calibration.empty()) {
      Span span{needle->calibration.front().value, needle->calibration.front().value};
      for (const CalibrationPoint& c : needle->calibration) {
        edges.push_back(c.value);
        span = {std::min(span.low, c.value), std::max(span.high, c.value)};
      }
      if (span.low < span.high) scales.push_back(span);
    }
  Plan plan;
  const std::vector<double> xs = ValueInputs(edges, scales, options.inputs, options.seed);
  for (size_t i = 0; i < xs.size(); ++i) plan.inputs.emplace_back(xs[i], ModeValue(i));

  plan.Add("load " + WineRunner::WindowsPath(options.path), "load");
  AddRecords(plan, fresh, "records after load");
  for (const char* routine : {"routine query", "routine install 0", "routine initialize"}) plan.Add(routine, "");
  AddRecords(plan, probe, "records after install and initialise");
  for (size_t k = 0; k < std::min(kCycles, plan.inputs.size()); ++k) {
    const std::string cycle = "update cycle " + std::to_string(k + 1);
    for (int32_t id : element_ids) plan.Add("set " + std::to_string(id) + " " + DoubleBits(plan.inputs[k].first), cycle);
    for (int32_t id : service_ids) plan.Add("set " + std::to_string(id) + " " + DoubleBits(plan.inputs[k].second), cycle);
    for (const char* op : {"routine update", "evaluate", "routine generate 0", "routine draw"}) plan.Add(op, cycle);
  }
  for (uint16_t control : kCheckedControlWords) {
    plan.Add("control " + Code(control), "");
    plan.Add("evaluate", "value callbacks under control word " + Hex(control, 4));
  }
  for (const MouseAreaInfo& area : probe.MouseAreas())
    if (area.area_type == AreaType::kChild)
      plan.Add("click " + std::to_string(area.x + area.width / 2) + " " + std::to_string(area.y + area.height / 2),
               "click");
  plan.Add("click -1 -1", "click outside every area");
  plan.Add("routine generate 0xFFFFFFFF", "");

  plan.Add("inputs " + std::to_string(plan.inputs.size()), "");
  std::string ids;
  for (int32_t id : all_ids) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  if (ids.empty()) ids = "-";
  const uint32_t base = probe.base();
  std::vector<std::pair<std::string, std::string>> sweeps;  // the operation, the function's name
  for (const ValueFunction& slot : ValueFunctions(probe))
    sweeps.emplace_back("sweep value " + Code(slot.callback - base) + " " + Code(slot.variable - base) + " " + ids,
                        slot.role + " value callback at " + RvaText(slot.callback - base));
  if (const uint32_t string = StringElement(probe))
    if (const uint32_t real = probe.emulator().ReadWord(string + layout::String::real_function))
      sweeps.emplace_back("sweep real " + Code(real - base), "real function at " + RvaText(real - base));
  for (uint16_t control : kCheckedControlWords) {
    plan.Add("control " + Code(control), "");
    for (const auto& [line, function] : sweeps) {
      plan.ops.push_back({line, function + " under " + Hex(control, 4), int(plan.sweeps.size())});
      plan.sweeps.push_back({function, control, 0, 0});
      plan.sweep_calls += plan.inputs.size();
    }
  }
  plan.Add("control 0x27F", "");
  plan.Add("routine kill", "");
  plan.Add("unload", "");
  return plan;
}

// The answer lines of each operation (each ends with "done").
std::vector<std::vector<std::string>> Blocks(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> blocks(1);
  for (const std::string& line : lines) {
    if (line == kDone)
      blocks.emplace_back();
    else
      blocks.back().push_back(line);
  }
  blocks.pop_back();
  return blocks;
}

// The operation at which the emulated run ran away and ended (the count of
// operations when it did not): the native run stops before it rather than
// wait for the same endless loop to time out.
size_t RanAway(const std::vector<std::vector<std::string>>& emulated, size_t operations) {
  for (size_t i = 0; i < emulated.size(); ++i)
    for (const std::string& line : emulated[i])
      if (IsFault(line) && line.find(kRanAway) != std::string::npos) return i;
  return operations;
}

class Comparison {
 public:
  Comparison(const Plan& plan, const GaugeSession& session, VerifyReport& report)
      : plan_(plan), session_(session), report_(report) {}

  // The native run played the operations before `stop` alone; the
  // emulated run's fault at `stop` is reported as it is.
  void Run(const std::vector<std::vector<std::string>>& e, const std::vector<std::string>& native, size_t stop) {
    const auto n = Blocks(native);
    for (size_t i = 0; i < plan_.ops.size(); ++i) {
      static const std::vector<std::string> kNone;
      const Op& op = plan_.ops[i];
      const std::vector<std::string>& eb = i < e.size() ? e[i] : kNone;
      if (i == stop) {
        Faulted(op, eb, kNone);
        return;
      }
      const std::vector<std::string>& nb = i < n.size() ? n[i] : kNone;
      if (i >= n.size()) {
        report_.faults.push_back({op.where.empty() ? op.line : op.where, "native", "the runner gave no answer"});
        return;
      }
      if (Faulted(op, eb, nb)) continue;
      if (op.sweep >= 0)
        CompareSweep(op, eb, nb);
      else
        CompareFacts(op, eb, nb);
    }
  }

 private:
  bool Faulted(const Op& op, const std::vector<std::string>& e, const std::vector<std::string>& n) {
    bool faulted = false;
    for (const auto& [side, lines] : {std::pair{"emulated", &e}, std::pair{"native", &n}})
      for (const std::string& line : *lines)
        if (IsFault(line)) {
          report_.faults.push_back({op.where.empty() ? op.line : op.where, side, line.substr(std::strlen(kFaultPrefix))});
          faulted = true;
        }
    return faulted;
  }

  static bool IsService(const std::string& line) { return line.rfind("service ", 0) == 0; }

  void CompareFacts(const Op& op, const std::vector<std::string>& e, const std::vector<std::string>& n) {
    for (bool services : {true, false}) {
      std::vector<std::string> a, b;
      for (const std::string& line : e)
        if (IsService(line) == services && line.rfind("loaded ", 0) != 0) a.push_back(line);
      for (const std::string& line : n)
        if (IsService(line) == services && line.rfind("loaded ", 0) != 0) b.push_back(line);
      for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string none = "(none)";
        const std::string& x = i < a.size() ? a[i] : none;
        const std::string& y = i < b.size() ? b[i] : none;
        (services ? report_.services : report_.facts)++;
        if (x != y) report_.differences.push_back({Subject(op, x == "(none)" ? y : x), "", x, y});
      }
    }
  }

  void CompareSweep(const Op& op, const std::vector<std::string>& e, const std::vector<std::string>& n) {
    SweepSummary& summary = report_.sweeps[size_t(op.sweep)];
    for (size_t i = 1; i < std::max(e.size(), n.size()); ++i) {
      const std::string none = "(none)";
      const std::string& x = i < e.size() ? e[i] : none;
      const std::string& y = i < n.size() ? n[i] : none;
      ++summary.compared;
      ++report_.results;
      if (x == y) continue;
      ++summary.differing;
      const auto& [input, mode] = plan_.inputs.at(i - 1);
      report_.differences.push_back({op.where, DoubleBits(input) + " (host variables " + DoubleBits(mode) + ")", x, y});
    }
  }

  // Where a fact lies, for a difference in it: the element an "element I"
  // line is about, the record field a "word m+0x..." line shows.
  std::string Subject(const Op& op, const std::string& line) const {
    std::string where = op.where.empty() ? op.line : op.where;
    const std::vector<std::string> w = runner_script::Words(line);
    if (w.size() > 1 && w[0] == "element") {
      const size_t index = std::strtoul(w[1].c_str(), nullptr, 10);
      if (index < session_.records().elements().size()) where += ", " + session_.records().elements()[index].role;
    } else if (w.size() > 1 && (w[0] == "word" || w[0] == "byte") && w[1].rfind("m+", 0) == 0) {
      if (const auto named = session_.NameAddress(session_.base() + uint32_t(std::strtoul(w[1].c_str() + 2, nullptr, 16))))
        where += ", " + named->record + "." + named->field;
    }
    return where;
  }

  const Plan& plan_;
  const GaugeSession& session_;
  VerifyReport& report_;
};

uint32_t NativeBase(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.rfind("loaded base=", 0) == 0) return uint32_t(std::strtoul(line.c_str() + 12, nullptr, 16));
  return 0;
}

}  // namespace

VerifyReport Verify(const VerifyOptions& options) {
  const WineRunner runner(options.runner);  // before any work: Wine missing is said first
  auto session = GaugeSession::Load(options.path);
  const Plan plan = MakePlan(options, *session);
  const std::string script = plan.Script();

  VerifyReport report;
  report.module = options.path;
  report.emulated_base = session->base();
  report.sweeps = plan.sweeps;
  const auto emulated = Blocks(RunEmulated(*session, script));
  const size_t stop = RanAway(emulated, plan.ops.size());
  const int timeout = kBaseTimeoutSeconds + int(plan.sweep_calls / kCallsPerTimeoutSecond);
  const std::vector<std::string> native = runner.Run(plan.Script(stop), timeout);
  report.native_base = NativeBase(native);
  Comparison(plan, *session, report).Run(emulated, native, stop);
  return report;
}

}  // namespace gauge::native
