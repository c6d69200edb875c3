/*
 * Loads a gauge module into a fresh emulator and drives it. Start maps the image, checks the
 * Linkage and ImportTable exports, discovers the module's records and runs on_load; later calls
 * reach module code only through the emulator's CallWord and CallDouble. Lifecycle routines are
 * reread from the gauge header on each call, and each value callback gets the host's current
 * variable value written into its record just before it runs. HostErrors thrown from module code
 * are rethrown by Attributed with the called place appended, and bitmap resources are decoded
 * lazily into decoded_ under a per-module byte budget.
 */
#include "session/gauge_session.h"
#include "host_limits.h"
#include "base/hex_text.h"

#include <cmath>
#include <cstring>

#include "base/counted.h"
#include "session/variable_declaration.h"

namespace gauge {
namespace {

using host_limits::kGuardByte;
using host_limits::kGuardSize;
using host_limits::kMaxCharCount;
// Resource type of bitmaps; BitmapResources and Bitmap skip resources of any other type.
constexpr uint32_t kBitmapType = 2;

using H = layout::GaugeHeader;

}  // namespace

// Only HostError is rewrapped, and it keeps its kind; any other exception passes through
// untouched, and a successful call returns call()'s result as is.
template <class Where, class Call>
auto GaugeSession::Attributed(Where&& where, Call&& call) {
  try {
    return call();
  } catch (const HostError& e) {
    throw HostError(e.kind(), std::string(e.what()) + ", in " + where());
  }
}

// DeclareVariablesBeside is called only after Start returns, so a module that fails to load
// declares nothing; LoadBytes has no path and never calls it.
std::unique_ptr<GaugeSession> GaugeSession::Load(const std::string& path, const LoadOptions& options) {
  std::unique_ptr<GaugeSession> session(new GaugeSession());
  session->Start(PeImage::ReadFile(path), options);
  DeclareVariablesBeside(path);
  return session;
}

std::unique_ptr<GaugeSession> GaugeSession::LoadBytes(std::vector<uint8_t> file, const LoadOptions& options) {
  std::unique_ptr<GaugeSession> session(new GaugeSession());
  session->Start(PeImage::Parse(std::move(file)), options);
  return session;
}

// The order matters. The emulator exists before the stubs and service tables built on it, and the
// exports are checked before Linkage is read. Symbols and the code namer are set before on_load,
// and the service table is stored before records are discovered and on_load runs.
void GaugeSession::Start(PeImage pe, const LoadOptions& options) {
  pe_ = std::move(pe);
  emu_ = std::make_unique<Emulator>();
  emu_->SetInstructionLimit(options.instruction_limit);
  stubs_ = std::make_unique<CrtStubs>(*emu_);
  services_ = std::make_unique<HostServiceTables>(*emu_, sequence_, variables_, records_);
  module_ = MapModule(*emu_, *stubs_, pe_, options.base.value_or(DefaultLoadBase(pe_)));

  // Both missing names go into one message, e.g. "Linkage and ImportTable" when neither is
  // exported.
  std::string missing;
  for (const char* name : {"Linkage", "ImportTable"})
    if (!module_.exports.count(name)) missing += missing.empty() ? name : std::string(" and ") + name;
  if (!missing.empty())
    throw HostError(ErrorKind::kLoad, "not a gauge module: it does not export " + missing);
  linkage_ = module_.exports.at("Linkage");
  import_table_ = module_.exports.at("ImportTable");
  // The whole Linkage and ImportTable structures must lie in the image, not just their first byte,
  // because their fields are read and written at fixed offsets below.
  if (!module_.contains(linkage_, layout::Linkage::kSize) ||
      !module_.contains(import_table_, layout::ServiceImport::kSize))
    throw HostError(ErrorKind::kLoad, "inconsistent exports: Linkage or ImportTable outside the image");

  symbols_ = CodeSymbols::Of(pe_);
  emu_->SetCodeNamer([this](uint32_t address) { return FunctionName(address); });
  AttachModule(*emu_, pe_, module_);
  if (options.store_service_table) UseServiceTable(0);
  records_.Discover(*emu_, linkage_, import_table_, module_.base, module_.base + module_.size);
  // A zero on_load means there is none. A nonzero one outside the module is refused rather than
  // called.
  if (const uint32_t on_load = emu_->ReadWord(linkage_ + layout::Linkage::on_load)) {
    if (!module_.contains(on_load)) throw HostError(ErrorKind::kLoad, "Linkage.on_load lies outside the module");
    emu_->CallWord(on_load, {});
  }
  // Counting and the audit observer start only after on_load, so load-time work is not counted or
  // audited.
  emu_->SetInstructionCounting(options.count_instructions);
  SetAudit(options.audit);
}

std::string GaugeSession::gauge_name() const {
  const uint32_t name = emu_->ReadWord(gauge_header() + H::name);
  // A null name pointer gives an empty string; otherwise the read stops at kMaxNameLength.
  return name ? emu_->ReadString(name, host_limits::kMaxNameLength) : "";
}

const GaugeSession::Decoded& GaugeSession::DecodedResource(size_t index) const {
  if (auto it = decoded_.find(index); it != decoded_.end()) return it->second;
  // The entry is inserted before decoding, so a refusal or failed decode is cached with its error
  // and never retried. The returned reference stays valid because std::map does not move its
  // elements.
  Decoded& d = decoded_[index];
  const auto bytes = pe_.ResourceBytes(pe_.resources()[index]);
  const uint64_t pixel_bytes = DibPixelBytes(bytes);
  // The limit is compared against what remains, so the sum cannot overflow. For example, with 30
  // MiB already decoded, a bitmap needing 3 MiB is refused. decoded_bytes_ grows only when a
  // decode succeeds.
  if (pixel_bytes > kMaxDecodedBytes - decoded_bytes_) {
    d.error = "the module's bitmaps decode to more than the host's limit of " + std::to_string(kMaxDecodedBytes) +
              " bytes";
    return d;
  }
  auto bitmap = std::make_shared<IndexedBitmap>();
  if (DecodeDib(bytes, *bitmap, d.error)) {
    decoded_bytes_ += bitmap->pixels.size();
    d.bitmap = std::move(bitmap);
  }
  return d;
}

// bits_per_pixel comes from the raw DIB even when decoding fails or the budget refuses it.
std::vector<BitmapResource> GaugeSession::BitmapResources() const {
  std::vector<BitmapResource> list;
  for (size_t i = 0; i < pe_.resources().size(); ++i) {
    const PeResource& r = pe_.resources()[i];
    if (r.type != kBitmapType) continue;
    BitmapResource b;
    b.type = r.type;
    b.id = r.id;
    b.language = r.language;
    b.size = r.size;
    b.bits_per_pixel = DibBitsPerPixel(pe_.ResourceBytes(r));
    const Decoded& decoded = DecodedResource(i);
    b.bitmap = decoded.bitmap;
    b.decode_error = decoded.error;
    list.push_back(std::move(b));
  }
  return list;
}

// The first bitmap resource with this id wins, whatever its language. The result is null when none
// matches or its decode failed.
std::shared_ptr<const IndexedBitmap> GaugeSession::Bitmap(uint32_t id) const {
  for (size_t i = 0; i < pe_.resources().size(); ++i) {
    const PeResource& r = pe_.resources()[i];
    if (r.type == kBitmapType && r.id == id) return DecodedResource(i).bitmap;
  }
  return nullptr;
}

// The span views the initializer list's own storage, which lives until the call returns.
uint32_t GaugeSession::CallWord(uint32_t function, std::initializer_list<uint32_t> args) {
  return emu_->CallWord(function, std::span<const uint32_t>(args.begin(), args.size()));
}

double GaugeSession::CallDouble(uint32_t function, std::initializer_list<uint32_t> args) {
  return emu_->CallDouble(function, std::span<const uint32_t>(args.begin(), args.size()));
}

uint32_t GaugeSession::CallEntryPoint(uint32_t reason) {
  if (!module_.entry) throw HostError(ErrorKind::kUsage, "module has no entry point");
  return CallWord(module_.entry, {module_.base, reason, 0});
}

// The index is checked against kTableCount before memory is touched, so a bad index throws kUsage
// and leaves the image unchanged. Only ImportTable's services word is rewritten.
void GaugeSession::UseServiceTable(int index) {
  if (index < 0 || index >= HostServiceTables::kTableCount)
    throw HostError(ErrorKind::kUsage, "no service table " + std::to_string(index));
  emu_->WriteWord(import_table_ + layout::ServiceImport::services, services_->table_address(index));
}

// Ids never set read as 0.
double GaugeSession::Variable(int32_t id) const {
  auto it = variables_.find(id);
  return it == variables_.end() ? 0.0 : it->second;
}

// The address is reread from the gauge header on every call, so a header the module rewrites is
// followed. Zero, or an address outside the module, is a kBadRecord naming the field.
uint32_t GaugeSession::HeaderRoutine(uint32_t offset) const {
  const uint32_t routine = emu_->ReadWord(gauge_header() + offset);
  if (!routine || !module_.contains(routine))
    throw HostError(ErrorKind::kBadRecord, "gauge header." + FieldName(RecordType::kGaugeHeader, offset) +
                                          " is not a routine of the module (" + Address(routine) + ")");
  return routine;
}

// The routine's return value is discarded, and a fault in it is attributed to the header field by
// its name.
void GaugeSession::CallRoutine(uint32_t offset, std::initializer_list<uint32_t> args) {
  const uint32_t routine = HeaderRoutine(offset);
  Attributed([&] { return "gauge header." + FieldName(RecordType::kGaugeHeader, offset); },
             [&] { return CallWord(routine, args); });
}

void GaugeSession::Query() { CallRoutine(H::query, {}); }
void GaugeSession::Install(uint32_t host_value) { CallRoutine(H::install, {host_value}); }
void GaugeSession::Initialize() { CallRoutine(H::initialize, {}); }
void GaugeSession::Update() { CallRoutine(H::update, {}); }
void GaugeSession::Generate(uint32_t host_value) { CallRoutine(H::generate, {host_value}); }
void GaugeSession::Draw() { CallRoutine(H::draw, {}); }
void GaugeSession::Kill() { CallRoutine(H::kill, {}); }

// install and generate are matched first because they are the only two routines that take
// host_value; the other five get no arguments.
bool GaugeSession::Routine(const std::string& name, uint32_t host_value) {
  if (name == "install" || name == "generate") {
    CallRoutine(name == "install" ? H::install : H::generate, {host_value});
    return true;
  }
  const std::pair<const char*, uint32_t> plain[] = {
      {"query", H::query}, {"initialize", H::initialize}, {"update", H::update}, {"draw", H::draw}, {"kill", H::kill}};
  for (const auto& [routine, offset] : plain)
    if (name == routine) {
      CallRoutine(offset, {});
      return true;
    }
  return false;
}

// Elements are evaluated after Update, so callbacks see what Update wrote. The snapshots are
// returned as they stood before Generate and Draw ran.
std::vector<ElementSnapshot> GaugeSession::RunUpdateCycle(uint32_t generate_value) {
  Update();
  std::vector<ElementSnapshot> states = EvaluateElements();
  Generate(generate_value);
  Draw();
  return states;
}

std::vector<ElementSnapshot> GaugeSession::EvaluateElements() {
  // warnings_ is reset here, so result_warnings() covers only this evaluation.
  warnings_.clear();
  std::vector<ElementSnapshot> states;
  for (const ElementInfo& info : records_.elements()) {
    // The snapshot is stored before evaluation, so EvaluateElement fills results into the copy
    // that is returned.
    states.push_back(records_.ReadElement(*emu_, info));
    EvaluateElement(states.back());
  }
  return states;
}

std::vector<ElementSnapshot> GaugeSession::ElementStates() const {
  std::vector<ElementSnapshot> states;
  for (const ElementInfo& info : records_.elements()) states.push_back(records_.ReadElement(*emu_, info));
  return states;
}

std::vector<MouseAreaInfo> GaugeSession::MouseAreas() const {
  return records_.MouseAreaList(*emu_, records_.mouse_areas());
}

std::vector<MouseAreaInfo> GaugeSession::RegisteredMouseAreas() const {
  return records_.MouseAreaList(*emu_, services_->registered_mouse_areas());
}

// "variable 59 = 2.5": what a value callback is given.
std::string GaugeSession::InputText(uint32_t variable) const {
  const int32_t id = int32_t(emu_->ReadWord(variable + layout::Variable::id));
  // An id of 0 means the record carries its own value, so that value is reported instead of a host
  // variable.
  if (id == 0) return "its record's value = " + ValueText(emu_->ReadDouble(variable + layout::Variable::value));
  return "variable " + std::to_string(id) + " = " + ValueText(Variable(id));
}

double GaugeSession::CallValue(uint32_t callback, uint32_t variable, const Caller& caller) {
  const int32_t id = int32_t(emu_->ReadWord(variable + layout::Variable::id));
  // A nonzero id gets the host's current value written into the record first, so the callback
  // reads it. An id of 0 leaves the value the module set. The record's address is the callback's
  // one argument.
  if (id != 0) emu_->WriteDouble(variable + layout::Variable::value, Variable(id));
  return Attributed([&] { return caller.Text() + ", at " + InputText(variable); },
                    [&] { return emu_->CallDouble(callback, std::span<const uint32_t>(&variable, 1)); });
}

std::string GaugeSession::FunctionName(uint32_t address) const {
  // Lookup uses the offset from the load base, so names do not depend on where the module was
  // mapped; outside the module the name is empty.
  return module_.contains(address) ? symbols_.Name(address - module_.base) : "";
}


uint32_t GaugeSession::TextBuffer(uint32_t element, uint32_t char_count) {
  // One buffer per string element is kept. A new one is allocated only when char_count + 1, the
  // text plus its terminator, differs from the kept size.
  TextBufferInfo& buffer = text_buffers_[element];
  if (buffer.size != char_count + 1) {
    buffer.size = char_count + 1;
    buffer.address = emu_->Allocate(buffer.size + 2 * kGuardSize) + kGuardSize;
  }
  // Every call refills the buffer: e.g. char_count 10 writes 11 zero bytes between two runs of
  // kGuardSize guard bytes. CheckGuards later compares those runs.
  std::vector<uint8_t> fill(buffer.size + 2 * kGuardSize, kGuardByte);
  std::memset(fill.data() + kGuardSize, 0, buffer.size);
  emu_->Write(buffer.address - kGuardSize, fill.data(), fill.size());
  return buffer.address;
}

std::optional<double> GaugeSession::CallSlot(const ValueSlot& slot, const Caller& caller) {
  const uint32_t callback = emu_->ReadWord(slot.callback_field);
  // A zero callback marks an unused slot and gives no result rather than an error.
  if (!callback) return std::nullopt;
  if (!module_.contains(callback)) {
    const std::optional<NamedAddress> field = records_.Name(slot.callback_field);
    // The field is named by the record holding it when RecordMap knows it, else by the caller.
    throw HostError(ErrorKind::kBadRecord, (field ? field->record + "." + field->field : caller.Text()) + " is " +
                                               Address(callback) + ", outside the module");
  }
  return CallValue(callback, slot.variable, caller);
}

// A needle's or sprite's result that draws nothing meaningful, noted.
void GaugeSession::CheckFinite(const std::optional<double>& result, const ValueSlot& slot, const Caller& caller) {
  if (!result || std::isfinite(*result)) return;
  // The callback is reread only to name it in the warning, by symbol when known, else by address.
  const uint32_t callback = emu_->ReadWord(slot.callback_field);
  const std::string function = FunctionName(callback);
  warnings_.push_back((function.empty() ? "the function at " + Address(callback) : function) + " (" + caller.Text() +
                      ") returned " + ValueText(*result) + " at " + InputText(slot.variable));
}

void GaugeSession::CheckGuards(const StringState& state) const {
  // TextBuffer has always run for this element before EvaluateString calls this, so at() finds it.
  const TextBufferInfo& buffer = text_buffers_.at(state.address);
  std::vector<uint8_t> bytes(buffer.size + 2 * kGuardSize);
  emu_->Read(buffer.address - kGuardSize, bytes.data(), bytes.size());
  for (uint32_t i = 0; i < bytes.size(); ++i) {
    if (i >= kGuardSize && i < kGuardSize + buffer.size) continue;
    // Only the guard runs are tested. The reported offset is relative to the buffer's start: -1 is
    // the byte just before it, buffer.size the byte just after.
    if (bytes[i] != kGuardByte)
      throw HostError(ErrorKind::kGuardBytes,
                      state.role + " wrote outside its text buffer of " + Counted(buffer.size, "byte") +
                          " (at offset " + std::to_string(int(i) - int(kGuardSize)) + ")");
  }
}

void GaugeSession::EvaluateElement(ElementSnapshot& element) {
  // Needles and sprites use only their first slot; a string passes all its slots on. caller holds
  // role by reference, and element outlives it.
  const std::vector<ValueSlot> slots = ValueSlots(KindOf(element), Common(element).address);
  const std::string& role = Common(element).role;
  const Caller caller{role, 0};
  if (auto* n = std::get_if<NeedleState>(&element)) {
    n->result = CallSlot(slots[0], caller);
    CheckFinite(n->result, slots[0], caller);
  } else if (auto* s = std::get_if<SpriteState>(&element)) {
    s->result = CallSlot(slots[0], caller);
    CheckFinite(s->result, slots[0], caller);
  } else if (auto* t = std::get_if<StringState>(&element)) {
    EvaluateString(*t, slots);
  }
}

void GaugeSession::EvaluateString(StringState& s, const std::vector<ValueSlot>& slots) {
  using S = layout::String;
  const uint32_t a = s.address;
  // The limit is checked before char_count sizes the host buffer.
  if (s.char_count > kMaxCharCount)
    throw HostError(ErrorKind::kBadRecord, s.role + " asks for " + std::to_string(s.char_count) +
                                          " characters, more than the host's limit of " +
                                          std::to_string(kMaxCharCount));
  const uint32_t buffer = TextBuffer(a, s.char_count);
  // The host buffer's address goes into the record before any callback runs, so the callbacks
  // write their text there.
  emu_->WriteWord(a + S::text, buffer);
  for (size_t i = 0; i < slots.size(); ++i) {
    // A result is appended only for slots whose callback is set; guards are checked once, right
    // after the first callback.
    if (auto result = CallSlot(slots[i], Caller{s.role, int(i) + 1})) s.results.push_back(*result);
    if (i == 0) CheckGuards(s);
  }
  // Up to char_count + 1 bytes are read, the whole buffer.
  s.text = emu_->ReadString(buffer, s.char_count + 1);
  const uint32_t real = emu_->ReadWord(a + S::real_function);
  // The real function runs only when some callback produced a result. Its argument is the first
  // result's eight bytes, copied into two 32-bit words.
  if (real && !s.results.empty()) {
    if (!module_.contains(real))
      throw HostError(ErrorKind::kBadRecord, s.role + ".real_function is " + Address(real) + ", outside the module");
    uint32_t words[2];
    std::memcpy(words, &s.results[0], 8);
    s.real_result = Attributed([&] { return s.role + ", real function, at " + ValueText(s.results[0]); },
                               [&] { return emu_->CallDouble(real, words); });
  }
}

GaugeClick GaugeSession::Click(int32_t x, int32_t y) {
  const std::vector<MouseAreaInfo> areas = RegisteredMouseAreas();
  // Areas are tried in list order, and the first child area holding the point wins.
  for (size_t i = 0; i < areas.size(); ++i)
    if (areas[i].area_type == AreaType::kChild && areas[i].Contains(x, y)) return CallArea(int(i), areas[i], x, y);
  // A miss makes no call and returns hit false with area -1.
  GaugeClick miss;
  miss.x = x, miss.y = y;
  return miss;
}

GaugeClick GaugeSession::CallArea(int index, const MouseAreaInfo& area, int32_t x, int32_t y) {
  GaugeClick click{x, y, true, index, area.function, 0, {}};
  // A zero function counts as a hit with result 0, and nothing is called.
  if (!click.function) return click;
  if (!module_.contains(click.function))
    throw HostError(ErrorKind::kBadRecord,
                    "mouse areas[" + std::to_string(index) + "].function lies outside the module");
  // The events this click caused are those appended to events_sent() after this size.
  const size_t first = events_sent().size();
  // The clicked index is visible to the service tables only during the call. It is reset to -1 on
  // both success and failure.
  services_->SetClickedArea(index);
  try {
    const auto where = [&] {
      return "mouse areas[" + std::to_string(index) + "].function, clicked at (" + std::to_string(x) + ", " +
             std::to_string(y) + ")";
    };
    click.result = Attributed(where, [&] { return CallWord(click.function, {uint32_t(x), uint32_t(y)}); });
  } catch (...) {
    services_->SetClickedArea(-1);
    throw;
  }
  services_->SetClickedArea(-1);
  click.events.assign(events_sent().begin() + first, events_sent().end());
  return click;
}

std::optional<uint32_t> GaugeSession::VariableRecordIn(const ServiceCall& call) const {
  const std::optional<uint32_t> record = VariableRecordOf(call);
  // The call must name a record, and the record's whole kSize must lie in the module.
  if (record && module_.contains(*record, layout::Variable::kSize)) return record;
  return std::nullopt;
}

void GaugeSession::OnAccess(uint32_t address, uint32_t size, bool write) {
  AuditEntry entry;
  // sequence_ is shared with the service calls, so audit entries and calls can be ordered against
  // each other.
  entry.sequence = sequence_.Take();
  entry.address = address;
  entry.size = size;
  entry.write = write;
  if (auto named = records_.Name(address)) {
    entry.record = named->record;
    entry.field = named->field;
  } else if (const PeSection* section = pe_.SectionAt(address - module_.base)) {
    entry.record = section->name;
    entry.field.append(1, '+').append(Hex(address - module_.base - section->rva));
  } else {
    entry.record = "headers";
  }
  audit_.push_back(std::move(entry));
}

void GaugeSession::SetAudit(bool on) {
  // Only accesses inside the module image are observed; turning the audit off clears both the
  // range and the callback.
  if (on)
    emu_->SetAccessObserver(module_.base, module_.base + module_.size,
                            [this](uint32_t a, uint32_t s, bool w) { OnAccess(a, s, w); });
  else
    emu_->SetAccessObserver(0, 0, nullptr);
}

void GaugeSession::ClearLogs() {
  // warnings_ is not cleared here; EvaluateElements resets it.
  services_->ClearCalls();
  audit_.clear();
}

}  // namespace gauge
