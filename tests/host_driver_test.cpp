// The stand-in host driving the frame fixture: all four element kinds in
// one chain, the variable store reaching records through the driver and
// through ReadVariable, the string's guarded text buffer, clicks on the
// registered child areas, and instruction counting.
#include <gtest/gtest.h>

#include <set>

#include "base/hex_text.h"
#include "session/gauge_session.h"
#include "host_test_support.h"

namespace {

using gauge::ElementKind;
using gauge::ElementSnapshot;
using gauge::GaugeSession;
using gauge::NeedleState;
using gauge::SpriteState;
using gauge::StringState;
namespace layout = gauge::layout;
namespace address_space = gauge::address_space;
using gauge::HostError;
using gauge::LoadOptions;
using namespace gauge::test;

std::unique_ptr<GaugeSession> Fixture(const LoadOptions& options = {}) {
  auto s = GaugeSession::Load(FixtureModule("FrameFixture"), options);
  s->Install(0);
  s->Initialize();
  return s;
}

TEST(Driver, ReportsTheChainAsTheRecordsHoldIt) {
  auto s = Fixture();
  const std::vector<ElementSnapshot> chain = s->ElementStates();
  ASSERT_EQ(chain.size(), 4u);
  const ElementKind kinds[] = {ElementKind::kStaticImage, ElementKind::kSprite, ElementKind::kString,
                               ElementKind::kNeedle};
  const int32_t bitmaps[] = {1, 1, -1, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(KindOf(chain[i]), kinds[i]);
    EXPECT_EQ(Common(chain[i]).bitmap_id, bitmaps[i]);
    EXPECT_EQ(Common(chain[i]).parent, i - 1);
  }
  const auto& sprite = std::get<SpriteState>(chain[1]);
  const auto& text = std::get<StringState>(chain[2]);
  const auto& needle = std::get<NeedleState>(chain[3]);
  EXPECT_EQ(sprite.origin.x, 8);
  EXPECT_EQ(sprite.factor, 1.0);
  EXPECT_EQ(text.font_face, "Courier New");
  EXPECT_EQ(text.char_count, 4u);
  EXPECT_EQ(text.text_format, 0x25u);
  EXPECT_EQ(text.text_size.x, 14);
  EXPECT_EQ(needle.variable_id, 7);
  ASSERT_EQ(needle.calibration.size(), 2u);
  EXPECT_EQ(needle.calibration[1].point.y, 15);
  EXPECT_EQ(needle.calibration[1].value, 10.0);
  EXPECT_EQ(needle.failures.size(), 1u);
  EXPECT_TRUE(Common(chain[0]).failures.empty());
  for (const ElementSnapshot& e : chain) EXPECT_TRUE(Results(e).empty()) << "nothing was called";
}

TEST(Driver, CallsEveryValueCallbackWithTheStoredValues) {
  auto s = Fixture();
  s->SetVariable(5, 4);
  s->SetVariable(6, 3);
  s->SetVariable(7, 2);
  s->SetVariable(9, 0.25);
  s->ClearLogs();
  const std::vector<ElementSnapshot> chain = s->RunUpdateCycle();
  const auto& text = std::get<StringState>(chain[2]);
  EXPECT_EQ(std::get<SpriteState>(chain[1]).result, -4);
  EXPECT_EQ(text.results, (std::vector<double>{3, 0, 0}));  // string: three callbacks
  ASSERT_TRUE(text.real_result.has_value());
  EXPECT_EQ(*text.real_result, 3.5);
  EXPECT_EQ(text.text, "xxx");
  EXPECT_EQ(std::get<NeedleState>(chain[3]).result, 2.25);  // needle: own value + bound one

  // The needle refreshed the bound variable through ReadVariable, once.
  int reads = 0;
  for (const gauge::ServiceCall& call : s->service_calls())
    if (call.name == "ReadVariable") {
      ++reads;
      EXPECT_EQ(call.args[0], s->records().bound_variables().at(0));
    }
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(s->emulator().ReadDouble(s->records().bound_variables()[0] + layout::Variable::value), 0.25);

  // The string's text pointer is a host buffer, not module memory.
  const uint32_t buffer = s->emulator().ReadWord(text.address + layout::String::text);
  EXPECT_NE(buffer, 0u);
  EXPECT_FALSE(s->module().contains(buffer));
}

TEST(Driver, TextThatFillsTheBufferExactlyIsAccepted) {
  auto s = Fixture();
  s->SetVariable(6, 4);  // char_count characters and the zero
  EXPECT_EQ(std::get<StringState>(s->RunUpdateCycle()[2]).text, "xxxx");
}

TEST(Driver, WritingPastTheTextBufferFails) {
  auto s = Fixture();
  s->SetVariable(6, 5);  // one character and the zero too many
  try {
    s->RunUpdateCycle();
    FAIL() << "an overrun went unnoticed";
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), gauge::ErrorKind::kGuardBytes);
    EXPECT_NE(std::string(e.what()).find("element[2] (string)"), std::string::npos) << e.what();
  }
}

TEST(Driver, ClicksReachOnlyRegisteredChildAreas) {
  struct Case {
    int32_t x, y;
    int area;            // -1: nothing hit
    uint32_t event, parameter, result;
  };
  const Case cases[] = {
      {3, 4, 1, 0x1234, 0, 1},   {2, 3, 1, 0x1234, 0, 1},   {6, 6, 1, 0x1234, 0, 1},  // inside, both corners
      {7, 3, -1, 0, 0, 0},       {2, 7, -1, 0, 0, 0},       {8, 4, -1, 0, 0, 0},      // just outside, the gap
      {13, 6, 2, 0x1235, 7, 2},  {9, 3, 2, 0x1235, 7, 2},   {-1, -1, -1, 0, 0, 0},
  };
  auto s = Fixture();
  for (const Case& c : cases) {
    s->ClearLogs();
    const gauge::GaugeClick click = s->Click(c.x, c.y);
    EXPECT_EQ(click.hit, c.area >= 0) << c.x << "," << c.y;
    EXPECT_EQ(click.area, c.area) << c.x << "," << c.y;
    if (c.area < 0) {
      EXPECT_TRUE(s->service_calls().empty());
      continue;
    }
    EXPECT_EQ(click.result, c.result);
    ASSERT_EQ(click.events.size(), 1u);
    EXPECT_EQ(click.events[0].code, c.event);
    EXPECT_EQ(click.events[0].parameter, c.parameter);
    EXPECT_EQ(s->service_calls().size(), 1u);
  }
  s->Kill();
  EXPECT_FALSE(s->Click(3, 4).hit) << "the list was withdrawn";
}

TEST(Driver, TheAirspeedGaugeAnswersNoClick) {
  auto s = GaugeSession::Load(ShippedModule("Ostrel_Airspeed"));
  s->Install(0);
  s->Initialize();
  s->ClearLogs();
  for (int32_t xy : {0, 100, 138, 275}) EXPECT_FALSE(s->Click(xy, xy).hit);
  EXPECT_TRUE(s->service_calls().empty());
}

TEST(Driver, CountsInstructionsOnlyWhenAsked) {
  LoadOptions counting;
  counting.count_instructions = true;
  for (bool on : {false, true}) {
    auto s = Fixture(on ? counting : LoadOptions{});
    s->SetVariable(7, 1);
    const uint32_t needle = s->records().elements().at(3).address;
    const uint32_t callback = s->emulator().ReadWord(needle + layout::Needle::value_callback);
    s->CallDouble(callback, {needle + layout::Needle::variable});
    const uint64_t first = s->last_instruction_count();
    s->CallDouble(callback, {needle + layout::Needle::variable});
    EXPECT_EQ(s->last_instruction_count(), first);
    if (on) {
      EXPECT_GT(first, 5u);
      EXPECT_LT(first, 200u);
    } else {
      EXPECT_EQ(first, 0u);
    }
  }
}

// The running total leaves out the host's own code (argument set-up, return
// pad, emulated routines): a routine of the host adds nothing to it, and a
// module call adds what it counts minus the host's part around any call.
TEST(Driver, ModuleInstructionTotalLeavesOutTheHostsCode) {
  LoadOptions counting;
  counting.count_instructions = true;
  auto s = Fixture(counting);
  gauge::Emulator& e = s->emulator();
  const uint32_t routine = e.AddCode(std::vector<uint8_t>{0xD9, 0xEE, 0xC2, 0x04, 0x00});  // fldz; ret 4
  uint64_t before = e.module_instruction_total();
  s->CallDouble(routine, {0});
  EXPECT_EQ(e.module_instruction_total(), before);
  const uint64_t host_part = s->last_instruction_count() - 2;
  EXPECT_GT(host_part, 0u);

  s->SetVariable(7, 1);
  const uint32_t needle = s->records().elements().at(3).address;
  const uint32_t callback = e.ReadWord(needle + layout::Needle::value_callback);
  for (int call = 0; call < 2; ++call) {
    before = e.module_instruction_total();
    s->CallDouble(callback, {needle + layout::Needle::variable});
    EXPECT_EQ(e.module_instruction_total() - before, s->last_instruction_count() - host_part);
  }
}

TEST(Driver, AuditNamesTheFieldsModuleCodeTouches) {
  LoadOptions options;
  options.audit = true;
  auto s = Fixture(options);
  s->ClearLogs();
  s->EvaluateElements();
  std::set<std::string> touched;
  for (const gauge::AuditEntry& a : s->audit())
    if (a.record.front() != '.') touched.insert(std::string(a.write ? "write " : "read ") + a.record + "." + a.field);
  const std::set<std::string> expected = {
      "read ImportTable.services",                  // ReadVariable's table
      "read element[1] (sprite).variables[0].value",
      "read element[2] (string).variables[0].value",
      "read element[2] (string).variables[1].value",
      "read element[2] (string).variables[2].value",
      "read element[2] (string).text",              // the text callback's buffer pointer
      "read element[3] (needle).variable.value",
      "read bound variable.value",
  };
  EXPECT_EQ(touched, expected);
}

}  // namespace

namespace {

// After loading, each section's pages carry exactly its own rights (code
// runs but is not written, read-only data is neither, data is not run) and
// the headers are read-only.
TEST(Loader, SectionPagesCarryTheirProtections) {
  auto s = GaugeSession::Load(ShippedModule("Tavoran_Landing"));
  const gauge::Emulator& e = s->emulator();
  EXPECT_EQ(e.ProtectionAt(s->base()), uint32_t(gauge::kRead)) << "headers";
  int checked = 0;
  for (const gauge::PeSection& section : s->pe().sections()) {
    if (!section.mapped_size()) continue;
    SCOPED_TRACE(section.name);
    const auto bit = [](bool set, gauge::Protection p) { return set ? uint32_t(p) : 0u; };
    const uint32_t expected = bit(section.readable(), gauge::kRead) | bit(section.writable(), gauge::kWrite) |
                              bit(section.executable(), gauge::kExecute);
    EXPECT_EQ(e.ProtectionAt(s->base() + section.rva), expected);
    EXPECT_EQ(e.ProtectionAt(s->base() + section.rva + section.mapped_size() - 1), expected);
    ++checked;
  }
  EXPECT_GE(checked, 3) << "code, read-only data and data at least";
}

// The host's own pages after loading (the entry point has run): its return
// pads, routines and stubs run but are not written, the thread's pages,
// stack and heap are data.
TEST(Loader, HostPagesCarryTheirProtections) {
  auto s = GaugeSession::Load(ShippedModule("Ostrel_Airspeed"));
  const gauge::Emulator& e = s->emulator();
  const struct {
    const char* what;
    uint32_t address;
    uint32_t protection;
  } kPages[] = {
      {"GDT", address_space::kGdt, gauge::kRead | gauge::kWrite},
      {"thread block", address_space::kThreadBlock, gauge::kRead | gauge::kWrite},
      {"host code", address_space::kHostCode, gauge::kRead | gauge::kExecute},
      {"first stub", address_space::kStubs, gauge::kRead | gauge::kExecute},
      {"last stub", address_space::kStubs + address_space::kStubsSize - 1, gauge::kRead | gauge::kExecute},
      {"stack bottom", address_space::kStackBottom, gauge::kRead | gauge::kWrite},
      {"stack top", address_space::kStackTop - 1, gauge::kRead | gauge::kWrite},
      {"heap", address_space::kHeap, gauge::kRead | gauge::kWrite},
      {"below the host", address_space::kGdt - 1, 0},
      {"after the thread block", address_space::kThreadBlock + 0x1000, 0},
      {"below the stack", address_space::kStackBottom - 1, 0},
      {"above the stack", address_space::kStackTop, 0},
      {"above the heap", address_space::kHeap + address_space::kHeapSize, 0},
  };
  for (const auto& page : kPages) EXPECT_EQ(e.ProtectionAt(page.address), page.protection) << page.what;
}

// A needle whose value callback points outside the module is refused
// before anything is called.
TEST(Driver, RefusesAValueCallbackOutsideTheModule) {
  auto s = Fixture();
  const uint32_t needle = s->records().elements().at(3).address;
  s->emulator().WriteWord(needle + layout::Needle::value_callback, s->service_table(0));
  s->ClearLogs();
  try {
    s->RunUpdateCycle();
    FAIL() << "a callback outside the module was called";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()),
              "element[3] (needle).value_callback is " + gauge::Address(s->service_table(0)) + ", outside the module");
  }
}

// A failure list the module moves, after loading, to the module's last
// entry without an ending entry: the module's fault, found before the host
// reads past the module.
TEST(Driver, RefusesAFailureListRunningPastTheModule) {
  auto s = Fixture();
  const gauge::LoadedModule& m = s->module();
  const uint32_t last_entry = m.base + m.size - layout::FailureEntry::kSize;
  s->emulator().WriteWord(last_entry + layout::FailureEntry::key, 1);
  s->emulator().WriteWord(s->records().elements().at(0).address + layout::ElementHead::failures, last_entry);
  try {
    s->RunUpdateCycle();
    FAIL() << "a failure list past the module was read";
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), gauge::ErrorKind::kBadRecord) << e.what();
    EXPECT_NE(std::string(e.what()).find("failures of"), std::string::npos) << e.what();
  }
}

}  // namespace
