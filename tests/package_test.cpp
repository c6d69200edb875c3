// scripts/package.sh: the release zip holds exactly the modules as built,
// the notes and the preview sheets in one folder, its SHA256SUMS verifies
// after unzipping, every entry has the fixed time and mode, packaging twice
// (other time zone, other umask) gives the same bytes, INSTALL.txt has CRLF
// line ends there and says which checks ran; a module that fails check or
// verify stops the package; the install notes as assembled from each module's folder
// name each gauge, its size, variables and events as the built module has
// them, and so does the README's table.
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
                                       " GAUGE_VERIFY_INPUTS=1000 GAUGE_HOST=" + ShellQuote(GAUGE_HOST_COMMAND) +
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

// The release files in every shipped module's place.
std::vector<std::string> ReleaseFiles() {
  std::vector<std::string> files = {"CHANGELOG.md", "INSTALL.txt", "LICENSE", "SHA256SUMS"};
  for (const std::string& module : ShippedModules()) {
    files.push_back(module + ".gau");
    files.push_back("previews/" + module + ".png");
  }
  return files;
}

TEST_F(Package, HoldsExactlyTheReleaseFilesInOrder) {
  const CommandResult r = RunShell("unzip -Z1 " + ShellQuote(zip()));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& file : ReleaseFiles()) expected.push_back(kFolder + "/" + file);
  std::sort(expected.begin(), expected.end());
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
  EXPECT_EQ(entries, int(ReleaseFiles().size())) << r.out;
}

TEST_F(Package, ChecksumsVerifyAfterUnzippingAndModulesAreTheBuiltOnes) {
  const std::string into = ScratchPath("unzipped");
  const CommandResult unzip = RunShell("rm -rf " + ShellQuote(into) + " && unzip -q " + ShellQuote(zip()) + " -d " + ShellQuote(into));
  ASSERT_EQ(unzip.exit_code, 0) << unzip.err;
  const std::string folder = into + "/" + kFolder;
  const CommandResult check = RunShell("cd " + ShellQuote(folder) + " && sha256sum --check --strict SHA256SUMS");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  const std::vector<std::string> checked = Lines(check.out);
  EXPECT_EQ(checked.size(), ReleaseFiles().size() - 1) << "every file but SHA256SUMS itself: " << check.out;
  for (const std::string& line : checked) EXPECT_TRUE(line.ends_with(": OK")) << line;

  for (const std::string& module : ShippedModules()) {
    EXPECT_TRUE(ReadBytes(folder + "/" + module + ".gau") == ReadBytes(ShippedModule(module))) << module;
    EXPECT_TRUE(ReadBytes(folder + "/previews/" + module + ".png") ==
                ReadBytes(std::string(GAUGE_DIST_DIR) + "/preview/" + module + ".png"))
        << module;
  }
  for (const char* file : {"LICENSE", "CHANGELOG.md"})
    EXPECT_TRUE(ReadBytes(folder + "/" + file) == ReadBytes(std::string(GAUGE_SOURCE_DIR) + "/" + file)) << file;
}

std::string TextOf(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Words separated by single spaces, however the text was folded.
std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string words;
  for (std::string w; in >> w;) words += (words.empty() ? "" : " ") + w;
  return words;
}

// The line a build leaves where a package says what it checked.
const std::string kChecksLine =
    "(A release package lists here the checks it ran. This copy is from a build and claims none.)\n";

// INSTALL.txt goes into the zip with CRLF line ends (it is read on
// Windows), its text otherwise as assembled into dist/, but for what the
// package checked in place of the build's line: both commands, on every
// module, with the inputs verify was given.
TEST_F(Package, InstallNotesHaveWindowsLineEndsAndSayWhatWasChecked) {
  const CommandResult r = RunShell("unzip -p " + ShellQuote(zip()) + " " + ShellQuote(kFolder + "/INSTALL.txt"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string zipped;
  for (size_t i = 0; i < r.out.size(); ++i) {
    if (r.out[i] == '\n') {
      EXPECT_TRUE(i > 0 && r.out[i - 1] == '\r') << "a bare LF at byte " << i;
    }
    if (r.out[i] != '\r') zipped += r.out[i];
  }
  const std::string built = TextOf(std::string(GAUGE_DIST_DIR) + "/INSTALL.txt");
  const size_t line = built.find(kChecksLine);
  ASSERT_NE(line, std::string::npos) << "dist/INSTALL.txt claims a check";
  const std::string before = built.substr(0, line), after = built.substr(line + kChecksLine.size());
  ASSERT_TRUE(zipped.starts_with(before));
  ASSERT_TRUE(zipped.ends_with(after));
  const std::string checked = Words(zipped.substr(before.size(), zipped.size() - before.size() - after.size()));
  std::string modules;
  for (const std::string& module : ShippedModules()) modules += (modules.empty() ? "" : ", ") + module + ".gau";
  EXPECT_TRUE(checked.starts_with("These checks ran when this package was made, with gauge-host " +
                                  std::string(GAUGE_VERSION) + " from commit "))
      << checked;
  EXPECT_NE(checked.find(", on " + modules + ": - gauge-host check: "), std::string::npos) << checked;
  EXPECT_NE(checked.find("No findings. - gauge-host verify: "), std::string::npos) << checked;
  EXPECT_NE(checked.find(" over 1,000 inputs under three floating-point control words. They agreed."), std::string::npos)
      << checked;
}

// A copy of what package.sh reads (its script, the version, the list, the
// release files and dist/), outside any git work tree, with `change` run in
// it; then package.sh run there. It must refuse and zip nothing.
CommandResult PackageAfter(const std::string& name, const std::string& change, const std::string& inputs) {
  const std::string tree = ScratchPath("package_refused_" + name);
  const std::string source = GAUGE_SOURCE_DIR;
  const CommandResult copied = RunShell(
      "rm -rf " + ShellQuote(tree) + " && mkdir -p " + ShellQuote(tree + "/scripts") + " " + ShellQuote(tree + "/cmake") +
      " && cp " + ShellQuote(source + "/scripts/package.sh") + " " + ShellQuote(tree + "/scripts/") + " && cp " +
      ShellQuote(source + "/cmake/modules.cmake") + " " + ShellQuote(tree + "/cmake/") + " && cd " + ShellQuote(source) +
      " && cp CMakeLists.txt LICENSE CHANGELOG.md " + ShellQuote(tree) + " && cp -R " + ShellQuote(GAUGE_DIST_DIR) + " " +
      ShellQuote(tree + "/dist") + " && rm -rf " + ShellQuote(tree + "/dist/release") + " && cd " + ShellQuote(tree) +
      " && " + change);
  EXPECT_EQ(copied.exit_code, 0) << copied.err;
  const CommandResult r = RunShell("cd " + ShellQuote(tree) + " && SOURCE_DATE_EPOCH=" + std::to_string(kEpoch) +
                                   " GAUGE_VERIFY_INPUTS=" + inputs + " GAUGE_HOST=" + ShellQuote(GAUGE_HOST_COMMAND) +
                                   " bash scripts/package.sh out");
  EXPECT_FALSE(std::filesystem::exists(tree + "/out/" + kFolder + ".zip")) << "zipped all the same";
  return r;
}

TEST(PackageRefused, AModuleThatFailsCheckOrVerifyStopsIt) {
  // The airspeed indicator's notes give another size.
  const CommandResult notes = PackageAfter("check", "sed -i 's/276 x 276 pixels/276 x 270 pixels/' dist/INSTALL.txt", "1000");
  EXPECT_EQ(notes.exit_code, 1);
  EXPECT_EQ(notes.out, "");
  EXPECT_TRUE(notes.err.starts_with("package.sh: gauge-host check failed on Ostrel_Airspeed.gau; nothing is zipped:\n"
                                    "Ostrel_Airspeed.gau: notes: size says '276 x 270 pixels', the module has "
                                    "'276 x 276 pixels'\n"))
      << notes.err;
  // A module that the emulated and the native run do not agree on (the
  // x87's fsin), listed with notes and a declaration that check accepts.
  const std::string sine = std::string(GAUGE_MODULE_BUILD_DIR) + "/tests/fixture_modules/native/SineFixture.gau";
  const CommandResult info = RunHost("info --json " + ShellQuote(sine));
  ASSERT_EQ(info.exit_code, 0) << info.err;
  const nlohmann::json size = nlohmann::json::parse(info.out)["size"];
  const std::string part = "SineFixture.gau, a fixture\n  file name   SineFixture\n  gauge name  \"Native Fixture\"\n"
                           "  size        " + std::to_string(size["width"].get<int>()) + " x " +
                           std::to_string(size["height"].get<int>()) +
                           " pixels\n  variable    1, the angle, in radians\n  events      none\n\n";
  const CommandResult verify = PackageAfter(
      "verify",
      "cp " + ShellQuote(sine) + " dist/ && cp dist/preview/Velkor_Climb.png dist/preview/SineFixture.png && "
      "echo 'native SineFixture' >>dist/modules.txt && "
      "echo '[{\"id\": 1, \"name\": \"angle\", \"unit\": \"radians\", \"low\": 0, \"high\": 6}]' "
      ">dist/SineFixture.variables.json && printf '%s' " + ShellQuote(part) + " >>dist/INSTALL.txt",
      "20000");
  EXPECT_EQ(verify.exit_code, 1);
  EXPECT_TRUE(verify.err.starts_with("package.sh: gauge-host verify failed on SineFixture.gau; nothing is zipped:\n"))
      << verify.err;
}

// INSTALL.txt as assembled: the template's text around the modules' own
// notes, each module's install_notes.txt whole, in the list's order.
TEST(InstallNotes, HoldEachModulesNotesInListOrder) {
  const std::string notes = TextOf(std::string(GAUGE_DIST_DIR) + "/INSTALL.txt");
  const std::string source = GAUGE_SOURCE_DIR;
  const std::string listed = TextOf(std::string(GAUGE_DIST_DIR) + "/modules.txt");
  EXPECT_EQ(notes.find('@'), std::string::npos) << "a placeholder is left";
  size_t at = notes.find("\nThe modules\n");
  ASSERT_NE(at, std::string::npos);
  std::vector<std::string> stems;
  for (const std::string& line : Lines(listed)) {
    const std::string folder = line.substr(0, line.find(' '));
    stems.push_back(line.substr(folder.size() + 1));
    const std::string own = TextOf(source + "/" + folder + "/install_notes.txt");
    ASSERT_FALSE(own.empty()) << folder;
    const size_t found = notes.find("\n" + own + "\n", at);
    EXPECT_NE(found, std::string::npos) << folder << "'s notes are not next, whole";
    if (found != std::string::npos) at = found + own.size();
  }
  EXPECT_EQ(stems, ShippedModules());
  EXPECT_NE(notes.find("\nHow the modules were checked\n", at), std::string::npos);
  EXPECT_NE(notes.find("\n" + kChecksLine, at), std::string::npos) << "a build's copy claims no check";
}

// A module's part of INSTALL.txt: from its "FILE.gau, ..." line to the blank line.
std::vector<std::string> NotesOf(const std::string& notes, const std::string& module) {
  std::vector<std::string> part;
  for (const std::string& line : Lines(notes)) {
    if (part.empty() && !line.starts_with(module + ".gau, ")) continue;
    if (line.empty()) break;
    part.push_back(line);
  }
  return part;
}

// Each entry of a module's notes ("  key  text", continued on lines that
// start with spaces only), its text's lines joined by one space.
std::vector<std::pair<std::string, std::string>> Entries(const std::vector<std::string>& part) {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::regex entry(R"(^  (\S+( \S+)?)  +(.*)$)"), more(R"(^ {4,}(.*)$)");
  for (const std::string& line : part) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) entries.emplace_back(m[1], m[3]);
    else if (std::regex_match(line, m, more) && !entries.empty()) entries.back().second += " " + m[1].str();
  }
  return entries;
}

// Each module's notes give what a panel entry and its user need, as the
// built module reports it (gauge-host info): the file name, the gauge name
// exactly and quoted, the size in pixels, each variable it reads with the
// unit the host takes it in, and each event it sends (or none).
TEST(InstallNotes, DescribeEachModuleAsBuilt) {
  const std::string notes = TextOf(std::string(GAUGE_DIST_DIR) + "/INSTALL.txt");
  EXPECT_NE(notes.find("names both"), std::string::npos) << "that a panel entry names file and gauge";
  for (const std::string& module : ShippedModules()) {
    SCOPED_TRACE(module);
    const CommandResult info = RunHost("info --json " + ShellQuote(ShippedModule(module)));
    ASSERT_EQ(info.exit_code, 0) << info.err;
    const nlohmann::json j = nlohmann::json::parse(info.out);
    const auto entries = Entries(NotesOf(notes, module));
    ASSERT_FALSE(entries.empty()) << "no notes for " << module;
    std::vector<std::string> variables, events;
    std::string size, file, name, event_text;
    for (const auto& [key, text] : entries) {
      if (key == "file name") file = text;
      if (key == "gauge name") name = text;
      if (key == "size") size = text;
      if (key == "variable") variables.push_back(text);
      if (key == "events") event_text = text;
    }
    EXPECT_EQ(file, module);
    EXPECT_EQ(name, "\"" + j["gauge_name"].get<std::string>() + "\"");
    EXPECT_EQ(size, std::to_string(j["size"]["width"].get<int>()) + " x " +
                        std::to_string(j["size"]["height"].get<int>()) + " pixels");
    ASSERT_EQ(variables.size(), j["variables"].size());
    for (size_t i = 0; i < variables.size(); ++i) {
      const nlohmann::json& v = j["variables"][i];
      EXPECT_TRUE(variables[i].starts_with(std::to_string(v["id"].get<int>()) + ", ")) << variables[i];
      const std::string unit = v["unit"];
      if (!unit.empty()) {
        EXPECT_NE(variables[i].find("in " + unit), std::string::npos) << variables[i];
      }
    }
    // The areas that send, left to right: a knob of two halves says which sends what.
    std::vector<nlohmann::json> sending;
    for (const auto& area : j["areas"])
      if (!area.value("events", nlohmann::json::array()).empty()) sending.push_back(area);
    std::sort(sending.begin(), sending.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a["box"]["x"] < b["box"]["x"]; });
    for (size_t i = 0; i < sending.size(); ++i)
      for (const auto& e : sending[i]["events"]) {
        const std::string half = sending.size() == 2 ? (i == 0 ? "left half" : "right half") : "";
        EXPECT_NE(event_text.find(half + ": " + e["code"].get<std::string>()), std::string::npos) << event_text;
      }
    if (sending.empty()) {
      EXPECT_EQ(event_text, "none");
    }
  }
}

// The README's module table, row by row: the file, the gauge name quoted,
// the size, each variable and the events as the built module has them. A
// module it has no row for (a gauge of one's own) is not its business.
TEST(Readme, ModuleTableAsBuilt) {
  const std::string readme = TextOf(std::string(GAUGE_SOURCE_DIR) + "/README.md");
  const std::regex row(R"re(^\| `(\w+)\.gau` \| "([^"]+)" \| (\d+) x (\d+) \| (.*) \| (.*) \|$)re");
  int rows = 0;
  for (const std::string& line : Lines(readme)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    ++rows;
    const std::string module = m[1];
    SCOPED_TRACE(module);
    const std::vector<std::string> shipped = ShippedModules();
    EXPECT_NE(std::find(shipped.begin(), shipped.end(), module), shipped.end()) << "not a shipped module";
    const CommandResult info = RunHost("info --json " + ShellQuote(ShippedModule(module)));
    ASSERT_EQ(info.exit_code, 0) << info.err;
    const nlohmann::json j = nlohmann::json::parse(info.out);
    EXPECT_EQ(m[2].str(), j["gauge_name"].get<std::string>());
    EXPECT_EQ(std::stoi(m[3]), j["size"]["width"].get<int>());
    EXPECT_EQ(std::stoi(m[4]), j["size"]["height"].get<int>());
    const std::string variables = m[5], events = m[6];
    for (const auto& v : j["variables"]) {
      const std::string id = std::to_string(v["id"].get<int>()), unit = v["unit"];
      const size_t at = variables.find(id + " ");
      EXPECT_NE(at, std::string::npos) << id << " in " << variables;
      if (!unit.empty()) {
        EXPECT_NE(variables.find(unit, at), std::string::npos) << unit << " in " << variables;
      }
    }
    int sent = 0;
    for (const auto& area : j["areas"])
      for (const auto& e : area.value("events", nlohmann::json::array())) {
        ++sent;
        EXPECT_NE(events.find(e["code"].get<std::string>()), std::string::npos) << events;
      }
    if (sent == 0) {
      EXPECT_EQ(events, "none");
    }
  }
  EXPECT_GE(rows, 1) << "no module table in the README";
}

}  // namespace
