// The host's side of the service table, natively: a table of 256 __stdcall
// stubs. The thirteen slots the modules use record each call (slot, argument
// words, in order) and have the effects the modules rely on; every other
// slot ends the running call as a fault.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ServiceCallRecord {
  uint32_t slot;
  std::vector<uint32_t> args;
};

struct HostSide {
  // Host variables by id; ReadVariable delivers 0.0 for one never set.
  std::vector<std::pair<int32_t, double>> variables;
  bool recording = true;  // off while timing
  std::vector<ServiceCallRecord> calls;
  // InstallElements: the host record whose address goes into the top
  // element's host_image[0], one per top element, zeroed.
  static constexpr uint32_t kHostRecordSize = 64;
  std::map<uint32_t, std::unique_ptr<uint8_t[]>> host_records;
  uint32_t registered_areas = 0;  // RegisterMouseAreas until UnregisterMouseAreas
  std::string fault;              // why the running call was abandoned

  double Variable(int32_t id) const;
  void SetVariable(int32_t id, double value);
};

HostSide& Host();
uint32_t ServiceTableAddress();
constexpr uint32_t kServiceSlots = 256;
// The name of a slot the modules use, or nullptr.
const char* ServiceName(uint32_t slot);

// Module memory, by 32-bit address.
inline uint32_t ReadWord(uint32_t address) {
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const void*>(address), 4);
  return w;
}
inline double ReadDouble(uint32_t address) {
  double d;
  std::memcpy(&d, reinterpret_cast<const void*>(address), 8);
  return d;
}
inline void WriteWord(uint32_t address, uint32_t value) { std::memcpy(reinterpret_cast<void*>(address), &value, 4); }
inline void WriteDouble(uint32_t address, double value) { std::memcpy(reinterpret_cast<void*>(address), &value, 8); }
