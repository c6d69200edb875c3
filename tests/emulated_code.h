// Small routines of emulated machine code for the emulator and run-time
// stub tests: a caller of a stub, a loop of calls, and a call expected to fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "machine/emulator.h"

namespace gauge::test {

inline void Emit(std::vector<uint8_t>& code, std::initializer_list<uint8_t> bytes) {
  for (const uint8_t b : bytes) code.push_back(b);
}

inline void Put32(std::vector<uint8_t>& code, uint32_t v) {
  for (int i = 0; i < 4; ++i) code.push_back(uint8_t(v >> (8 * i)));
}

// Emulated code that calls `stub` (C convention) with its own `words`
// argument words and returns removing them, as a module function would.
inline uint32_t CallerOf(Emulator& e, uint32_t stub, uint8_t words) {
  std::vector<uint8_t> code;
  for (int i = 0; i < words; ++i) Emit(code, {0xFF, 0x74, 0x24, uint8_t(4 * words)});  // push [esp+4n]
  code.push_back(0xB8);  // mov eax, stub
  Put32(code, stub);
  Emit(code, {0xFF, 0xD0});  // call eax
  if (words) Emit(code, {0x83, 0xC4, uint8_t(4 * words)});  // add esp, 4n
  Emit(code, {0xC2, uint8_t(4 * words), 0x00});  // ret 4n
  return e.AddCode(code);
}

// Emulated code that calls `stub` (no arguments) `times` times in a loop.
inline uint32_t LoopOf(Emulator& e, uint32_t stub, uint32_t times) {
  std::vector<uint8_t> code = {0xB9};  // mov ecx, times
  Put32(code, times);
  Emit(code, {0x51, 0xB8});  // loop: push ecx; mov eax, stub
  Put32(code, stub);
  Emit(code, {0xFF, 0xD0, 0x59, 0x49, 0x75, 0xF4, 0xC3});  // call eax; pop ecx; dec ecx; jnz loop; ret
  return e.AddCode(code);
}

// The error a call ends with; a test failure when it ends normally.
inline HostError CallFails(Emulator& e, uint32_t function, std::initializer_list<uint32_t> args = {}) {
  try {
    e.CallWord(function, std::span<const uint32_t>(args.begin(), args.size()));
  } catch (const HostError& error) {
    return error;
  }
  ADD_FAILURE() << "the call did not fail";
  return HostError(ErrorKind::kUsage, "");
}

}  // namespace gauge::test
