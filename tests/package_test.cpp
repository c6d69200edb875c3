// scripts/package.sh: the release zip holds exactly the modules as built,
// the notes and the preview sheets in one folder, its SHA256SUMS verifies
// after unzipping, every entry has the fixed time and mode, packaging twice
// (other time zone, other umask) gives the same bytes, INSTALL.txt has CRLF
// line ends there, and its table names each gauge, its size, variables and
// events as the built module has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>

#include "host_test_support.h"

namespace {

using namespace gauge::test;

// A fixed commit time for both runs: 2026-12-11 10:00:00 UTC.
constexpr long kEpoch = 1796983200;
const std::string kFolder = std::string("cockpit-gauges-") + GAUGE_VERSION;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const auto& [folder, tz, mask] : {std::tuple{"first", "UTC", "022"}, std::tuple{"second", "Asia/Tokyo", "077"}}) {
      const std::string out = ScratchPath(std::string("package_") + folder);
      const CommandResult r = RunShell("umask " + std::string(mask) + " && SOURCE_DATE_EPOCH=" + std::to_string(kEpoch) +
                                       " TZ=" + tz + " bash " + ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/scripts/package.sh") +
                                       " " + ShellQuote(out));
      ASSERT_EQ(r.exit_code, 0) << r.err;
      zips_.push_back(out + "/" + kFolder + ".zip");
      ASSERT_EQ(r.out, zips_.back() + "\n");
    }
  }
  static const std::string& zip() { return zips_[0]; }
  static inline std::vector<std::string> zips_;
};

TEST_F(Package, TwoRunsGiveTheSameBytes) {
  ASSERT_EQ(zips_.size(), 2u);
  const std::vector<uint8_t> first = ReadBytes(zips_[0]), second = ReadBytes(zips_[1]);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == second) << zips_[0] << " and " << zips_[1] << " differ";
}

TEST_F(Package, HoldsExactlyTheReleaseFilesInOrder) {
  const CommandResult r = RunShell("unzip -Z1 " + ShellQuote(zip()));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected;
  for (const char* file : {"CHANGELOG.md", "INSTALL.txt", "LICENSE", "Ostrel_Airspeed.gau", "SHA256SUMS",
                           "Tavoran_Landing.gau", "Velkor_Climb.gau", "previews/Ostrel_Airspeed.png",
                           "previews/Tavoran_Landing.png", "previews/Velkor_Climb.png"})
    expected.push_back(kFolder + "/" + file);
  EXPECT_EQ(Lines(r.out), expected);
}

// `unzip -Z -T` lists mode and time (yyyymmdd.hhmmss, local time of the
// reader: read in UTC, as written) of each entry.
TEST_F(Package, EveryEntryHasTheCommitTimeAndMode644) {
  const CommandResult r = RunShell("TZ=UTC unzip -Z -T " + ShellQuote(zip()));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  char stamp[32];
  const std::time_t t = kEpoch;
  std::strftime(stamp, sizeof stamp, "%Y%m%d.%H%M%S", std::gmtime(&t));
  int entries = 0;
  const std::regex entry(R"(^(\S+)\s+\S+\s+\S+\s+\d+\s+\S+\s+\S+\s+(\d{8}\.\d{6})\s+(\S+)$)");
  for (const std::string& line : Lines(r.out)) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    ++entries;
    EXPECT_EQ(m[1].str(), "-rw-r--r--") << m[3];
    EXPECT_EQ(m[2].str(), stamp) << m[3];
  }
  EXPECT_EQ(entries, 10) << r.out;
}

TEST_F(Package, ChecksumsVerifyAfterUnzippingAndModulesAreTheBuiltOnes) {
  const std::string into = ScratchPath("unzipped");
  const CommandResult unzip = RunShell("rm -rf " + ShellQuote(into) + " && unzip -q " + ShellQuote(zip()) + " -d " + ShellQuote(into));
  ASSERT_EQ(unzip.exit_code, 0) << unzip.err;
  const std::string folder = into + "/" + kFolder;
  const CommandResult check = RunShell("cd " + ShellQuote(folder) + " && sha256sum --check --strict SHA256SUMS");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  const std::vector<std::string> checked = Lines(check.out);
  EXPECT_EQ(checked.size(), 9u) << "every file but SHA256SUMS itself: " << check.out;
  for (const std::string& line : checked) EXPECT_TRUE(line.ends_with(": OK")) << line;

  for (const char* module : {"Ostrel_Airspeed", "Tavoran_Landing", "Velkor_Climb"}) {
    EXPECT_TRUE(ReadBytes(folder + "/" + module + ".gau") == ReadBytes(ShippedModule(module))) << module;
    EXPECT_TRUE(ReadBytes(folder + "/previews/" + module + ".png") ==
                ReadBytes(std::string(GAUGE_DIST_DIR) + "/preview/" + module + ".png"))
        << module;
  }
  for (const char* file : {"LICENSE", "CHANGELOG.md"})
    EXPECT_TRUE(ReadBytes(folder + "/" + file) == ReadBytes(std::string(GAUGE_SOURCE_DIR) + "/" + file)) << file;
}

// INSTALL.txt goes into the zip with CRLF line ends (it is read on
// Windows), its text otherwise as written.
TEST_F(Package, InstallNotesHaveWindowsLineEnds) {
  const CommandResult r = RunShell("unzip -p " + ShellQuote(zip()) + " " + ShellQuote(kFolder + "/INSTALL.txt"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> source = ReadBytes(std::string(GAUGE_SOURCE_DIR) + "/docs/INSTALL.txt");
  std::string expected;
  for (const uint8_t c : source) expected += c == '\n' ? std::string("\r\n") : std::string(1, char(c));
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(r.out == expected) << "INSTALL.txt in the zip is not docs/INSTALL.txt with CRLF line ends";
}

// INSTALL.txt's one table: a row for each module with its file, gauge name,
// face size, the host variables it reads and the events it sends, as the
// built module reports them (gauge-host info).
TEST_F(Package, InstallNotesTableEachModuleAsBuilt) {
  const std::vector<uint8_t> bytes = ReadBytes(std::string(GAUGE_SOURCE_DIR) + "/docs/INSTALL.txt");
  const std::string notes(bytes.begin(), bytes.end());
  for (const char* module : {"Ostrel_Airspeed", "Tavoran_Landing", "Velkor_Climb"}) {
    SCOPED_TRACE(module);
    const CommandResult info = RunHost("info --json " + ShellQuote(ShippedModule(module)));
    ASSERT_EQ(info.exit_code, 0) << info.err;
    const nlohmann::json j = nlohmann::json::parse(info.out);
    const auto listed = [](const std::vector<std::string>& items) {
      std::string text;
      for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
      return text.empty() ? std::string("none") : text;
    };
    std::vector<std::string> variables, events;
    for (const auto& v : j["variables"]) variables.push_back(std::to_string(v["id"].get<int>()));
    for (const auto& area : j["areas"])
      for (const auto& e : area.value("events", nlohmann::json::array())) {
        const std::string event = e["code"];
        if (std::find(events.begin(), events.end(), event) == events.end()) events.push_back(event);
      }
    const std::string size = std::to_string(j["size"]["width"].get<int>()) + " x " + std::to_string(j["size"]["height"].get<int>());
    const std::vector<std::string> columns = {std::string(module) + ".gau", j["gauge_name"], size, listed(variables), listed(events)};
    std::string row = "\\s*";
    for (size_t i = 0; i < columns.size(); ++i)
      row += (i ? "\\s+" : "") + std::regex_replace(columns[i], std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::regex pattern(row + "\\s*");
    int rows = 0;
    for (const std::string& line : Lines(notes)) rows += std::regex_match(line, pattern);
    EXPECT_EQ(rows, 1) << "a row of " << row;
  }
}

}  // namespace
