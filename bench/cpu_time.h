// CPU time in milliseconds, for benchmarks on a shared machine, where the
// clock on the wall counts other work too.
#pragma once

#include <sys/resource.h>

#include <ctime>

namespace gauge::bench {

// This process's (CLOCK_PROCESS_CPUTIME_ID: every thread) or this thread's.
inline double CpuMs(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The finished children's (ffmpeg's, every thread of it, once it has been waited for).
inline double ChildrenCpuMs() {
  rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace gauge::bench
