/*
 * Makes SIGINT and SIGTERM harmless while long work runs. Constructing a StopSignals swaps in a
 * handler that only records which of the two signals came, in one atomic shared by every instance.
 * ThrowIfStopped reads that value between steps of the work. The destructor puts back the handlers
 * saved at construction.
 */
#include "cli/stop_signals.h"

#include <signal.h>

#include <atomic>
#include <string>

#include "base/host_error.h"

namespace gauge::cli {
namespace {

std::atomic<int> caught{0};
struct sigaction saved_int, saved_term;

void Note(int signal) { caught.store(signal); }

}  // namespace

StopSignals::StopSignals() {
  // Cleared so that a signal caught under an earlier StopSignals does not stop this new piece of
  // work.
  caught.store(0);
  struct sigaction action = {};
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &saved_int);
  sigaction(SIGTERM, &action, &saved_term);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &saved_int, nullptr);
  sigaction(SIGTERM, &saved_term, nullptr);
}

void StopSignals::ThrowIfStopped(const char* what) const {
  const int signal = caught.load();
  // Only the two signals installed here ever reach Note, so anything but SIGINT is named SIGTERM.
  if (signal != 0)
    throw HostError(ErrorKind::kUsage, std::string("stopped by ") + (signal == SIGINT ? "SIGINT (Ctrl-C)" : "SIGTERM") +
                                           ": " + what);
}

}  // namespace gauge::cli
