#include "render/mp4_film.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_error.h"

extern char** environ;

namespace gauge::render {
namespace {

// The first executable named `name` on PATH, or empty.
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

// Writes all of `bytes`; false on a closed pipe. SIGPIPE is blocked in this
// thread while it writes, and the one a closed pipe raises taken, so the
// write fails with EPIPE instead of ending the process.
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  bool written = true;
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (errno == EPIPE) {
        const timespec now = {};
        sigtimedwait(&pipe_signal, nullptr, &now);
      }
      written = false;
      break;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

class Mp4Film final : public FilmWriter {
 public:
  Mp4Film(const std::string& path, const FilmFormat& format);
  ~Mp4Film() override;

  void Add(const Canvas& frame) override;
  void Finish() override;

 private:
  std::string FfmpegSaid() const;
  // Ends ffmpeg's input and waits for it; false when it failed.
  bool Stop();
  // Stops ffmpeg and removes what it wrote, then throws what it said.
  [[noreturn]] void Fail();

  std::string path_;
  FilmFormat format_;
  pid_t pid_ = -1;
  int input_ = -1;             // our end of ffmpeg's standard input
  std::FILE* said_ = nullptr;  // ffmpeg's standard error, in a temporary file
};

Mp4Film::Mp4Film(const std::string& path, const FilmFormat& format) : path_(path), format_(format) {
  const std::string ffmpeg = OnPath("ffmpeg");
  if (ffmpeg.empty())
    throw HostError(ErrorKind::kFile, "no ffmpeg on PATH: an MP4 film needs it (Debian's ffmpeg; scripts/setup.sh installs it)");
  said_ = std::tmpfile();
  int pipe_fds[2];
  if (!said_ || pipe2(pipe_fds, O_CLOEXEC) != 0) {
    const int error = errno;
    if (said_) std::fclose(said_);
    throw HostError(ErrorKind::kFile, std::string("cannot start ffmpeg: ") + std::strerror(error));
  }
  const std::string size = std::to_string(format.width) + "x" + std::to_string(format.height);
  // "file:" keeps a name with a colon, or one that starts with a dash, a file name.
  std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                    "-pix_fmt", "rgba", "-s", size, "-r", std::to_string(format.fps), "-i", "-",
                                    "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                    "-movflags", "+faststart", "file:" + path};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(said_), STDERR_FILENO);
  const int spawned = posix_spawn(&pid_, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[0]);
  input_ = pipe_fds[1];
  if (spawned != 0) {
    close(input_);
    std::fclose(said_);
    throw HostError(ErrorKind::kFile, "cannot start " + ffmpeg + ": " + std::strerror(spawned));
  }
}

Mp4Film::~Mp4Film() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Stop();
    unlink(path_.c_str());
  }
  std::fclose(said_);
}

void Mp4Film::Add(const Canvas& frame) {
  if (frame.width != format_.width || frame.height != format_.height)
    throw HostError(ErrorKind::kRender, "a frame of another size than the film's");
  if (pid_ <= 0) throw HostError(ErrorKind::kFile, "the film of " + path_ + " is finished");
  // The frames are opaque, so premultiplied and straight are the same bytes.
  if (!WriteAll(input_, reinterpret_cast<const uint8_t*>(frame.pixels.data()), frame.pixels.size() * 4)) Fail();
}

void Mp4Film::Finish() {
  if (!Stop()) Fail();
}

bool Mp4Film::Stop() {
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (pid_ <= 0) return true;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Mp4Film::Fail() {
  Stop();
  unlink(path_.c_str());
  throw HostError(ErrorKind::kFile, "ffmpeg could not write " + path_ + ": " + FfmpegSaid());
}

// The last line ffmpeg wrote on its standard error.
std::string Mp4Film::FfmpegSaid() const {
  std::string text;
  std::rewind(said_);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, said_)) > 0;) text.append(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t line = text.find_last_of('\n');
  text = line == std::string::npos ? text : text.substr(line + 1);
  return text.empty() ? "it ended without saying why" : text.substr(0, 300);
}

}  // namespace

std::unique_ptr<FilmWriter> OpenMp4Film(const std::string& path, const FilmFormat& format) {
  return std::make_unique<Mp4Film>(path, format);
}

}  // namespace gauge::render
