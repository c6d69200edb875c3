// What the host allows a module and how it starts a call: one list, read by
// the stand-in host and the native runner alike, so that both refuse and
// check the same things.
#pragma once

#include <cstdint>

namespace host_limits {

constexpr uint32_t kMaxElements = 256;      // elements in one gauge's tree
constexpr uint32_t kMaxListEntries = 1024;  // entries of one list: children, mouse areas, failures, calibration
constexpr uint32_t kMaxCharCount = 4096;    // characters of a string element's text buffer
constexpr uint32_t kMaxNameLength = 256;    // bytes read of a gauge's or element's name

// A text buffer has this many guard bytes of this value on each side; a
// module that writes over them has overrun the buffer.
constexpr uint32_t kGuardSize = 16;
constexpr uint8_t kGuardByte = 0xCC;

// What Windows gives a new thread, and so what every call starts under.
constexpr uint16_t kThreadControlWord = 0x027F;  // x87: 53-bit precision, round to nearest, all masked
constexpr uint32_t kThreadMxcsr = 0x1F80;        // SSE: every exception masked, round to nearest

// The control words value functions are checked under: a new thread's, a
// program's main thread's (64-bit precision), and the single precision some
// graphics layers leave set. Results must not depend on which.
constexpr uint16_t kCheckedControlWords[] = {0x027F, 0x037F, 0x007F};

}  // namespace host_limits
