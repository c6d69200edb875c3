// gauge-host verify: one script played twice, in the stand-in host (the
// emulated CPU, our PE loader and C run-time stand-ins) and natively (the
// runner under Wine: Windows' loader and C run-time, the real x87 unit), and
// every answer compared: the records after load and after install, every
// service call (slot, arguments relative to the module base, order), every
// result bit for bit (NaN payloads included), readout texts, clicks and their
// events, the variable records after each update cycle (write-backs); then
// each value function over many inputs under the x87 control words 0x027F,
// 0x037F and 0x007F. When the emulated run runs away, verify stops there:
// the run-away is reported, and the native run ends before it rather than
// wait for the same loop to time out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wine/wine_runner.h"

namespace gauge::native {

struct VerifyOptions {
  std::string path;        // the module
  size_t inputs = 100'000;  // per value function and control word
  uint64_t seed = 1;
  std::string runner = WineRunner::RunnerBesideProgram();
};

// One value function over the inputs under one control word.
struct SweepSummary {
  std::string function;  // "element[3] (needle) value callback at m+0x1840"
  uint16_t control = 0;
  size_t compared = 0, differing = 0;
};

// One answer that is not the same on both sides.
struct Difference {
  std::string where;  // the operation, or the function and control word
  std::string input;  // a sweep's input: "0x4059000000000000", and the mode value
  std::string emulated, native;  // the two answers; "(none)" when a side gave none
};

// A call that one side refused: it broke the calling convention or faulted.
struct FaultSeen {
  std::string where, side, message;  // side: "emulated" or "native"
};

struct VerifyReport {
  std::string module;
  uint32_t emulated_base = 0, native_base = 0;
  size_t facts = 0;     // records, results, texts, variables, clicks compared
  size_t services = 0;  // service calls compared
  size_t results = 0;   // value-function results compared
  std::vector<SweepSummary> sweeps;
  std::vector<Difference> differences;
  std::vector<FaultSeen> faults;
  bool agreed() const { return differences.empty() && faults.empty(); }
};

// Throws HostError for a module the stand-in host cannot load, and when the
// native side cannot run (no Wine, no 32-bit support, no runner).
VerifyReport Verify(const VerifyOptions& options);

}  // namespace gauge::native
