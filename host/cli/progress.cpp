#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace gauge::cli {

Progress::Progress(int64_t steps, const char* unit, std::chrono::milliseconds quiet)
    : steps_(steps), unit_(unit), terminal_(steps > 1 && isatty(STDERR_FILENO)), quiet_(quiet),
      next_(Clock::now() + quiet) {}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);  // back to the line's start, the line erased
}

void Progress::Step(int64_t n) {
  if (!terminal_) return;
  if (quiet_.count() > 0) {
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds(100);
  }
  shown_ = true;
  std::fprintf(stderr, "\r%s %lld of %lld", unit_, static_cast<long long>(n), static_cast<long long>(steps_));
  std::fflush(stderr);
}

}  // namespace gauge::cli
