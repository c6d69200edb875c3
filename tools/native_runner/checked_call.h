// One call into module code, made the way the host makes it and checked on
// the way out: the thunk (checked_call.S) pushes the argument words, starts
// the callee with an empty x87 stack, the given control word and MXCSR, the
// direction flag clear and marker values in the callee-saved registers, and
// records everything the callee left behind before any other code runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CallState {
  // Set by the caller.
  uint32_t function;
  uint32_t arg_count;
  const uint32_t* args;
  uint32_t control;        // x87 control word the call starts with
  uint32_t mxcsr;          // MXCSR the call starts with
  uint32_t double_result;  // 1: the result comes back on the x87 stack
  // Left by the call.
  uint32_t eax;
  int32_t esp_error;  // ESP after the return minus where it belongs
  uint32_t ebx, esi, edi, ebp;
  uint32_t eflags;
  uint32_t control_after, status_after, tags_after, mxcsr_after;
  uint32_t abandoned;  // the call was ended by AbandonCall
  double result;       // ST0, stored as fstp stores it (double_result only)
  // The thunk's own.
  uint32_t saved_esp, expected_esp, runner_control, runner_mxcsr;
};

// Offsets the thunk uses.
static_assert(offsetof(CallState, eax) == 24 && offsetof(CallState, ebp) == 44);
static_assert(offsetof(CallState, abandoned) == 68 && offsetof(CallState, result) == 72);
static_assert(offsetof(CallState, saved_esp) == 80 && offsetof(CallState, runner_mxcsr) == 92);

// The values the callee finds in EBX, ESI, EDI and EBP and must leave there.
inline constexpr uint32_t kMarkerEbx = 0xB0B0B0B0, kMarkerEsi = 0x51515151, kMarkerEdi = 0xD1D1D1D1,
                          kMarkerEbp = 0xBEBEBEBE;

extern "C" {
void CheckedCall(CallState* state);
// Ends the running call at once (from a service stub or the exception
// handler): the thunk returns to its caller with `abandoned` set.
[[noreturn]] void AbandonCall();
}

// What the call broke of the calling convention, or empty. `name` names the
// function in the message ("module function at m+0x1234").
std::string ConventionFault(const CallState& state, const std::string& name);
