/*
 * Holds the single HostSide and builds the 256-slot table of native stubs that module code calls.
 * Every slot first gets UnsupportedStub; HOST_SERVICE_SLOTS then overwrites the supported ones
 * with ServiceStub instances taking as many __stdcall word parameters as the slot has, so the stub
 * itself pops exactly the module's arguments. Each supported stub records the call while recording
 * is on, then applies its Effect.
 */
#include "host_side.h"

#include <utility>

#include "checked_call.h"
#include "record_fields.h"

namespace {

HostSide host_side;

using gauge::Service;
namespace layout = gauge::layout;

// What a call of `slot` does besides being recorded; a slot without an
// effect (the element passes, SendEvent) has none on the host's side.
template <Service Slot>
inline void Effect(HostSide& host, const uint32_t* args) {
  if constexpr (Slot == Service::InstallElements) {
    // Records are keyed by element address, so installing the same element again reuses the
    // existing record and writes the same address; the trailing () zeroes its 64 bytes.
    std::unique_ptr<uint8_t[]>& record = host.host_records[args[0]];
    if (!record) record.reset(new uint8_t[HostSide::kHostRecordSize]());
    WriteWord(args[0] + layout::StaticImage::host_image, reinterpret_cast<uint32_t>(record.get()));
  } else if constexpr (Slot == Service::ReadVariable) {
    // The id is the first word of the variable record; an id never set reads as 0.0.
    WriteDouble(args[0] + layout::Variable::value, host.Variable(static_cast<int32_t>(ReadWord(args[0]))));
  } else if constexpr (Slot == Service::RegisterMouseAreas) {
    host.registered_areas = args[0];
  } else if constexpr (Slot == Service::UnregisterMouseAreas) {
    // Only the currently registered address clears the registration.
    if (host.registered_areas == args[0]) host.registered_areas = 0;
  }
}

// ArgWord ignores its index, so expanding it over index_sequence<0..n-1> yields n uint32_t
// parameters: 3 words give ServiceStub<Slot, uint32_t, uint32_t, uint32_t>.
template <size_t>
using ArgWord = uint32_t;

template <uint32_t Slot, typename... Words>
void __stdcall ServiceStub(Words... words) {
  const uint32_t args[] = {words...};
  HostSide& host = host_side;
  if (host.recording) host.calls.push_back({Slot, std::vector<uint32_t>(args, args + sizeof...(Words))});
  Effect<Service(Slot)>(host, args);
}

template <uint32_t Slot, size_t... I>
uint32_t StubFor(std::index_sequence<I...>) {
  return reinterpret_cast<uint32_t>(&ServiceStub<Slot, ArgWord<I>...>);
}

// A slot no module may call: its arguments are unknown, so the call cannot
// return; it is abandoned.
template <uint32_t Slot>
void UnsupportedStub() {
  // fault is set before the jump, so the caller of CheckedCall finds the reason alongside
  // abandoned.
  Host().fault = "module called unsupported service " + std::to_string(Slot);
  AbandonCall();
}

template <size_t... Slot>
void FillUnsupported(uint32_t* table, std::index_sequence<Slot...>) {
  ((table[Slot] = reinterpret_cast<uint32_t>(&UnsupportedStub<Slot>)), ...);
}

}  // namespace

double HostSide::Variable(int32_t id) const {
  for (const auto& [key, value] : variables)
    if (key == id) return value;
  return 0.0;
}

void HostSide::SetVariable(int32_t id, double value) {
  // Updating in place or else appending keeps each id in the list once.
  for (auto& [key, stored] : variables)
    if (key == id) {
      stored = value;
      return;
    }
  variables.emplace_back(id, value);
}

HostSide& Host() { return host_side; }

uint32_t ServiceTableAddress() {
  // Filled on the first call; every later call returns the same address.
  static uint32_t table[kServiceSlots];
  static bool filled = false;
  if (!filled) {
    FillUnsupported(table, std::make_index_sequence<kServiceSlots>());
#define SERVICE_STUB(name, slot, words) table[slot] = StubFor<slot>(std::make_index_sequence<words>());
    HOST_SERVICE_SLOTS(SERVICE_STUB)
#undef SERVICE_STUB
    filled = true;
  }
  return reinterpret_cast<uint32_t>(table);
}

const char* ServiceName(uint32_t slot) {
  for (const gauge::ServiceSlot& s : gauge::kServiceSlots)
    if (uint32_t(s.service) == slot) return s.name;
  return nullptr;
}
