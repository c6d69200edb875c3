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

// Shell-quoted because each path is pasted into a command line that RunHost runs.
const std::string kCircuit = ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/docs/flight/circuit.igc");
// Level for 60 s from 12:00:00 UTC on 20 June 2025, 2 m/s for 120 s, level again.
const std::string kThermal = ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/tests/flights/thermal.igc");

// A fixture file in the scratch folder, its path shell-quoted.
std::string Fixture(const std::string& name, const std::string& text) {
  // The file goes to the scratch folder. Only the quoted path is returned, ready to be spliced
  // into a command.
  const std::string path = ScratchPath(name);
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  return ShellQuote(path);
}

// One command line with its expected exit code and the fragments that must appear in its output.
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
  // The file stays empty on disk, and resize_file extends it sparsely. The expected message gives
  // 67108865 bytes, one past the 64 MB limit, so the command must refuse by size before reading.
  WriteBytes(huge, {});
  std::filesystem::resize_file(huge, gauge::kMaxFlightFileBytes + 1);
  // At the size: read, and refused for what it holds (zero bytes).
  const std::string at_limit = ScratchPath("at_limit.igc");
  WriteBytes(at_limit, {});
  // Exactly at the limit the file is read, but all its bytes are zero, so it is refused as binary
  // data.
  std::filesystem::resize_file(at_limit, gauge::kMaxFlightFileBytes);
  const std::string mapped = logger + " --time Time --column alt_m=74:m --column vs_fpm=65*0.9906";
  const std::string cut = Fixture("cut.igc", "AXTS001\r\nB1200004600000N00700000EA0100001050\r\nB1200014600000N00700000EA0100");
  // The length 16 is given explicitly because the bytes contain NULs, which would otherwise end
  // the literal early.
  const std::string png = Fixture("picture.igc", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  // Fragments are matched with find, not as whole lines. On success they are looked for in stdout,
  // on failure in stderr.
  const std::vector<Row> rows = {
      {"flight " + kCircuit, 0,
       {"circuit.igc: IGC, 521 rows over 520 s\n",
        "2026-12-31, first fix 23:55:00 UTC, last fix 00:03:40 UTC on 2027-01-01, lasting 8:40\n",
        "  61 airspeed (knots): 0 to 104.752 kt; IGC IAS extension\n",
        "  65 vertical speed (195 units per m/s): -3.25 to 4 m/s (host -633.75 to 780); IGC altitude's rate over 4 s × 195\n",
        "  74 altitude (metres): 120 to 710 m; IGC pressure altitude\n", "  335 altitude units: 2 (constant); set to 2 (metres)\n"}},
      {"flight " + kCircuit + " --at 100", 0,
       {"at 100 s, 23:56:40 UTC:\n  61 airspeed = ", " kt (",
        "\n  65 vertical speed = 4 m/s (7.77538 kt, 787.402 fpm; host 780)\n  74 altitude = 330 m (1082.68 ft)\n"
        "  335 altitude units = 2\n"}},
      {"flight " + kCircuit + " --at 00:00:40", 0, {"at 340 s, 00:00:40 UTC on 2027-01-01:\n"}},
      {"flight " + kCircuit + " --at 600", 0,
       {"at 600 s, 00:05:00 UTC on 2027-01-01 (after the flight: its last values):\n", "  74 altitude = 120 m ("}},
      {"flight " + kCircuit + " --at -5", 0, {"at -5 s, 23:54:55 UTC (before the flight: its first values):\n"}},
      {"flight " + kThermal + " --climbs", 0,
       {"thermal.igc: 1 climb (at least 30 s in which the altitude's rate over 20 s stays above 0.5 m/s)\n"
        "  12:01:00 UTC to 12:03:00 UTC, 60 s to 180 s: 240 m gained in 120 s, 2 m/s average, 2 m/s best\n"}},
      {"flight " + kThermal + " --climbs --climb-rate 2.5", 0, {"thermal.igc: 0 climbs (at least 30 s in which"}},
      {"flight " + kThermal + " --climbs --climb-time 121", 0, {"thermal.igc: 0 climbs (at least 121 s in which"}},
      {"flight " + cut, 0, {"cut.igc: IGC, 1 row over 0 s\n1 fix skipped, the first at line 3 (no altitude)\n", "cut.igc ends early: its last line is cut\n"}},
      {"flight " + logger + " --time Time --column alt_m=74:ft --flight-start 2025-06-20T11:47:03Z --at 11:47:05", 0,
       {"2025-06-20, first row 11:47:03 UTC, last row 11:47:05 UTC, lasting 0:02\n",
        "  74 altitude (metres): 76.2 to 88.392 m; column alt_m in ft\n", "  335 altitude units: 2 (constant); set to 2 (metres), for 74's unit\n",
        "at 2 s, 11:47:05 UTC:\n  74 altitude = 88.392 m (290 ft)\n"}},
      {"flight " + logger + " --time Time --column vs_fpm=65:fpm", 0, {"  65 vertical speed (195 units per m/s): 5.08 to 5.2324 m/s (host 990.6 to"}},
      {"flight " + kCircuit + " -o -", 0, {"time_s,61,65,74,335\n0,0,0,120,2\n1,0,0,120,2\n"}},
      {"flight " + skipping, 0, {"IGC, 2 rows over 2 s\n1 fix skipped, the first at line 3 (bad time)\n",
                                 "skipping.igc ends early: no G record (the recorder's signature) at its end\n",
                                 "  74 altitude (metres): 1000 to 1054 m; IGC pressure altitude at 1 fix, IGC GNSS altitude at 1 fix\n"}},
      {"flight " + mapped, 0,
       {"log.csv: CSV, 3 rows over 2 s\n2 rows skipped, the first at line 3 (a value missing or not a number)\n",
        "  74 altitude (metres): 250 to 290 m; column alt_m in m\n",
        "  65 vertical speed (195 units per m/s): 5.08 to 5.2324 m/s (host 990.6 to 1020.32); column vs_fpm × 0.9906\n"}},
      {"help flight", 0,
       {"Usage: gauge-host flight FILE", "--column NAME=ID[:UNIT|*FACTOR]", "61 in kt, km/h; 65 in m/s, kt, fpm; 74 in m, ft",
        "--time NAME", "--flight-start UTC", "--climbs", "--climb-rate R", "--climb-time S", "Example: gauge-host flight"}},
      // Refused files.
      {"flight " + ShellQuote(ScratchPath("none.igc")), 2, {"cannot read ", "none.igc: No such file or directory"}},
      {"flight " + ShellQuote(huge), 2, {"huge.igc holds 67108865 bytes, more than the 64 MB a flight may have"}},
      {"flight " + ShellQuote(at_limit), 2, {"at_limit.igc: binary data, not a flight log"}},
      {"flight " + ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/docs"), 2, {"docs: is a directory"}},
      {"flight " + Fixture("empty.igc", "AXTS001\nHFDTE010626\n"), 2, {"empty.igc: no fix in the file"}},
      {"flight " + Fixture("bad.igc", "AXTS001\nB9900004600000N00700000EA0100001050\n"), 2,
       {"bad.igc: no usable fix: 1 skipped, the first at line 2 (bad time)"}},
      {"flight " + ShellQuote(ShippedModule("Ostrel_Airspeed")), 2, {"Ostrel_Airspeed.gau: a Windows program or module, not a flight log"}},
      {"flight " + png, 2, {"picture.igc: a PNG picture, not a flight log"}},
      {"flight " + Fixture("utf16.csv", std::string("\xFF\xFEt\0i\0", 6)), 2, {"utf16.csv: UTF-16 text (save it as UTF-8), not a flight log"}},
      {"flight " + Fixture("nul.csv", std::string("time_s,61\n0,\0\n", 13)), 2, {"nul.csv: binary data, not a flight log"}},
      {"flight " + Fixture("ids.csv", "time_s,61\n0,1\n0,2\n"), 2, {"ids.csv: line 3: time_s does not rise"}},
      // Mistaken options.
      {"flight " + kCircuit + " --column alt_m=74", 2, {"--time and --column name a CSV file's columns; ", "circuit.igc is an IGC file"}},
      {"flight " + logger + " --time Time --column altitude=74", 2,
       {"log.csv: line 1: --column names column 'altitude', which the header lacks; it has 'Time', 'alt_m', 'vs_fpm'"}},
      {"flight " + logger + " --time Time", 2, {"--time names the time column of a CSV whose other columns --column maps"}},
      {"flight " + logger + " --column alt_m", 2, {"--column wants NAME=ID, NAME=ID:UNIT or NAME=ID*FACTOR, got 'alt_m'"}},
      {"flight " + logger + " --time Time --column alt_m=74:kt", 2, {"--column alt_m=74:kt: altitude (74) is read in m, ft, not 'kt'"}},
      {"flight " + logger + " --time Time --column alt_m=335:m", 2, {"--column alt_m=335:m: altitude units (335) takes no unit"}},
      {"flight " + logger + " --time Time --column alt_m=74:m*2", 2, {"--column alt_m=74:m*2: give a unit or a factor, not both"}},
      {"flight " + logger + " --time Time --column alt_m=74:m --column vs_fpm=335", 2, {"a unit on 74 gives metres and sets 335 to 2"}},
      {"flight " + logger + " --flight-start 2025-06-20", 2, {"--flight-start wants the UTC time of the flight's first row as 2025-06-20T11:47:03Z, got '2025-06-20'"}},
      {"flight " + logger + " --time Time --column alt_m=74 --at 12:00:00", 2, {"--at 12:00:00: ", "log.csv has no date"}},
      {"flight " + kThermal + " --climb-rate 1", 2, {"--climb-rate and --climb-time set the rule of --climbs: give --climbs"}},
      {"flight " + logger + " --time Time --column vs_fpm=65 --climbs", 2, {"--climbs reads the altitude (74); ", "log.csv has none"}},
      {"flight " + logger + " --column alt_m=alt", 2, {"--column alt_m=alt: the variable id is not a whole decimal number: 'alt'"}},
      {"flight " + logger + " --column vs_fpm=65*fast", 2, {"--column vs_fpm=65*fast: the factor is not a number: 'fast'"}},
      {"flight " + logger + " --time Time --column alt_m=74 --column vs_fpm=74", 2, {"--column maps two columns to variable 74"}},
      {"flight " + kCircuit + " --at soon", 2, {"--at wants seconds from the flight's start or a UTC time of day HH:MM:SS, got 'soon'"}},
      {"flight " + kCircuit + " -o " + ShellQuote(ScratchPath("out.txt")), 2,
       {"out.txt: the profile form is CSV; name the file *.csv (or - for standard output)"}},
      {"flight", 2, {"FILE is required; usage: gauge-host flight FILE"}},
  };
  // SCOPED_TRACE tags every failure with the row's arguments, since all rows share one test.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    const CommandResult r = RunHost(row.args);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    const std::string& said = row.exit_code == 0 ? r.out : r.err;
    for (const std::string& part : row.says) EXPECT_NE(said.find(part), std::string::npos) << "missing: " << part << "\nin: " << said;
    // A refused command must print nothing on stdout. On stderr, its first newline must also be
    // its last character, so it prints exactly one line.
    if (row.exit_code != 0) {
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    }
  }
}

TEST(FlightCommand, JsonHoldsTheSummaryAndTheValuesAtATime) {
  // Only the JSON form is checked here. Column order is 61, 65, 74, 335, as in the text summary,
  // so index 2 is altitude.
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
  EXPECT_EQ(j["start_utc"], "2026-12-31T23:55:00Z");
  EXPECT_EQ(j["columns"][2]["user_unit"], "m");
  EXPECT_EQ(j["columns"][2]["user_factor"], 1.0);
  EXPECT_EQ(j["columns"][1]["user_unit"], "m/s");
  // 1/195 converts host units of 65 back to m/s, the inverse of the 780 = 4 × 195 seen at 100 s.
  EXPECT_DOUBLE_EQ(j["columns"][1]["user_factor"].get<double>(), 1 / 195.0);
  EXPECT_EQ(j["columns"][1]["constant"], false);
  EXPECT_EQ(j["columns"][3]["constant"], true);
  EXPECT_EQ(j["at"]["time"], 100.0);
  EXPECT_EQ(j["at"]["utc"], "2026-12-31T23:56:40Z");
  EXPECT_EQ(j["at"]["values"]["74"], nlohmann::json({{"value", 330.0}, {"unit", "m"}, {"host_value", 330.0}}));
  EXPECT_DOUBLE_EQ(j["at"]["values"]["65"]["value"].get<double>(), 4);
  EXPECT_EQ(j["at"]["values"]["65"]["unit"], "m/s");
  EXPECT_EQ(j["at"]["values"]["65"]["host_value"], 780.0);
  // The circuit's one climb, as its altitude trace shows it: from the field (120 m) to 710 m at up to 4 m/s.
  ASSERT_EQ(j["climbs"].size(), 1u);
  // The climb starts 41 s after the first fix at 23:55:00, hence 23:55:41 in start_utc.
  EXPECT_EQ(j["climbs"][0]["start"], 41.0);
  EXPECT_EQ(j["climbs"][0]["end"], 202.0);
  // 710 m top less the 120 m field gives 590 m, with a tolerance for how the climb's edges are
  // found.
  EXPECT_NEAR(j["climbs"][0]["gain_m"].get<double>(), 590, 0.5);
  EXPECT_NEAR(j["climbs"][0]["best_ms"].get<double>(), 4, 0.01);
  EXPECT_EQ(j["climbs"][0]["start_utc"], "2026-12-31T23:55:41Z");
}

TEST(FlightCommand, ClimbsAsJson) {
  const CommandResult r = RunHost("flight " + kThermal + " --climbs --json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  // The climb from the file's own date: 120 s at 2 m/s gives 240 m, with equal average and best
  // rates.
  EXPECT_EQ(j["climbs"], nlohmann::json::parse(R"([{"start": 60.0, "end": 180.0, "gain_m": 240.0, "average_ms": 2.0, "best_ms": 2.0,
      "start_utc": "2025-06-20T12:01:00Z", "end_utc": "2025-06-20T12:03:00Z"}])"));
  // The file has a date, but --flight-start still wins, so start_utc is the option's time.
  const CommandResult undated = RunHost("flight " + kThermal + " --json --flight-start 2025-06-21T08:00:00Z");
  ASSERT_EQ(undated.exit_code, 0) << undated.err;
  EXPECT_EQ(nlohmann::json::parse(undated.out)["start_utc"], "2025-06-21T08:00:00Z");  // the option before the file's date
}

// -o writes the profile form the library writes, and the stand's reader
// takes it back unchanged.
TEST(FlightCommand, WritesTheProfileForm) {
  const std::string out = ScratchPath("circuit.csv");
  // Writes to a file rather than stdout so its bytes can be compared with the library's own
  // writer.
  const CommandResult r = RunHost("flight " + kCircuit + " -o " + ShellQuote(out));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("circuit.igc: IGC, 521 rows"), std::string::npos) << r.out;
  const gauge::FlightProfile igc = gauge::ReadFlightFile(std::string(GAUGE_SOURCE_DIR) + "/docs/flight/circuit.igc");
  std::ostringstream expected;
  gauge::WriteProfileCsv(igc, expected);
  const std::vector<uint8_t> written = ReadBytes(out);
  // The command's output must match WriteProfileCsv byte for byte on the same reading of
  // circuit.igc.
  EXPECT_EQ(std::string(written.begin(), written.end()), expected.str());
  // Reading the written file back must give the same times, and the same values at 123.5 s, a time
  // between two fixes.
  const gauge::FlightProfile back = gauge::ReadFlightFile(out);
  EXPECT_EQ(back.format, "profile CSV");
  EXPECT_EQ(back.times, igc.times);
  EXPECT_EQ(back.At(123.5), igc.At(123.5));
}

}  // namespace
