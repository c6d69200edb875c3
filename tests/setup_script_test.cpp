// scripts/setup.sh run against stand-ins for dpkg, dpkg-query, apt-get and
// npm, on machines in three states: it adds the i386 architecture and
// installs Wine (wine, wine32) only where they are missing, and a machine
// that has everything gets no install at all (the script is idempotent).
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "host_test_support.h"

namespace gauge::test {
namespace {

struct Machine {
  const char* name;
  bool has_i386;
  std::vector<std::string> missing;  // packages dpkg-query says are not installed
  std::vector<std::string> expected;  // the stand-ins' log of what changed the machine
};

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
}

// The stand-ins, logging to $dir/log what would change the machine.
std::string StandIns(const Machine& m) {
  const std::string dir = ScratchPath(TestName(m.name));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/architectures") << (m.has_i386 ? "i386\n" : "");
  std::ofstream missing(dir + "/missing");
  for (const std::string& p : m.missing) missing << p << "\n";
  missing.close();
  WriteScript(dir + "/dpkg",
              "case \"$1\" in\n"
              "  --print-foreign-architectures) cat " + dir + "/architectures ;;\n"
              "  --add-architecture) echo \"dpkg $*\" >>" + dir + "/log; echo \"$2\" >>" + dir + "/architectures ;;\n"
              "esac");
  WriteScript(dir + "/dpkg-query",
              "for p; do :; done\n"
              "grep -qx \"$p\" " + dir + "/missing && exit 1\n"
              "printf 'install ok installed'");
  WriteScript(dir + "/apt-get", "echo \"apt-get $*\" >>" + dir + "/log");
  WriteScript(dir + "/sudo", "exec \"$@\"");
  WriteScript(dir + "/npm", "echo \"npm $*\" >>" + dir + "/log");
  WriteScript(dir + "/node", "exit 0");
  return dir;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("npm ", 0) != 0) lines.push_back(line);  // the browser test's packages: not this test's
  return lines;
}

TEST(SetupScript, InstallsWineOnlyWhereItIsMissing) {
  const std::string install = "apt-get install -y -q --no-install-recommends";
  const Machine kMachines[] = {
      {"fresh machine without i386", false, {"wine", "wine32:i386"},
       {"dpkg --add-architecture i386", "apt-get update -q", install + " wine wine32:i386"}},
      {"i386 there, Wine missing", true, {"wine", "wine32:i386"}, {"apt-get update -q", install + " wine wine32:i386"}},
      {"wine32 alone missing", true, {"wine32:i386"}, {"apt-get update -q", install + " wine32:i386"}},
      {"everything there", true, {}, {}},
  };
  for (const Machine& m : kMachines) {
    SCOPED_TRACE(m.name);
    const std::string dir = StandIns(m);
    const CommandResult r = RunShell("PATH=" + ShellQuote(dir) + ":\"$PATH\" bash " +
                                     ShellQuote(std::string(GAUGE_SOURCE_DIR) + "/scripts/setup.sh"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Lines(dir + "/log"), m.expected);
  }
}

}  // namespace
}  // namespace gauge::test
