// The run-time stand-ins on their own, called through emulated code as a
// module calls them: what they keep (realloc's bytes, the module's output
// for an abort's message) and what they charge and refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <span>
#include <string>

#include "machine/crt_stubs.h"
#include "emulated_code.h"
#include "machine/emulator.h"

namespace gauge::test {
namespace {

// A run-time stub called through emulated code with the given arguments;
// returns the budget the call used.
struct Crt {
  Emulator e;
  CrtStubs stubs{e};
  uint64_t Call(const char* name, std::initializer_list<uint32_t> args, uint32_t* result = nullptr) {
    const uint32_t caller = CallerOf(e, stubs.Resolve("msvcrt.dll", name), uint8_t(args.size()));
    const uint32_t r = e.CallWord(caller, std::span<const uint32_t>(args.begin(), args.size()));
    if (result) *result = r;
    return e.budget_used();
  }
  HostError CallFailing(const char* name) { return CallFails(e, CallerOf(e, stubs.Resolve("msvcrt.dll", name), 0)); }
  uint32_t Text(uint32_t length, char fill) {
    const uint32_t at = e.Allocate(length + 1);
    const std::string text(length, fill);
    e.Write(at, text.c_str(), length + 1);
    return at;
  }
};

// realloc moves the block and keeps its old bytes (up to the smaller size),
// growing it and shrinking it.
TEST(CrtStubs, ReallocKeepsTheOldBytes) {
  Crt crt;
  uint32_t block = 0;
  crt.Call("calloc", {8, 1}, &block);
  ASSERT_NE(block, 0u);
  const uint8_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  crt.e.Write(block, pattern, sizeof pattern);
  const struct {
    uint32_t size, kept;
  } kSteps[] = {{64, 8}, {4, 4}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE("to " + std::to_string(step.size) + " bytes");
    crt.Call("realloc", {block, step.size}, &block);
    ASSERT_NE(block, 0u);
    uint8_t kept[8] = {};
    crt.e.Read(block, kept, step.kept);
    EXPECT_EQ(std::memcmp(kept, pattern, step.kept), 0) << "the old bytes were lost";
  }
}

// What the module wrote through its C streams ends an abort's message:
// all of it when short, its first kMaxOutput bytes when long, though the
// whole write is charged.
TEST(CrtStubs, AnAbortNamesTheModulesOutputUpToItsCap) {
  {
    Crt crt;
    crt.Call("fwrite", {crt.Text(5, 'x'), 1, 5, 0});
    const HostError error = crt.CallFailing("abort");
    EXPECT_EQ(error.kind(), ErrorKind::kModuleAbort);
    EXPECT_EQ(std::string(error.what()), "module called abort; its C run-time output was: \"xxxxx\"");
  }
  {
    Crt crt;
    constexpr uint32_t kSize = 10000;
    EXPECT_GE(crt.Call("fwrite", {crt.Text(kSize, 'o'), 1, kSize, 0}), kSize / 16);
    const HostError error = crt.CallFailing("abort");
    EXPECT_EQ(std::string(error.what()), "module called abort; its C run-time output began: \"" +
                                             std::string(CrtStubs::kMaxOutput, 'o') + "\"");
  }
  {
    Crt crt;
    EXPECT_EQ(std::string(crt.CallFailing("abort").what()), "module called abort") << "no output, no note";
  }
}

TEST(RunBudget, RunTimeStubsAreChargedByTheBytesTheyTouch) {
  Crt crt;
  constexpr uint32_t kLong = 64 * 1024, kShort = 1024;
  const uint32_t long_text = crt.Text(kLong, 'x'), short_text = crt.Text(kShort, 'x');
  uint32_t length = 0;
  const uint64_t long_cost = crt.Call("strlen", {long_text}, &length);
  EXPECT_EQ(length, kLong);
  const uint64_t short_cost = crt.Call("strlen", {short_text});
  // One block per 16 bytes scanned, read 256 bytes at a time.
  EXPECT_GE(long_cost, kLong / 16);
  EXPECT_LT(long_cost, kLong / 16 + kLong / 256 + 64);
  EXPECT_LT(short_cost, long_cost / 16);
  const uint32_t target = crt.e.Allocate(kLong);
  EXPECT_GE(crt.Call("memcpy", {target, long_text, kLong}), kLong / 16);
  EXPECT_GE(crt.Call("memset", {target, 0, kLong}), kLong / 16);
  EXPECT_GE(crt.Call("strchr", {long_text, 'y'}), kLong / 16);

  // Within a budget smaller than the work, the stub stops the call.
  crt.e.SetInstructionLimit(kLong / 32);
  EXPECT_EQ(CallFails(crt.e, CallerOf(crt.e, crt.stubs.Resolve("msvcrt.dll", "strlen"), 1), {long_text}).kind(),
            ErrorKind::kRunaway);
}

TEST(RunBudget, RangesAreCheckedBeforeAnyWork) {
  Crt crt;
  const uint32_t buffer = crt.e.Allocate(64);
  const uint32_t memset_caller = CallerOf(crt.e, crt.stubs.Resolve("msvcrt.dll", "memset"), 3);
  const HostError huge = CallFails(crt.e, memset_caller, {buffer, 0, 0xFFFFFFF0u});
  EXPECT_EQ(huge.kind(), ErrorKind::kMemoryFault);
  EXPECT_NE(std::string(huge.what()).find("not writable"), std::string::npos) << huge.what();
  EXPECT_LT(crt.e.budget_used(), 16u) << "refused before it was charged or done";
  // Host code is mapped, but not the module's to write.
  EXPECT_EQ(CallFails(crt.e, memset_caller, {address_space::kStubs, 0, 16}).kind(), ErrorKind::kMemoryFault);
}

}  // namespace
}  // namespace gauge::test
