// Faults in the developer's terms, through the real gauge-host on the fault
// fixtures (tests/fixture_modules/frame/fault_fixture.cpp): with the build's
// symbol table a fault names the function and offset, the element and its
// callback and the input; a stripped copy still names the element and the
// address; CPU exceptions by their names; a value function's NaN or
// infinity is a warning line with exit 0; and the records' own mistakes
// (an array without its null, a missing face, a count without its table, a
// callback outside the module) say what they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_in_process.h"
#include "host_test_support.h"
#include "machine/emulator.h"
#include "pe/coff_symbols.h"

namespace {

using gauge::ErrorKind;
using gauge::test::CommandResult;
using gauge::test::FixtureModule;
using gauge::test::RunHost;
using gauge::test::ScratchPath;
using gauge::test::ShellQuote;

// Quoted so the path can be spliced straight into the command lines the host tests run.
std::string Fixture(const std::string& name) { return ShellQuote(FixtureModule(name)); }

// A copy of a fixture without its symbol table, as a release build ships.
std::string Stripped(const std::string& name) {
  // The copy goes to scratch space, so the fixture the symbol tests read stays intact.
  const std::string copy = ScratchPath(name + "_stripped.gau");
  // Any failure of strip is reported here but not fatal; the caller then gets a path that may not
  // exist, and its own test fails later.
  const CommandResult r = gauge::test::RunShell("i686-w64-mingw32-strip -o " + ShellQuote(copy) + " " + Fixture(name));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Returned quoted like Fixture's paths; the symbol test that reads the file itself peels one
  // character off each end to recover the bare path.
  return ShellQuote(copy);
}

// One row of the parameterized fault test: the host command line, the substrings its error must
// and must not contain, and the error kind the same command must map to.
struct Fault {
  const char* name;
  std::string args;
  std::vector<std::string> says;      // each in the one line
  std::vector<std::string> says_not;  // the older, misleading words
  ErrorKind kind;
};

// Lets gtest name a failing parameter by its short label instead of dumping the whole struct.
void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }

class FaultMessage : public ::testing::TestWithParam<Fault> {};

// The one-line rule is checked by requiring the first newline to be the last character: "a\n"
// passes, while "a\nb\n" fails because find returns 1, not 3.
TEST_P(FaultMessage, IsOneLineInTheDevelopersTerms) {
  const Fault& f = GetParam();
  const CommandResult r = RunHost(f.args);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  for (const std::string& part : f.says) EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
  for (const std::string& part : f.says_not) EXPECT_EQ(r.err.find(part), std::string::npos) << part << " in " << r.err;
  // The kind is checked apart from the text, so a message that reads right but maps to the wrong
  // kind still fails.
  EXPECT_EQ(gauge::test::CommandErrorKind(f.args), f.kind) << r.err;
}

// The value the user gave with --set is appended to this prefix as written, e.g. "0.5" or "2".
const std::string kNeedleCallback = "in element[1] (needle), value callback, at variable 59 = ";

// The name generator uses each row's name, so names must be unique and made only of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FaultMessage,
    ::testing::Values(
        Fault{"IntegerDivideWithSymbols", "run " + Fixture("DivideFixture") + " --set 59=0.5",
              {"integer divide by zero at FaultNeedleValue+0x", kNeedleCallback + "0.5"},
              {"exception 0"},
              ErrorKind::kCpuException},
        Fault{"IntegerDivideStripped", "run " + Stripped("DivideFixture") + " --set 59=0.5",
              {"integer divide by zero at 0x", kNeedleCallback + "0.5"},
              {"FaultNeedleValue", "exception 0"},
              ErrorKind::kCpuException},
        Fault{"EndlessLoopWithSymbols", "run " + Fixture("LoopFixture") + " --set 59=2",
              {"module function FaultNeedleValue (0x", "ran away", "reached at FaultNeedleValue+0x", kNeedleCallback + "2"},
              {},
              ErrorKind::kRunaway},
        Fault{"ChildrenArrayWithoutItsNull", "run " + Fixture("UnendedFixture"),
              {"the array at top element.children is not ended: entry 1 holds 0x3F800000, not an element"},
              {"points outside the module"},
              ErrorKind::kBadRecord},
        Fault{"MissingFace", "render " + Fixture("FacelessFixture") + " -o " + ShellQuote(ScratchPath("faceless.png")),
              {"top element names bitmap 1, which is missing"},
              {"does not decode"},
              ErrorKind::kMissingResource},
        Fault{"CalibrationCountWithoutTable", "run " + Fixture("CountFixture"),
              {"element[1] (needle).calibration_count is 2 but its calibration table is null: refused"},
              {},
              ErrorKind::kBadRecord},
        Fault{"ValueCallbackOutsideTheModule", "run " + Fixture("StrayCallbackFixture"),
              {"element[1] (needle).value_callback is 0x00001000, outside the module"},
              {},
              ErrorKind::kBadRecord}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// A missing face fails render but not info, which exits 0 and reports the size as unknown.
TEST(FaultMessage, InfoSaysTheFaceIsMissing) {
  const CommandResult r = RunHost("info " + Fixture("FacelessFixture"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("size unknown (its face bitmap 1 is missing from the module)"), std::string::npos) << r.out;
}

// A value function's NaN or infinity draws nothing meaningful but is no
// fault: a warning line per function and input, and exit 0.
struct NonFinite {
  const char* name;
  std::string args;
  // The exact warning texts in order; an empty list means stderr must be empty.
  std::vector<std::string> warnings;
};

void PrintTo(const NonFinite& c, std::ostream* out) { *out << c.name; }

class NonFiniteResult : public ::testing::TestWithParam<NonFinite> {};

// stderr must equal the joined warnings exactly. In the Sweep row, inputs 0,2,1,-1,2 give only two
// lines: 2 appears twice but warns once.
TEST_P(NonFiniteResult, IsAWarningLineAndExitZero) {
  const NonFinite& c = GetParam();
  const CommandResult r = RunHost(c.args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  for (const std::string& w : c.warnings)
    expected += "warning: FaultNeedleValue (element[1] (needle), value callback) returned " + w + "\n";
  EXPECT_EQ(r.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NonFiniteResult,
    ::testing::Values(
        NonFinite{"Render", "render " + Fixture("NanFixture") + " --set 59=2.5 -o " + ShellQuote(ScratchPath("nan.png")),
                  {"nan at variable 59 = 2.5"}},
        NonFinite{"Run", "run " + Fixture("NanFixture") + " --set 59=-3 --cycles 3", {"inf at variable 59 = -3"}},
        NonFinite{"Sweep",
                  "sweep " + Fixture("NanFixture") + " --var 59 --values 0,2,1,-1,2 -o " + ShellQuote(ScratchPath("nan_sheet.png")),
                  {"nan at variable 59 = 2", "inf at variable 59 = -1"}},
        NonFinite{"FiniteResultsSayNothing", "run " + Fixture("NanFixture") + " --set 59=1.5", {}}),
    [](const ::testing::TestParamInfo<NonFinite>& info) { return std::string(info.param.name); });

// Each case maps a linker symbol to the name shown in faults: the leading underscore and any @N
// stdcall suffix go, and C++ names are demangled. "__Z_not_mangled" is not a valid mangling, so
// only its first underscore is dropped.
TEST(CodeSymbols, SourceNamesFromTheLinkersSymbols) {
  const std::pair<const char*, const char*> cases[] = {
      {"__Z17GmeterNeedleValueP14ModuleVariable@4", "GmeterNeedleValue"},
      {"__ZN6gauges5Drive4StepEd@12", "gauges::Drive::Step"},
      {"__Z3MaxIiET_S0_S0_", "Max<int>"},
      {"__ZN5gauge4PairISt4pairIiiEEC2Ev", "gauge::Pair<std::pair<int, int> >::Pair"},
      {"__ZnwjPv", "operator new"},
      {"_BindGaugeVariables", "BindGaugeVariables"},
      {"_HostileKeepsArguments@8", "HostileKeepsArguments"},
      {"__Z_not_mangled", "_Z_not_mangled"},
      {"mainCRTStartup", "mainCRTStartup"},
  };
  for (const auto& [symbol, name] : cases) EXPECT_EQ(gauge::SourceName(symbol), name) << symbol;
}

// Reads the unstripped fixture directly, so a non-empty table proves the fixture was built with
// symbols.
TEST(CodeSymbols, TheFixtureFunctionsAreFoundAndAStrippedFileHasNone) {
  const gauge::PeImage built = gauge::PeImage::ReadFile(FixtureModule("DivideFixture"));
  const gauge::CodeSymbols symbols = gauge::CodeSymbols::Of(built);
  ASSERT_FALSE(symbols.empty());
  // The export table's Linkage lies in data, which names no function.
  for (const gauge::PeExport& e : built.exports()) EXPECT_EQ(symbols.Name(e.rva), "") << e.name;
  const std::string stripped = Stripped("DivideFixture");
  // The stripped copy must yield no symbols at all, not a partial or garbled table.
  EXPECT_TRUE(gauge::CodeSymbols::Of(gauge::PeImage::ReadFile(stripped.substr(1, stripped.size() - 2))).empty());
}

// A 100-byte file of zeros cannot hold these tables: COFF symbol records are 18 bytes, so 90 + 18
// and 6 × 18 = 108 both run past its end.
TEST(CodeSymbols, ATableThatDoesNotFitTheFileReadsAsNone) {
  std::vector<uint8_t> file(100, 0);
  // 0x60000020 marks the section as code that is readable and executable.
  const std::vector<gauge::PeSection> sections = {{".text", 0x1000, 0x100, 0x400, 0x100, 0x60000020}};
  // The last two pairs check overflow: 0xFFFFFFFF records cannot fit at any size, and 0xFFFFFFF0 +
  // 36 wraps past 2^32 in 32-bit arithmetic, so neither may pass a naive bounds check.
  for (const auto& [pointer, count] : {std::pair{90u, 1u}, {0u, 6u}, {0u, 0xFFFFFFFFu}, {0xFFFFFFF0u, 2u}})
    EXPECT_TRUE(gauge::CodeSymbols::Read(file, pointer, count, sections).empty()) << pointer << " " << count;
}

// Vectors up to 31 read as CPU exceptions, with unnamed ones shown as reserved; higher vectors
// read as software interrupts in hex, e.g. 0x2E.
TEST(CpuExceptions, HaveTheirNames) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "integer divide by zero"}, {3, "breakpoint"}, {4, "integer overflow (into)"}, {6, "invalid instruction"},
      {13, "general protection fault"}, {16, "x87 floating-point error"}, {17, "alignment check"},
      {19, "SIMD floating-point exception"}, {31, "reserved exception 31"}, {0x2E, "software interrupt 0x2E"},
  };
  for (const auto& [vector, name] : cases) EXPECT_EQ(gauge::CpuExceptionName(vector), name) << vector;
}

}  // namespace
