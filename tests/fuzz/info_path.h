// What `gauge-host info` does with a module file, on bytes in memory, loaded
// once: parse the PE32 image, load it into the emulated CPU (relocations,
// imports, entry point), run the gauge as info does (install, initialise,
// one update cycle, each mouse function) and print its report as text and
// as JSON to standard output. Bad input is a HostError; anything else
// escaping is a fault of the host.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/command.h"
#include "session/gauge_session.h"

namespace gauge::fuzz {

// Run-away limit for module code here: far above what a gauge needs to load
// (a few thousand blocks), low enough that a looping input ends quickly.
constexpr uint64_t kInstructionLimit = 200'000;

// True when the module loaded and was described, false when it was refused
// with a HostError.
inline bool RunInfoPath(std::vector<uint8_t> bytes) {
  LoadOptions options;
  options.instruction_limit = kInstructionLimit;
  try {
    auto session = GaugeSession::LoadBytes(std::move(bytes), options);
    cli::PrintInfo(std::move(session), cli::InfoFormat::kBoth);
    return true;
  } catch (const HostError&) {
    return false;  // one clear line and exit code 2 in the tool
  }
}

}  // namespace gauge::fuzz
