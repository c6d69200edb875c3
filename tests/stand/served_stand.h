// gauge-host serve running as a child process, for the tests and the
// stand's benchmark: where it serves (host, port, token, from the line it
// prints), clients with its token, its memory, and a stop by signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "stand_client.h"

namespace gauge::test {

class ServedStand {
 public:
  // Runs `command` serve ARGS... and reads its first line (a minute at most).
  ServedStand(const std::string& command, const std::vector<std::string>& args);
  // Runs `words` (the program first), a script that serves among other work
  // (scripts/dev.sh), and reads its lines up to the one that says where it
  // serves (a minute at most for each).
  explicit ServedStand(std::vector<std::string> words);
  ~ServedStand();
  ServedStand(const ServedStand&) = delete;
  ServedStand& operator=(const ServedStand&) = delete;

  const std::string& line() const { return line_; }  // "serving http://..."
  int port() const { return port_; }                 // 0 when it printed no address
  const std::string& host() const { return host_; }
  const std::string& token() const { return token_; }

  // A client that sends the token, from the loopback address `source`.
  StandClient Client(const std::string& source = "127.0.0.1") const { return {host_, port_, token_, source}; }

  // Sends `signal` and waits (at most 20 s) for the exit: the exit code,
  // -1 for a death by signal, -2 for no exit in time (then it is killed).
  int Stop(int signal);
  int Wait();
  // The next line it printed after the first, waiting at most `wait_ms`;
  // empty when none came.
  std::string NextLine(int wait_ms);
  // What it wrote to stderr (after it exited).
  std::string Errors();
  // A field of /proc/PID/status in kB ("VmRSS", "VmHWM"), 0 when unknown.
  size_t MemoryKb(const std::string& field) const;

 private:
  static constexpr int kRunning = -100;

  void Start(std::vector<std::string> words, bool first_line_only);

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string line_, host_, token_;
  int port_ = 0;
  int exit_code_ = kRunning;
};

}  // namespace gauge::test
