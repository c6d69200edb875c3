// gauge-host on a terminal (a pseudo-terminal holding its stdin, stdout and
// stderr): animate and sweep show "frame N of M" on one rewritten line (a
// long run "cycle N of M") and
// clear it when done; a picture for standard output is refused rather than
// written to the screen. (Without a terminal there is no progress line: the
// command-line table's rows check that stderr stays empty.)
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using namespace gauge::test;

// Runs gauge-host with `args` on a new pseudo-terminal: its exit code and
// everything it wrote to the terminal (stdout and stderr alike).
CommandResult RunOnTerminal(const std::string& args) {
  CommandResult r;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    const std::string command = "exec timeout 60 " + std::string(GAUGE_HOST_COMMAND) + " " + args;
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  char buffer[4096];
  for (;;) {  // until the child's side closes (EIO on Linux)
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n > 0) r.out.append(buffer, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(terminal);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

struct TerminalCase {
  std::string name;
  std::string args;
  int exit_code;
  std::vector<std::string> shows;  // in what reached the terminal, in this order
};

TEST(HostOnATerminal, ShowsProgressAndKeepsPicturesOffTheScreen) {
  const std::string airspeed = ShellQuote(ShippedModule("Ostrel_Airspeed"));
  const std::string webp = ShellQuote(ScratchPath("terminal.webp")), png = ShellQuote(ScratchPath("terminal.png"));
  const std::vector<TerminalCase> cases = {
      {"animate counts its frames, then clears the line",
       "animate " + airspeed + " --var 61 --from 0 --to 410 --seconds 1 --fps 4 -o " + webp, 0,
       {"\rframe 1 of 4", "\rframe 2 of 4", "\rframe 3 of 4", "\rframe 4 of 4", "\r\033[K"}},
      {"sweep counts its frames, then clears the line", "sweep " + airspeed + " --var 61 --values 0,100,200 -o " + png, 0,
       {"\rframe 1 of 3", "\rframe 3 of 3", "\r\033[K"}},
      {"an error mid-way starts on a cleared line",
       "sweep " + airspeed + " --var 999 --values 0,100 -o " + png, 2,
       {"\rframe 1 of 2", "\r\033[Kgauge-host sweep: --var names variable 999"}},
      {"render refuses to write a picture to the terminal", "render " + airspeed + " -o -", 2,
       {"gauge-host render: -o -: standard output is a terminal"}},
      {"animate refuses it too", "animate " + airspeed + " --var 61 --from 0 --to 1 --seconds 1 -o -", 2,
       {"gauge-host animate: -o -: standard output is a terminal", "(> out.webp)"}},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult r = RunOnTerminal(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    size_t at = 0;
    for (const std::string& part : c.shows) {
      const size_t found = r.out.find(part, at);
      EXPECT_NE(found, std::string::npos) << "\"" << part << "\" (in order) in\n" << r.out;
      if (found != std::string::npos) at = found + part.size();
    }
    if (c.exit_code != 0) {
      EXPECT_EQ(r.out.find("PNG"), std::string::npos) << "a picture reached the terminal";
      EXPECT_EQ(r.out.find("WEBP"), std::string::npos) << "a picture reached the terminal";
    }
  }
}

// A run of the allowed maximum takes seconds: past the first it counts its
// cycles on the terminal, then clears the line. (Left out of the sanitized
// suite with the long run, for its time there.)
TEST(HostOnATerminal, LongRunCountsItsCycles) {
  const CommandResult r = RunOnTerminal("run " + ShellQuote(ShippedModule("Tavoran_Landing")) +
                                        " --cycles 100000 --json > /dev/null");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const size_t counted = r.out.find("\rcycle ");
  ASSERT_NE(counted, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" of 100000", counted), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\033[K", counted), std::string::npos) << r.out;
}

}  // namespace
