/*
 * Answers a runner script by driving an emulated GaugeSession, writing reply lines in the native
 * runner's words. Run reads one operation per line and hands it to Operation. Operation dispatches
 * to a handler, then lists the service calls that operation made, naming each argument through
 * Canonical, and every operation ends in a done line. A HostError becomes a fault line whose
 * module addresses ModuleRelative rewrites. State carried between lines is the FPU control word
 * set by a control operation and the inputs that a later sweep iterates.
 */
#include "wine/emulated_runner.h"
#include "host_limits.h"
#include "runner_script.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "wine/answer_words.h"
#include "base/hex_text.h"

namespace gauge::native {
namespace {

using host_limits::kThreadControlWord;
using runner_script::Number;
using Op = runner_script::Operation;

class EmulatedRunner {
 public:
  explicit EmulatedRunner(GaugeSession& session) : s_(session), e_(session.emulator()) {}

  std::vector<std::string> Run(const std::string& script) {
    std::istringstream in(script);
    std::string line;
    while (std::getline(in, line)) {
      const std::vector<std::string> w = runner_script::Words(line);
      if (w.empty()) continue;
      // An inputs operation takes the next count lines of the script as its data, so those lines
      // are never read as operations.
      if (runner_script::OperationOf(w) == Op::kInputs) {
        ReadInputs(in, Number(w, 1));
        Say(kDone);
        continue;
      }
      // Service calls from here on belong to this operation. On a throw, Operation never reaches
      // its own listing, so the catch lists them before the fault line.
      const size_t first_call = s_.service_calls().size();
      bool ran_away = false;
      try {
        Operation(w);
      } catch (const HostError& error) {
        SayServices(first_call);
        Say(kFaultPrefix + ModuleRelative(error.what()));
        ran_away = error.kind() == ErrorKind::kRunaway;
      }
      Say(kDone);
      if (ran_away) break;  // what follows would most likely run away again, a second each
    }
    return std::move(lines_);
  }

 private:
  void Say(const std::string& line) { lines_.push_back(line); }

  // Base 0 lets strtoul read "0x3020" as hex and "12" as decimal; the offset is then added to the
  // loaded base.
  uint32_t At(const std::string& rva) const { return s_.base() + uint32_t(std::strtoul(rva.c_str(), nullptr, 0)); }

  // A word as the runner names it (see tools/native_runner/runner.cpp).
  std::string Canonical(uint32_t word) const {
    if (s_.module().contains(word)) return RvaText(word - s_.base());
    const uint32_t table = s_.service_table(0);
    // Unsigned wrap makes one comparison a full range test: a word below the table wraps to a huge
    // value and fails, so only addresses within the table's 256 slots pass.
    if (word - table < HostServiceTables::kSlotCount * layout::kWord) return "services+" + Code(word - table);
    const uint32_t host_record = e_.ReadWord(s_.top_element() + layout::StaticImage::host_image);
    // Only the top element's host record is recognized, and only once one has been installed.
    if (host_record && word - host_record < layout::HostRecord::kSize) return "host-record+" + Code(word - host_record);
    for (const ElementInfo& info : s_.records().elements()) {
      if (info.kind != ElementKind::kString) continue;
      const uint32_t text = e_.ReadWord(info.address + layout::String::text);
      // The <= also names the address just past the last character, so a pointer to a string's end
      // still reads as text+N.
      if (text && word - text <= e_.ReadWord(info.address + layout::String::char_count)) return "text+" + Code(word - text);
    }
    return Address(word);
  }

  // A message with each address inside the module ("0x10001660") as the
  // runner writes it ("m+0x1660").
  std::string ModuleRelative(const std::string& message) const {
    std::string text;
    for (size_t i = 0; i < message.size();) {
      const size_t at = message.find("0x", i);
      if (at == std::string::npos) {
        text += message.substr(i);
        break;
      }
      // The number there, whatever its length ("+0x20" is an offset).
      char* end = nullptr;
      const uint32_t value = uint32_t(std::strtoul(message.c_str() + at, &end, 16));
      // strtoul consumes "0x" plus the hex digits, so a length of 10 means exactly eight digits, a
      // full address. At least one character is always consumed, so the loop advances.
      const size_t length = std::max<size_t>(end - (message.c_str() + at), 1);
      const bool address = length == 10 && s_.module().contains(value);
      text += message.substr(i, at - i) + (address ? RvaText(value - s_.base()) : message.substr(at, length));
      i = at + length;
    }
    return text;
  }

  void SayServices(size_t first) {
    for (size_t i = first; i < s_.service_calls().size(); ++i) {
      const ServiceCall& call = s_.service_calls()[i];
      std::string line = "service " + std::to_string(call.slot) + " " + call.name;
      for (uint32_t arg : call.args) line.append(" ").append(Canonical(arg));
      Say(line);
    }
  }

  void ReadInputs(std::istream& in, uint32_t count) {
    inputs_.clear();
    std::string line;
    // Reading stops early at the script's end, and a line with one number gets 0.0 as its second
    // value.
    for (uint32_t i = 0; i < count && std::getline(in, line); ++i) {
      const std::vector<std::string> pair = runner_script::Words(line);
      inputs_.emplace_back(runner_script::BitsValue(pair.at(0)), pair.size() > 1 ? runner_script::BitsValue(pair[1]) : 0.0);
    }
  }

  void Operation(const std::vector<std::string>& w) {
    const Op op = runner_script::OperationOf(w);
    // The calls the module made while it was loaded belong to "load".
    const size_t first_call = op == Op::kLoad ? 0 : s_.service_calls().size();
    // The module's code runs under the control word a control operation last set, and the thread's
    // own word is restored afterwards.
    e_.SetFpuControlWord(control_);
    switch (op) {
      case Op::kLoad: Load(); break;
      case Op::kSet: s_.SetVariable(int32_t(Number(w, 1)), runner_script::BitsValue(w[2])); break;
      case Op::kControl: control_ = uint16_t(Number(w, 1)); break;
      case Op::kRecord: Record(At(w[1]), Number(w, 2)); break;
      case Op::kRoutine: Routine(w[1], Number(w, 2)); break;
      case Op::kEvaluate: Evaluate(); break;
      case Op::kClick: Click(int32_t(Number(w, 1)), int32_t(Number(w, 2))); break;
      case Op::kSweep: Sweep(w); break;
      case Op::kUnload: Unload(); break;
      case Op::kTime: break;  // timing is the native runner's alone
      case Op::kInputs:
      case Op::kUnknown: Say(kFaultPrefix + std::string("unknown operation: ") + w[0]); break;
    }
    e_.SetFpuControlWord(kThreadControlWord);
    // A sweep reports only its result lines, never service lines.
    if (op != Op::kSweep) SayServices(first_call);
  }

  void Load() {
    char text[96];
    std::snprintf(text, sizeof text, "loaded base=0x%08X preferred=0x%08X size=%s", s_.base(), s_.preferred_base(),
                  Code(s_.module().size).c_str());
    Say(text);
    Say("export Linkage " + Canonical(s_.linkage()));
    Say("export ImportTable " + Canonical(s_.import_table()));
  }

  void Record(uint32_t address, uint32_t length) {
    uint32_t offset = 0;
    // Whole words come first, then the leftover bytes: length 10 gives words at +0 and +4 and
    // bytes at +8 and +9, while length 0 says nothing.
    for (; offset + 4 <= length; offset += 4)
      Say("word " + Canonical(address + offset) + " " + Canonical(e_.ReadWord(address + offset)));
    for (; offset < length; ++offset) {
      uint8_t byte = 0;
      e_.Read(address + offset, &byte, 1);
      char text[8];
      std::snprintf(text, sizeof text, "0x%02X", byte);
      Say("byte " + Canonical(address + offset) + " " + text);
    }
  }

  void Routine(const std::string& name, uint32_t value) {
    if (!s_.Routine(name, value)) Say(kFaultPrefix + std::string("unknown routine ") + name);
  }

  void Evaluate() {
    const std::vector<ElementSnapshot> chain = s_.EvaluateElements();
    for (size_t i = 0; i < chain.size(); ++i) {
      const std::string name = "element " + std::to_string(i);
      const ElementSnapshot& element = chain[i];
      // Per element, in chain order: its results, then for a string its text as two hex digits per
      // byte and any real result, then each variable record's value.
      for (double r : Results(element)) Say(name + " result " + DoubleBits(r));
      if (const auto* t = std::get_if<StringState>(&element)) {
        std::string text;
        for (unsigned char c : t->text) {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%02X", c);
          text += hex;
        }
        Say(name + " text " + text);
        if (t->real_result) Say(name + " real " + DoubleBits(*t->real_result));
      }
      const std::vector<uint32_t> records = VariableRecords(KindOf(element), Common(element).address);
      for (size_t j = 0; j < records.size(); ++j)
        Say(name + " variable " + std::to_string(j) + " " +
            DoubleBits(e_.ReadDouble(records[j] + layout::Variable::value)));
    }
  }

  void Click(int32_t x, int32_t y) {
    const GaugeClick click = s_.Click(x, y);
    // There are three answers: nothing hit, an area with no function, or the area and what its
    // function returned.
    if (!click.hit) return Say("click none");
    if (!click.function) return Say("click area " + std::to_string(click.area) + " no function");
    Say("click area " + std::to_string(click.area) + " result " + Address(click.result));
  }

  // Per input: the result, and the record's value after when it is not x.
  void Sweep(const std::vector<std::string>& w) {
    if (!runner_script::IsSweep(w)) return Say(kFaultPrefix + std::string(runner_script::kSweepUsage));
    const bool value = runner_script::IsValueSweep(w);
    // A value sweep writes each x into the variable record and passes the record. Otherwise x's
    // eight bytes go in as two argument words in memory order.
    const uint32_t function = At(w[2]), record = value ? At(w[3]) : 0;
    const std::vector<int32_t> ids = value ? runner_script::Ids(w[4]) : std::vector<int32_t>{};
    Say("sweep " + std::to_string(inputs_.size()));
    for (const auto& [x, y] : inputs_) {
      // Each listed variable id is set to the input's second value before the call.
      for (int32_t id : ids) s_.SetVariable(id, y);
      uint32_t words[2];
      std::memcpy(words, &x, 8);
      if (value) e_.WriteDouble(record + layout::Variable::value, x);
      const double result = value ? s_.CallDouble(function, {record}) : s_.CallDouble(function, {words[0], words[1]});
      std::string line = DoubleBits(result);
      if (value) {
        const double after = e_.ReadDouble(record + layout::Variable::value);
        // Comparing bits rather than values still reports a change between 0.0 and -0.0, and
        // treats an unchanged NaN as unchanged.
        if (std::bit_cast<uint64_t>(after) != std::bit_cast<uint64_t>(x)) line.append(" ").append(DoubleBits(after));
      }
      Say(line);
      s_.ClearLogs();
    }
  }

  void Unload() {
    // A zero on_unload word in the linkage means no unload routine is called. CallEntryPoint is
    // then given 0 when the module has an entry point.
    if (const uint32_t on_unload = e_.ReadWord(s_.linkage() + layout::Linkage::on_unload)) s_.CallWord(on_unload, {});
    if (s_.module().entry) s_.CallEntryPoint(0);
  }

  GaugeSession& s_;
  Emulator& e_;
  // Starts as the thread's own word, which applies until a control operation changes it.
  uint16_t control_ = kThreadControlWord;
  // Pairs (x, y) from the last inputs operation; each new inputs operation replaces them.
  std::vector<std::pair<double, double>> inputs_;
  std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> RunEmulated(GaugeSession& session, const std::string& script) {
  return EmulatedRunner(session).Run(script);
}

}  // namespace gauge::native
