#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace gauge::cli {

Progress::Progress(int64_t frames) : frames_(frames), shown_(frames > 1 && isatty(STDERR_FILENO)) {}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);  // back to the line's start, the line erased
}

void Progress::Frame(int64_t n) {
  if (!shown_) return;
  std::fprintf(stderr, "\rframe %lld of %lld", static_cast<long long>(n), static_cast<long long>(frames_));
  std::fflush(stderr);
}

}  // namespace gauge::cli
