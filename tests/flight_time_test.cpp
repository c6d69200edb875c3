// A flight's clock and its climbs: UTC instants read and written, times
// given as a time of day (past midnight too), the date an IGC file's HFDTE
// header gives in both its forms, and the climbs found in hand-written
// flights that hold a known one.
#include <gtest/gtest.h>

#include <cmath>

#include "base/host_error.h"
#include "flight/climbs.h"
#include "flight/flight_clock.h"
#include "flight/flight_profile.h"

namespace {

using gauge::FlightProfile;
using gauge::ReadFlight;

TEST(FlightClock, UtcInstantsReadAndWritten) {
  struct Case {
    const char* text;
    double unix_seconds;  // NaN: refused
    const char* written;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, "1970-01-01T00:00:00Z"},
      {"2025-06-20T11:47:03Z", 1750420023, "2025-06-20T11:47:03Z"},
      {"2025-06-20T11:47:03.25Z", 1750420023.25, "2025-06-20T11:47:03.25Z"},
      {"2024-02-29T23:59:59Z", 1709251199, "2024-02-29T23:59:59Z"},
      {"2025-02-29T00:00:00Z", NAN, ""},  // no such day
      {"2025-06-20T24:00:00Z", NAN, ""},
      {"2025-06-20T11:47:03", NAN, ""},  // not said to be UTC
      {"2025-06-20 11:47:03Z", NAN, ""},
      {"2025-6-20T11:47:03Z", NAN, ""},
      {"2025-06-20T11:47:03.Z", NAN, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> read = gauge::ParseUtcInstant(c.text);
    if (std::isnan(c.unix_seconds)) {
      EXPECT_FALSE(read);
      continue;
    }
    ASSERT_TRUE(read);
    EXPECT_DOUBLE_EQ(*read, c.unix_seconds);
    EXPECT_EQ(gauge::UtcInstantText(*read), c.written);
  }
}

// One fix every 10 s from 23:59:30 UTC: past midnight.
const std::string kPastMidnight =
    "AXTS001\n"
    "HFDTE311226\n"
    "B2359304600000N00700000EA0100001050\n"
    "B2359404600000N00700000EA0100001050\n"
    "B2359504600000N00700000EA0100001050\n"
    "B0000004600000N00700000EA0100001050\n"
    "B0000104600000N00700000EA0100001050\n"
    "G0123\n";

TEST(FlightClock, TheDateOfAnIgcFileInBothHeaderForms) {
  for (const char* header : {"HFDTE311226", "HFDTEDATE:311226,01", "HFDTEDATE:311226"}) {
    SCOPED_TRACE(header);
    std::string text = kPastMidnight;
    text.replace(text.find("HFDTE311226"), 11, header);
    const FlightProfile p = ReadFlight(text, "f.igc");
    ASSERT_TRUE(p.start_utc);
    EXPECT_EQ(gauge::UtcInstantText(*p.start_utc), "2026-12-31T23:59:30Z");
    EXPECT_EQ(gauge::UtcInstantText(*p.start_utc + p.duration()), "2027-01-01T00:00:10Z");
  }
  std::string undated = kPastMidnight;
  undated.erase(undated.find("HFDTE311226"), 12);
  EXPECT_FALSE(ReadFlight(undated, "f.igc").start_utc);
}

TEST(FlightClock, TimesGivenAsSecondsOrTimeOfDay) {
  const FlightProfile p = ReadFlight(kPastMidnight, "f.igc");
  struct Case {
    const char* word;
    double seconds;
  };
  for (const Case& c : {Case{"25", 25}, Case{"-5", -5}, Case{"12.5", 12.5}, Case{"23:59:30", 0}, Case{"23:59:55", 25},
                        Case{"00:00:05", 35}, Case{"00:00:05.5", 35.5}, Case{"23:59:00", 86370}}) {
    SCOPED_TRACE(c.word);
    EXPECT_DOUBLE_EQ(gauge::FlightTime(c.word, p, "--at"), c.seconds);
  }
  struct Refused {
    std::string word;
    const FlightProfile* flight;
    const char* message;
  };
  const FlightProfile undated = ReadFlight("time_s,74\n0,1\n10,2\n", "p.csv");
  for (const Refused& c : {Refused{"25:00:00", &p, "--at wants a UTC time of day as HH:MM:SS"},
                           Refused{"1:02:03", &p, "--at wants a UTC time of day as HH:MM:SS"},
                           Refused{"ten", &p, "--at wants seconds from the flight's start or a UTC time of day HH:MM:SS, got 'ten'"},
                           Refused{"inf", &p, "got 'inf'"},
                           Refused{"12:00:00", &undated, "--at 12:00:00: p.csv has no date; give seconds from its start, or its start with --flight-start"}}) {
    SCOPED_TRACE(c.word);
    try {
      gauge::FlightTime(c.word, *c.flight, "--at");
      ADD_FAILURE() << "taken";
    } catch (const gauge::HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A flight of fixes every 10 s: level, then each stretch climbing at its
// rate (m/s) for its seconds, level again between them.
std::string Climbing(const std::vector<std::pair<double, int>>& stretches) {
  std::string text = "AXTS001\nHFDTE200625\n";
  int t = 12 * 3600, altitude = 1000;
  const auto fix = [&] {
    char line[64];
    std::snprintf(line, sizeof line, "B%02d%02d%02d4600000N00700000EA%05d%05d\n", t / 3600, t / 60 % 60, t % 60, altitude,
                  altitude);
    text += line;
  };
  const auto level = [&](int seconds) {
    for (int s = 0; s < seconds; s += 10) fix(), t += 10;
  };
  level(60);
  for (const auto& [rate, seconds] : stretches) {
    for (int s = 0; s < seconds; s += 10) fix(), t += 10, altitude += int(std::lround(rate * 10));
    level(60);
  }
  fix();
  return text + "G0123\n";
}

TEST(FlightClimbs, AKnownClimbIsFoundWithItsGainAndRates) {
  // 2 m/s for 120 s from 12:01:00: the 20 s rate is 1 m/s at its first and
  // last fix, 2 m/s between.
  const FlightProfile p = ReadFlight(Climbing({{2, 120}}), "climb.igc");
  const std::vector<gauge::Climb> climbs = gauge::FindClimbs(p);
  ASSERT_EQ(climbs.size(), 1u);
  EXPECT_EQ(climbs[0].start, 60);
  EXPECT_EQ(climbs[0].end, 180);
  EXPECT_EQ(climbs[0].gain, 240);
  EXPECT_DOUBLE_EQ(climbs[0].average, 2);
  EXPECT_DOUBLE_EQ(climbs[0].best, 2);
}

TEST(FlightClimbs, TheRuleAndItsTwoNumbers) {
  // A short strong climb (20 s), a long weak one (0.4 m/s), a long one at 1 m/s.
  const FlightProfile p = ReadFlight(Climbing({{3, 20}, {0.4, 200}, {1, 100}}), "climbs.igc");
  struct Case {
    const char* name;
    gauge::ClimbRule rule;
    std::vector<double> starts;
  };
  const Case cases[] = {
      {"default: 30 s above 0.5 m/s", {}, {410}},
      {"weaker climbs count", {30, 0.3}, {150, 400}},
      {"shorter climbs count", {10, 0.5}, {60, 410}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> starts;
    for (const gauge::Climb& climb : gauge::FindClimbs(p, c.rule)) starts.push_back(climb.start);
    EXPECT_EQ(starts, c.starts);
  }
}

TEST(FlightClimbs, AltitudeInFeetIsClimbedInMetres) {
  // 74 in feet (335 is 0): 100 ft every 10 s for 60 s.
  std::string text = "time_s,74,335\n";
  for (int t = 0; t <= 200; t += 10) text += std::to_string(t) + "," + std::to_string(t < 60 ? 0 : t < 120 ? (t - 60) * 10 : 600) + ",0\n";
  const std::vector<gauge::Climb> climbs = gauge::FindClimbs(ReadFlight(text, "feet.csv"));
  ASSERT_EQ(climbs.size(), 1u);
  EXPECT_DOUBLE_EQ(climbs[0].gain, 600 * 0.3048);
  EXPECT_TRUE(gauge::FindClimbs(ReadFlight("time_s,61\n0,1\n100,2\n", "p.csv")).empty());  // no altitude
}

}  // namespace
