// gauge-host flight through the built command: the summary, the values at a
// time, JSON, the profile form written, and one line with exit code 2 for
// every refused file and mistaken option.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "flight/flight_profile.h"
#include "host_test_support.h"

namespace {

using namespace gauge::test;

const std::string kCircuit = ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/docs/flight/circuit.igc");

// A fixture file in the scratch folder, its path shell-quoted.
std::string Fixture(const std::string& name, const std::string& text) {
  const std::string path = ScratchPath(name);
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  return ShellQuote(path);
}

struct Row {
  std::string args;
  int exit_code;
  std::vector<std::string> says;  // in stdout when exit code 0, else in the one stderr line
};

TEST(FlightCommand, AnswersEachQuestionAndMistake) {
  const std::string skipping = Fixture("skipping.igc",
                                       "AXTS001\n"
                                       "B1200004600000N00700000EA0100001050\n"
                                       "B1299994600000N00700000EA0100001050\n"
                                       "B1200024600000N00700000EA0000001054\n");
  const std::string logger = Fixture("log.csv",
                                     "Time,alt_m,vs_fpm\n"
                                     "100,250,1000\n"
                                     "100.5,260,\n"
                                     "101,270,1010\n"
                                     "101,280,1020\n"
                                     "102,290,1030\n");
  // Beyond the size a flight may have: refused unread (a sparse file, no bytes written).
  const std::string huge = ScratchPath("huge.igc");
  WriteBytes(huge, {});
  std::filesystem::resize_file(huge, (64u << 20) + 1);
  const std::string mapped = logger + " --time Time --column alt_m=74 --column vs_fpm=65*0.9906";
  const std::vector<Row> rows = {
      {"flight " + kCircuit, 0,
       {"circuit.igc: IGC, 521 rows over 520 s\n", "  61 airspeed (knots): 0 to ", "; IGC IAS extension\n",
        "  65 vertical speed (195 units per m/s): ", "; IGC altitude's rate over 4 s × 195\n",
        "  74 altitude (metres): 120 to 710; IGC pressure altitude\n", "  335 altitude units: 2 to 2; set to 2 (metres)\n"}},
      {"flight " + kCircuit + " --at 100", 0, {"at 100 s:\n  61 = ", "\n  65 = 780\n  74 = 330\n  335 = 2\n"}},
      {"flight " + kCircuit + " --at 600", 0, {"at 600 s (after the flight: its last values):\n", "  74 = 120\n"}},
      {"flight " + kCircuit + " --at -5", 0, {"at -5 s (before the flight: its first values):\n", "  74 = 120\n"}},
      {"flight " + kCircuit + " -o -", 0, {"time_s,61,65,74,335\n0,0,0,120,2\n1,0,0,120,2\n"}},
      {"flight " + skipping, 0, {"IGC, 2 rows over 2 s\n1 fix skipped, the first at line 3 (bad time)\n",
                                 "  74 altitude (metres): 1000 to 1054; IGC pressure altitude at 1 fix, IGC GNSS altitude at 1 fix\n"}},
      {"flight " + mapped, 0,
       {"log.csv: CSV, 3 rows over 2 s\n2 rows skipped, the first at line 3 (a value missing or not a number)\n",
        "  74 altitude (metres when 335 is 2, else feet): 250 to 290; column alt_m\n",
        "  65 vertical speed (195 units per m/s): 990.6 to 1020.32; column vs_fpm × 0.9906\n"}},
      {"help flight", 0, {"Usage: gauge-host flight FILE", "--column NAME=ID[*FACTOR]", "--time NAME", "Example: gauge-host flight"}},
      // Refused files.
      {"flight " + ShellQuote(ScratchPath("none.igc")), 2, {"cannot read ", "none.igc: No such file or directory"}},
      {"flight " + ShellQuote(huge), 2, {"huge.igc holds 67108865 bytes, more than the 64 MB a flight may have"}},
      {"flight " + ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/docs"), 2, {"docs: is a directory"}},
      {"flight " + Fixture("empty.igc", "AXTS001\nHFDTE010626\n"), 2, {"empty.igc: no fix in the file"}},
      {"flight " + Fixture("bad.igc", "AXTS001\nB9900004600000N00700000EA0100001050\n"), 2,
       {"bad.igc: no usable fix: 1 skipped, the first at line 2 (bad time)"}},
      {"flight " + ShellQuote(ShippedModule("Ostrel_Airspeed")), 2, {"line 1: the first column of a profile must be time_s, not 'MZ"}},
      {"flight " + Fixture("ids.csv", "time_s,61\n0,1\n0,2\n"), 2, {"ids.csv: line 3: time_s does not rise"}},
      // Mistaken options.
      {"flight " + kCircuit + " --column alt_m=74", 2, {"--time and --column name a CSV file's columns; ", "circuit.igc is an IGC file"}},
      {"flight " + logger + " --time Time --column altitude=74", 2,
       {"log.csv: line 1: --column names column 'altitude', which the header lacks; it has 'Time', 'alt_m', 'vs_fpm'"}},
      {"flight " + logger + " --time Time", 2, {"--time names the time column of a CSV whose other columns --column maps"}},
      {"flight " + logger + " --column alt_m", 2, {"--column wants NAME=ID or NAME=ID*FACTOR, got 'alt_m'"}},
      {"flight " + logger + " --column alt_m=alt", 2, {"--column alt_m=alt: the variable id is not a whole decimal number: 'alt'"}},
      {"flight " + logger + " --column vs_fpm=65*fast", 2, {"--column vs_fpm=65*fast: the factor is not a number: 'fast'"}},
      {"flight " + logger + " --time Time --column alt_m=74 --column vs_fpm=74", 2, {"--column maps two columns to variable 74"}},
      {"flight " + kCircuit + " --at soon", 2, {"--at is not a number: 'soon'"}},
      {"flight " + kCircuit + " -o " + ShellQuote(ScratchPath("out.txt")), 2,
       {"out.txt: the profile form is CSV; name the file *.csv (or - for standard output)"}},
      {"flight", 2, {"FILE is required; usage: gauge-host flight FILE"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    const CommandResult r = RunHost(row.args);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    const std::string& said = row.exit_code == 0 ? r.out : r.err;
    for (const std::string& part : row.says) EXPECT_NE(said.find(part), std::string::npos) << "missing: " << part << "\nin: " << said;
    if (row.exit_code != 0) {
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    }
  }
}

TEST(FlightCommand, JsonHoldsTheSummaryAndTheValuesAtATime) {
  const CommandResult r = RunHost("flight " + kCircuit + " --at 100 --json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["format"], "IGC");
  EXPECT_EQ(j["rows"], 521);
  EXPECT_EQ(j["duration"], 520.0);
  EXPECT_EQ(j["skipped"]["count"], 0);
  ASSERT_EQ(j["columns"].size(), 4u);
  EXPECT_EQ(j["columns"][2]["id"], 74);
  EXPECT_EQ(j["columns"][2]["min"], 120.0);
  EXPECT_EQ(j["columns"][2]["max"], 710.0);
  EXPECT_EQ(j["columns"][2]["source"], "IGC pressure altitude");
  EXPECT_EQ(j["at"]["time"], 100.0);
  EXPECT_EQ(j["at"]["values"]["74"], 330.0);
  EXPECT_EQ(j["at"]["values"]["65"], 780.0);
}

// -o writes the profile form the library writes, and the stand's reader
// takes it back unchanged.
TEST(FlightCommand, WritesTheProfileForm) {
  const std::string out = ScratchPath("circuit.csv");
  const CommandResult r = RunHost("flight " + kCircuit + " -o " + ShellQuote(out));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("circuit.igc: IGC, 521 rows"), std::string::npos) << r.out;
  const gauge::FlightProfile igc = gauge::ReadFlightFile(std::string(GAUGE_SOURCE_DIR) + "/docs/flight/circuit.igc");
  std::ostringstream expected;
  gauge::WriteProfileCsv(igc, expected);
  const std::vector<uint8_t> written = ReadBytes(out);
  EXPECT_EQ(std::string(written.begin(), written.end()), expected.str());
  const gauge::FlightProfile back = gauge::ReadFlightFile(out);
  EXPECT_EQ(back.format, "profile CSV");
  EXPECT_EQ(back.times, igc.times);
  EXPECT_EQ(back.At(123.5), igc.At(123.5));
}

}  // namespace
