// Loopback sockets and a gauge-host run in the background, for the live
// feed's tests and benchmarks: a UDP sender, a free port, the moment a
// listener holds its port, and a one-connection TCP server.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace gauge::test {

// A UDP port on 127.0.0.1 that nothing holds now.
int FreeUdpPort();
// A TCP port on 127.0.0.1 that nothing listens on now.
int FreeTcpPort();
// Waits (at most `wait_ms`) until something holds UDP `port` on 127.0.0.1.
bool WaitUdpBound(int port, int wait_ms = 20000);

// Sends datagrams to 127.0.0.1:port.
class UdpSender {
 public:
  explicit UdpSender(int port);
  ~UdpSender();
  void Send(const std::string& bytes) const;

 private:
  int fd_ = -1;
  int port_;
};

// Listens on 127.0.0.1 (a free port) for one client at a time.
class TcpServer {
 public:
  TcpServer();
  ~TcpServer();
  int port() const { return port_; }
  // Waits (at most `wait_ms`) for a client; false when none came.
  bool Accept(int wait_ms = 20000);
  // Sends to the client; false once it is gone.
  bool Send(const std::string& bytes);
  void CloseClient();

 private:
  int listener_ = -1, client_ = -1, port_ = 0;
};

// gauge-host ARGS... running, its output going to files.
class Spawned {
 public:
  explicit Spawned(const std::vector<std::string>& args);
  ~Spawned();
  pid_t pid() const { return pid_; }
  void Signal(int signal) const;
  // Waits at most `wait_ms` for the exit: the exit code, -1 for a death by
  // signal, -2 for no exit in time (then it is killed).
  int Wait(int wait_ms = 30000);
  std::string Out() const;
  std::string Err() const;
  // A field of /proc/PID/status in kB ("VmRSS", "VmHWM") while it runs.
  size_t MemoryKb(const std::string& field) const;

 private:
  pid_t pid_ = -1;
  std::string out_, err_;
  int exit_code_ = -100;
};

}  // namespace gauge::test
