// Every value function of the shipped gauges, driven through the real
// modules by the stand-in host with 100,000 seeded random 64-bit patterns
// each (NaN payloads, subnormals, infinities, huge values, scale values and
// their neighbours), checked bit for bit against a reference written here
// from the gauges' formulas, under the three x87 control words a host may
// leave behind. The first patterns of each run with the memory audit on:
// module code writes only where it may, and calls no service beyond its own.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>

#include "host_limits.h"
#include "driver/driven_gauge.h"
#include "gauge_functions.h"
#include "host_test_support.h"
#include "reference_values.h"
#include "value_patterns.h"

namespace gauge::test {
namespace {

constexpr int kPatterns = 100'000;
constexpr int kAudited = 2'000;  // the audit costs a host call per access

// A double as a failure message shows it: its value and its bits in hex.
std::string ValueAndBits(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g (", v);
  return text + HexBits(std::bit_cast<uint64_t>(v)) + ")";
}

// A double handed back on the x87 stack: the same bits, except that a
// signalling NaN may come back quiet (the hardware quiets it on fld; the
// emulator passes it through).
bool SameThroughX87(double actual, double expected) {
  const uint64_t a = std::bit_cast<uint64_t>(actual), e = std::bit_cast<uint64_t>(expected);
  return a == e || (std::isnan(expected) && a == (e | uint64_t(1) << 51));
}

// The reference formulas.
double ClimbClamp(double x) {
  if (x > 5850.0) return 5850.0;
  if (!(x >= -5850.0)) return -5850.0;
  return x;
}

// The landing module keeps whole metres signed, so heights below zero read
// below zero (the needle turns back past 0 m instead of wrapping).
int32_t LandingMetres(double altitude, double units) {
  return std::bit_cast<uint64_t>(units) == 0x4000000000000000ull ? Whole(altitude) : Whole(altitude * 0.3048006096);
}
double LandingAngle(int32_t metres) { return static_cast<double>(Whole(static_cast<double>(metres) * 0.36 + 90.0)); }
double LandingDrum(int32_t metres) { return static_cast<double>(metres) / -55.555; }

// The readout's four cells show the nearest value that fits them.
std::string ReadoutText(double x) {
  const int32_t n = x >= 10000.0 ? 9999 : x <= -1000.0 ? -999 : Whole(x);
  char text[16];
  std::snprintf(text, sizeof text, "%4d", n);
  return text;
}

class ValuePatterns : public ::testing::Test {
 protected:
  void Start(const std::string& module) {
    gauge_ = DrivenGauge::Start(ShippedModule(module));
    session_ = &gauge_->session();
    slots_ = ValueFunctions(*session_);
  }

  // Calls a value function with `value` in its variable record under the
  // i-th control word; counts the service calls it made.
  double Call(const ValueFunction& slot, double value, int i) {
    session_->emulator().SetFpuControlWord(host_limits::kCheckedControlWords[i % 3]);
    session_->emulator().WriteDouble(slot.variable + layout::Variable::value, value);
    const size_t before = session_->service_calls().size();
    const double result = session_->CallDouble(slot.callback, {slot.variable});
    new_calls_ = session_->service_calls().size() - before;
    return result;
  }

  // Audit on for the first patterns, off after; records forgotten as they go.
  void Audit(int i) {
    if (i == 0) session_->SetAudit(true);
    if (i == kAudited) session_->SetAudit(false);
    session_->ClearLogs();
  }

  // Module writes since the last Audit(), as "record.field" names.
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const AuditEntry& a : session_->audit())
      if (a.write) writes.push_back(a.record + "." + a.field);
    return writes;
  }

  const ValueFunction& Slot(const std::string& role, int nth = 0) const {
    for (const ValueFunction& s : slots_)
      if (s.role.find(role) != std::string::npos && nth-- == 0) return s;
    throw std::runtime_error("no value callback for " + role);
  }

  std::unique_ptr<DrivenGauge> gauge_;
  GaugeSession* session_ = nullptr;
  std::vector<ValueFunction> slots_;
  size_t new_calls_ = 0;
};

#define EXPECT_SAME_BITS(actual, expected, input)                               \
  ASSERT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected)) \
      << "input " << ValueAndBits(input) << ": got " << ValueAndBits(actual) << ", expected " << ValueAndBits(expected)
#define EXPECT_RETURNED(actual, expected, input) \
  ASSERT_TRUE(SameThroughX87(actual, expected))  \
      << "input " << ValueAndBits(input) << ": got " << ValueAndBits(actual) << ", expected " << ValueAndBits(expected)

TEST_F(ValuePatterns, AirspeedNeedleMatchesTheScaleAndTouchesNothing) {
  Start("Ostrel_Airspeed");
  const ValueFunction& needle = Slot("needle");
  PatternSource patterns(61, {0, 50, 200, 410});
  for (int i = 0; i < kPatterns; ++i) {
    Audit(i);
    const double x = patterns.Next();
    const double r = Call(needle, x, i);
    EXPECT_SAME_BITS(r, AirspeedAngle(x), x);
    ASSERT_TRUE(r >= 146.25 && r <= 810) << ValueAndBits(x);
    ASSERT_EQ(std::bit_cast<uint64_t>(session_->emulator().ReadDouble(needle.variable + layout::Variable::value)),
              std::bit_cast<uint64_t>(x)) << "the record keeps the host's value";
    ASSERT_EQ(new_calls_, 0u) << ValueAndBits(x);
    ASSERT_TRUE(Writes().empty()) << ValueAndBits(x) << ": wrote " << Writes().front();
  }
}

TEST_F(ValuePatterns, ClimbNeedleClampsAndWritesBackOnlyWhenClamped) {
  Start("Velkor_Climb");
  const ValueFunction& needle = Slot("needle");
  PatternSource patterns(65, {-5850, 0, 5850});
  for (int i = 0; i < kPatterns; ++i) {
    Audit(i);
    const double x = patterns.Next();
    const double expected = ClimbClamp(x);
    const double r = Call(needle, x, i);
    EXPECT_RETURNED(r, expected, x);
    ASSERT_TRUE(r >= -5850 && r <= 5850) << ValueAndBits(x);
    const double record = session_->emulator().ReadDouble(needle.variable + layout::Variable::value);
    EXPECT_SAME_BITS(record, expected, x);
    ASSERT_EQ(new_calls_, 0u) << ValueAndBits(x);
    const bool clamped = std::bit_cast<uint64_t>(expected) != std::bit_cast<uint64_t>(x);
    const std::vector<std::string> writes = Writes();
    if (i < kAudited && clamped) {
      ASSERT_FALSE(writes.empty()) << ValueAndBits(x);
    } else {
      ASSERT_TRUE(writes.empty()) << ValueAndBits(x) << " is in range, yet wrote " << writes.front();
    }
    for (const std::string& w : writes) ASSERT_EQ(w, "element[1] (needle).variable.value") << ValueAndBits(x);
  }
}

TEST_F(ValuePatterns, LandingNeedleAndDrumFollowTheWholeMetre) {
  Start("Tavoran_Landing");
  const ValueFunction& needle = Slot("needle");
  const ValueFunction& drum = Slot("sprite");
  PatternSource altitudes(74, {0, 1000, 3281, 2147483648.0, -2147483649.0, 9223372036854775808.0});
  std::mt19937_64 units_source(335);
  uint32_t metres_word = 0;  // the one word the needle writes
  for (int i = 0; i < kPatterns; ++i) {
    Audit(i);
    const double x = altitudes.Next();
    const double units = UnitsPattern(units_source);
    session_->SetVariable(335, units);
    const int32_t metres = LandingMetres(x, units);
    const double angle = Call(needle, x, i);
    EXPECT_SAME_BITS(angle, LandingAngle(metres), x) << " units " << ValueAndBits(units);
    ASSERT_EQ(angle, std::trunc(angle)) << "a whole number of degrees";
    ASSERT_EQ(new_calls_, 1u);
    const ServiceCall& read = session_->service_calls().back();
    ASSERT_EQ(read.name, "ReadVariable");
    ASSERT_NE(read.args[0], needle.variable) << "the needle's own record is never handed to the host";
    ASSERT_EQ(std::bit_cast<uint64_t>(session_->emulator().ReadDouble(needle.variable + layout::Variable::value)),
              std::bit_cast<uint64_t>(x)) << "the needle's record is only read";
    if (i < kAudited) {
      const std::vector<AuditEntry>& audit = session_->audit();
      int writes = 0;
      for (const AuditEntry& a : audit) {
        if (!a.write) continue;
        ++writes;
        ASSERT_FALSE(session_->NameAddress(a.address)) << "wrote a record: " << a.record << "." << a.field;
        ASSERT_EQ(a.size, 4u);
        if (!metres_word) metres_word = a.address;
        ASSERT_EQ(a.address, metres_word) << "one module word holds the metres";
      }
      ASSERT_EQ(writes, 1) << ValueAndBits(x);
    }
    Audit(i);
    const double turn = Call(drum, 0, i);
    EXPECT_SAME_BITS(turn, LandingDrum(metres), x);
    ASSERT_EQ(new_calls_, 0u);
    ASSERT_TRUE(Writes().empty()) << "the drum writes nothing";
  }
}

TEST_F(ValuePatterns, LandingReadoutStaysInsideTheHostsBuffer) {
  Start("Tavoran_Landing");
  PatternSource patterns(75, {-1000, -999, 0, 9999, 10000});
  for (int i = 0; i < kPatterns; ++i) {
    Audit(i);
    const double x = patterns.Next();
    session_->SetVariable(75, x);
    session_->emulator().SetFpuControlWord(host_limits::kCheckedControlWords[i % 3]);
    // The host's driver: a buffer of char_count + 1 bytes with guard bytes
    // around it, checked after the call (a stray byte fails the run).
    const std::vector<ElementSnapshot> chain = session_->EvaluateElements();
    const auto& readout = std::get<StringState>(chain.at(2));
    ASSERT_EQ(readout.text, ReadoutText(x)) << ValueAndBits(x);
    ASSERT_EQ(readout.text.size(), 4u);
    EXPECT_RETURNED(readout.results.at(0), x, x);
    for (const std::string& w : Writes()) ASSERT_EQ(w.find("element"), std::string::npos) << "wrote " << w;
    // Every update: the needle's one ReadVariable and nothing else.
    for (const ServiceCall& c : session_->service_calls()) ASSERT_EQ(c.name, "ReadVariable");
    ASSERT_EQ(session_->service_calls().size(), 1u);
  }
}

TEST_F(ValuePatterns, LandingPassFunctionsReturnTheirInput) {
  Start("Tavoran_Landing");
  const ValueFunction& pass = Slot("string", 1);
  const uint32_t real = session_->emulator().ReadWord(StringElement(*session_) + layout::String::real_function);
  PatternSource patterns(76, {0});
  for (int i = 0; i < kPatterns; ++i) {
    Audit(i);
    const double x = patterns.Next();
    EXPECT_RETURNED(Call(pass, x, i), x, x);
    EXPECT_RETURNED(session_->CallDouble(real, {LowWord(x), HighWord(x)}), x, x);
    ASSERT_TRUE(session_->service_calls().empty());
    ASSERT_TRUE(Writes().empty());
  }
}

}  // namespace
}  // namespace gauge::test
