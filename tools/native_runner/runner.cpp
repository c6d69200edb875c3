// gauge-native-runner: plays the host for one gauge module natively, under
// Windows' (or Wine's) own loader and C run-time, on the real x87 unit. It
// reads a script of operations, one a line (standard input, or the file its
// one argument names), and answers each with facts, one a line, ending with
// "done". Addresses in the script are relative to the module base (RVAs);
// numbers are hex or decimal; bits are a double's 64 bits in hex.
//
//   load PATH                  LoadLibraryA; stores the service table's
//                              address in ImportTable; calls Linkage.on_load
//   record RVA SIZE            the record's words as the host sees them
//   set ID BITS                host variable ID (what ReadVariable delivers
//                              and the host stores before a value callback)
//   control WORD               the x87 control word calls start with (0x027F)
//   routine NAME [VALUE]       a gauge routine: query install initialize
//                              update generate draw kill
//   evaluate                   every element's value callbacks, as an update
//                              cycle makes them
//   click X Y                  the registered child area at face pixel (X, Y)
//   inputs N                   N lines "XBITS YBITS" follow, for the sweeps
//   sweep value FUNC RECORD IDS  per input: host variables IDS (1,2,..; -
//                              for none) := y, RECORD.value := x, FUNC(RECORD)
//   sweep real FUNC            per input: FUNC(x)
//   time value FUNC RECORD XBITS | time real FUNC XBITS | time mouse FUNC X Y
//                              ns per call, called straight under 0x027F
//   unload                     Linkage.on_unload, then FreeLibrary
//
// Answers: "runner 1" first; then per operation its facts and "done":
//   loaded base=B preferred=P size=S     (not compared: Wine's choice)
//   export NAME ADDRESS
//   word ADDRESS VALUE | byte ADDRESS VALUE
//   service SLOT NAME ARG...             each host service the call made
//   element I result BITS | element I text HEX | element I real BITS
//   element I variable J BITS            the record's value after the cycle
//   click none | click area I result WORD
//   sweep N, then N lines "RESULT" or "RESULT AFTER" (AFTER: the record's
//                                         value after, when not x; no
//                                         service lines)
//   time median=NS q1=NS q3=NS min=NS max=NS calls=N
//   fault TEXT                           the call broke a rule or faulted
// Every call into the module goes through the checking thunk
// (checked_call.h), except the timed ones.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host_limits.h"
#include "runner_script.h"
#include "checked_call.h"
#include "host_side.h"
#include "output.h"
#include "record_fields.h"
#include "timing.h"

namespace layout = gauge::layout;

std::string Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return Hex(bits, 16);
}

namespace {

using host_limits::kGuardByte;
using host_limits::kGuardSize;
using host_limits::kMaxCharCount;
using host_limits::kMaxElements;
using host_limits::kMaxListEntries;
using host_limits::kThreadControlWord;
using host_limits::kThreadMxcsr;

struct Element {
  uint32_t address;
  int32_t kind;
};

struct TextBuffer {
  std::vector<uint8_t> bytes;  // guard, char_count + 1 bytes, guard
  uint32_t text() const { return reinterpret_cast<uint32_t>(bytes.data()) + kGuardSize; }
};

struct Runner {
  HMODULE handle = nullptr;
  uint32_t base = 0, size = 0, linkage = 0, import_table = 0, header = 0;
  std::vector<Element> elements;  // the tree in pre-order
  std::map<uint32_t, TextBuffer> text_buffers;  // string element -> its buffer
  uint16_t control = kThreadControlWord;
  std::vector<std::pair<double, double>> inputs;
  bool in_call = false;
  Output out;

  bool InModule(uint32_t address, uint32_t length = 1) const {
    return address >= base && address - base < size && size - (address - base) >= length;
  }
  uint32_t At(const std::string& rva) const { return base + uint32_t(std::strtoul(rva.c_str(), nullptr, 0)); }

  // A word as the host sees it: an address inside the module relative to its
  // base, one inside a host object named by the object, anything else in hex.
  std::string Canonical(uint32_t word) const {
    if (InModule(word)) return "m+" + Hex(word - base);
    const uint32_t table = ServiceTableAddress();
    if (word - table < kServiceSlots * 4) return "services+" + Hex(word - table);
    for (const auto& [top, record] : Host().host_records) {
      const uint32_t at = reinterpret_cast<uint32_t>(record.get());
      if (word - at < HostSide::kHostRecordSize) return "host-record+" + Hex(word - at);
    }
    for (const auto& [element, buffer] : text_buffers)
      if (word - buffer.text() < buffer.bytes.size() - 2 * kGuardSize) return "text+" + Hex(word - buffer.text());
    return Hex(word, 8);
  }

  std::string Name(uint32_t function) const { return "module function at " + Canonical(function); }

  void Fault(const std::string& why) { out << "fault " << why, out.End(); }

  // A checked call; false (with the fault said) when it broke a rule.
  bool Call(uint32_t function, std::vector<uint32_t> args, bool double_result, CallState& state) {
    state = {};
    state.function = function;
    state.arg_count = uint32_t(args.size());
    state.args = args.data();
    state.control = control;
    state.mxcsr = kThreadMxcsr;
    state.double_result = double_result;
    Host().fault.clear();
    in_call = true;
    CheckedCall(&state);
    in_call = false;
    SayServices();
    if (state.abandoned) return Fault(Name(function) + ": " + Host().fault), false;
    const std::string broken = ConventionFault(state, Name(function));
    if (!broken.empty()) return Fault(broken), false;
    return true;
  }

  void SayServices() {
    for (const ServiceCallRecord& call : Host().calls) {
      const char* name = ServiceName(call.slot);
      out << "service " << std::to_string(call.slot) << " " << (name ? name : "?");
      for (uint32_t arg : call.args) out << " " << Canonical(arg);
      out.End();
    }
    Host().calls.clear();
  }

  bool Load(const std::string& path);
  void WalkElement(uint32_t address);
  void Record(uint32_t address, uint32_t length);
  void Routine(const std::string& name, uint32_t value);
  void Evaluate();
  bool EvaluateString(int index, uint32_t element);
  std::optional<double> CallValue(uint32_t callback_at, uint32_t variable, bool& ok);
  void Click(int32_t x, int32_t y);
  void Sweep(const std::vector<std::string>& words);
  void SweepInputs(uint32_t function, uint32_t record, const std::vector<int32_t>& ids);
  void Time(const std::vector<std::string>& words);
  void Unload();
  bool Run(const std::vector<std::string>& words, FILE* script);
};

Runner runner;

// A fault inside a checked call (an access violation, an invalid
// instruction) ends that call; any other is not the module's.
LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (!runner.in_call || (code < 0xC0000000 && code != EXCEPTION_BREAKPOINT)) return EXCEPTION_CONTINUE_SEARCH;
  const uint32_t at = reinterpret_cast<uint32_t>(info->ExceptionRecord->ExceptionAddress);
  Host().fault = "exception " + Hex(code, 8) + " at " + runner.Canonical(at);
  info->ContextRecord->Eip = reinterpret_cast<DWORD>(&AbandonCall);
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool Runner::Load(const std::string& path) {
  handle = LoadLibraryA(path.c_str());
  if (!handle) return Fault("cannot load " + path + ": error " + std::to_string(GetLastError())), false;
  base = reinterpret_cast<uint32_t>(handle);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(handle);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  size = (nt->OptionalHeader.SizeOfImage + 0xFFF) & ~0xFFFu;
  out << "loaded base=" << Hex(base, 8) << " preferred=" << Hex(nt->OptionalHeader.ImageBase, 8) << " size=" << Hex(size);
  out.End();
  linkage = reinterpret_cast<uint32_t>(GetProcAddress(handle, "Linkage"));
  import_table = reinterpret_cast<uint32_t>(GetProcAddress(handle, "ImportTable"));
  if (!InModule(linkage, layout::Linkage::kSize) || !InModule(import_table, layout::ServiceImport::kSize))
    return Fault("not a gauge module: it does not export Linkage and ImportTable"), false;
  out << "export Linkage " << Canonical(linkage), out.End();
  out << "export ImportTable " << Canonical(import_table), out.End();
  WriteWord(import_table + layout::ServiceImport::services, ServiceTableAddress());
  header = ReadWord(linkage + layout::Linkage::gauges);
  const uint32_t top_ref = InModule(header, layout::GaugeHeader::kSize) ? ReadWord(header + layout::GaugeHeader::top_element_ref) : 0;
  if (!InModule(top_ref, 4)) return Fault("inconsistent records: no gauge header or top element"), false;
  WalkElement(ReadWord(top_ref));
  if (const uint32_t on_load = ReadWord(linkage + layout::Linkage::on_load)) {
    CallState state;
    return Call(on_load, {}, false, state);
  }
  return true;
}

void Runner::WalkElement(uint32_t address) {
  if (!InModule(address, layout::ElementHead::kSize) || elements.size() >= kMaxElements) return;
  elements.push_back({address, int32_t(ReadWord(address + layout::ElementHead::kind))});
  const uint32_t children = ReadWord(address + layout::ElementHead::children);
  for (uint32_t i = 0; InModule(children + 4 * i, 4) && i < kMaxElements; ++i) {
    const uint32_t child = ReadWord(children + 4 * i);
    if (!child) break;
    WalkElement(child);
  }
}

void Runner::Record(uint32_t address, uint32_t length) {
  if (!InModule(address, length)) return Fault("record outside the module");
  uint32_t offset = 0;
  for (; offset + 4 <= length; offset += 4)
    out << "word " << Canonical(address + offset) << " " << Canonical(ReadWord(address + offset)), out.End();
  for (; offset < length; ++offset)
    out << "byte " << Canonical(address + offset) << " " << Hex(*reinterpret_cast<const uint8_t*>(address + offset), 2),
        out.End();
}

void Runner::Routine(const std::string& name, uint32_t value) {
  static const struct {
    const char* name;
    uint32_t offset;
    bool takes_value;
  } kRoutines[] = {
      {"query", layout::GaugeHeader::query, false},       {"install", layout::GaugeHeader::install, true},
      {"initialize", layout::GaugeHeader::initialize, false}, {"update", layout::GaugeHeader::update, false},
      {"generate", layout::GaugeHeader::generate, true},  {"draw", layout::GaugeHeader::draw, false},
      {"kill", layout::GaugeHeader::kill, false},
  };
  for (const auto& r : kRoutines) {
    if (name != r.name) continue;
    const uint32_t routine = ReadWord(header + r.offset);
    if (!InModule(routine)) return Fault("gauge header routine " + name + " is not in the module");
    CallState state;
    Call(routine, r.takes_value ? std::vector<uint32_t>{value} : std::vector<uint32_t>{}, false, state);
    return;
  }
  Fault("unknown routine " + name);
}

// The host stores the variable's current value (when it names one), then
// calls the callback found at `callback_at`, if any.
std::optional<double> Runner::CallValue(uint32_t callback_at, uint32_t variable, bool& ok) {
  const uint32_t callback = ReadWord(callback_at);
  if (!callback) return std::nullopt;
  if (const int32_t id = int32_t(ReadWord(variable + layout::Variable::id)))
    WriteDouble(variable + layout::Variable::value, Host().Variable(id));
  if (!InModule(callback)) {
    Fault("value callback " + Hex(callback, 8) + " lies outside the module");
    ok = false;
    return std::nullopt;
  }
  CallState state;
  ok = Call(callback, {variable}, true, state);
  return state.result;
}

void Runner::Evaluate() {
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    const std::string name = "element " + std::to_string(i);
    bool ok = true;
    uint32_t variables = 0, count = 0;
    if (e.kind == ELEMENT_KIND_NEEDLE || e.kind == ELEMENT_KIND_SPRITE) {
      const bool needle = e.kind == ELEMENT_KIND_NEEDLE;
      variables = e.address + (needle ? layout::Needle::variable : layout::Sprite::variables);
      count = needle ? 1 : 3;
      const auto result =
          CallValue(e.address + (needle ? layout::Needle::value_callback : layout::Sprite::value_callback), variables, ok);
      if (result && ok) out << name << " result " << Bits(*result), out.End();
    } else if (e.kind == ELEMENT_KIND_STRING) {
      variables = e.address + layout::String::variables;
      count = 3;
      ok = EvaluateString(int(i), e.address);
    }
    if (!ok) return;
    for (uint32_t j = 0; j < count; ++j)
      out << name << " variable " << std::to_string(j) << " "
          << Bits(ReadDouble(variables + j * layout::Variable::kSize + layout::Variable::value)),
          out.End();
  }
}

// A string element: a text buffer of char_count + 1 bytes with guard bytes
// around it, its three callbacks, then its real function on the first result.
bool Runner::EvaluateString(int index, uint32_t element) {
  const std::string name = "element " + std::to_string(index);
  const uint32_t char_count = ReadWord(element + layout::String::char_count);
  if (char_count > kMaxCharCount) return Fault(name + " asks for too many characters"), false;
  TextBuffer& buffer = text_buffers[element];
  buffer.bytes.assign(char_count + 1 + 2 * kGuardSize, kGuardByte);
  std::memset(buffer.bytes.data() + kGuardSize, 0, char_count + 1);
  WriteWord(element + layout::String::text, buffer.text());
  std::vector<double> results;
  for (uint32_t i = 0; i < 3; ++i) {
    bool ok = true;
    const auto result = CallValue(element + layout::String::value_callbacks + 4 * i,
                                  element + layout::String::variables + i * layout::Variable::kSize, ok);
    if (!ok) return false;
    if (result) {
      results.push_back(*result);
      out << name << " result " << Bits(*result), out.End();
    }
    if (i > 0) continue;
    for (uint32_t b = 0; b < buffer.bytes.size(); ++b)
      if ((b < kGuardSize || b >= kGuardSize + char_count + 1) && buffer.bytes[b] != kGuardByte)
        return Fault(name + " wrote outside its text buffer"), false;
  }
  std::string text;
  for (uint32_t b = kGuardSize; b < kGuardSize + char_count + 1 && buffer.bytes[b]; ++b) text += Hex(buffer.bytes[b], 2).substr(2);
  out << name << " text " << text, out.End();
  const uint32_t real = ReadWord(element + layout::String::real_function);
  if (!real || results.empty()) return true;
  if (!InModule(real)) return Fault(name + " real function lies outside the module"), false;
  uint32_t words[2];
  std::memcpy(words, &results[0], 8);
  CallState state;
  if (!Call(real, {words[0], words[1]}, true, state)) return false;
  out << name << " real " << Bits(state.result), out.End();
  return true;
}

void Runner::Click(int32_t x, int32_t y) {
  const uint32_t list = Host().registered_areas;
  for (uint32_t i = 0; i < kMaxListEntries && InModule(list + i * layout::MouseArea::kSize, layout::MouseArea::kSize); ++i) {
    const uint32_t area = list + i * layout::MouseArea::kSize;
    const int32_t type = int32_t(ReadWord(area + layout::MouseArea::area_type));
    if (type == MOUSE_AREA_END_OF_LIST) break;
    const auto box = [&](uint32_t field) { return int64_t(int32_t(ReadWord(area + layout::MouseArea::box + field))); };
    if (type != MOUSE_AREA_CHILD || x < box(layout::Box::x) || y < box(layout::Box::y) ||
        x >= box(layout::Box::x) + box(layout::Box::width) ||
        y >= box(layout::Box::y) + box(layout::Box::height))
      continue;
    const uint32_t function = ReadWord(area + layout::MouseArea::function);
    if (!function) {
      out << "click area " << std::to_string(i) << " no function", out.End();
      return;
    }
    if (!InModule(function)) return Fault("mouse function outside the module");
    CallState state;
    if (Call(function, {uint32_t(x), uint32_t(y)}, false, state))
      out << "click area " << std::to_string(i) << " result " << Hex(state.eax, 8), out.End();
    return;
  }
  out << "click none", out.End();
}

void Runner::Sweep(const std::vector<std::string>& w) {
  if (!runner_script::IsSweep(w)) return Fault(runner_script::kSweepUsage);
  const bool value = runner_script::IsValueSweep(w);
  const uint32_t function = At(w[2]);
  const uint32_t record = value ? At(w[3]) : 0;
  if (!InModule(function) || (value && !InModule(record, layout::Variable::kSize)))
    return Fault("sweep: the function or record lies outside the module");
  const std::vector<int32_t> ids = value ? runner_script::Ids(w[4]) : std::vector<int32_t>{};
  out << "sweep " << std::to_string(inputs.size()), out.End();
  Host().recording = false;  // a sweep answers results only
  SweepInputs(function, record, ids);
  Host().recording = true;
}

void Runner::SweepInputs(uint32_t function, uint32_t record, const std::vector<int32_t>& ids) {
  const bool value = record != 0;
  for (const auto& [x, y] : inputs) {
    for (int32_t id : ids) Host().SetVariable(id, y);
    uint32_t words[2];
    std::memcpy(words, &x, 8);
    if (value) WriteDouble(record + layout::Variable::value, x);
    CallState state;
    if (!Call(function, value ? std::vector<uint32_t>{record} : std::vector<uint32_t>{words[0], words[1]}, true, state))
      return;
    out << Bits(state.result);
    if (value && Bits(ReadDouble(record + layout::Variable::value)) != Bits(x))
      out << " " << Bits(ReadDouble(record + layout::Variable::value));
    out.End();
  }
}

void SetControlWord(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

void Runner::Time(const std::vector<std::string>& w) {
  const uint32_t function = w.size() > 2 ? At(w[2]) : 0;
  if (!InModule(function)) return Fault(runner_script::kTimeUsage);
  std::function<void(uint64_t)> run;
  volatile double sink = 0;
  volatile uint32_t word_sink = 0;
  if (w[1] == "value" && w.size() == 5) {
    const uint32_t record = At(w[3]);
    if (!InModule(record, layout::Variable::kSize)) return Fault("time: the record lies outside the module");
    const uint64_t bits = std::strtoull(w[4].c_str(), nullptr, 0);
    std::memcpy(reinterpret_cast<void*>(record + layout::Variable::value), &bits, 8);
    auto f = reinterpret_cast<double(__stdcall*)(uint32_t)>(function);
    run = [&, f, record](uint64_t n) {
      for (uint64_t i = 0; i < n; ++i) sink = f(record);
    };
  } else if (w[1] == "real" && w.size() == 4) {
    const uint64_t bits = std::strtoull(w[3].c_str(), nullptr, 0);
    double x;
    std::memcpy(&x, &bits, 8);
    auto f = reinterpret_cast<double(__stdcall*)(double)>(function);
    run = [&, f, x](uint64_t n) {
      for (uint64_t i = 0; i < n; ++i) sink = f(x);
    };
  } else if (w[1] == "mouse" && w.size() == 5) {
    const uint32_t x = uint32_t(std::strtol(w[3].c_str(), nullptr, 0)), y = uint32_t(std::strtol(w[4].c_str(), nullptr, 0));
    auto f = reinterpret_cast<uint32_t(__stdcall*)(uint32_t, uint32_t)>(function);
    run = [&, f, x, y](uint64_t n) {
      for (uint64_t i = 0; i < n; ++i) word_sink = f(x, y);
    };
  } else {
    return Fault(runner_script::kTimeUsage);
  }
  Host().recording = false;
  SetControlWord(kThreadControlWord);
  const Timing t = MeasureCalls(run);
  Host().recording = true;
  char text[160];
  std::snprintf(text, sizeof text, "time median=%.3f q1=%.3f q3=%.3f min=%.3f max=%.3f calls=%llu", t.median_ns, t.q1_ns,
                t.q3_ns, t.min_ns, t.max_ns, static_cast<unsigned long long>(t.calls));
  out << text, out.End();
}

void Runner::Unload() {
  if (const uint32_t on_unload = ReadWord(linkage + layout::Linkage::on_unload)) {
    CallState state;
    if (!Call(on_unload, {}, false, state)) return;
  }
  FreeLibrary(handle);
  handle = nullptr;
}

bool ReadLine(FILE* file, std::string& line) {
  line.clear();
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\n') return true;
    if (c != '\r') line += char(c);
  }
  return !line.empty();
}

// One operation; false when the script cannot go on.
bool Runner::Run(const std::vector<std::string>& w, FILE* script) {
  using runner_script::Number;
  using runner_script::Operation;
  const Operation op = runner_script::OperationOf(w);
  if (op == Operation::kLoad) return Load(w[1]);
  if (op == Operation::kInputs) {
    inputs.clear();
    std::string line;
    for (uint32_t i = Number(w, 1); i > 0 && ReadLine(script, line); --i) {
      const std::vector<std::string> pair = runner_script::Words(line);
      if (pair.empty()) return Fault("an input line is empty"), false;
      inputs.emplace_back(runner_script::BitsValue(pair[0]), pair.size() > 1 ? runner_script::BitsValue(pair[1]) : 0.0);
    }
    return true;
  }
  if (op == Operation::kSet) return Host().SetVariable(int32_t(Number(w, 1)), runner_script::BitsValue(w[2])), true;
  if (op == Operation::kControl) return control = uint16_t(Number(w, 1)), true;
  if (!handle) return Fault("no module loaded"), false;
  switch (op) {
    case Operation::kRecord: Record(At(w[1]), Number(w, 2)); break;
    case Operation::kRoutine: Routine(w[1], Number(w, 2)); break;
    case Operation::kEvaluate: Evaluate(); break;
    case Operation::kClick: Click(int32_t(Number(w, 1)), int32_t(Number(w, 2))); break;
    case Operation::kSweep: Sweep(w); break;
    case Operation::kTime: Time(w); break;
    case Operation::kUnload: Unload(); break;
    default: Fault("unknown operation: " + w[0]);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  AddVectoredExceptionHandler(1, OnException);
  FILE* script = argc > 1 ? std::fopen(argv[1], "rb") : stdin;
  if (!script) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  runner.out << "runner 1", runner.out.End();
  std::string line;
  while (ReadLine(script, line)) {
    const std::vector<std::string> words = runner_script::Words(line);
    if (words.empty()) continue;
    const bool go_on = runner.Run(words, script);
    runner.out << "done", runner.out.End();
    if (!go_on) break;
  }
  std::fflush(stdout);
  return 0;
}
