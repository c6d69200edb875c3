// The native runner (tools/native_runner, gauge-native-runner.exe) started
// under Wine: it plays the host for one module natively, with Windows' own
// loader and C run-time, on the real x87 unit. A script goes in, the
// runner's answer lines come out (the script language is described in
// tools/native_runner/runner.cpp).
//
// Wine runs with WINEDEBUG=-all in a private prefix: $GAUGE_WINEPREFIX, else
// ~/.cache/gauge-host/wine (created on first use, a few seconds).
#pragma once

#include <string>
#include <vector>

namespace gauge::native {

class WineRunner {
 public:
  // Finds wine on PATH and the runner at `runner`. Either missing is a
  // HostError (kUsage) that says how to get it.
  explicit WineRunner(std::string runner = RunnerBesideProgram());
  // gauge-native-runner.exe in the folder of the running program.
  static std::string RunnerBesideProgram();
  // How the runner names a file of this machine: "Z:/abs/path".
  static std::string WindowsPath(const std::string& path);

  // Runs `script` to its end and returns the answer lines. Throws HostError
  // when the runner cannot be started (no 32-bit Wine), dies, or is not done
  // within `timeout_seconds`. A start that Wine's server hangs up on is
  // tried again, at most three times in all.
  std::vector<std::string> Run(const std::string& script, int timeout_seconds) const;

 private:
  struct Attempt;
  Attempt Start(const std::string& script, int timeout_seconds) const;

  std::string wine_, runner_, prefix_;
};

}  // namespace gauge::native
