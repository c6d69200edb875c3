/*
 * Rewrites one stderr status line per step, adding rate and time left after a second, and erases
 * it on destruction only if anything was drawn. DurationText formats the estimate.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace gauge::cli {

// Draws only with more than one step and stderr a terminal; with quiet above zero, the first
// update waits until start plus quiet.
Progress::Progress(int64_t steps, const char* unit, std::chrono::milliseconds quiet)
    : steps_(steps), unit_(unit), terminal_(steps > 1 && isatty(STDERR_FILENO)), quiet_(quiet),
      start_(Clock::now()), next_(start_ + quiet) {}

std::string DurationText(double seconds) {
  // Rounded first, so 3722.6 seconds becomes 3723, printed "1:02:03".
  const long long whole = std::llround(seconds);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", stderr);  // back to the line's start, the line erased
}

void Progress::Step(int64_t n) {
  if (!terminal_) return;
  if (quiet_.count() > 0) {
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    // After the quiet wait, redraws come at most every 100 ms; with quiet zero, every step
    // redraws.
    next_ = now + std::chrono::milliseconds(100);
  }
  shown_ = true;
  std::fprintf(stderr, "\r%s %lld of %lld", unit_, static_cast<long long>(n), static_cast<long long>(steps_));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  if (elapsed >= 1 && n > 1) {
    // Step n is under way, so n-1 are done: 900 in 28.8 s gives 31.25 a second, and 107100 steps
    // left of 108000 take 3427 s, "57:07".
    const double rate = double(n - 1) / elapsed;
    const std::string per_second = std::string(unit_) == "frame" ? "fps" : std::string(unit_) + "s/s";
    std::fprintf(stderr, ", %.1f %s, %s left\033[K", rate, per_second.c_str(),
                 DurationText(double(steps_ - n + 1) / rate).c_str());
  }
  std::fflush(stderr);
}

}  // namespace gauge::cli
