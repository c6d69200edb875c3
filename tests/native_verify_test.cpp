// gauge-host verify, run as a user runs it: the real gauge-host, the real
// native runner under the machine's Wine, the shipped modules in dist/ and
// two fixture modules. The shipped modules agree with their native runs; a
// needle through fsin is reported as different, naming the function and the
// input; functions that break the calling convention are caught by the
// runner's checks; without Wine (or its 32-bit half) verify says how to get
// it. And the runner straight: what the hardware does with a signalling NaN,
// and the stand-in host doing the same.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

#include "driver/driven_gauge.h"
#include "wine/emulated_runner.h"
#include "host_test_support.h"
#include "wine/value_functions.h"
#include "wine/wine_runner.h"

namespace gauge::test {
namespace {

using Json = nlohmann::json;

std::string NativeFixture(const std::string& name) {
  return std::string(GAUGE_MODULE_BUILD_DIR) + "/tests/fixture_modules/native/" + name + ".gau";
}

// verify under a time limit of its own (the native run of a shipped module
// takes seconds).
CommandResult Verify(const std::string& args, const std::string& environment = "") {
  return RunShell("timeout 600 env " + environment + " " + std::string(GAUGE_HOST_COMMAND) + " verify " + args);
}

Json VerifyJson(const std::string& module, int expected_exit) {
  const CommandResult r = Verify(ShellQuote(module) + " --json");
  EXPECT_EQ(r.exit_code, expected_exit) << r.err;
  return Json::parse(r.out);
}

class ShippedModuleVerify : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedModuleVerify, AgreesWithItsNativeRunBitForBit) {
  const Json report = VerifyJson(ShippedModule(GetParam()), 0);
  EXPECT_TRUE(report["agreed"]);
  EXPECT_TRUE(report["differences"].empty()) << report["differences"].dump();
  EXPECT_TRUE(report["faults"].empty()) << report["faults"].dump();
  // At least Linkage, ImportTable and the gauge header word by word after
  // load and after install, and a needle's result and variable record in each
  // of the 16 update cycles.
  EXPECT_GE(report["facts"].get<size_t>(), 2u * (8 + 4 + 22) + 16u * 2);
  // At least GaugeQuery's call, GaugeInstall's three, GaugeInitialize's one,
  // three per update cycle, the last GaugeGenerate's and GaugeKill's two.
  EXPECT_GE(report["services"].get<size_t>(), 1u + 3 + 1 + 16u * 3 + 1 + 2);
  // Every value function under each of the three control words, over the
  // default number of inputs.
  std::set<std::string> controls;
  size_t results = 0;
  for (const Json& sweep : report["sweeps"]) {
    EXPECT_EQ(sweep["compared"], 100'000) << sweep["function"];
    EXPECT_EQ(sweep["differing"], 0) << sweep["function"];
    controls.insert(sweep["control_word"].get<std::string>());
    results += sweep["compared"].get<size_t>();
  }
  EXPECT_EQ(controls, (std::set<std::string>{"0x027F", "0x037F", "0x007F"}));
  EXPECT_EQ(report["results"].get<size_t>(), results);
  EXPECT_GE(results, 300'000u);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedModuleVerify,
                         ::testing::ValuesIn(ShippedModules()), [](const auto& info) { return info.param; });

TEST(NativeVerify, ReportsTheEmulatorsSineAsDifferentNamingFunctionAndInput) {
  const CommandResult r = Verify(ShellQuote(NativeFixture("SineFixture")) + " --inputs 20000");
  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("differences"), std::string::npos) << r.out;
  // "difference: element[1] (needle) value callback at m+0x... under 0x027F, input 0x..."
  const size_t line = r.out.find("difference: element[1] (needle) value callback at m+0x");
  ASSERT_NE(line, std::string::npos) << r.out;
  const std::string text = r.out.substr(line, r.out.find('\n', line) - line);
  EXPECT_NE(text.find(", input 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("emulated 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("native 0x"), std::string::npos) << text;

  const Json report = VerifyJson(NativeFixture("SineFixture"), 1);
  EXPECT_TRUE(report["faults"].empty()) << report["faults"].dump();
  ASSERT_FALSE(report["differences"].empty());
  for (const Json& d : report["differences"]) {
    EXPECT_NE(d["where"].get<std::string>().find("element[1] (needle)"), std::string::npos) << d.dump();
    EXPECT_NE(d["emulated"], d["native"]);
  }
}

// Each rule the fixture's functions break, as the native runner words it.
struct BrokenRule {
  const char* rule;
  const char* native_message;
  bool emulated_sees_it;
};

TEST(NativeVerify, RunnerCatchesEveryBrokenRule) {
  const BrokenRule kRules[] = {
      {"x87 control word", "left the x87 control word at 0x0F7F instead of restoring the host's 0x027F", true},
      {"EBX", "changed EBX (0xB0B0B0B0 to 0x00000001), a register the caller keeps", false},
      {"ESI", "changed ESI (0x51515151 to 0x00000001), a register the caller keeps", false},
      {"EDI", "changed EDI (0xD1D1D1D1 to 0x00000001), a register the caller keeps", false},
      {"direction flag", "returned with the direction flag set", false},
      {"MXCSR", "left MXCSR at 0x7F80 instead of restoring the host's control bits (0x1F80)", false},
  };
  const Json report = VerifyJson(NativeFixture("RulesFixture"), 1);
  for (const BrokenRule& rule : kRules) {
    SCOPED_TRACE(rule.rule);
    bool native = false, emulated = false;
    for (const Json& f : report["faults"]) {
      const bool match = f["message"].get<std::string>().find(rule.native_message) != std::string::npos;
      native = native || (match && f["side"] == "native");
      emulated = emulated || (f["side"] == "emulated" &&
                              f["message"].get<std::string>().find(rule.rule) != std::string::npos);
    }
    EXPECT_TRUE(native) << report["faults"].dump(1);
    EXPECT_EQ(emulated, rule.emulated_sees_it) << report["faults"].dump(1);
  }
}

// A module that loops: the emulated run finds it at the first update cycle
// that reaches the loop, reports it in the function's name, and verify
// stops there: the native run plays what came before and is not left to
// loop until its time limit.
TEST(NativeVerify, StopsAtTheEmulatedRunaway) {
  const Json report = VerifyJson(FixtureModule("LoopFixture"), 1);
  ASSERT_EQ(report["faults"].size(), 1u) << report["faults"].dump(1);
  const Json& fault = report["faults"][0];
  EXPECT_EQ(fault["side"], "emulated");
  EXPECT_EQ(fault["where"].get<std::string>().rfind("update cycle ", 0), 0u) << fault;
  for (const char* part : {"module function FaultNeedleValue (m+0x", "ran away", "reached at FaultNeedleValue+0x",
                           "in element[1] (needle), value callback, at variable 59 = "})
    EXPECT_NE(fault["message"].get<std::string>().find(part), std::string::npos) << part << " in " << fault;
  EXPECT_TRUE(report["differences"].empty()) << report["differences"].dump(1);
  EXPECT_GT(report["facts"].get<int>(), 0);  // what came before was compared
}

// A folder holding only a stand-in `wine` (or none), as PATH.
std::string PathWith(const std::string& name, const std::string& wine_script) {
  const std::string dir = ScratchPath(name);
  std::filesystem::create_directories(dir);
  if (!wine_script.empty()) {
    const std::string wine = dir + "/wine";
    std::ofstream(wine) << "#!/bin/sh\n" << wine_script << "\n";
    chmod(wine.c_str(), 0755);
  }
  return dir;
}

TEST(NativeVerify, WithoutWineSaysHowToGetIt) {
  const struct {
    const char* machine;
    std::string path;
    const char* says;
  } kMachines[] = {
      {"no wine at all", PathWith("no_wine", ""), "wine not found: run scripts/setup.sh"},
      {"wine without its 32-bit half",
       PathWith("no_wine32", "echo \"it looks like wine32 is missing, you should install it.\" >&2; exit 1"),
       "wine could not run the 32-bit native runner"},
  };
  for (const auto& m : kMachines) {
    SCOPED_TRACE(m.machine);
    const CommandResult r = Verify(ShellQuote(ShippedModule("Velkor_Climb")), "PATH=" + ShellQuote(m.path));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(m.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("dpkg --add-architecture i386"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A wineserver that hangs up on the runner's start (as one does when a client
// reaches it just as it ends) is met with a new start a moment later: once
// is no failure; every time is one line after three starts.
TEST(NativeVerify, StartsAgainWhenWinesServerHangsUp) {
  const std::string wine = RunShell("command -v wine").out;
  ASSERT_FALSE(wine.empty());
  const struct {
    const char* server;
    const char* hangs_up_while;
    int exit_code;
    const char* says;
    int starts;
  } kCases[] = {
      {"hangs up once", "[ ! -s \"$starts\" ]", 0, "", 2},
      {"always hangs up", "true", 2, "Wine's server broke off the native runner's start 3 times (wine client error", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.server);
    const std::string starts = ScratchPath(std::string("starts_") + c.server);
    std::filesystem::remove(starts);
    const std::string dir =
        PathWith(std::string("hanging_") + c.server,
                 "starts=" + ShellQuote(starts) + "\nif " + c.hangs_up_while + "; then echo start >> \"$starts\"; " +
                     "echo 'wine client error:0: recvmsg: Connection reset by peer' >&2; exit 1; fi\n" +
                     "echo start >> \"$starts\"\nexec " + wine.substr(0, wine.find('\n')) + " \"$@\"");
    const CommandResult r =
        Verify(ShellQuote(ShippedModule("Velkor_Climb")) + " --inputs 10", "PATH=" + ShellQuote(dir) + ":\"$PATH\"");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    std::ifstream lines(starts);
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), {}, '\n'), c.starts);
  }
}

TEST(NativeVerify, BadInputIsOneLineAndExitTwo) {
  const std::string climb = ShellQuote(ShippedModule("Velkor_Climb"));
  const struct {
    std::string args;
    const char* says;
  } kCases[] = {
      {ShellQuote(ScratchPath("missing.gau")), "missing.gau"},
      {climb + " --inputs 0", "--inputs"},
      {climb + " --inputs many", "--inputs"},
      {climb + " --inputs 10000001", "--inputs"},
      {ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/README.md"), "not a PE file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = Verify(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A script the runner cannot follow gets a fault line, never a crash: the
// runner goes on, or stops where it cannot (no module).
TEST(NativeVerify, RunnerAnswersBadScriptsWithFaults) {
  const std::string climb = "load " + native::WineRunner::WindowsPath(ShippedModule("Velkor_Climb")) + "\n";
  const struct {
    const char* what;
    std::string script;
    const char* fault;
  } kCases[] = {
      {"a module that is not there", "load Z:/no/such/module.gau\nevaluate\n", "fault cannot load Z:/no/such/module.gau"},
      {"an operation before any module", "evaluate\n", "fault no module loaded"},
      {"an unknown operation", climb + "jump 0x1000\n", "fault unknown operation: jump"},
      {"a sweep of a record outside the module", climb + "inputs 1\n0 0\nsweep value 0x1000 0x7FFFFFF0 -\n",
       "fault sweep: the function or record lies outside the module"},
      {"a call into the module's data", climb + "inputs 1\n0 0\nsweep real 0x3000\n", "exception 0xC0000005"},
      {"an empty input line", climb + "inputs 2\n\n", "fault an input line is empty"},
      {"an unknown routine", climb + "routine fly\n", "fault unknown routine fly"},
  };
  const native::WineRunner runner(GAUGE_NATIVE_RUNNER);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> answer = runner.Run(c.script, 120);
    EXPECT_TRUE(std::any_of(answer.begin(), answer.end(),
                            [&](const std::string& line) { return line.find(c.fault) != std::string::npos; }))
        << ::testing::PrintToString(answer);
  }
}

// The runner and the stand-in host answering one script: the landing
// altimeter's pass-through functions handed a signalling NaN. The x87 quiets
// it when it loads it (0x7FF0000000000001 comes back 0x7FF8000000000001), and
// the stand-in host reads its result as the chip stores it.
TEST(NativeVerify, SignallingNanComesBackQuietOnBothSides) {
  auto driven = DrivenGauge::Start(ShippedModule("Tavoran_Landing"));
  GaugeSession* const session = &driven->session();
  const uint32_t string = StringElement(*session);
  const uint32_t real = session->emulator().ReadWord(string + layout::String::real_function);
  const ValueFunction pass = ValueFunctions(*session).at(3);  // the readout's second callback
  ASSERT_EQ(pass.role, "element[2] (string)");
  char script[512];
  std::snprintf(script, sizeof script,
                "load %s\nroutine install 0\nroutine initialize\ninputs 2\n0x7FF0000000000001 0\n"
                "0xFFF4000000000002 0\nsweep real 0x%X\nsweep value 0x%X 0x%X -\n",
                native::WineRunner::WindowsPath(ShippedModule("Tavoran_Landing")).c_str(), real - session->base(),
                pass.callback - session->base(), pass.variable - session->base());
  const std::vector<std::string> native = native::WineRunner(GAUGE_NATIVE_RUNNER).Run(script, 120);
  const auto tail = [](const std::vector<std::string>& lines) {
    return std::vector<std::string>(lines.end() - std::min<long>(8, long(lines.size())), lines.end());
  };
  // Both functions, the real one and the value callback (whose record keeps
  // the signalling NaN it was given: no second value on the line).
  EXPECT_EQ(tail(native), (std::vector<std::string>{"sweep 2", "0x7FF8000000000001", "0xFFFC000000000002", "done",
                                                     "sweep 2", "0x7FF8000000000001", "0xFFFC000000000002", "done"}));
  auto fresh = GaugeSession::Load(ShippedModule("Tavoran_Landing"));
  EXPECT_EQ(tail(native::RunEmulated(*fresh, script)), tail(native));
}

}  // namespace
}  // namespace gauge::test
