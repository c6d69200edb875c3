/*
 * Reads the state the thunk recorded after a call and reports the first broken calling-convention
 * rule in a fixed order: stack balance, callee-saved markers, direction flag, x87 stack, x87
 * control word, then MXCSR control bits. An empty string means no rule was broken.
 */
#include "checked_call.h"

#include <cstdio>

namespace {

constexpr uint32_t kDirectionFlag = 1u << 10;
constexpr uint32_t kMxcsrControlBits = 0xFFC0;  // DAZ, the exception masks, rounding, FZ
constexpr uint32_t kEmptyTags = 0xFFFF;

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// The x87 stack as the host expects it after the call: empty, or holding the
// result alone (TOP 7, physical register 7 in use).
bool X87StackAsExpected(const CallState& s) {
  // TOP is bits 11 to 13 of the status word; the tag word gives two bits per physical register,
  // with 11 meaning empty.
  const uint32_t top = (s.status_after >> 11) & 7, tags = s.tags_after & 0xFFFF;
  if (!s.double_result) return top == 0 && tags == kEmptyTags;
  // With a result, only register 7 (bits 14 and 15) may be in use: tags 0x3FFF pass.
  return top == 7 && (tags >> 14) != 3 && (tags | 0xC000) == kEmptyTags;
}

}  // namespace

std::string ConventionFault(const CallState& s, const std::string& name) {
  // esp_error is negative when arguments were left on the stack: a callee that removes none of 3
  // argument words gives -12.
  if (s.esp_error != 0)
    return name + " returned with the stack off by " + std::to_string(s.esp_error) + " bytes (it must remove its " +
           std::to_string(4 * s.arg_count) + " argument bytes)";
  const struct {
    uint32_t value, marker;
    const char* name;
  } saved[] = {{s.ebx, kMarkerEbx, "EBX"}, {s.esi, kMarkerEsi, "ESI"}, {s.edi, kMarkerEdi, "EDI"},
               {s.ebp, kMarkerEbp, "EBP"}};
  for (const auto& r : saved)
    if (r.value != r.marker)
      return name + " changed " + r.name + " (" + Hex(r.marker, 8) + " to " + Hex(r.value, 8) +
             "), a register the caller keeps";
  if (s.eflags & kDirectionFlag) return name + " returned with the direction flag set";
  if (!X87StackAsExpected(s))
    return name + " left the x87 stack unbalanced (" + (s.double_result ? "expected exactly the result" : "expected it empty") +
           ", TOP " + std::to_string((s.status_after >> 11) & 7) + ", tags " + Hex(s.tags_after & 0xFFFF, 4) + ")";
  if ((s.control_after & 0xFFFF) != (s.control & 0xFFFF))
    return name + " left the x87 control word at " + Hex(s.control_after & 0xFFFF, 4) + " instead of restoring the host's " +
           Hex(s.control & 0xFFFF, 4);
  // The low status bits are masked off, so exception flags the callee raised do not count.
  if ((s.mxcsr_after & kMxcsrControlBits) != (s.mxcsr & kMxcsrControlBits))
    return name + " left MXCSR at " + Hex(s.mxcsr_after, 4) + " instead of restoring the host's control bits (" +
           Hex(s.mxcsr, 4) + ")";
  return "";
}
