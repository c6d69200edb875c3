/*
 * Drives an ffmpeg child process that encodes raw frames into an MP4. Start spawns it with a pipe
 * as its standard input, its standard output discarded and its standard error kept in a temporary
 * file. Add writes each frame into the pipe, and Finish closes the pipe and reaps the process.
 * Stop serves Finish, a failing Add and the destructor, and it resets pid_ so that a film once
 * stopped is not killed or removed later.
 */
#include "mp4_video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    // An empty PATH entry means the current directory: "/usr/bin::/bin" is searched as /usr/bin,
    // ., /bin, and an unset PATH checks only ".".
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

// Writes all of `bytes`; false on a closed pipe (SIGPIPE is ignored while
// a video is open, so the write fails with EPIPE instead).
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // Any error besides EINTR, or a write of nothing, ends the attempt.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Mp4Video::~Mp4Video() {
  if (pid_ > 0) {
    // SIGTERM first, so that ffmpeg stops without completing the file, which is then removed.
    kill(pid_, SIGTERM);
    std::string ignored;
    Stop(ignored);
    unlink(path_.c_str());
  }
  if (said_) std::fclose(said_);
}

bool Mp4Video::Start(const std::string& path, int width, int height, int fps, std::string& error) {
  const std::string ffmpeg = OnPath("ffmpeg");
  if (ffmpeg.empty()) {
    error = "no ffmpeg on PATH: an MP4 film needs it (Debian's ffmpeg; scripts/setup.sh installs it)";
    return false;
  }
  said_ = std::tmpfile();
  int pipe_fds[2];
  // O_CLOEXEC keeps the write end out of ffmpeg, which would otherwise never see its input end;
  // dup2 clears the flag on the copy made its standard input.
  if (!said_ || pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return false;
  }
  path_ = path;
  width_ = width;
  height_ = height;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // "file:" keeps a name with a colon, or one that starts with a dash, a file name.
  std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                    "-pix_fmt", "rgba", "-s", size, "-r", std::to_string(fps), "-i", "-",
                                    "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                    "-movflags", "+faststart", "file:" + path};
  std::vector<char*> argv;
  // These pointers point into words, which must outlive posix_spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(said_), STDERR_FILENO);
  const int spawned = posix_spawn(&pid_, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the read end closed here, writes fail with EPIPE once ffmpeg has exited.
  close(pipe_fds[0]);
  input_ = pipe_fds[1];
  if (spawned != 0) {
    pid_ = -1;
    close(input_);
    input_ = -1;
    error = "cannot start " + ffmpeg + ": " + std::strerror(spawned);
    return false;
  }
  // Ignored for the whole process from here on, so a write after ffmpeg has gone returns EPIPE
  // rather than ending the process.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool Mp4Video::Add(const Canvas& frame, std::string& error) {
  if (frame.width != width_ || frame.height != height_) {
    error = "a frame of another size than the video's";
    return false;
  }
  // The frames are opaque, so premultiplied and straight are the same bytes.
  if (WriteAll(input_, reinterpret_cast<const uint8_t*>(frame.pixels.data()), frame.pixels.size() * 4)) return true;
  Stop(error);
  // When ffmpeg exited with status 0 anyway, Stop leaves error as the caller passed it.
  if (error.empty()) error = "ffmpeg stopped taking frames";
  return false;
}

bool Mp4Video::Finish(std::string& error) { return Stop(error); }

bool Mp4Video::Stop(std::string& error) {
  // Closing the input is ffmpeg's end of stream; it then completes the file and exits.
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (pid_ <= 0) return true;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child killed by a signal is not WIFEXITED, so it counts as a failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = "ffmpeg could not write " + path_ + ": " + FfmpegSaid();
  return false;
}

// The last line ffmpeg wrote on its standard error.
std::string Mp4Video::FfmpegSaid() const {
  std::string text;
  // ffmpeg's writes moved the shared file offset to the end, so the stream is rewound first.
  std::rewind(said_);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, said_)) > 0;) text.append(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t line = text.find_last_of('\n');
  // Trailing line ends are stripped first, so "a\nb\n" gives "b"; at most 300 characters are kept.
  text = line == std::string::npos ? text : text.substr(line + 1);
  return text.empty() ? "it ended without saying why" : text.substr(0, 300);
}

}  // namespace gauge::render
