// HostServices: the host's table of function pointers that modules call,
// slot N at byte offset 4 * N. The thirteen slots the modules use lead to
// stubs that record each call and have the effects modules rely on; every
// other slot fails the run with "module called unsupported service N".
// Two tables exist, so tests can swap the address in ImportTable between
// calls and see which table a call went through.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/emulator.h"
#include "record_fields.h"
#include "records/records.h"

namespace gauge {

// A shared sequence: service calls and audited memory accesses take their
// numbers from it, so tests can state what happened before what.
struct Sequence {
  uint64_t next = 0;
  uint64_t Take() { return next++; }
};

struct ServiceCall {
  uint64_t sequence = 0;
  int table = 0;  // 0 = the primary table, 1 = the second one
  Service service = Service::QueryElements;
  uint32_t slot = 0;
  std::string name;
  std::vector<uint32_t> args;  // argument words, first argument first
};

// An event the module sent through SendEvent, and the mouse area whose click
// was being delivered when it did (-1 outside a click).
struct EventSent {
  uint64_t sequence = 0;  // in the session's shared sequence
  uint32_t code = 0, parameter = 0;
  int area = -1;
  // Its place in a driven gauge's event log (1, 2, ... over the gauge's
  // life) and the wall clock when the log took it, ms since 1970: 0 until a
  // driver logs it (a probe's events are never logged).
  uint64_t number = 0;
  int64_t time_ms = 0;
};

// A variable record inside the module that the module handed to
// ReadVariable or BindVariable: each service and record once, in the order
// first seen.
struct VariableUse {
  Service service = Service::ReadVariable;
  std::string name;  // the service's name, "ReadVariable"
  uint32_t record = 0;
};

// The variable record a call reads or binds, when it is such a call: the one
// place that tells a variable read from the other services.
std::optional<uint32_t> VariableRecordOf(const ServiceCall& call);

// Host variable values by id, as ReadVariable and the driver deliver them.
using VariableStore = std::map<int32_t, double>;

class HostServiceTables {
 public:
  static constexpr int kTableCount = 2;
  static constexpr uint32_t kSlotCount = 256;  // slots beyond the used ones all fail

  // `records` learns the records the module hands over (mouse areas, bound
  // variables); `variables` are what ReadVariable delivers.
  HostServiceTables(Emulator& emulator, Sequence& sequence, const VariableStore& variables, RecordMap& records);

  uint32_t table_address(int table) const { return tables_[table]; }
  static constexpr size_t kKeptVariableUses = 256;

  // The raw log of every call since the last ClearCalls (for run, the audit
  // and verify), and what the calls did, recorded as they were made.
  const std::vector<ServiceCall>& calls() const { return calls_; }
  const std::vector<EventSent>& events_sent() const { return events_sent_; }
  const std::vector<VariableUse>& variable_uses() const { return variable_uses_; }
  // Forgets the raw log and the events sent; the variable uses stay.
  void ClearCalls() {
    calls_.clear();
    events_sent_.clear();
  }
  // The mouse area whose function the host is calling now, or -1.
  void SetClickedArea(int area) { clicked_area_ = area; }
  // The mouse-area list between RegisterMouseAreas and UnregisterMouseAreas, or 0.
  uint32_t registered_mouse_areas() const { return registered_areas_; }

  // The name of a slot the modules use, or empty.
  static std::string SlotName(uint32_t slot);

 private:
  struct Effect;
  static const Effect kEffects[];

  void OnCall(StubCall& stub, int table, const ServiceSlot& slot);
  void InstallElements(const ServiceCall& call);
  void ReadVariable(const ServiceCall& call);
  void AddMouseAreas(uint32_t list);
  void InstallMouseAreas(const ServiceCall& call);
  void RegisterMouseAreas(const ServiceCall& call);
  void UnregisterMouseAreas(const ServiceCall& call);
  void BindVariable(const ServiceCall& call);
  void SendEvent(const ServiceCall& call);
  void NoteVariableUse(const ServiceCall& call);

  Emulator& emu_;
  Sequence& sequence_;
  const VariableStore& variables_;
  RecordMap& records_;
  uint32_t tables_[kTableCount] = {};
  std::vector<ServiceCall> calls_;
  std::vector<EventSent> events_sent_;
  std::vector<VariableUse> variable_uses_;
  int clicked_area_ = -1;
  std::map<uint32_t, uint32_t> host_records_;  // top element -> host record
  uint32_t registered_areas_ = 0;
};

}  // namespace gauge
