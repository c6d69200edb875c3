// Time per call of every value and mouse function of the shipped gauges:
// natively, from the native runner under Wine (the module on the real x87
// unit, called straight under the control word 0x027F, many batches: the
// median and the quartiles), next to the same call in the stand-in host
// (the emulated call, median of batches), and their ratio. Prints one
// markdown table.
//
//   native_timing DIST_DIR RUNNER
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "wine/answer_words.h"
#include "driver/driven_gauge.h"
#include "session/gauge_session.h"
#include "wine/value_functions.h"
#include "wine/wine_runner.h"

namespace {

using gauge::DoubleBits;
using gauge::GaugeSession;
namespace native = gauge::native;

constexpr int kBatches = 15;
constexpr int kCallsPerBatch = 20'000;
constexpr int kRunnerTimeoutSeconds = 300;

// One measured call: a value callback (by its index among the chain's
// callbacks) with an input, the string's real function, or a mouse function.
struct Case {
  std::string function, input;
  enum Kind { kValue, kReal, kMouse } kind = kValue;
  int index = 0;  // value callback, or mouse function, by order
  double x = 0;
  std::vector<std::pair<int32_t, double>> variables;  // set before the call
};

struct Gauge {
  std::string module;
  std::vector<Case> cases;
};

const std::vector<Gauge> kGauges = {
    {"Ostrel_Airspeed",
     {{"AirspeedNeedleValue", "120 (50 to 200)", Case::kValue, 0, 120, {}},
      {"AirspeedNeedleValue", "25 (0 to 50)", Case::kValue, 0, 25, {}},
      {"AirspeedNeedleValue", "300 (200 to 410)", Case::kValue, 0, 300, {}},
      {"AirspeedNeedleValue", "1000 (above 410)", Case::kValue, 0, 1000, {}}}},
    {"Velkor_Climb",
     {{"ClimbNeedleValue", "975 (in range)", Case::kValue, 0, 975, {}},
      {"ClimbNeedleValue", "6000 (clamped)", Case::kValue, 0, 6000, {}}}},
    {"Tavoran_Landing",
     {{"LandingDrumValue", "123 m stored", Case::kValue, 0, 0, {{335, 2}, {74, 123.9}}},
      {"LandingReadoutValue", "12.0", Case::kValue, 1, 12, {}},
      {"LandingPassValue", "0.0", Case::kValue, 2, 0, {}},
      {"LandingPassReal", "12.0", Case::kReal, 0, 12, {}},
      {"LandingNeedleValue", "123.9, metres", Case::kValue, 4, 123.9, {{335, 2}}},
      {"LandingNeedleValue", "1000, feet", Case::kValue, 4, 1000, {{335, 0}}},
      {"LandingKnobLeft", "(10, 20)", Case::kMouse, 0, 0, {}},
      {"LandingKnobRight", "(10, 20)", Case::kMouse, 1, 0, {}}}},
};

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// The emulated call: median nanoseconds per call over batches.
double EmulatedNs(const std::function<void()>& call) {
  std::vector<double> per_call;
  for (int b = 0; b < kBatches; ++b) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCallsPerBatch; ++i) call();
    per_call.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                       kCallsPerBatch);
  }
  std::sort(per_call.begin(), per_call.end());
  return per_call[kBatches / 2];
}

// "time median=M q1=Q ..." -> the value of `key`.
double Field(const std::string& line, const std::string& key) {
  const size_t at = line.find(key + "=");
  return at == std::string::npos ? 0 : std::strtod(line.c_str() + at + key.size() + 1, nullptr);
}

void Measure(const std::string& dist, const native::WineRunner& runner, const Gauge& gauge) {
  const std::string path = dist + "/" + gauge.module + ".gau";
  auto driven = gauge::DrivenGauge::Start(path);
  driven->Cycle();  // the string element gets its text buffer
  GaugeSession* const s = &driven->session();
  const std::vector<gauge::ValueFunction> slots = gauge::ValueFunctions(*s);
  const std::vector<uint32_t> mouse = gauge::MouseFunctions(*s);
  const uint32_t string = gauge::StringElement(*s);
  const uint32_t real = string ? s->emulator().ReadWord(string + gauge::layout::String::real_function) : 0;
  const uint32_t base = s->base();

  std::string script = "load " + native::WineRunner::WindowsPath(path) + "\nroutine install 0\nroutine initialize\n" +
                       "routine update\nevaluate\n";
  std::vector<double> emulated;
  for (const Case& c : gauge.cases) {
    for (const auto& [id, value] : c.variables) {
      script += "set " + std::to_string(id) + " " + DoubleBits(value) + "\n";
      s->SetVariable(id, value);
    }
    std::function<void()> call;
    if (c.kind == Case::kValue) {
      const gauge::ValueFunction& slot = slots.at(size_t(c.index));
      if (c.variables.size() > 1)  // the drum reads what the needle stored
        script += "evaluate\n", s->EvaluateElements();
      script += "time value " + Hex(slot.callback - base) + " " + Hex(slot.variable - base) + " " +
                DoubleBits(c.x) + "\n";
      s->emulator().WriteDouble(slot.variable + gauge::layout::Variable::value, c.x);
      call = [&s, slot] { s->CallDouble(slot.callback, {slot.variable}); };
    } else if (c.kind == Case::kReal) {
      script += "time real " + Hex(real - base) + " " + DoubleBits(c.x) + "\n";
      uint64_t bits;
      std::memcpy(&bits, &c.x, 8);
      call = [&s, real, bits] { s->CallDouble(real, {uint32_t(bits), uint32_t(bits >> 32)}); };
    } else {
      const uint32_t f = mouse.at(size_t(c.index));
      script += "time mouse " + Hex(f - base) + " 10 20\n";
      call = [&s, f] { s->CallWord(f, {10, 20}); };
    }
    emulated.push_back(EmulatedNs([&] {
      call();
      s->ClearLogs();
    }));
  }

  std::vector<std::string> times;
  for (const std::string& line : runner.Run(script, kRunnerTimeoutSeconds))
    if (line.rfind("time ", 0) == 0) times.push_back(line);
  for (size_t i = 0; i < gauge.cases.size(); ++i) {
    const Case& c = gauge.cases[i];
    const std::string& t = times.at(i);
    const double median = Field(t, "median");
    std::printf("| %s | %s | %.1f | %.1f to %.1f | %.0f | %.0f |\n", c.function.c_str(), c.input.c_str(), median,
                Field(t, "q1"), Field(t, "q3"), emulated[i], emulated[i] / median);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: native_timing DIST_DIR RUNNER\n");
    return 2;
  }
  try {
    const native::WineRunner runner(argv[2]);
    std::printf("| function | input | native ns/call (median) | native spread (quartiles) | emulated ns/call | emulated / native |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    for (const Gauge& g : kGauges) Measure(argv[1], runner, g);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "native_timing: %s\n", error.what());
    return 2;
  }
  return 0;
}
