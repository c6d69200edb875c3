// The runner's answers: one fact per line on standard output, numbers in
// hex, addresses inside the module as "m+0xRVA" (see runner.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class Output {
 public:
  Output& operator<<(const std::string& text) {
    line_ += text;
    return *this;
  }
  Output& operator<<(const char* text) {
    line_ += text;
    return *this;
  }
  void End() {
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), stdout);
    line_.clear();
  }

 private:
  std::string line_;
};

inline std::string Hex(uint64_t value, int digits = 0) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}
// A double's 64 bits, as "0x" and 16 hex digits.
std::string Bits(double value);
