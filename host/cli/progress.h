// "frame N of M" (or "cycle N of M") on stderr while a command works through
// many steps, the one line rewritten in place, once a second has passed
// with the rate and the time left ("frame 900 of 108000, 31.2 fps, 57:40
// left"); only when stderr is a terminal
// (a log or a pipe gets nothing). The line is cleared when the work ends, or
// fails, so an error message starts on a clean line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace gauge::cli {

// "57:40", "1:02:03": a length of time, in minutes and seconds under an hour.
std::string DurationText(double seconds);

class Progress {
 public:
  // With `quiet` above zero, nothing shows until the work has taken that
  // long, then a few updates a second: short runs stay quiet.
  explicit Progress(int64_t steps, const char* unit = "frame",
                    std::chrono::milliseconds quiet = std::chrono::milliseconds(0));
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Step `n` (from 1) is being worked on.
  void Step(int64_t n);

 private:
  using Clock = std::chrono::steady_clock;
  int64_t steps_;
  const char* unit_;
  bool terminal_;
  bool shown_ = false;
  std::chrono::milliseconds quiet_;
  Clock::time_point start_, next_;
};

}  // namespace gauge::cli
