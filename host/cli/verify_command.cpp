// gauge-host verify FILE.gau [--inputs N] [--json]: the module run in the
// stand-in host and natively under Wine, every answer compared
// (native/verify.h). Exit code 0 when they agree, 1 when they differ, 2 for
// bad input or a machine that cannot run the module natively.
#include <cstdio>
#include <memory>

#include "runner_script.h"
#include "wine/answer_words.h"
#include "cli/command.h"
#include "cli/format.h"
#include "cli/options.h"
#include "wine/verify.h"

namespace gauge::cli {
namespace {

// The upper bound handed to WholeNumber for --inputs, whose lower bound is 1.
constexpr size_t kMaxInputs = 10'000'000;
constexpr size_t kShownDifferences = 50;  // in text; --json lists all

struct VerifyArguments {
  // inputs stays text until RunVerify parses it, so the default goes through the same range check
  // as a count given on the command line.
  std::string file, inputs = "100000";
  bool json = false;
};

// An answer with each double's bits followed by its value: "0x4060C00000000000 (134)".
std::string Readable(const std::string& answer) {
  std::string text;
  for (const std::string& word : runner_script::Words(answer)) {
    text += (text.empty() ? "" : " ") + word;
    // A word of exactly 18 characters beginning "0x" is read as the 16 hex digits of a double's
    // bits and gains its value in brackets; every other word is copied as it stands.
    if (word.size() == 18 && word.rfind("0x", 0) == 0) text += " (" + DoubleText(runner_script::BitsValue(word)) + ")";
  }
  return text;
}

// Lists each distinct control word among the sweeps once, in the order first seen, as 4-digit hex
// joined by ", "; repeats are dropped by searching the text built so far.
std::string ControlWords(const native::VerifyReport& r) {
  std::string text;
  for (const native::SweepSummary& s : r.sweeps) {
    const std::string word = Hex(s.control, 4);
    if (text.find(word) == std::string::npos) text += (text.empty() ? "" : ", ") + word;
  }
  return text;
}

void PrintText(const native::VerifyReport& r) {
  if (r.agreed()) {
    std::printf("%s: the stand-in host and the native run agree\n", r.module.c_str());
  } else {
    std::printf("%s: %zu differences and %zu faults between the stand-in host and the native run\n", r.module.c_str(),
                r.differences.size(), r.faults.size());
  }
  std::printf("  loaded at %s in the stand-in host, at %s natively (Wine)\n", Address(r.emulated_base).c_str(),
              Address(r.native_base).c_str());
  std::printf("  records, element results, texts, variable records and clicks: %zu compared\n", r.facts);
  std::printf("  service calls (slot, arguments, order): %zu compared\n", r.services);
  // The first sweep's count is printed as the count per sweep; with no sweeps it prints 0.
  const size_t per_sweep = r.sweeps.empty() ? 0 : r.sweeps[0].compared;
  std::printf("  value functions: %zu results compared bit for bit (%zu sweeps of %zu inputs, control words %s)\n",
              r.results, r.sweeps.size(), per_sweep, ControlWords(r).c_str());
  for (const native::FaultSeen& f : r.faults)
    std::printf("fault: %s: %s side: %s\n", f.where.c_str(), f.side.c_str(), f.message.c_str());
  // Text output stops after kShownDifferences; the line below says how many more there are.
  for (size_t i = 0; i < r.differences.size() && i < kShownDifferences; ++i) {
    const native::Difference& d = r.differences[i];
    // An empty input leaves out the ", input" part, so the line reads "difference: WHERE: emulated
    // ...".
    std::printf("difference: %s%s%s: emulated %s, native %s\n", d.where.c_str(), d.input.empty() ? "" : ", input ",
                d.input.c_str(), Readable(d.emulated).c_str(), Readable(d.native).c_str());
  }
  if (r.differences.size() > kShownDifferences)
    std::printf("... and %zu more differences (--json lists them all)\n", r.differences.size() - kShownDifferences);
}

void PrintVerifyJson(const native::VerifyReport& r) {
  Json json = {{"module", r.module},
               {"agreed", r.agreed()},
               {"emulated_base", Address(r.emulated_base)},
               {"native_base", Address(r.native_base)},
               {"facts", r.facts},
               {"services", r.services},
               {"results", r.results}};
  // Each array is set even when empty, so the JSON always carries "sweeps", "differences" and
  // "faults".
  json["sweeps"] = Json::array();
  for (const native::SweepSummary& s : r.sweeps)
    json["sweeps"].push_back(
        {{"function", s.function}, {"control_word", Hex(s.control, 4)}, {"compared", s.compared}, {"differing", s.differing}});
  json["differences"] = Json::array();
  for (const native::Difference& d : r.differences)
    json["differences"].push_back({{"where", d.where}, {"input", d.input}, {"emulated", d.emulated}, {"native", d.native}});
  json["faults"] = Json::array();
  for (const native::FaultSeen& f : r.faults)
    json["faults"].push_back({{"where", f.where}, {"side", f.side}, {"message", f.message}});
  PrintJson(json);
}

int RunVerify(const VerifyArguments& o) {
  native::VerifyOptions options;
  options.path = o.file;
  // WholeNumber keeps the count between 1 and kMaxInputs, so the cast to size_t always takes a
  // positive number.
  options.inputs = size_t(WholeNumber(o.inputs, "--inputs", 1, kMaxInputs));
  const native::VerifyReport report = native::Verify(options);
  if (o.json)
    PrintVerifyJson(report);
  else
    PrintText(report);
  // The exit code follows agreed() alone, the same for text and JSON output.
  return report.agreed() ? 0 : 1;
}

std::function<int()> DefineVerify(CLI::App& app) {
  auto o = std::make_shared<VerifyArguments>();
  AddFileArgument(app, o->file);
  app.add_option("--inputs", o->inputs, "inputs per value function and control word (default 100000)")
      ->type_name("N");
  AddJsonFlag(app, o->json);
  // The options live in a shared_ptr held by the returned function, so they outlive DefineVerify
  // and hold what the parser filled in by the time the function runs.
  return [o] { return RunVerify(*o); };
}

}  // namespace

Command VerifyCommand() {
  return {"verify", "verify FILE.gau [--inputs N] [--json]",
          "run the module in the stand-in host and natively under Wine, and compare every answer",
          "verify Tavoran_Landing.gau",
          "the agreement with its counts, or each difference and fault (exit code 1); needs wine and wine32",
          DefineVerify};
}

}  // namespace gauge::cli
