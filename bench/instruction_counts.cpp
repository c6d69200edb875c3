// Instructions the emulator executes per call of every value, mouse and
// per-cycle lifecycle function of the shipped gauges, and per whole update
// cycle of each gauge, next to the least number of instructions that can do
// the same job on that path. NOTES.md writes out each minimal sequence.
// Prints one markdown table.
//
//   instruction_counts DIST_DIR
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gauge_functions.h"
#include "driver/driven_gauge.h"

namespace {

using gauge::GaugeSession;
using gauge::test::ValueFunction;

struct Row {
  std::string function, input;
  uint64_t count = 0;
  int minimum = 0;  // 0: no goal (the readout, and an update cycle that runs it)
};

std::vector<Row> rows;

std::unique_ptr<gauge::DrivenGauge> Started(const std::string& path) {
  gauge::LoadOptions options;
  options.count_instructions = true;
  return gauge::DrivenGauge::Start(path, {}, options);
}

// The module's own instructions (a stub's ret included, as a real host's
// entry would at least execute one) while `run` calls into it: the host's
// argument pushes and return pad are not counted.
uint64_t Counted(GaugeSession& s, const std::function<void()>& run) {
  const uint64_t before = s.emulator().module_instruction_total();
  run();
  return s.emulator().module_instruction_total() - before;
}

uint64_t CountValue(GaugeSession& s, const ValueFunction& slot, double value) {
  s.emulator().WriteDouble(slot.variable + gauge::layout::Variable::value, value);
  return Counted(s, [&] { s.CallDouble(slot.callback, {slot.variable}); });
}

void Add(const std::string& function, const std::string& input, uint64_t count, int minimum) {
  rows.push_back({function, input, count, minimum});
}

// One gauge's value functions, each with the inputs that take its paths.
struct Probe {
  std::string function;
  int slot;  // index into ValueFunctions
  std::vector<std::pair<std::string, double>> inputs;
  std::vector<int> minimum;  // per input
};

// The least each per-cycle lifecycle routine can do: load the service
// table, push the top element (and the host's value), call the service
// (its stub's ret counted), return.
constexpr int kUpdateMinimum = 5, kGenerateMinimum = 6, kDrawMinimum = 5;

// A whole update cycle (GaugeUpdate, every element's value functions,
// GaugeGenerate, GaugeDraw) at these host variables, measured as one run.
struct Cycle {
  std::vector<std::pair<int32_t, double>> variables;
  std::string input;
  int minimum;  // 0: no goal
};

void Measure(const std::string& path, const std::vector<Probe>& probes,
             const std::vector<std::pair<int32_t, double>>& variables, const std::string& gauge,
             const Cycle& cycle) {
  auto driven = Started(path);
  GaugeSession* s = &driven->session();
  for (auto [id, value] : variables) s->SetVariable(id, value);
  const std::vector<ValueFunction> slots = gauge::test::ValueFunctions(*s);
  if (const uint32_t text = gauge::test::StringElement(*s))
    s->emulator().WriteWord(text + gauge::layout::String::text, s->emulator().Allocate(64));
  for (const Probe& p : probes)
    for (size_t i = 0; i < p.inputs.size(); ++i)
      Add(p.function, p.inputs[i].first, CountValue(*s, slots.at(p.slot), p.inputs[i].second), p.minimum[i]);
  if (gauge.empty()) return;
  if (const uint32_t text = gauge::test::StringElement(*s)) {
    // The readout's own work without the formatting: no text buffer.
    const uint32_t buffer = s->emulator().ReadWord(text + gauge::layout::String::text);
    s->emulator().WriteWord(text + gauge::layout::String::text, 0);
    for (const ValueFunction& slot : slots)
      if (slot.variable == text + gauge::layout::String::variables)
        Add("LandingReadoutValue", "12.0, no text buffer (sprintf skipped)", CountValue(*s, slot, 12), 0);
    s->emulator().WriteWord(text + gauge::layout::String::text, buffer);
    const uint32_t real = s->emulator().ReadWord(text + gauge::layout::String::real_function);
    const double v = 12.0;
    Add("LandingPassReal", "12.0",
        Counted(*s, [&] { s->CallDouble(real, {gauge::test::LowWord(v), gauge::test::HighWord(v)}); }), 2);
  }
  int i = 0;
  for (const uint32_t f : gauge::test::MouseFunctions(*s))
    Add(i++ ? "LandingKnobRight" : "LandingKnobLeft", "(10, 20)", Counted(*s, [&] { s->CallWord(f, {10, 20}); }), 7);
  Add("GaugeUpdate", gauge, Counted(*s, [&] { s->Update(); }), kUpdateMinimum);
  Add("GaugeGenerate", gauge, Counted(*s, [&] { s->Generate(0); }), kGenerateMinimum);
  Add("GaugeDraw", gauge, Counted(*s, [&] { s->Draw(); }), kDrawMinimum);
  for (auto [id, value] : cycle.variables) s->SetVariable(id, value);
  Add("full update: " + gauge, cycle.input, Counted(*s, [&] { s->RunUpdateCycle(); }), cycle.minimum);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: instruction_counts DIST_DIR\n");
    return 2;
  }
  const std::string dist = argv[1];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr int kLifecycle = kUpdateMinimum + kGenerateMinimum + kDrawMinimum;
  try {
    Measure(dist + "/Ostrel_Airspeed.gau",
            {{"AirspeedNeedleValue", 0,
              {{"120 (50 to 200)", 120}, {"25 (0 to 50)", 25}, {"300 (200 to 410)", 300},
               {"1000 (above 410)", 1000}, {"-5 (below 0)", -5}, {"NaN", nan}},
              {15, 14, 15, 7, 7, 7}}},
            {}, "Ostrel_Airspeed", {{{61, 120}}, "airspeed 120", kLifecycle + 15});
    Measure(dist + "/Velkor_Climb.gau",
            {{"ClimbNeedleValue", 0,
              {{"975 (in range)", 975}, {"6000 (above)", 6000}, {"-9000 (below)", -9000}, {"NaN", nan}},
              {9, 7, 7, 7}}},
            {}, "Velkor_Climb", {{{65, 975}}, "vertical speed 975", kLifecycle + 9});
    // Landing chain: drum, readout (three callbacks), needle.
    Measure(dist + "/Tavoran_Landing.gau",
            {{"LandingDrumValue", 0, {{"123 m stored", 0}}, {6}},
             {"LandingReadoutValue", 1, {{"12.0", 12}, {"-3.2", -3.2}, {"9999.9", 9999.9}}, {0, 0, 0}},
             {"LandingPassValue", 2, {{"0.0", 0}}, {3}},
             {"LandingPassValue", 3, {{"0.0", 0}}, {3}},
             {"LandingNeedleValue", 4,
              {{"123.9, metres", 123.9}, {"1e12, metres (wide)", 1e12}, {"NaN, metres", nan}},
              {22, 22, 11}}},
            {{335, 2.0}}, "Tavoran_Landing", {{{74, 123.9}, {75, 12}}, "123.9 m, readout 12", 0});
    Measure(dist + "/Tavoran_Landing.gau",
            {{"LandingNeedleValue", 4, {{"1000, feet", 1000}}, {22}}}, {{335, 0.0}}, "", {});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "instruction_counts: %s\n", e.what());
    return 2;
  }
  std::printf("| function | input | instructions | minimum | ratio |\n|---|---|---:|---:|---:|\n");
  for (const Row& r : rows) {
    if (r.minimum)
      std::printf("| %s | %s | %llu | %d | %.2f%s |\n", r.function.c_str(), r.input.c_str(),
                  static_cast<unsigned long long>(r.count), r.minimum, double(r.count) / r.minimum,
                  double(r.count) > 1.5 * r.minimum ? " (over 1.5)" : "");
    else
      std::printf("| %s | %s | %llu | - | - |\n", r.function.c_str(), r.input.c_str(),
                  static_cast<unsigned long long>(r.count));
  }
  return 0;
}
