#include "session/services.h"

namespace gauge {
namespace {

// Each call the host records keeps about a hundred bytes: charged to the
// running call like the blocks that emulated code would need to write them,
// so a module that calls services in a loop is stopped as a runaway.
constexpr uint64_t kRecordedCallBlocks = 8;

const ServiceSlot* SlotInfo(uint32_t slot) {
  for (const ServiceSlot& s : kServiceSlots)
    if (uint32_t(s.service) == slot) return &s;
  return nullptr;
}

}  // namespace

std::optional<uint32_t> VariableRecordOf(const ServiceCall& call) {
  const bool reads = call.service == Service::ReadVariable || call.service == Service::BindVariable;
  if (!reads || call.args.empty()) return std::nullopt;
  return call.args[0];
}

// What a service call does besides being recorded; services without an
// entry (the element passes) have no effect on the host's side.
struct HostServiceTables::Effect {
  Service service;
  void (HostServiceTables::*handle)(const ServiceCall& call);
};

const HostServiceTables::Effect HostServiceTables::kEffects[] = {
    {Service::InstallElements, &HostServiceTables::InstallElements},
    {Service::ReadVariable, &HostServiceTables::ReadVariable},
    {Service::InstallMouseAreas, &HostServiceTables::InstallMouseAreas},
    {Service::RegisterMouseAreas, &HostServiceTables::RegisterMouseAreas},
    {Service::UnregisterMouseAreas, &HostServiceTables::UnregisterMouseAreas},
    {Service::BindVariable, &HostServiceTables::BindVariable},
    {Service::SendEvent, &HostServiceTables::SendEvent},
};

std::string HostServiceTables::SlotName(uint32_t slot) {
  const ServiceSlot* s = SlotInfo(slot);
  return s ? s->name : "";
}

HostServiceTables::HostServiceTables(Emulator& emulator, Sequence& sequence, const VariableStore& variables,
                                     RecordMap& records)
    : emu_(emulator), sequence_(sequence), variables_(variables), records_(records) {
  for (int t = 0; t < kTableCount; ++t) {
    tables_[t] = emu_.Allocate(layout::kWord * kSlotCount);
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
      const ServiceSlot* info = SlotInfo(slot);
      const uint32_t stub = info ? emu_.AddStub(info->words, true, [this, t, info](StubCall& f) { OnCall(f, t, *info); })
                                 : emu_.AddStub(0, false, [this, slot](StubCall&) {
                                     emu_.Fail(ErrorKind::kUnsupportedService,
                                               "module called unsupported service " + std::to_string(slot));
                                   });
      emu_.WriteWord(tables_[t] + layout::kWord * slot, stub);
    }
  }
}

void HostServiceTables::OnCall(StubCall& stub, int table, const ServiceSlot& slot) {
  emu_.Charge(kRecordedCallBlocks);
  ServiceCall call;
  call.sequence = sequence_.Take();
  call.table = table;
  call.service = slot.service;
  call.slot = uint32_t(slot.service);
  call.name = slot.name;
  for (int i = 0; i < slot.words; ++i) call.args.push_back(stub.arg(i));
  calls_.push_back(call);
  NoteVariableUse(calls_.back());
  for (const Effect& effect : kEffects)
    if (effect.service == call.service) (this->*effect.handle)(call);
}

// The top element's host_image[0] gets the host's record for it.
void HostServiceTables::InstallElements(const ServiceCall& call) {
  const uint32_t top = call.args[0];
  uint32_t& record = host_records_[top];
  if (!record) record = emu_.Allocate(layout::HostRecord::kSize);
  emu_.WriteWord(top + layout::StaticImage::host_image, record);
}

// The variable's value becomes the host variable its id names (0 when unset).
void HostServiceTables::ReadVariable(const ServiceCall& call) {
  const uint32_t variable = call.args[0];
  const int32_t id = int32_t(emu_.ReadWord(variable + layout::Variable::id));
  auto it = variables_.find(id);
  emu_.WriteDouble(variable + layout::Variable::value, it == variables_.end() ? 0.0 : it->second);
}

// Walking a mouse-area list is charged as reading its entries would be.
void HostServiceTables::AddMouseAreas(uint32_t list) {
  constexpr uint32_t kAreaBlocks = layout::MouseArea::kSize / 16 + 1;
  emu_.Charge(uint64_t(kAreaBlocks) * records_.AddMouseAreas(emu_, list));
}

void HostServiceTables::InstallMouseAreas(const ServiceCall& call) { AddMouseAreas(call.args[0]); }

void HostServiceTables::RegisterMouseAreas(const ServiceCall& call) {
  AddMouseAreas(call.args[0]);
  registered_areas_ = call.args[0];
}

void HostServiceTables::UnregisterMouseAreas(const ServiceCall& call) {
  if (registered_areas_ == call.args[0]) registered_areas_ = 0;
}

void HostServiceTables::BindVariable(const ServiceCall& call) { records_.AddBoundVariable(call.args[0]); }

void HostServiceTables::SendEvent(const ServiceCall& call) {
  events_sent_.push_back({call.sequence, call.args[0], call.args[1], clicked_area_});
}

// Only records inside the module count: an address outside names no record
// of its own, and a module that passes a new one each call must not grow
// the list without bound.
void HostServiceTables::NoteVariableUse(const ServiceCall& call) {
  const std::optional<uint32_t> record = VariableRecordOf(call);
  if (!record || !records_.InModule(*record, layout::Variable::kSize)) return;
  for (const VariableUse& use : variable_uses_)
    if (use.service == call.service && use.record == *record) return;
  if (variable_uses_.size() < kKeptVariableUses) variable_uses_.push_back({call.service, call.name, *record});
}

}  // namespace gauge
