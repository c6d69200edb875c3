// "frame N of M" on stderr while a command draws many frames, the one line
// rewritten in place; only when stderr is a terminal (a log or a pipe gets
// nothing). The line is cleared when the work ends, or fails, so an error
// message starts on a clean line.
#pragma once

#include <cstdint>

namespace gauge::cli {

class Progress {
 public:
  explicit Progress(int64_t frames);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Frame `n` (from 1) is being drawn.
  void Frame(int64_t n);

 private:
  int64_t frames_;
  bool shown_;
};

}  // namespace gauge::cli
