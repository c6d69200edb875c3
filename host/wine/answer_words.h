// What the native runner and the stand-in host share when they answer the
// same script: its words, a double's bits as the runner writes them, and
// the lines that end an operation or say a fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gauge::native {

inline constexpr char kDone[] = "done";
inline constexpr char kFaultPrefix[] = "fault ";

std::vector<std::string> Words(const std::string& line);
double BitsValue(const std::string& text);  // the inverse of DoubleBits
std::string RvaText(uint32_t rva);          // "m+0x3020"
bool IsFault(const std::string& line);

}  // namespace gauge::native
