#include "served_stand.h"

#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace gauge::test {
namespace {

// One line of output, waiting at most `wait_ms` for each byte (the stand
// probes each module before its first line).
std::string ReadLine(int fd, int wait_ms = 60000) {
  std::string line;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, wait_ms) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  // Reads until end of file, so it blocks until the child closes stderr.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  return text;
}

}  // namespace

ServedStand::ServedStand(const std::string& command, const std::vector<std::string>& args) {
  std::vector<std::string> words = {command, "serve"};
  words.insert(words.end(), args.begin(), args.end());
  Start(std::move(words), true);
}

ServedStand::ServedStand(std::vector<std::string> words) { Start(std::move(words), false); }

void ServedStand::Start(std::vector<std::string> words, bool first_line_only) {
  int out[2], err[2];
  // If a pipe fails, pid_ stays -1 and port_ stays 0.
  if (pipe(out) != 0 || pipe(err) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    ExecCommand(std::move(words));
  }
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  // serving http://HOST:PORT/#token=TOKEN, HOST in brackets when IPv6 (an
  // older stand printed ?token=, or no token: the benchmark's figures before)
  const std::string prefix = "serving http://", fragment = "#token=", query = "?token=";
  line_ = ReadLine(out_);
  while (!first_line_only && !line_.empty() && line_.rfind(prefix, 0) != 0) line_ = ReadLine(out_);
  if (line_.rfind(prefix, 0) != 0) return;
  const size_t slash = line_.find('/', prefix.size());
  const size_t colon = line_.rfind(':', slash);
  if (slash == std::string::npos || colon == std::string::npos || colon < prefix.size()) return;
  host_ = line_.substr(prefix.size(), colon - prefix.size());
  if (host_.size() > 2 && host_.front() == '[') host_ = host_.substr(1, host_.size() - 2);
  port_ = std::atoi(line_.c_str() + colon + 1);
  for (const std::string& form : {fragment, query})
    if (line_.compare(slash + 1, form.size(), form) == 0) token_ = line_.substr(slash + 1 + form.size());
}

ServedStand::~ServedStand() {
  if (pid_ > 0 && exit_code_ == kRunning) Stop(SIGTERM);
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

int ServedStand::Stop(int signal) {
  kill(pid_, signal);
  return Wait();
}

int ServedStand::Wait() {
  // 2000 polls of 10 ms each make the 20 s bound.
  for (int i = 0; i < 2000 && exit_code_ == kRunning; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (exit_code_ == kRunning) {
    // A child still running after the bound is killed and reaped, and -2 marks that case.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exit_code_ = -2;
  }
  return exit_code_;
}

std::string ServedStand::NextLine(int wait_ms) { return ReadLine(out_, wait_ms); }

std::string ServedStand::Errors() { return ReadAll(err_); }

size_t ServedStand::MemoryKb(const std::string& field) const { return ProcessMemoryKb(pid_, field); }

}  // namespace gauge::test
