// What the tests' background runs of gauge-host share: starting the
// command in a forked child, and reading its memory from /proc.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace gauge::test {

// In a forked child: runs `words` (the program first); exits 127 when it cannot.
[[noreturn]] inline void ExecCommand(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"), 0 when unknown.
inline size_t ProcessMemoryKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::strtoul(line.c_str() + field.size() + 1, nullptr, 10);
  return 0;
}

}  // namespace gauge::test
