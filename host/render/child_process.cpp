/*
 * Runs a helper program found on PATH as a child in a process group of its own, with standard
 * input either a pipe written from here or /dev/null, and standard output and error sent to two
 * temporary files. Start must come first; Write or Splice then push input through Feed, and Wait
 * closes the write end so the child sees end of input before it is reaped. Printed and
 * LastComplaint read those files back from their start. Stop and the destructor send SIGTERM
 * before waiting, so a child still running is signalled and reaped.
 */
#include "render/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace gauge::render {
namespace {

// The child wrote through a file offset shared with this stream, leaving it at the end, hence the
// rewind; a null file gives empty text.
std::string Contents(std::FILE* file) {
  std::string text;
  if (!file) return text;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

}  // namespace

// Walks PATH's folders in order; an empty entry, as in "a::b" or a trailing colon, stands for the
// current folder, which the `<=` lets a trailing one reach. An unset PATH is one empty entry, so
// only ./name is tried. The first regular file the caller may execute wins.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

ChildProcess::~ChildProcess() {
  Stop();
  if (out_) std::fclose(out_);
  if (err_) std::fclose(err_);
}

bool ChildProcess::Start(const std::vector<std::string>& words, bool feed, std::string& error) {
  // words.at(0) throws std::out_of_range on an empty list.
  program_ = OnPath(words.at(0));
  if (program_.empty()) {
    error = "no " + words[0] + " on PATH (Debian's ffmpeg package brings it; scripts/setup.sh installs it)";
    return false;
  }
  out_ = std::tmpfile();
  err_ = std::tmpfile();
  int pipe_fds[2] = {-1, -1};
  if (!out_ || !err_ || (feed && pipe2(pipe_fds, O_CLOEXEC) != 0)) {
    error = "cannot start " + words[0] + ": " + std::strerror(errno);
    return false;
  }
  // posix_spawn takes mutable char pointers, so the words are copied and pointed into, with the
  // null ending it needs.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed)
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(out_), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(err_), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes a new group whose id is the child's pid, so a terminal's Ctrl-C, sent to the
  // foreground group, does not reach the child.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawn(&pid_, program_.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (feed) close(pipe_fds[0]);
  input_ = pipe_fds[1];
  // posix_spawn returns its error number rather than setting errno; the write end is closed so a
  // failed start leaves no pipe open.
  if (spawned != 0) {
    pid_ = -1;
    if (input_ >= 0) close(input_);
    input_ = -1;
    error = "cannot start " + program_ + ": " + std::strerror(spawned);
    return false;
  }
  return true;
}

template <class Put>
bool ChildProcess::Feed(const void* bytes, size_t size, Put put) {
  // SIGPIPE is blocked in this thread while it writes, and the one a closed
  // pipe raises taken, so the write fails with EPIPE instead of ending the
  // process.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const auto* next = static_cast<const uint8_t*>(bytes);
  bool written = true;
  while (size > 0) {
    const ssize_t n = put(next, size);
    // An interrupted write is retried; any other zero or negative result ends the feed.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (errno == EPIPE) {
        // A zero timeout only takes the pending SIGPIPE, if there is one, so it is not delivered
        // when the old mask comes back.
        const timespec now = {};
        sigtimedwait(&pipe_signal, nullptr, &now);
      }
      written = false;
      break;
    }
    // A short write moves on by what was taken: of 100 bytes, 64 taken leave 36 for the next
    // round.
    next += n;
    size -= static_cast<size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

bool ChildProcess::Write(const void* bytes, size_t size) {
  return Feed(bytes, size, [&](const uint8_t* at, size_t left) { return write(input_, at, left); });
}

bool ChildProcess::Splice(const void* bytes, size_t size) {
  return Feed(bytes, size, [&](const uint8_t* at, size_t left) {
    if (splices_) {
      iovec piece{const_cast<uint8_t*>(at), left};
      const ssize_t n = vmsplice(input_, &piece, 1, 0);
      // Success, or any other error such as EPIPE, goes back to Feed as it is; only these three
      // fall through to a plain write of the same bytes.
      if (n >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL)) return n;
      splices_ = false;  // a kernel or a sandbox without it: copies from here on
    }
    return write(input_, at, left);
  });
}

void ChildProcess::ResizePipe(size_t bytes) {
  // The request is capped at 1 GiB to fit fcntl's int; a refusal is ignored, and PipeBytes reports
  // what took effect.
  if (input_ >= 0) fcntl(input_, F_SETPIPE_SZ, int(std::min<size_t>(bytes, 1 << 30)));
}

size_t ChildProcess::PipeBytes() const {
  // Zero when there is no pipe or the query fails.
  const int size = input_ >= 0 ? fcntl(input_, F_GETPIPE_SZ) : -1;
  return size > 0 ? size_t(size) : 0;
}

bool ChildProcess::Wait() {
  // Closing input first matters: a child reading to end of input would otherwise never exit, and
  // waitpid would block.
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (pid_ <= 0) return false;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child ended by a signal, as after Terminate, gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ChildProcess::Stop() {
  Terminate();
  Wait();
}

void ChildProcess::Terminate() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

std::string ChildProcess::Printed() const { return Contents(out_); }

std::string ChildProcess::LastComplaint() const {
  // Trailing newlines, carriage returns and spaces go, then all before the last line break, then
  // anything past 300 bytes: "x\nb: bad\n" gives "b: bad".
  std::string text = Contents(err_);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const size_t line = text.find_last_of("\r\n");
  if (line != std::string::npos) text = text.substr(line + 1);
  return text.empty() ? "it ended without saying why" : text.substr(0, 300);
}

}  // namespace gauge::render
