// gauge-host as a panel builder meets it: help, answers to mistakes, output
// that names what it shows. Each row is a command line and what it must
// answer: the exit code, and parts of stdout (or of the one stderr line).
#include <gtest/gtest.h>

#include <vector>

#include "host_test_support.h"

namespace {

using namespace gauge::test;

std::string Dist(const std::string& module) { return ShellQuote(ShippedModule(module)); }
// The release version as a version resource's four numbers: "1.0.0" as "1.0.0.0".
std::string VersionWords() { return std::string(GAUGE_VERSION) + ".0"; }

const std::string kAirspeed = Dist("Ostrel_Airspeed"), kLanding = Dist("Tavoran_Landing"), kClimb = Dist("Velkor_Climb");
const std::string kLandingMetres = kLanding + " --set 335=2 --set 74=1250 --set 75=120";

struct Row {
  std::string args;
  int exit_code;
  std::vector<std::string> says;  // in stdout when exit code 0, else in the one stderr line
};

const std::vector<Row> kRows = {
    // Help: to stdout, exit 0, every command with its synopsis and an example.
    {"--help", 0, {"Commands:", "gauge-host run FILE.gau [--set ID=VALUE]... [--cycles N] [--json]", "Example: gauge-host "}},
    {"-h", 0, {"gauge-host sweep FILE.gau --var ID", "gauge-host click FILE.gau X Y"}},
    {"help", 0, {"gauge-host info FILE.gau [--json]", "Prints: "}},
    {"help run", 0, {"Usage: gauge-host run FILE.gau", "--cycles N", "Example: gauge-host run"}},
    {"info --help", 0, {"Usage: gauge-host info FILE.gau [--json]", "--json", "Prints: the records"}},
    {"render -h", 0, {"Usage: gauge-host render FILE.gau", "--scale S", "--areas", "Example: gauge-host render"}},
    // A misspelt command: named, with the closest one.
    {"rn " + kAirspeed, 2, {"unknown command 'rn'; did you mean 'run'?"}},
    {"fly", 2, {"unknown command 'fly'"}},
    {"help --prot", 2, {"unknown command '--prot'"}},
    {"help swep", 2, {"unknown command 'swep'; did you mean 'sweep'?"}},
    // A misspelt option: named, with the closest option of that command (letters
    // swapped, one missing, one dash short); none when nothing is close.
    {"serve " + kAirspeed + " --prot 0", 2, {"gauge-host serve: unknown option --prot; did you mean --port?"}},
    {"serve " + kAirspeed + " --prot=0", 2, {"unknown option --prot; did you mean --port?"}},
    {"render " + kAirspeed + " --scael 2 -o -", 2, {"unknown option --scael; did you mean --scale?"}},
    {"sweep " + kAirspeed + " --var 61 --value 0,1 -o -", 2, {"unknown option --value; did you mean --values?"}},
    {"run " + kAirspeed + " -json", 2, {"unknown option -json; did you mean --json?"}},
    {"--verison", 2, {"gauge-host: unknown option --verison; did you mean --version?"}},
    {"render " + kAirspeed + " --var 61 -o -", 2, {"unknown option --var (gauge-host render --help lists the options)"}},
    {"info " + kAirspeed + " -x", 2, {"unknown option -x (gauge-host info --help lists the options)"}},
    // Other mistakes of form, in the same words: a word too many, an option
    // without its value (with several files given: not "given more than once").
    {"click " + kLanding + " 120 300 7", 2, {"unexpected argument '7'; usage: gauge-host click FILE.gau X Y"}},
    {"serve " + kAirspeed + " " + kClimb + " --port", 2, {"--port wants a value: --port N; usage: gauge-host serve"}},
    {"run", 2, {"FILE.gau is required; usage: gauge-host run"}},
    // A variable the module never reads.
    {"run " + kAirspeed + " --set 999=5", 2, {"--set names variable 999, which this module does not read; it reads 61"}},
    {"sweep " + kAirspeed + " --var 999 --values 0,100 -o '" + ScratchPath("s.png") + "'", 2,
     {"--var names variable 999", "it reads 61"}},
    {"render " + kLanding + " --set 61=5 -o '" + ScratchPath("l.png") + "'", 2, {"it reads 74, 75 and 335"}},
    // Output files: PNG only, - for stdout.
    {"render " + kAirspeed + " -o '" + ScratchPath("out.jpg") + "'", 2, {"out.jpg: pictures are written as PNG"}},
    {"render " + kAirspeed + " -o -", 0, {"\x89PNG"}},
    // A folder, a missing file: the system's reason in one line.
    {"info '" + std::string(GAUGE_DIST_DIR) + "'", 2, {"cannot read " + std::string(GAUGE_DIST_DIR) + ": is a directory"}},
    {"info '" + ScratchPath("none.gau") + "'", 2, {"none.gau: No such file or directory"}},
    // Whole numbers are whole and decimal.
    {"click " + kLanding + " 12.5 300", 2, {"X (a face pixel) is not a whole decimal number: '12.5'"}},
    {"run " + kAirspeed + " --set 0x3d=100", 2, {"variable id is not a whole decimal number: '0x3d'"}},
    {"run " + kAirspeed + " --set 061=200", 0, {"airspeed (61): host value 200"}},
    // Variables are doubles: NaN and the infinities are values a module must
    // take (the climb gauge clamps them); what overflows a double is refused.
    {"run " + kAirspeed + " --set 61=nan", 0, {"airspeed (61): host value nan; element[1] (needle) holds nan"}},
    {"run " + kClimb + " --set 65=inf", 0, {"vertical speed (65): host value inf; element[1] (needle) holds 5850 (written back"}},
    {"run " + kClimb + " --set 65=-INF", 0, {"vertical speed (65): host value -inf; element[1] (needle) holds -5850"}},
    {"sweep " + kClimb + " --var 65 --values nan,inf,-inf -o -", 0, {"\x89PNG"}},
    {"run " + kAirspeed + " --set 61=1e400", 2, {"variable value is out of range (a double holds up to about 1.8e308): '1e400'"}},
    {"sweep " + kAirspeed + " --var 61 --values 0,-1e400 -o -", 2, {"a value in --values is out of range"}},
    {"run " + kAirspeed + " --set '61=nan(1)'", 2, {"variable value is not a number: 'nan(1)'"}},
    {"run " + kAirspeed + " --set 61=infinite", 2, {"variable value is not a number: 'infinite'"}},
    // Other numbers stay finite: a scale, or the ends of a range cut in steps.
    {"render " + kAirspeed + " --scale inf -o -", 2, {"--scale must be a finite number: 'inf'"}},
    {"sweep " + kAirspeed + " --var 61 --from nan --to 1 --steps 2 -o -", 2, {"--from must be a finite number: 'nan'"}},
    {"animate " + kAirspeed + " --var 61 --from 0 --to inf --seconds 1 -o -", 2, {"--to must be a finite number: 'inf'"}},
    // One rule for an option given twice.
    {"run " + kAirspeed + " --json --json", 2, {"--json given more than once"}},
    {"render " + kAirspeed + " --scale 1 --scale 2 -o -", 2, {"--scale given more than once"}},
    {"run " + kAirspeed + " --set 61=1 --set 61=2", 2, {"--set names variable 61 twice"}},
    // A scale that leaves no pixel.
    {"render " + kAirspeed + " --scale 0.001 -o -", 2, {"--scale 0.001 leaves the 276 x 276 gauge no pixel"}},
    // run: results named by what they drive, two cycles, the late drum noted.
    {"run " + kLandingMetres, 0,
     {"cycle 2", "element[3] (needle): needle angle 540 degrees clockwise from 3 o'clock",
      "element[1] (sprite): drum turn -22.500225002250023 degrees counter-clockwise",
      "element[2] (string): readout text \" 120\"",
      "note: element[1] (sprite) gave -0 in the cycle before and -22.500225002250023 in cycle 2",
      "ReadVariable(0x", "): altitude units (335), bound variable"}},
    // The climb gauge's clamp written back, visible.
    {"run " + kClimb + " --set 65=9000", 0,
     {"calibrated value 5850", "vertical speed (65): host value 9000; element[1] (needle) holds 5850 (written back by the module)"}},
    // JSON: named fields, codes as hex strings.
    {"run " + kAirspeed + " --set 61=100 --json", 0, {"\"name\":\"needle angle\"", "\"value\":270.0", "\"host_value\":100.0"}},
    {"info " + kLanding + " --json", 0,
     {"\"box\":{\"x\":110,\"y\":280,\"width\":30,\"height\":50}", "\"events\":[{\"code\":\"0x1015C\",\"parameter\":\"0x0\",\"area\":1}]",
      "\"linkage\":{\"linkage_id\":\"0x13\"", "\"variables\":[{\"id\":74,\"label\":\"altitude (74)\"", "\"readers\":[\"element[3] (needle)\"]"}},
    {"click " + kLanding + " 120 300 --json", 0,
     {"\"area\":1,", "\"events\":[{\"code\":\"0x1015C\",\"parameter\":\"0x0\",\"area\":1,\"sequence\":1,"}},
    // info: size, readers of each variable, the events each area sends.
    {"info " + kLanding, 0,
     {"gauge \"Tavoran_Landing\", 296 x 334 pixels", "host variables read", "altitude (74): by element[3] (needle)",
      "altitude units (335): by BindVariable (bound variable), ReadVariable (bound variable)", "sends event 0x1015C (parameter 0x0)", "sends event 0x1015B (parameter 0x0)"}},
    // info: the version resource, where the module has one.
    {"info " + kAirspeed, 0,
     {"  version: file " + VersionWords() + ", product " + VersionWords() + "\n",
      "    FileDescription: Ostrel airspeed indicator\n", "    ProductName: Cockpit Gauges\n"}},
    {"info " + kClimb + " --json", 0,
     {"\"version\":{\"file_version\":\"" + VersionWords() + "\"", "\"ProductVersion\":\"" GAUGE_VERSION "\""}},
    {"info " + gauge::test::FixtureModule("FrameFixture"), 0, {"  version: none (the module carries no version resource)"}},
    // Sweeps: inconsistent options are errors.
    {"sweep " + kAirspeed + " --var 61 --from 0 --to 100 --steps 1 -o -", 2, {"--steps must lie between 2 and 400"}},
    {"sweep " + kAirspeed + " --var 61 --from 0 --steps 3 -o -", 2, {"no --to given"}},
    {"sweep " + kAirspeed + " --var 61 --values 1,2 --to 3 -o -", 2, {"give either --from, --to and --steps, or --values"}},
    {"sweep " + kLanding + " --var 74 --values 0,500 --set 335=2 --areas -o -", 0, {"\x89PNG"}},
    // Many frames, stderr not a terminal: no progress line (stderr stays empty).
    {"animate " + kAirspeed + " --var 61 --from 0 --to 410 --seconds 1 --fps 5 -o -", 0, {"RIFF", "WEBP"}},
};

TEST(HostUsability, EachMistakeAndQuestionGetsItsAnswer) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.args);
    const CommandResult r = RunHost(row.args);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    const std::string& text = row.exit_code == 0 ? r.out : r.err;
    if (row.exit_code != 0) EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    else EXPECT_EQ(r.err, "");
    for (const std::string& part : row.says) EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text.substr(0, 3000);
  }
}

}  // namespace
