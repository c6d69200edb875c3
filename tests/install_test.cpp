// cmake --install into a temporary prefix: gauge-host and its native runner
// in bin/, the shipped modules and the example profile in
// share/cockpit-gauges/, and the installed gauge-host renders an installed
// module from outside the source and build trees, the same picture as the
// built one, and verifies it natively, without naming either tree in any
// byte. Its manual page holds every command's help; its bash completion
// offers commands, options and the files each place takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "render/canvas.h"
#include "cli/command.h"
#include "host_test_support.h"

namespace {

using namespace gauge::test;

class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = ScratchPath("prefix");
    std::filesystem::remove_all(prefix_);
    const CommandResult r = RunShell("cmake --install " + ShellQuote(GAUGE_NATIVE_BUILD_DIR) + " --prefix " + ShellQuote(prefix_));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  // A sanitizer build installs a host that is not the one that ships (it
  // names its sources and needs its suppressions), so the release is checked
  // in the normal build only.
  void SetUp() override {
#ifdef GAUGE_SANITIZE
    GTEST_SKIP() << "the installed host is checked in the normal build";
#endif
  }
  static std::string Installed(const std::string& path) { return prefix_ + "/" + path; }
  // Runs the installed gauge-host in `dir`, with a fresh home and no
  // variables pointing anywhere in the trees.
  static CommandResult RunInstalled(const std::string& dir, const std::string& args) {
    return RunShell("cd " + ShellQuote(dir) + " && env -i PATH=/usr/bin:/bin HOME=" + ShellQuote(dir) + " timeout 60 " +
                    ShellQuote(Installed("bin/gauge-host")) + " " + args);
  }
  static inline std::string prefix_;
};

TEST_F(Install, PutsTheHostInBinAndTheModulesInShare) {
  namespace fs = std::filesystem;
  const fs::path host = Installed("bin/gauge-host");
  ASSERT_TRUE(fs::is_regular_file(host));
  EXPECT_NE(fs::status(host).permissions() & fs::perms::owner_exec, fs::perms::none);
  for (const std::string& module : ShippedModules()) {
    const std::vector<uint8_t> installed = ReadBytes(Installed("share/cockpit-gauges/" + module + ".gau"));
    EXPECT_FALSE(installed.empty()) << module;
    EXPECT_TRUE(installed == ReadBytes(ShippedModule(module))) << module << " differs from the shipped one";
    // Beside it, the declaration of the variables it reads, which gauge-host names them from.
    EXPECT_TRUE(ReadBytes(Installed("share/cockpit-gauges/" + module + ".variables.json")) ==
                ReadBytes(std::string(GAUGE_DIST_DIR) + "/" + module + ".variables.json"))
        << module;
  }
  EXPECT_TRUE(ReadBytes(Installed("share/cockpit-gauges/circuit_profile.csv")) ==
              ReadBytes(std::string(GAUGE_SOURCE_DIR) + "/docs/serve/circuit_profile.csv"));
  EXPECT_TRUE(ReadBytes(Installed("share/cockpit-gauges/circuit.igc")) ==
              ReadBytes(std::string(GAUGE_SOURCE_DIR) + "/docs/flight/circuit.igc"));
  for (const char* doc : {"LICENSE", "CHANGELOG.md", "INSTALL.txt"})
    EXPECT_TRUE(fs::is_regular_file(Installed(std::string("share/doc/cockpit-gauges/") + doc))) << doc;
  EXPECT_TRUE(ReadBytes(Installed("share/doc/cockpit-gauges/INSTALL.txt")) ==
              ReadBytes(std::string(GAUGE_DIST_DIR) + "/INSTALL.txt"))
      << "the install notes installed are not those assembled into dist/";
  const std::vector<uint8_t> runner = ReadBytes(Installed("bin/gauge-native-runner.exe"));
  EXPECT_FALSE(runner.empty());
  EXPECT_TRUE(runner == ReadBytes(std::string(GAUGE_NATIVE_BUILD_DIR) + "/host/cli/gauge-native-runner.exe"));
}

// verify finds the runner beside the installed gauge-host, and Wine on the
// system's PATH; its prefix goes into the fresh home.
TEST_F(Install, InstalledHostVerifiesAnInstalledModule) {
  const std::string work = ScratchPath("installed_verify");
  std::filesystem::create_directories(work);
  const CommandResult r =
      RunInstalled(work, "verify " + ShellQuote(Installed("share/cockpit-gauges/Velkor_Climb.gau")) + " --inputs 1000");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("agree"), std::string::npos) << r.out;
}

TEST_F(Install, InstalledHostRendersAnInstalledModuleLikeTheBuiltOne) {
  const std::string work = ScratchPath("installed_run");
  std::filesystem::create_directories(work);
  const CommandResult version = RunInstalled(work, "--version");
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, std::string("gauge-host ") + GAUGE_VERSION + "\n");

  // The landing altimeter draws text too: its readout's font comes through fontconfig.
  const std::string state = "--set 335=2 --set 74=730 --set 75=120";
  const CommandResult render = RunInstalled(
      work, "render " + ShellQuote(Installed("share/cockpit-gauges/Tavoran_Landing.gau")) + " " + state + " -o installed.png");
  ASSERT_EQ(render.exit_code, 0) << render.err;
  const CommandResult built =
      RunHost("render " + ShellQuote(ShippedModule("Tavoran_Landing")) + " " + state + " -o " + ShellQuote(work + "/built.png"));
  ASSERT_EQ(built.exit_code, 0) << built.err;

  gauge::render::Canvas picture;
  std::string error;
  ASSERT_TRUE(gauge::render::ReadPng(work + "/installed.png", picture, error)) << error;
  EXPECT_EQ(picture.width, 296);
  EXPECT_EQ(picture.height, 334);
  EXPECT_TRUE(ReadBytes(work + "/installed.png") == ReadBytes(work + "/built.png"))
      << "the installed gauge-host draws another picture than the built one";
}

TEST_F(Install, InstalledFilesNameNeitherTree) {
  for (const char* file : {"bin/gauge-host", "bin/gauge-native-runner.exe", "share/man/man1/gauge-host.1"}) {
    const std::vector<uint8_t> bytes = ReadBytes(Installed(file));
    ASSERT_FALSE(bytes.empty()) << file;
    for (const std::string& tree : {std::string(GAUGE_SOURCE_DIR), std::string(GAUGE_NATIVE_BUILD_DIR)}) {
      EXPECT_EQ(std::search(bytes.begin(), bytes.end(), tree.begin(), tree.end()), bytes.end())
          << "the installed " << file << " names " << tree;
    }
  }
}

// Text with every run of white space as one space, and a shell command's
// continued lines (" \\" at a line's end) joined.
std::string Collapsed(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\\n") == 0) ++i;  // a continuation: its backslash goes
    else if (std::isspace(static_cast<unsigned char>(text[i]))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// The manual page, as man shows it: every line of every command's help as
// the installed gauge-host prints it (its usage as the section's synopsis,
// each option with its meaning, a continued example joined) and the
// overview; at 80 columns, each command's "Prints:" and "Example:" start
// lines of their own and no line is wider than 80.
TEST_F(Install, ManualPageHoldsEveryCommandsHelpWithin80Columns) {
  const std::string work = ScratchPath("manual");
  std::filesystem::create_directories(work);
  const auto man = [&](int columns) {
    return RunShell("env -i PATH=/usr/bin:/bin LC_ALL=C MANWIDTH=" + std::to_string(columns) + " man -l " +
                    ShellQuote(Installed("share/man/man1/gauge-host.1")));
  };
  const CommandResult page = man(250);
  ASSERT_EQ(page.exit_code, 0) << page.err;
  const std::string flat = Collapsed(page.out);
  EXPECT_NE(flat.find("gauge-host loads a gauge module (.gau, a 32-bit Windows plug-in)"), std::string::npos) << page.out;
  for (const gauge::cli::Command& command : gauge::cli::Commands()) {
    SCOPED_TRACE(command.name);
    const CommandResult help = RunInstalled(work, "help " + command.name);
    ASSERT_EQ(help.exit_code, 0) << help.err;
    std::istringstream lines(help.out);
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      if (line.rfind("Usage: ", 0) == 0) line = line.substr(7);
      EXPECT_NE(flat.find(Collapsed(line)), std::string::npos) << "the manual page lacks \"" << line << "\"";
      ++checked;
    }
    EXPECT_GE(checked, 5) << help.out;
  }
  const CommandResult narrow = man(80);
  ASSERT_EQ(narrow.exit_code, 0) << narrow.err;
  std::istringstream lines(narrow.out);
  size_t prints = 0, examples = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (text.rfind("Prints: ", 0) == 0) ++prints;
    if (text == "Example:") ++examples;
  }
  EXPECT_EQ(prints, gauge::cli::Commands().size()) << narrow.out;
  EXPECT_EQ(examples, gauge::cli::Commands().size()) << narrow.out;
}

// What bash offers at each place of a command line (the installed
// completion, run by bash with the installed gauge-host on its PATH, in a
// folder holding modules, pictures, another file and a folder).
TEST_F(Install, BashCompletionOffersCommandsOptionsAndFiles) {
  const std::string work = ScratchPath("completion");
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work + "/panel");
  for (const char* file :
       {"climb.gau", "speed.gau", "sheet.png", "moving.webp", "notes.txt", "circuit.igc", "log.csv", "cockpit.json", "film.mp4"})
    WriteBytes(work + "/" + file, {});
  struct Place {
    std::string words;  // the command line up to the cursor; the last word is being completed
    std::string offered;  // what bash offers, sorted, one space between
  };
  const std::vector<Place> places = {
      {"gauge-host se", "serve"},
      {"gauge-host ''", "--help --version animate check click flight help info live panel render run serve sweep verify"},
      {"gauge-host help ru", "run"},
      {"gauge-host serve speed.gau --p", "--panel --port"},
      {"gauge-host render speed.gau --s", "--scale --set"},
      {"gauge-host run speed.gau --", "--cycles --help --json --set"},
      {"gauge-host info ''", "climb.gau panel speed.gau"},
      {"gauge-host serve climb.gau s", "speed.gau"},
      {"gauge-host render speed.gau -o ''", "panel sheet.png"},
      {"gauge-host animate speed.gau -o ''", "moving.webp panel"},
      {"gauge-host serve speed.gau --port ''", ""},
      {"gauge-host sweep speed.gau --set ''", ""},
      {"gauge-host run speed.gau --json ''", "climb.gau panel speed.gau"},
      {"gauge-host flight ''", "circuit.igc log.csv panel"},
      {"gauge-host flight circuit.igc -o ''", "log.csv panel"},
      {"gauge-host flight log.csv --column ''", ""},
      {"gauge-host live nmea+udp://:10110 --fi", "--fields"},
      {"gauge-host panel ''", "cockpit.json panel"},
      {"gauge-host panel cockpit.json -o ''", "film.mp4 moving.webp panel sheet.png"},
      {"gauge-host panel cockpit.json --scale ''", ""},
      {"gauge-host panel cockpit.json --flight ''", "circuit.igc log.csv panel"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.words);
    const std::string script = "source " + ShellQuote(Installed("share/bash-completion/completions/gauge-host")) +
                               " && COMP_WORDS=(" + p.words + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && " +
                               "_gauge_host && printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd ' '";
    const CommandResult r = RunShell("cd " + ShellQuote(work) + " && env -i PATH=" + ShellQuote(Installed("bin")) +
                                     ":/usr/bin:/bin bash -c " + ShellQuote(script));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, p.offered + "\n") << r.err;
  }
}

}  // namespace
