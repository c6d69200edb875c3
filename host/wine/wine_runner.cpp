/*
 * Runs the native runner under Wine as a child process, with a script on its standard input, and
 * returns its answer lines. The constructor finds wine on PATH and checks that the runner file
 * exists. Run calls Start, which coordinates with the first use of a new private prefix through a
 * lock file, spawns wine with the runner, drains stdout and stderr until both close or a deadline
 * passes, and then reaps the child. Run retries a start that the wineserver broke off. It then
 * checks the greeting, the exit status and the closing "done", and returns the lines after the
 * greeting.
 */
#include "wine/wine_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/host_error.h"

// This process's environment, copied and filtered for the child.
extern char** environ;

namespace gauge::native {
namespace {

namespace fs = std::filesystem;

constexpr char kRunnerName[] = "gauge-native-runner.exe";
constexpr char kGreeting[] = "runner 1";
// What a wine client prints when its wineserver hung up on it.
constexpr char kServerLost[] = "wine client error";
constexpr int kStartAttempts = 3;
constexpr char kHowToGetWine[] =
    "run scripts/setup.sh, or apt-get install wine wine32 after dpkg --add-architecture i386 and apt-get update";

// Tries each colon-separated PATH entry. An empty entry (a leading, trailing or doubled colon)
// stands for ".", and with PATH unset or empty the loop tries "." once.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    // After the last entry, start passes dirs.size(), which ends the loop.
    start = end + 1;
  }
  return "";
}

// Returns the whole text when it has no newline.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Uses GAUGE_WINEPREFIX when it is set and non-empty, else a directory under XDG_CACHE_HOME, else
// one under HOME's .cache, else a /tmp directory named by the user id.
std::string PrivatePrefix() {
  if (const char* own = std::getenv("GAUGE_WINEPREFIX"); own && *own) return own;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache && *cache) return std::string(cache) + "/gauge-host/wine";
  if (home && *home) return std::string(home) + "/.cache/gauge-host/wine";
  return "/tmp/gauge-host-wine-" + std::to_string(getuid());
}

// A file removed when it goes out of scope.
struct TempFile {
  std::string path;
  int fd = -1;
  explicit TempFile(const std::string& contents) {
    std::string pattern = (fs::temp_directory_path() / "gauge-native-XXXXXX").string();
    // mkstemp replaces the XXXXXX in place and creates the file exclusively, so pattern then holds
    // the real path.
    fd = mkstemp(pattern.data());
    if (fd < 0) throw HostError(ErrorKind::kFile, "cannot create a temporary file for the native runner's script");
    path = pattern;
    // write may take only part of the buffer, so this loops until everything is written, throwing
    // on an error or a zero-byte write.
    for (size_t done = 0; done < contents.size();) {
      const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
      if (n <= 0) throw HostError(ErrorKind::kFile, "cannot write the native runner's script to " + path);
      done += size_t(n);
    }
    // The child shares this descriptor's offset through dup2, so rewinding lets it read the script
    // from the start.
    lseek(fd, 0, SEEK_SET);
  }
  ~TempFile() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
};

// The environment of this process for Wine: quiet, the private prefix, no
// display, no offer to install Wine's .NET and HTML engines into a new prefix.
std::vector<std::string> WineEnvironment(const std::string& prefix) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // Drops the inherited settings that are set again below, and both display variables.
    if (name != "WINEPREFIX" && name != "WINEDEBUG" && name != "WINEDLLOVERRIDES" && name != "DISPLAY" &&
        name != "WAYLAND_DISPLAY")
      env.push_back(entry);
  }
  env.push_back("WINEPREFIX=" + prefix);
  env.push_back("WINEDEBUG=-all");
  env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  return env;
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    // O_CLOEXEC keeps the pipe ends out of the child, except the copies that dup2 places on its
    // standard descriptors.
    if (pipe2(fds, O_CLOEXEC) != 0) throw HostError(ErrorKind::kResourceLimit, "cannot make a pipe for the native runner");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

}  // namespace

WineRunner::WineRunner(std::string runner) : runner_(std::move(runner)), prefix_(PrivatePrefix()) {
  wine_ = FindOnPath("wine");
  // The runner is only checked for read access; it is passed to wine as an argument rather than
  // executed directly.
  if (wine_.empty()) throw HostError(ErrorKind::kUsage, std::string("wine not found: ") + kHowToGetWine);
  if (access(runner_.c_str(), R_OK) != 0)
    throw HostError(ErrorKind::kUsage, "native runner not found at " + runner_ + ": build it with scripts/build.sh");
}

std::string WineRunner::RunnerBesideProgram() {
  std::error_code error;
  // Falls back to the bare runner name, relative to the working directory, when /proc/self/exe
  // cannot be read.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (error ? fs::path(kRunnerName) : self.parent_path() / kRunnerName).string();
}

// Wine's Z: drive maps the Unix root, so the absolute Unix path follows the drive letter
// unchanged.
std::string WineRunner::WindowsPath(const std::string& path) { return "Z:" + fs::absolute(path).string(); }

// One start of the runner under Wine: what it wrote, how it ended.
struct WineRunner::Attempt {
  std::string answer, errors;
  int status = 0;
  bool timed_out = false;
};

WineRunner::Attempt WineRunner::Start(const std::string& script, int timeout_seconds) const {
  std::error_code error;
  // Errors are ignored. If the directory cannot be made, open below fails and the run goes ahead
  // without a lock.
  fs::create_directories(fs::path(prefix_).parent_path(), error);
  // A new prefix is made by the first run in it; runs started together wait
  // for that one (a lock beside the prefix, held only while it is new).
  const std::string lock_path = prefix_ + ".lock";
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A prefix without system.reg counts as new, and the lock is taken exclusively for it. Runs on
  // an existing prefix share the lock and proceed together, but any of them waits while another
  // run holds it exclusively.
  const bool fresh = !fs::exists(fs::path(prefix_) / "system.reg");
  if (lock >= 0) flock(lock, fresh ? LOCK_EX : LOCK_SH);

  TempFile input(script);
  Pipe out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  std::vector<std::string> env = WineEnvironment(prefix_);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string wine = wine_, runner = runner_;
  char* argv[] = {wine.data(), runner.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, wine_.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends are closed right after spawning so that each pipe reports end of file
  // once the child closes its copies; otherwise the read loop would wait for the deadline.
  close(out.write), out.write = -1;
  close(err.write), err.write = -1;
  if (spawned != 0) {
    if (lock >= 0) close(lock);
    throw HostError(ErrorKind::kUsage, "cannot start " + wine_ + ": " + std::strerror(spawned));
  }

  Attempt attempt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // Both streams are drained together so the child never blocks on a full pipe. A closed stream's
  // fd is set to -1, which poll ignores, and the loop ends when both are -1.
  for (pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}}; fds[0].fd >= 0 || fds[1].fd >= 0;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      attempt.timed_out = true;
      break;
    }
    // Waits at most one second per pass so the deadline is rechecked. An interrupted poll goes
    // round again, while any other poll error stops the reading.
    if (poll(fds, 2, int(std::min<int64_t>(left.count(), 1000))) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[1 << 16];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      // A read of zero bytes (end of file) or an error retires that stream.
      if (n > 0)
        (i == 0 ? attempt.answer : attempt.errors).append(chunk, size_t(n));
      else
        fds[i].fd = -1;
    }
  }
  // On a timeout the child is killed first, so that waitpid does not block on it.
  if (attempt.timed_out) kill(pid, SIGKILL);
  waitpid(pid, &attempt.status, 0);
  // Closing the descriptor releases the flock.
  if (lock >= 0) close(lock);
  return attempt;
}

std::vector<std::string> WineRunner::Run(const std::string& script, int timeout_seconds) const {
  // A wine client that reaches the prefix's wineserver just as that server
  // ends (it lingers a few seconds after its last process) is reset before the
  // runner starts. Such a start is tried again, a few times, a moment later.
  Attempt attempt;
  for (int tries = 1;; ++tries) {
    attempt = Start(script, timeout_seconds);
    // The greeting is checked as a prefix of the raw output, before the output is split into
    // lines.
    const bool greeted = attempt.answer.compare(0, sizeof kGreeting - 1, kGreeting) == 0;
    // Only a start that neither timed out nor greeted, and whose stderr names a lost wineserver,
    // is tried again. The waits between the three attempts are 500 ms and then 1000 ms.
    if (attempt.timed_out || greeted || attempt.errors.find(kServerLost) == std::string::npos) break;
    if (tries == kStartAttempts) {
      throw HostError(ErrorKind::kUsage, "Wine's server broke off the native runner's start " +
                                             std::to_string(kStartAttempts) + " times (" + FirstLine(attempt.errors) +
                                             "): try again, or end a stuck server with wineserver -k");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500 * tries));
  }

  std::vector<std::string> lines;
  // A trailing newline adds no empty last line, while an empty line in the middle is kept.
  for (size_t start = 0; start < attempt.answer.size();) {
    const size_t end = std::min(attempt.answer.find('\n', start), attempt.answer.size());
    lines.push_back(attempt.answer.substr(start, end - start));
    start = end + 1;
  }
  // The timeout is checked before the greeting, so a killed run is reported as a runaway rather
  // than as a missing greeting.
  if (attempt.timed_out)
    throw HostError(ErrorKind::kRunaway, "the native runner did not finish within " + std::to_string(timeout_seconds) + " s");
  if (lines.empty() || lines[0] != kGreeting) {
    const std::string first = FirstLine(attempt.errors);
    throw HostError(ErrorKind::kUsage, "wine could not run the 32-bit native runner" +
                                           (first.empty() ? std::string() : " (" + first + ")") +
                                           ": install Wine's 32-bit half: " + kHowToGetWine);
  }
  lines.erase(lines.begin());
  const int status = attempt.status;
  // A non-zero exit, a death by signal, or a last line other than "done" all count as stopping
  // early. The returned lines keep that final "done".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || lines.empty() || lines.back() != "done")
    throw HostError(ErrorKind::kCpuException, "the native runner stopped before the end of its script" +
                                                  (attempt.errors.empty() ? std::string() : ": " + FirstLine(attempt.errors)));
  return lines;
}

}  // namespace gauge::native
