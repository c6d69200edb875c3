// The emulator on its own: page protections, stubs and their calling
// conventions, calls with many argument words, and its boundary: whatever
// a stub or hook throws ends the call as a HostError of a clear kind, and
// work done for a call counts against its run budget.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulated_code.h"
#include "machine/emulator.h"

namespace gauge::test {
namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kFreePage = 0x30000000;  // outside the host's own ranges

// Emulated code storing `value` at `address`.
uint32_t StoreOf(Emulator& e, uint32_t address, uint32_t value) {
  std::vector<uint8_t> code = {0xC7, 0x05};  // mov dword [address], value
  Put32(code, address);
  Put32(code, value);
  code.push_back(0xC3);  // ret
  return e.AddCode(code);
}

// Module code sees a page with the rights it was given, and a change of
// protection takes effect for the next access: no write to a page made
// read-only, no run of a page that is not executable.
TEST(Emulator, PagesKeepTheProtectionTheyWereGiven) {
  Emulator e;
  e.Map(kFreePage, 2 * kPage, kRead | kWrite);
  const uint32_t data = kFreePage, code = kFreePage + kPage;
  EXPECT_EQ(e.ProtectionAt(data), uint32_t(kRead | kWrite));
  e.CallWord(StoreOf(e, data, 5), {});
  EXPECT_EQ(e.ReadWord(data), 5u);

  e.Protect(data, kPage, kRead);
  EXPECT_EQ(e.ProtectionAt(data), uint32_t(kRead));
  EXPECT_EQ(e.ProtectionAt(code), uint32_t(kRead | kWrite)) << "only the page asked for changes";
  const HostError write = CallFails(e, StoreOf(e, data, 6));
  EXPECT_EQ(write.kind(), ErrorKind::kMemoryFault) << write.what();
  EXPECT_EQ(e.ReadWord(data), 5u) << "the read-only page was written";

  const uint8_t seven[] = {0xB8, 7, 0, 0, 0, 0xC3};  // mov eax, 7; ret
  e.Write(code, seven, sizeof seven);
  EXPECT_EQ(CallFails(e, code).kind(), ErrorKind::kMemoryFault) << "data that is not executable ran";
  e.Protect(code, kPage, kRead | kExecute);
  EXPECT_EQ(e.CallWord(code, {}), 7u);
  EXPECT_EQ(e.ProtectionAt(kFreePage + 2 * kPage), 0u) << "unmapped";
}

// A stub that pops its own arguments (the services' convention), called
// straight: it sees its arguments and the call leaves the stack balanced.
TEST(Emulator, AStubThatPopsItsArgumentsBalancesTheStack) {
  Emulator e;
  std::vector<uint32_t> seen;
  const uint32_t stub = e.AddStub(2, true, [&](StubCall& f) {
    seen = {f.arg(0), f.arg(1)};
    f.set_result(f.arg(0) + f.arg(1));
  });
  EXPECT_EQ(e.CallWord(stub, std::vector<uint32_t>{30, 12}), 42u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{30, 12}));
  EXPECT_EQ(e.CallWord(stub, std::vector<uint32_t>{1, 2}), 3u) << "the next call finds the stack as before";
}

// Calls with more argument words than the trampoline's registers carry:
// every word arrives in order, for a callee that pops them and one that does not.
TEST(Emulator, CallsWithMoreThanSixArgumentWords) {
  for (const bool callee_pops : {true, false}) {
    SCOPED_TRACE(callee_pops ? "callee pops" : "caller pops");
    Emulator e;
    std::vector<uint32_t> seen;
    const uint32_t stub = e.AddStub(9, callee_pops, [&](StubCall& f) {
      seen.clear();
      for (int i = 0; i < 9; ++i) seen.push_back(f.arg(i));
      f.set_result(seen.back());
    });
    const std::vector<uint32_t> args = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    const uint32_t function = callee_pops ? stub : CallerOf(e, stub, 9);
    EXPECT_EQ(e.CallWord(function, args), 19u);
    EXPECT_EQ(seen, args);
  }
}

struct Thrown {
  const char* name;
  std::function<void(Emulator&)> thrower;
  ErrorKind kind;
  const char* message;
};

const Thrown kThrown[] = {
    {"bad_alloc", [](Emulator&) { throw std::bad_alloc(); }, ErrorKind::kResourceLimit, "ran out of memory"},
    {"length_error", [](Emulator&) { std::string().reserve(std::string().max_size() + 1); }, ErrorKind::kResourceLimit,
     "too large"},
    {"runtime_error", [](Emulator&) { throw std::runtime_error("broken"); }, ErrorKind::kInternal, "host fault"},
    {"not an exception", [](Emulator&) { throw 42; }, ErrorKind::kInternal, "host fault"},
    {"a host read of unmapped memory", [](Emulator& e) { e.ReadWord(0x10); }, ErrorKind::kMemoryFault,
     "host read of unmapped memory at 0x00000010"},
    {"a host write to unmapped memory", [](Emulator& e) { e.WriteWord(0x10, 0); }, ErrorKind::kMemoryFault,
     "host write to unmapped memory at 0x00000010"},
    {"a usage error of the host's own", [](Emulator&) { throw HostError(ErrorKind::kUsage, "no such table"); },
     ErrorKind::kInternal, "host fault while serving the module: no such table"},
    {"host memory exhausted", [](Emulator& e) { e.Allocate(0x7FFFFFFF); }, ErrorKind::kResourceLimit,
     "host memory exhausted"},
    {"a module abort", [](Emulator&) { throw HostError(ErrorKind::kModuleAbort, "stopped"); }, ErrorKind::kModuleAbort,
     "stopped"},
};

TEST(EmulatorBoundary, WhatAStubThrowsBecomesAHostErrorOfAClearKind) {
  for (const Thrown& t : kThrown) {
    SCOPED_TRACE(t.name);
    Emulator e;
    const uint32_t stub = e.AddStub(0, false, [&](StubCall&) { t.thrower(e); });
    const uint32_t ok = e.AddStub(0, false, [](StubCall& f) { f.set_result(7); });
    const HostError error = CallFails(e, CallerOf(e, stub, 0));
    EXPECT_EQ(error.kind(), t.kind) << error.what();
    EXPECT_NE(std::string(error.what()).find(t.message), std::string::npos) << error.what();
    EXPECT_EQ(e.CallWord(CallerOf(e, ok, 0), {}), 7u) << "the emulator works on after the failure";
  }
}

TEST(EmulatorBoundary, WhatAnAccessObserverThrowsBecomesAHostError) {
  Emulator e;
  const uint32_t data = e.Allocate(16);
  std::vector<uint8_t> code = {0xA1};  // mov eax, [data]
  Put32(code, data);
  code.push_back(0xC3);
  const uint32_t read = e.AddCode(code);
  e.SetAccessObserver(data, data + 16, [](uint32_t, uint32_t, bool) { throw std::bad_alloc(); });
  EXPECT_EQ(CallFails(e, read).kind(), ErrorKind::kResourceLimit);
}

// A fault names the size of the access that made it, in the right number.
TEST(EmulatorBoundary, AFaultNamesTheSizeOfItsAccess) {
  struct Access {
    std::vector<uint8_t> code;  // an access to 0x10, then ret
    const char* says;
  };
  const Access accesses[] = {
      {{0xA0, 0x10, 0, 0, 0, 0xC3}, "read unmapped memory at 0x00000010 (1 byte)"},        // mov al, [0x10]
      {{0x66, 0xA3, 0x10, 0, 0, 0, 0xC3}, "wrote to unmapped memory at 0x00000010 (2 bytes)"},  // mov [0x10], ax
      {{0xA1, 0x10, 0, 0, 0, 0xC3}, "read unmapped memory at 0x00000010 (4 bytes)"},        // mov eax, [0x10]
  };
  for (const Access& a : accesses) {
    SCOPED_TRACE(a.says);
    Emulator e;
    const HostError error = CallFails(e, e.AddCode(a.code));
    EXPECT_EQ(error.kind(), ErrorKind::kMemoryFault);
    EXPECT_NE(std::string(error.what()).find(a.says), std::string::npos) << error.what();
  }
}

TEST(RunBudget, StubWorkCountsWithTheCallsOwnBlocks) {
  Emulator e;
  int calls = 0;
  const uint32_t stub = e.AddStub(0, false, [&](StubCall&) {
    ++calls;
    e.Charge(1000);
  });
  e.SetInstructionLimit(100000);
  e.CallWord(LoopOf(e, stub, 10), {});
  EXPECT_EQ(calls, 10);
  EXPECT_GE(e.budget_used(), 10000u);
  EXPECT_LT(e.budget_used(), 10000u + 10 * 8) << "a few blocks per turn of the loop";

  // The same loop within a budget of 5000: the fifth charge spends it.
  calls = 0;
  e.SetInstructionLimit(5000);
  const HostError error = CallFails(e, LoopOf(e, stub, 10));
  EXPECT_EQ(error.kind(), ErrorKind::kRunaway);
  EXPECT_NE(std::string(error.what()).find("instruction limit of 5000 reached in host work"), std::string::npos)
      << error.what();
  EXPECT_EQ(calls, 5);
}

}  // namespace
}  // namespace gauge::test
