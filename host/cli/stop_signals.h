// Ctrl-C (SIGINT) and SIGTERM while a long piece of work runs: noted rather
// than fatal, so that the work stops at its next step and cleans up (a film
// leaves no partial file), then fails with one line.
#pragma once

namespace gauge::cli {

class StopSignals {
 public:
  StopSignals();   // catches the two signals
  ~StopSignals();  // as they were before
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Throws HostError "stopped by SIGINT: WHAT" when a signal came.
  void ThrowIfStopped(const char* what) const;
};

}  // namespace gauge::cli
