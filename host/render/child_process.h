// A helper program (ffmpeg, ffprobe) run as a child process: found on PATH,
// fed on a pipe or not, what it prints kept in temporary files so that a
// chatty program can never block on a full pipe, and its last line of
// complaint at hand for our one-line error. It runs in a process group of
// its own, so a Ctrl-C on the terminal reaches us, and we decide what
// becomes of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gauge::render {

// The first executable named `name` on PATH, or empty.
std::string OnPath(const std::string& name);

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // a child still running is stopped (SIGTERM) and waited for
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts words[0] (looked up on PATH) with the other words as its
  // arguments; with `feed`, its standard input is a pipe that Write fills.
  // False, with `error`, when the program is missing or cannot start.
  bool Start(const std::vector<std::string>& words, bool feed, std::string& error);
  // Writes all of `bytes` to its standard input; false when it has stopped
  // reading.
  bool Write(const void* bytes, size_t size);
  // The same, the pipe given the pages that hold `bytes` rather than a copy
  // (vmsplice): they must stay unchanged until the child has read them,
  // which it has once more than PipeBytes() were handed over after them.
  bool Splice(const void* bytes, size_t size);
  // What its input pipe holds at most.
  size_t PipeBytes() const;
  // Asks for an input pipe of `bytes` (the kernel rounds up to a power of
  // two pages and may refuse past its limit; PipeBytes says what it gave).
  void ResizePipe(size_t bytes);
  // Ends its input and waits for it; true when it exited with status 0.
  bool Wait();
  // Stops it (SIGTERM) and waits.
  void Stop();
  // Sends it SIGTERM and does not wait: a write blocked on its pipe in
  // another thread fails at once, and that thread's own use of it ends
  // before this one waits (Stop, or the destructor).
  void Terminate();

  // What it printed on standard output (after Wait), and the last line of
  // its standard error ("it ended without saying why" when there is none).
  std::string Printed() const;
  std::string LastComplaint() const;
  const std::string& program() const { return program_; }

 private:
  // Hands all of `bytes` over by `put` (a write or a vmsplice); false when
  // the child has stopped reading.
  template <class Put>
  bool Feed(const void* bytes, size_t size, Put put);

  std::string program_;
  pid_t pid_ = -1;
  int input_ = -1;
  bool splices_ = true;  // vmsplice works here
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

}  // namespace gauge::render
