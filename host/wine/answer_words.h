// What the native runner and the stand-in host share when they answer the
// same script (runner_script.h reads it): the lines that end an operation
// or say a fault, and an address in the module as the runner writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gauge::native {

inline constexpr char kDone[] = "done";
inline constexpr char kFaultPrefix[] = "fault ";

std::string RvaText(uint32_t rva);          // "m+0x3020"
bool IsFault(const std::string& line);

}  // namespace gauge::native
