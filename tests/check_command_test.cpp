// gauge-host check: the shipped modules pass with their notes and
// declarations; in scratch copies, each kind of problem is a line of its
// own naming what is wrong (a missing or wrong declaration, notes that
// disagree with the module, a bitmap the module lacks, a sweep that meets a
// NaN, an infinity and a run-away, a fault as the module settles), exit
// code 1; a file that is not there is exit code 2.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace gauge::test {
namespace {

std::string BuiltFixture(const std::string& folder, const std::string& name) {
  return std::string(GAUGE_MODULE_BUILD_DIR) + "/tests/fixture_modules/" + folder + "/" + name + ".gau";
}

std::string TextOf(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Check, ShippedModulesHaveNoFindings) {
  for (const std::string& module : ShippedModules()) {
    SCOPED_TRACE(module);
    const CommandResult r = RunHost("check " + ShellQuote(ShippedModule(module)));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(module + ".gau: no findings (records; bitmaps (")) << r.out;
    EXPECT_NE(r.out.find("; declaration; notes (INSTALL.txt); sweep of "), std::string::npos) << r.out;
    EXPECT_EQ(Lines(r.out).size(), 1u);
  }
}

// A scratch folder holding a copy of `module` as NAME.gau, with the given
// declaration and notes beside it (none when empty).
std::string Staged(const std::string& name, const std::string& module, const std::string& declaration,
                   const std::string& notes) {
  const std::string dir = ScratchPath("check_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(module, dir + "/" + name + ".gau");
  if (!declaration.empty()) WriteText(dir + "/" + name + ".variables.json", declaration);
  if (!notes.empty()) WriteText(dir + "/INSTALL.txt", notes);
  return dir + "/" + name + ".gau";
}

// The airspeed indicator's notes as shipped, with `from` replaced by `to`.
std::string AirspeedNotes(const std::string& from, const std::string& to) {
  std::string notes = TextOf(std::string(GAUGE_SOURCE_DIR) + "/airspeed/install_notes.txt");
  const size_t at = notes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? notes : notes.replace(at, from.size(), to);
}

const std::string kAirspeedDeclaration = TextOf(std::string(GAUGE_SOURCE_DIR) + "/airspeed/variables.json");
const std::string kGLoadDeclaration = R"([{"id": 59, "name": "g-load", "unit": "g", "low": -2, "high": 4}])";

TEST(Check, EachProblemIsAFindingOfItsOwn) {
  const std::string airspeed = ShippedModule("Ostrel_Airspeed");
  const struct {
    const char* name;
    std::string module, declaration, notes;
    std::vector<std::string> findings;  // each the start of a line, in order
  } cases[] = {
      {"Undeclared",
       airspeed,
       "",
       AirspeedNotes("", ""),
       {"declaration: Undeclared.variables.json is missing: it names each variable the module reads (61)"}},
      {"WrongId",
       airspeed,
       R"([{"id": 62, "name": "airspeed", "unit": "knots", "low": 0, "high": 410}])",
       AirspeedNotes("", ""),
       {"declaration: the module reads variable 61, which it does not declare",
        "declaration: variable 62 is declared, but the module does not read it",
        "notes: ", "has no part for WrongId.gau"}},
      {"Ostrel_Airspeed",
       airspeed,
       kAirspeedDeclaration,
       AirspeedNotes("276 x 276", "276 x 270"),
       {"notes: size says '276 x 270 pixels', the module has '276 x 276 pixels'"}},
      {"Ostrel_Airspeed",
       airspeed,
       kAirspeedDeclaration,
       AirspeedNotes("in knots", "in km/h"),
       {"notes: variable 61 does not say its unit, \"in knots\""}},
      {"Ostrel_Airspeed",
       airspeed,
       kAirspeedDeclaration,
       AirspeedNotes("events      none", "events      knob: 0x1015C"),
       {"notes: events say 'knob: 0x1015C', the module sends none"}},
      {"Ostrel_Airspeed",
       airspeed,
       kAirspeedDeclaration,
       AirspeedNotes("  variable    61", "  variable    64"),
       {"notes: no variable line for airspeed (61), which the module reads",
        "notes: variable 64 is noted, but the module does not read it"}},
      {"Ostrel_Airspeed", airspeed, kAirspeedDeclaration, "", {"notes: cannot read "}},
      {"RenderFixtureMissingArt",
       BuiltFixture("render", "RenderFixtureMissingArt"),
       "",
       "",
       {"bitmaps: element[", "names bitmap"}},
      // The sweep's results that are not finite, in the session's words, once each; its fault, named
      // by symbol; a fault as the module settles.
      {"NanFixture",
       BuiltFixture("frame", "NanFixture"),
       kGLoadDeclaration,
       "",
       {"sweep: FaultNeedleValue (element[1] (needle), value callback) returned inf at variable 59 = -2\n",
        "sweep: FaultNeedleValue (element[1] (needle), value callback) returned nan at variable 59 = 2\n"}},
      {"LoopFixture",
       BuiltFixture("frame", "LoopFixture"),
       kGLoadDeclaration,
       "",
       {"sweep: at g-load (59) = 1.047619048: module function FaultNeedleValue (0x", ") ran away: ",
        ", in element[1] (needle), value callback, at variable 59 = 1.04761904"}},
      {"DivideFixture",
       BuiltFixture("frame", "DivideFixture"),
       kGLoadDeclaration,
       "",
       {"start: integer divide by zero at FaultNeedleValue+0x", ", in element[1] (needle), value callback, at variable 59 = 0\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.findings.front());
    const std::string path = Staged(c.name, c.module, c.declaration, c.notes);
    const CommandResult r = RunHost("check " + ShellQuote(path));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    size_t at = 0;
    for (const std::string& finding : c.findings) {
      while (at < lines.size() && (lines[at] + "\n").find(finding) == std::string::npos) ++at;
      EXPECT_LT(at, lines.size()) << "no line with '" << finding << "' in order in:\n" << r.out;
    }
    for (const std::string& line : lines) EXPECT_TRUE(line.starts_with(std::string(c.name) + ".gau: ")) << line;
  }
}

TEST(Check, AFileThatIsNotThereIsRefused) {
  const CommandResult r = RunHost("check " + ShellQuote(ScratchPath("no_such_module.gau")));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no_such_module.gau"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

}  // namespace
}  // namespace gauge::test
