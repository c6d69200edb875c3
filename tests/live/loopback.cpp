/*
 * Gives the live tests loopback sockets and a gauge-host child process whose output goes to files.
 * FreePort and TcpServer bind to port 0 so the kernel picks a free port, then read it back with
 * getsockname. WaitUdpBound learns that another process holds a UDP port by failing to bind it.
 * Spawned forks, sends the child's stdout and stderr to per-process temporary files and runs the
 * host command there; the parent later polls with Wait, reads the files with Out and Err, and the
 * destructor kills and reaps a child that was never waited for, then deletes both files.
 */
#include "loopback.h"

#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace gauge::test {
namespace {

// Port 0 makes bind choose a free port; the port is stored in network byte order.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Opened in binary so "\r\n" and NUL bytes in the child's output reach the test unchanged.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts Spawned objects in this process; with the pid it makes each pair of output file names
// distinct.
int spawned_count = 0;

// The socket is closed before returning, so the port is only known to be free as of this call.
int FreePort(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in address = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int port = BoundPort(fd);
  close(fd);
  return port;
}

}  // namespace

int FreeUdpPort() { return FreePort(SOCK_DGRAM); }
int FreeTcpPort() { return FreePort(SOCK_STREAM); }

// A bind that succeeds is closed at once so this probe does not hold the port itself; it retries
// every 20 ms until bind fails or wait_ms passes.
bool WaitUdpBound(int port, int wait_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < end) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Loopback(port);
    const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    if (taken) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

UdpSender::UdpSender(int port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)), port_(port) {}
UdpSender::~UdpSender() { close(fd_); }

void UdpSender::Send(const std::string& bytes) const {
  const sockaddr_in address = Loopback(port_);
  // Each call sends one datagram, so the tests' Send calls set the datagram boundaries the reader
  // sees.
  sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// The port is read only after listen, so a client started with port() can connect at once.
TcpServer::TcpServer() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address = Loopback(0);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 4);
  port_ = BoundPort(listener_);
}

TcpServer::~TcpServer() {
  CloseClient();
  close(listener_);
}

// Without a pending connection within wait_ms, poll returns 0 (or fails) and accept is never
// called, so Accept does not block; call CloseClient before a second Accept, since client_ holds
// one descriptor.
bool TcpServer::Accept(int wait_ms) {
  pollfd p{listener_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  client_ = accept(listener_, nullptr, nullptr);
  return client_ >= 0;
}

// MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE; a short send
// also gives false.
bool TcpServer::Send(const std::string& bytes) {
  return client_ >= 0 && send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Resetting to -1 makes later Send calls fail and keeps the destructor from closing the descriptor
// twice.
void TcpServer::CloseClient() {
  if (client_ >= 0) close(client_);
  client_ = -1;
}

Spawned::Spawned(const std::vector<std::string>& args) {
  const std::string stem = std::filesystem::temp_directory_path() /
                           ("gauge_live_" + std::to_string(getpid()) + "_" + std::to_string(++spawned_count));
  // Set before fork so parent and child use the same paths.
  out_ = stem + ".out", err_ = stem + ".err";
  pid_ = fork();
  // Only the child (fork returned 0) opens the files and runs the command; the parent keeps the
  // pid.
  if (pid_ == 0) {
    const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> words = {GAUGE_HOST_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    ExecCommand(std::move(words));
  }
}

Spawned::~Spawned() {
  // -100 means Wait has recorded no exit; the child is then killed and reaped. pid_ > 0 skips a
  // fork that failed.
  if (exit_code_ == -100 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The files go with the object, so Out and Err must be read before it is destroyed.
  std::remove(out_.c_str());
  std::remove(err_.c_str());
}

void Spawned::Signal(int signal) const { kill(pid_, signal); }

// A recorded result is returned as is on later calls. waitpid with WNOHANG returns 0 while the
// child runs, polled every 10 ms; on timeout the child is killed and reaped and -2 kept. An
// exit(2) gives 2; a death by signal gives -1.
int Spawned::Wait(int wait_ms) {
  if (exit_code_ != -100) return exit_code_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      return exit_code_ = -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t Spawned::MemoryKb(const std::string& field) const { return ProcessMemoryKb(pid_, field); }

std::string Spawned::Out() const { return FileText(out_); }
std::string Spawned::Err() const { return FileText(err_); }

}  // namespace gauge::test
