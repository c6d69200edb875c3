// Read access to the memory a module lives in, all the records layer needs:
// the emulated machine provides it, so records never depend on the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gauge {

class GuestMemory {
 public:
  // Throws HostError (kMemoryFault) for a range that is not mapped.
  virtual void Read(uint32_t address, void* out, size_t size) const = 0;

  uint32_t ReadWord(uint32_t address) const {
    uint32_t v;
    Read(address, &v, 4);
    return v;
  }
  double ReadDouble(uint32_t address) const {
    double v;
    Read(address, &v, 8);
    return v;
  }
  // Up to `max_length` bytes, ending before the first zero byte.
  std::string ReadString(uint32_t address, size_t max_length) const {
    std::string text;
    for (size_t i = 0; i < max_length; ++i) {
      char c;
      Read(address + i, &c, 1);
      if (!c) break;
      text += c;
    }
    return text;
  }

 protected:
  ~GuestMemory() = default;
};

}  // namespace gauge
