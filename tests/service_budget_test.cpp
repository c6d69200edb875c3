// Work the host services do for a module is charged against the call's run
// budget like the module's own translated blocks.
#include <gtest/gtest.h>

#include <vector>

#include "emulated_code.h"
#include "machine/emulator.h"
#include "session/services.h"

namespace gauge::test {
namespace {

TEST(RunBudget, EachRecordedServiceCallIsCharged) {
  Emulator e;
  Sequence sequence;
  VariableStore variables;
  RecordMap records;
  HostServiceTables services(e, sequence, variables, records);
  const uint32_t variable = e.Allocate(32);
  // loop: push variable; call [table + 4 * ReadVariable]; jmp loop
  std::vector<uint8_t> code = {0x68};
  Put32(code, variable);
  Emit(code, {0xFF, 0x15});
  Put32(code, services.table_address(0) + layout::kWord * uint32_t(Service::ReadVariable));
  Emit(code, {0xEB, 0xF3});
  constexpr uint64_t kLimit = 100000;
  e.SetInstructionLimit(kLimit);
  EXPECT_EQ(CallFails(e, e.AddCode(code)).kind(), ErrorKind::kRunaway);
  ASSERT_FALSE(services.calls().empty());
  EXPECT_EQ(services.calls().back().name, "ReadVariable");
  // Uncharged, the loop would record a call every two or three blocks.
  EXPECT_LE(services.calls().size() * 8, kLimit);
}

}  // namespace
}  // namespace gauge::test
