// Flights read into the profile form by the host's reader: IGC files
// (fixes, midnight, skipped fixes, extensions, altitude sources, refused
// files), the stand's profile CSV as its page reads it, CSVs with named
// columns, values between rows, and the profile form written and read back.
// The fixtures are B records written here by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/host_error.h"
#include "base/quoted.h"
#include "flight/flight_fix.h"
#include "flight/flight_profile.h"

namespace {

using gauge::FlightColumn;
using gauge::FlightOptions;
using gauge::FlightProfile;
using gauge::HostError;
using gauge::ReadFlight;

// Multiplying km/h by this gives knots, since a knot is 1.852 km/h; the first fix's IAS of 100
// km/h becomes about 54.0 knots.
constexpr double kKnotsPerKmh = 1 / 1.852;

// A copy: the profile may be a temporary.
FlightColumn Column(const FlightProfile& p, int32_t id) {
  // The search is linear by id and the first column with a matching id is returned. A missing id
  // throws, and gtest reports that as an error in the calling test.
  for (const FlightColumn& c : p.columns)
    if (c.id == id) return c;
  throw std::runtime_error("no column " + std::to_string(id));
}

// A file the reader must refuse, and a part of the one line it says.
struct Refused {
  // Passed to SCOPED_TRACE so that a failing row of a table names itself.
  const char* name;
  std::string text;
  std::string message;
  // Left empty for plain reads. A case that sets a time column and mappings checks how the reader
  // refuses them.
  FlightOptions options = {};
};

// Passes only when ReadFlight throws a HostError whose text holds c.message and no newline. A read
// that returns is a failure, and an exception of any other type escapes to gtest as an error.
void ExpectRefused(const Refused& c, const std::string& file) {
  SCOPED_TRACE(c.name);
  try {
    ReadFlight(c.text, file, c.options);
    ADD_FAILURE() << "read";
  } catch (const HostError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// Heading north along the meridian at 7 degrees east, 27 thousandths of a
// minute (50.04 m) a second, climbing 2 m a second; a logger with both
// altitudes and an IAS extension.
const std::string kClimbingNorth =
    "AXTS001\n"
    "HFDTE010626\n"
    "I013638IAS\n"
    "B1200004600000N00700000EA0100001050100\n"
    "B1200014600027N00700000EA0100201052100\n"
    "B1200024600054N00700000EA0100401054102\n"
    "B1200034600081N00700000EA0100601056104\n"
    "B1200044600108N00700000EA0100801058104\n"
    "B1200054600135N00700000EA0101001060104\n"
    "B1200064600162N00700000EA0101201062104\n";

// A meridian arc: 27 thousandths of a minute a second, in knots.
const double kNorthKnots = 6371000 * (0.027 / 60 * M_PI / 180) * 3600 / 1852;

// Seven fixes one second apart from 12:00:00 give times 0 to 6, counted from the first fix.
TEST(IgcFlight, FixesGiveTimesAltitudeClimbAndAirspeed) {
  const FlightProfile p = ReadFlight(kClimbingNorth, "north.igc");
  EXPECT_EQ(p.format, "IGC");
  EXPECT_EQ(p.times, (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(p.duration(), 6);
  EXPECT_EQ(p.skipped, 0u);
  // The four columns are 74, 65, 335 and 61. Column 74 takes the pressure altitude (1000, 1002,
  // ...) and not the GNSS one (1050, 1052, ...) written beside it.
  ASSERT_EQ(p.columns.size(), 4u);
  EXPECT_EQ(Column(p, 74).values, (std::vector<double>{1000, 1002, 1004, 1006, 1008, 1010, 1012}));
  EXPECT_EQ(Column(p, 74).source, "IGC pressure altitude");
  EXPECT_EQ(Column(p, 74).unit, "metres");
  // Each fix climbs 2 m, so every value is 2 × 195, the scale column 65 carries per metre a
  // second; the first and last fixes are checked as well.
  for (double v : Column(p, 65).values) EXPECT_DOUBLE_EQ(v, 2 * 195);  // 2 m/s, also at the ends
  EXPECT_EQ(Column(p, 335).values, std::vector<double>(7, 2));
  const FlightColumn speed = Column(p, 61);
  EXPECT_EQ(speed.name, "airspeed");
  EXPECT_EQ(speed.unit, "knots");
  EXPECT_EQ(speed.source, "IGC IAS extension");
  // The IAS digits in bytes 36 to 38 are km/h, so the first fix reads 100 / 1.852 ≈ 54.0 knots and
  // the seventh 104 / 1.852.
  EXPECT_DOUBLE_EQ(speed.values[0], 100 * kKnotsPerKmh);
  EXPECT_DOUBLE_EQ(speed.values[6], 104 * kKnotsPerKmh);
}

// The same fixes with the extensions changed: where 61 comes from.
TEST(IgcFlight, AirspeedFromIasElseTasElseGroundSpeed) {
  struct Case {
    const char* name;
    std::string i_record;       // replaces "I013638IAS"
    std::string tail;           // replaces each fix's "100".."104" extension bytes
    double first_knots;         // 61 at the first fix (NaN: ground speed)
    std::string source;
  };
  const Case cases[] = {
      {"IAS five digits wide: hundredths of km/h", "I013640IAS", "12345", 123.45 * kKnotsPerKmh, "IGC IAS extension"},
      {"TAS alone", "I013638TAS", "090", 90 * kKnotsPerKmh, "IGC TAS extension"},
      {"GSP alone: the logger's ground speed", "I013638GSP", "095", 95 * kKnotsPerKmh, "IGC GSP extension"},
      {"TAS before GSP", "I023638GSP3941TAS", "095090", 90 * kKnotsPerKmh, "IGC TAS extension"},
      {"IAS before TAS", "I023638TAS3941IAS", "090120", 120 * kKnotsPerKmh, "IGC IAS extension"},
      {"other extensions only: ground speed", "I023638FXA3941ENL", "015300", NAN, "ground speed between fixes"},
      {"no I record: ground speed", "", "", NAN, "ground speed between fixes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    std::istringstream lines(kClimbingNorth);
    for (std::string line; std::getline(lines, line);) {
      if (line[0] == 'I') line = c.i_record;
      if (line[0] == 'B') line = line.substr(0, 35) + c.tail;
      text += line + "\n";
    }
    const FlightColumn speed = Column(ReadFlight(text, "f.igc"), 61);
    EXPECT_EQ(speed.source, c.source);
    if (std::isnan(c.first_knots)) {
      // In the ground-speed cases every fix, the ends included, must lie within 0.01 knots of the
      // meridian arc speed. That is 50.04 m a second, about 97.3 knots.
      for (double v : speed.values) EXPECT_NEAR(v, kNorthKnots, 0.01);
    } else {
      EXPECT_DOUBLE_EQ(speed.values[0], c.first_knots);
    }
  }
}

TEST(IgcFlight, UnreadableIasAtAFixTakesGroundSpeedThere) {
  std::string text = kClimbingNorth;
  text.replace(text.find("EA0100401054102") + 12, 3, "   ");  // the third fix's IAS: blanks
  const FlightColumn speed = Column(ReadFlight(text, "f.igc"), 61);
  // When fixes differ in source, the text counts each source. A fix that cannot give its IAS takes
  // ground speed and is not skipped.
  EXPECT_EQ(speed.source, "IGC IAS extension at 6 fixes, ground speed between fixes at 1 fix");
  EXPECT_NEAR(speed.values[2], kNorthKnots, 0.01);
  // The fourth fix keeps its own IAS of 104 km/h, so the fallback touches only the third fix.
  EXPECT_DOUBLE_EQ(speed.values[3], 104 * kKnotsPerKmh);
}

TEST(IgcFlight, GnssAltitudeWherePressureIsZeroOrMissing) {
  // A pressure altitude of 00000 counts as no reading. The fixes give GNSS 500 and 502, then
  // pressure 510, then pressure -12 from a signed field, so pressure and GNSS serve 2 fixes each.
  const std::string text =
      "AXTS001\n"
      "B1200004600000N00700000EA0000000500\n"   // no pressure sensor: 0
      "B1200014600000N00700000EA0000000502\n"
      "B1200024600000N00700000EA0051000504\n"   // pressure again
      "B1200034600000N00700000EA-0012-0008\n";  // below sea level, both
  const FlightColumn altitude = Column(ReadFlight(text, "f.igc"), 74);
  EXPECT_EQ(altitude.values, (std::vector<double>{500, 502, 510, -12}));
  EXPECT_EQ(altitude.source, "IGC pressure altitude at 2 fixes, IGC GNSS altitude at 2 fixes");
  // When every fix has pressure 0, the source names GNSS alone, with no counts.
  const std::string gnss_only = "AXTS001\nB1200004600000N00700000EA0000000500\nB1200014600000N00700000EA0000000503\n";
  EXPECT_EQ(Column(ReadFlight(gnss_only, "f.igc"), 74).source, "IGC GNSS altitude");
}

TEST(IgcFlight, AFlightAcrossMidnightKeepsCounting) {
  // 23:59:58 is 0 and 23:59:59 is 1. After that, 00:00:00 counts on as 2 instead of going back,
  // and 00:00:02 is 4. A second missing between fixes leaves a gap in times, not a skipped fix.
  const std::string text =
      "AXTS001\n"
      "B2359584600000N00700000EA0100001050\n"
      "B2359594600000N00700000EA0100101050\n"
      "B0000004600000N00700000EA0100201050\n"
      "B0000024600000N00700000EA0100401050\n";  // a second the logger skipped
  const FlightProfile p = ReadFlight(text, "f.igc");
  EXPECT_EQ(p.times, (std::vector<double>{0, 1, 2, 4}));
  EXPECT_EQ(p.skipped, 0u);
}

TEST(IgcFlight, BadFixesAreSkippedAndTheFirstNamed) {
  const std::string text =
      "AXTS001\n"                                   // 1
      "B1200004600000N00700000EA0100001050\n"       // 2 kept
      "B1260014600000N00700000EA0100001050\n"       // 3 bad time (60 minutes)
      "B1200014600000N00700000EA0100101050\n"       // 4 kept
      "B1200014600000N00700000EA0100101050\n"       // 5 time repeats
      "B1200024661000N00700000EA0100201050\n"       // 6 bad coordinates (61 minutes)
      "B1200024600000X00700000EA0100201050\n"       // 7 bad coordinates (hemisphere)
      "B1200034600000N18100000EA0100301050\n"       // 8 bad coordinates (181 degrees)
      "B1159594600000N00700000EA0100301050\n"       // 9 time goes backwards
      "B120004460000\n"                             // 10 too short
      "B1200054600000N00700000EAxxxxxxxxxx\n"       // 11 no altitude
      "LXTS a comment\n"                            // 12 other records: ignored
      "B1200064600000N00700000EA0100601050\n";      // 13 kept
  const FlightProfile p = ReadFlight(text, "f.igc");
  EXPECT_EQ(p.times, (std::vector<double>{0, 1, 6}));
  EXPECT_EQ(p.skipped, 8u);
  EXPECT_EQ(p.first_skipped_line, 3u);
  EXPECT_EQ(p.first_skipped_reason, "bad time");
  // Each bad record is read alone after one good fix at 12:00:01. It is therefore always the
  // second line, and its reason is the only one given.
  struct Case {
    const char* line;
    const char* reason;
  };
  for (const Case& c : {Case{"B1200014600000N00700000EA0100101050", "time repeats"},
                        Case{"B1200024661000N00700000EA0100201050", "bad coordinates"},
                        Case{"B1200024600000X00700000EA0100201050", "bad coordinates"},
                        Case{"B1200034600000N18100000EA0100301050", "bad coordinates"},
                        Case{"B1159594600000N00700000EA0100301050", "time goes backwards"},
                        Case{"B120004460000", "record too short"},
                        Case{"B1200024600000N00700000EV0100201050", "no GPS fix (V)"},
                        Case{"B1200024600000N00700000EX0100201050", "bad validity"},
                        Case{"B1200054600000N00700000EAxxxxxxxxxx", "no altitude"}}) {
    SCOPED_TRACE(c.line);
    // The records at 12:00:02 or later fail only on their stated fault. The one at 12:00:01
    // repeats the good fix's time, and the one at 11:59:59 lies before it.
    const FlightProfile one = ReadFlight("B1200014600000N00700000EA0100101050\n" + std::string(c.line) + "\n", "f.igc");
    EXPECT_EQ(one.skipped, 1u);
    EXPECT_EQ(one.first_skipped_line, 2u);
    EXPECT_EQ(one.first_skipped_reason, c.reason);
  }
}

TEST(IgcFlight, RefusedFilesSayWhyInOneLine) {
  // "no usable fix" has hour 25 on its first B record and latitude 99 degrees on its second, so
  // both are skipped and nothing is left. "I013033IAS" names bytes 30 to 33, inside the fixed 35,
  // and "I013836IAS" ends at 36 before its start of 38. The last case gives an IGC file a CSV time
  // column and mapping.
  const Refused cases[] = {
      {"no fix", "AXTS001\nHFDTE010626\n", "f.igc: no fix in the file"},
      {"no usable fix", "AXTS001\nB2500004600000N00700000EA0100001050\nB1200009900000N00700000EA0100001050\n",
       "f.igc: no usable fix: 2 skipped, the first at line 2 (bad time)"},
      {"I record shorter than its count", "AXTS001\nI023638IAS\n", "f.igc: line 2: the I record does not hold the extensions it counts"},
      {"I record count not digits", "AXTS001\nIx13638IAS\n", "line 2: the I record does not hold"},
      {"extension inside the fixed bytes", "AXTS001\nI013033IAS\n", "line 2: extension '3033IAS' does not name bytes after the fix's first 35"},
      {"extension ending before it starts", "AXTS001\nI013836IAS\n", "line 2: extension '3836IAS' does not name bytes"},
      {"IAS four digits wide", "AXTS001\nI013639IAS\n", "line 2: IAS is 4 digits wide; 3 (km/h) or 5 (hundredths of km/h) are read"},
      {"columns mapped", kClimbingNorth, "--time and --column name a CSV file's columns; f.igc is an IGC file",
       {"t", {{"alt", 74, 1}}}},
  };
  for (const Refused& c : cases) ExpectRefused(c, "f.igc");
}

// Reads the whole file in binary, so line endings are compared as written. A file that cannot be
// opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stand's profile CSV. It is read here on its own and also serves as the reference the example
// IGC file is checked against.
const std::string kCircuitCsv = std::string(GAUGE_SOURCE_DIR) + "/docs/serve/circuit_profile.csv";

TEST(ProfileCsvFlight, TheStandsCircuitReadsAsItsPageReadsIt) {
  const FlightProfile p = gauge::ReadFlightFile(kCircuitCsv);
  EXPECT_EQ(p.format, "profile CSV");
  EXPECT_EQ(p.times.size(), 521u);
  EXPECT_EQ(p.duration(), 520);
  // 521 rows span 520 seconds. Profile columns keep the header's order instead of being sorted by
  // id.
  ASSERT_EQ(p.columns.size(), 4u);
  const int32_t ids[] = {61, 74, 335, 65};  // in the file's order
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(p.columns[k].id, ids[k]);
  EXPECT_EQ(p.columns[0].source, "profile column 61");
  // Row "16,2.07,0.000,2,0.000" and "17,4.13,...": halfway between.
  EXPECT_DOUBLE_EQ(p.At(16.5).at(61), (2.07 + 4.13) / 2);
  EXPECT_DOUBLE_EQ(p.At(16).at(61), 2.07);
}

TEST(ProfileCsvFlight, TimesStartAtTheFirstRowAndCommentsAndBlankLinesAreLeftOut) {
  // The reader passes over the byte-order mark, # comments (indented ones too), CRLF endings,
  // blank lines and spaces around cells. "+2" and "6e1" read as 2 and 60, and times 10 and 12.5
  // become 0 and 2.5, counted from the first row.
  const FlightProfile p = ReadFlight("\xEF\xBB\xBF# a note\r\n time_s , 61 ,074\r\n\r\n10,1,5\r\n  # later\r\n12.5,+2,6e1\r\n", "p.csv");
  EXPECT_EQ(p.times, (std::vector<double>{0, 2.5}));
  // Ids are read as numbers, so "074" names the same variable as 74.
  EXPECT_EQ(p.columns[1].id, 74);  // "074" as the page reads it
  EXPECT_EQ(p.columns[1].values, (std::vector<double>{5, 60}));
}

TEST(ProfileCsvFlight, MalformedProfilesNameTheLine) {
  // Line numbers in these messages count comment lines too, so "a cell short" is refused at its
  // fourth line. A time equal to the one before is refused here, while a named-column CSV skips
  // such a row. 4294967296 is 2^32, too large for the int32_t ids.
  const Refused cases[] = {
      {"empty", "", "p.csv: no header"},
      {"header alone", "time_s,61\n", "p.csv: a profile needs a header and at least one row"},
      {"first column not time_s", "t,61\n0,1\n", "p.csv: line 1: the first column of a profile must be time_s, not 't'"},
      {"id not a number", "time_s,61,alt\n0,1,2\n", "p.csv: line 1: 'alt' is not a variable id"},
      {"id beyond 32 bits", "time_s,4294967296\n0,1\n", "line 1: '4294967296' is not a variable id"},
      {"id twice", "time_s,61,061\n0,1,2\n", "line 1: variable 61 has two columns"},
      {"a cell short", "# c\ntime_s,61\n0,1\n1\n", "p.csv: line 4: holds 1 cell, the header 2"},
      {"a cell not a number", "time_s,61\n0,1\n1,fast\n", "p.csv: line 3: cell 2 is not a number: 'fast'"},
      {"an empty cell", "time_s,61\n0,\n", "line 2: cell 2 is not a number: ''"},
      {"not finite", "time_s,61\n0,1e400\n", "line 2: cell 2 is not a number: '1e400'"},
      {"hexadecimal", "time_s,61\n0,0x10\n", "line 2: cell 2 is not a number: '0x10'"},
      {"time not rising", "time_s,61\n0,1\n1,1\n1,2\n", "p.csv: line 4: time_s does not rise"},
  };
  for (const Refused& c : cases) ExpectRefused(c, "p.csv");
}

// Mimics a logger's export, with a quoted header and a quoted cell holding a comma. The third line
// lacks vs_fpm and the fifth repeats the time 101.0.
const std::string kLoggerCsv =
    "\"Time\",\"alt_m\",\"vs_fpm\",\"note\"\n"
    "100.0,250,1000,\"climb, steady\"\n"
    "100.5,260,,gap\n"        // line 3: a value missing
    "101.0,270,1010,\n"
    "101.0,280,1020,again\n"  // line 5: the same time
    "102.0,290,1030,\n";

TEST(NamedCsvFlight, MappedColumnsWithFactorsAndSkippedRows) {
  const FlightOptions options{"Time", {{"alt_m", 74, 1}, {"vs_fpm", 65, 0.9906}}};
  const FlightProfile p = ReadFlight(kLoggerCsv, "log.csv", options);
  EXPECT_EQ(p.format, "CSV");
  // The rows at 100.0, 101.0 and 102.0 are kept and count from the first as 0, 1 and 2. The
  // missing value and the repeated time are skipped, and the reason reported is the first skipped
  // line's.
  EXPECT_EQ(p.times, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(Column(p, 74).values, (std::vector<double>{250, 270, 290}));
  EXPECT_EQ(Column(p, 74).source, "column alt_m");
  // A factor other than 1 is written into the source, while factor 1 leaves the source as the bare
  // column name.
  EXPECT_EQ(Column(p, 65).source, "column vs_fpm × 0.9906");
  EXPECT_DOUBLE_EQ(Column(p, 65).values[1], 1010 * 0.9906);
  EXPECT_EQ(p.skipped, 2u);
  EXPECT_EQ(p.first_skipped_line, 3u);
  EXPECT_EQ(p.first_skipped_reason, "a value missing or not a number");
  // Without --time: time_s.
  const FlightProfile profile_form = ReadFlight("time_s,x\n0,1\n2,3\n", "p.csv", {"", {{"x", 75, 2}}});
  EXPECT_EQ(Column(profile_form, 75).values, (std::vector<double>{2, 6}));
}

TEST(NamedCsvFlight, MappingMistakesAreRefused) {
  // With no time name the reader looks for time_s, which kLoggerCsv lacks. The note cells are none
  // of them numbers, so mapping note skips all five rows. 1e300 × 1e307 is beyond a double, so
  // that only row is skipped.
  const Refused cases[] = {
      {"no such column", kLoggerCsv,
       "log.csv: line 1: --column names column 'altitude', which the header lacks; it has 'Time', 'alt_m', 'vs_fpm', 'note'",
       {"Time", {{"altitude", 74, 1}}}},
      {"no such time column", kLoggerCsv, "line 1: --time names column 'secs', which the header lacks", {"secs", {{"alt_m", 74, 1}}}},
      {"time_s by default", kLoggerCsv, "--time names column 'time_s', which the header lacks", {"", {{"alt_m", 74, 1}}}},
      {"--time without --column", kLoggerCsv, "--time names the time column of a CSV whose other columns --column maps",
       {"Time", {}}},
      {"no usable row", kLoggerCsv, "log.csv: no usable row: 5 skipped, the first at line 2 (a value missing or not a number)",
       {"Time", {{"note", 74, 1}}}},
      {"no row", "Time,alt_m\n", "log.csv: no row in the file", {"Time", {{"alt_m", 74, 1}}}},
      {"overflow by the factor", "Time,alt_m\n0,1e300\n", "no usable row: 1 skipped", {"Time", {{"alt_m", 74, 1e307}}}},
  };
  for (const Refused& c : cases) ExpectRefused(c, "log.csv");
}

TEST(FlightProfileValues, LinearBetweenRowsHeldAtTheEnds) {
  // The rows sit at 0, 10 and 30 s. At 2.5 s the airspeed is 100 + 100 × 0.25 = 125 and the
  // altitude 12.5; at 20 s it is halfway from 200 to 100, that is 150. Before the first row and
  // after the last, the end rows' values are held.
  const FlightProfile p = ReadFlight("time_s,61,74\n0,100,0\n10,200,50\n30,100,50\n", "p.csv");
  struct Case {
    double t, airspeed, altitude;
  };
  for (const Case& c : {Case{-5, 100, 0}, Case{0, 100, 0}, Case{2.5, 125, 12.5}, Case{10, 200, 50}, Case{20, 150, 50},
                        Case{30, 100, 50}, Case{1000, 100, 50}}) {
    SCOPED_TRACE(c.t);
    const std::map<int32_t, double> v = p.At(c.t);
    EXPECT_DOUBLE_EQ(v.at(61), c.airspeed);
    EXPECT_DOUBLE_EQ(v.at(74), c.altitude);
  }
}

TEST(FlightProfileValues, TheProfileFormWrittenReadsBackTheSame) {
  const FlightProfile igc = ReadFlight(kClimbingNorth, "north.igc");
  std::ostringstream csv;
  gauge::WriteProfileCsv(igc, csv);
  // The read-back keeps the file's column order, and the loop below matches it column by column.
  // The IGC profile's columns must therefore already be in this order: 61, 65, 74, 335.
  EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')), "time_s,61,65,74,335");
  const FlightProfile back = ReadFlight(csv.str(), "north.csv");
  EXPECT_EQ(back.times, igc.times);
  ASSERT_EQ(back.columns.size(), igc.columns.size());
  for (size_t k = 0; k < igc.columns.size(); ++k) {
    EXPECT_EQ(back.columns[k].id, igc.columns[k].id);
    // Exact equality for values such as 100 / 1.852 holds only if the written text carries enough
    // digits to round-trip each double.
    EXPECT_EQ(back.columns[k].values, igc.columns[k].values);  // bit for bit
  }
}

// docs/flight/circuit.igc: written by scripts/example_flight.sh from the
// stand's circuit, and read back to the circuit's values.
TEST(ExampleFlight, TheCommittedFileIsWhatItsScriptWrites) {
  // The script writes into gtest's temporary directory, leaving the committed file untouched, and
  // its output must match that file byte for byte.
  const std::string written = ::testing::TempDir() + "circuit.igc";
  const std::string command = "bash '" + std::string(GAUGE_SOURCE_DIR) + "/scripts/example_flight.sh' '" + written + "'";
  // A nonzero status from the shell stops the test before the files are compared.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadText(written), ReadText(std::string(GAUGE_SOURCE_DIR) + "/docs/flight/circuit.igc"))
      << "run scripts/example_flight.sh and commit docs/flight/circuit.igc";
}

TEST(ExampleFlight, ReadsBackAsTheCircuitItWasWrittenFrom) {
  const FlightProfile igc = gauge::ReadFlightFile(std::string(GAUGE_SOURCE_DIR) + "/docs/flight/circuit.igc");
  const FlightProfile circuit = gauge::ReadFlightFile(kCircuitCsv);
  // The example IGC must reproduce the circuit's times exactly, with no skipped fix, even though
  // its fixes pass midnight.
  EXPECT_EQ(igc.times, circuit.times);  // across midnight, one fix a second
  EXPECT_EQ(igc.skipped, 0u);
  EXPECT_EQ(Column(igc, 61).source, "IGC IAS extension");
  for (size_t row = 0; row < igc.times.size(); ++row) {
    SCOPED_TRACE(igc.times[row]);
    // The IGC altitudes sit 120 m above the circuit's, within half a metre. Airspeeds may differ
    // by up to half a km/h, in knots, because the IAS digits hold whole km/h.
    EXPECT_NEAR(Column(igc, 74).values[row], Column(circuit, 74).values[row] + 120, 0.5);  // the field's elevation
    EXPECT_NEAR(Column(igc, 61).values[row], Column(circuit, 61).values[row], 0.5 * kKnotsPerKmh);  // whole km/h
  }
  // 780 is 4 × 195, the same 195 per metre a second that 2 m/s gave in kClimbingNorth.
  EXPECT_DOUBLE_EQ(igc.At(100).at(65), 780);  // the steady climb, 4 m/s
  EXPECT_DOUBLE_EQ(igc.At(250).at(65), 0);    // level
}

// The mapping a live feed shares with the files: a fix's values from the
// stretch of fixes its rates are taken over.
TEST(FixMapping, AirspeedPreferredInOrderAndRatesOverTheStretch) {
  // The stretch runs from 100 s to 104 s. Pressure altitude climbs from 1000 to 1010 over it, and
  // GNSS altitude from 900 to 930.
  gauge::FlightFix first, last;
  first.time = 100, first.pressure_altitude = 1000, first.gnss_altitude = 900;
  last.time = 104, last.pressure_altitude = 1010, last.gnss_altitude = 930;
  struct Case {
    const char* name;
    std::optional<double> ias, tas, ground;
    double knots;
    gauge::AirspeedSource source;
  };
  using S = gauge::AirspeedSource;
  // Airspeed is taken from IAS, then TAS, then the reported ground speed, each turned from km/h
  // into knots. With none of them, 200 m over the 4 s stretch is 50 m/s, and 50 × 3600 / 1852 ≈
  // 97.2 knots.
  const Case cases[] = {
      {"IAS first", 120, 110, 100, 120 * kKnotsPerKmh, S::kIndicated},
      {"then TAS", {}, 110, 100, 110 * kKnotsPerKmh, S::kTrue},
      {"then the reported ground speed", {}, {}, 100, 100 * kKnotsPerKmh, S::kGroundReported},
      {"else the path flown: 200 m in 4 s", {}, {}, {}, 50 * 3600 / 1852.0, S::kGroundBetweenFixes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gauge::FlightFix fix = last;
    fix.indicated_airspeed = c.ias, fix.true_airspeed = c.tas, fix.ground_speed = c.ground;
    const gauge::HostFix host = gauge::MapFix(fix, first, last, 200);
    EXPECT_DOUBLE_EQ(host.airspeed, c.knots);
    EXPECT_EQ(host.airspeed_source, c.source);
    // Vertical speed comes from the pressure altitudes, 10 m in 4 s or 2.5 m/s, not from GNSS's 30
    // m. It is the same whichever airspeed was chosen.
    EXPECT_DOUBLE_EQ(host.vertical_speed, 2.5 * 195);  // the pressure altitudes: 10 m in 4 s
    EXPECT_EQ(host.altitude, 1010);
  }
  last.pressure_altitude.reset();  // no sensor: GNSS altitudes at that fix
  // Here the fix, first and last are one fix, so the stretch has no time. The vertical speed comes
  // out 0.
  const gauge::HostFix gnss = gauge::MapFix(last, last, last, 0);
  EXPECT_EQ(gnss.altitude, 930);
  EXPECT_EQ(gnss.altitude_source, gauge::AltitudeSource::kGnss);
  EXPECT_EQ(gnss.vertical_speed, 0);  // a stretch of no time
}

// A file past one of the reader's bounds is refused in one line; one at the
// bound is read.
TEST(FlightLimits, AtTheBoundReadPastItRefused) {
  // A profile whose third line is a comment of `bytes` (appended: GCC 12 warns falsely on a literal before a temporary).
  const auto commented = [](size_t bytes) { return std::string("time_s,61\n0,1\n#").append(bytes - 1, 'x').append("\r\n"); };
  const auto fix = [](size_t bytes) { return std::string("B1200004600000N00700000EA0100001050").append(bytes - 35, '0'); };
  std::string ids = "time_s", zeros = "0";
  // Builds a header of kMaxFlightCells cells (time_s and ids 1 onward) and a row of that many
  // zeros, the most a row may hold.
  for (size_t k = 1; k < gauge::kMaxFlightCells; ++k) ids.append(",").append(std::to_string(k)), zeros += ",0";
  struct Case {
    const char* name;
    std::string at_bound, past_it, message;
  };
  // The comment line is '#' plus bytes − 1 x's, so its length reaches the bound without counting
  // the CRLF. The IGC line reads from a file named p.csv, so the format follows the text and not
  // the name. The header case adds id 1024 so that its extra cell repeats no id.
  const Case cases[] = {
      {"a line's bytes", commented(gauge::kMaxFlightLineBytes), commented(gauge::kMaxFlightLineBytes + 1),
       "p.csv: line 3: longer than the 16384 bytes a flight's line may have"},
      {"an IGC line's bytes", fix(gauge::kMaxFlightLineBytes), fix(gauge::kMaxFlightLineBytes + 1),
       "p.csv: line 1: longer than the 16384 bytes"},
      {"a row's cells", ids + "\n" + zeros + "\n", ids + "\n" + zeros + ",0\n",
       "p.csv: line 2: holds more than the 1024 cells a row may have"},
      {"the header's cells", ids + "\n" + zeros + "\n", ids + ",1024\n" + zeros + ",0\n", "p.csv: line 1: holds more than the 1024 cells"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFlight(c.at_bound, "p.csv").times.size(), 1u);
    ExpectRefused({c.name, c.past_it, c.message}, "p.csv");
  }
}

TEST(FlightLimits, ASpanPastADoubleIsRefused) {
  // -1e308 to 1e308 spans 2e308, past the largest finite double of about 1.8e308. In the
  // named-column case the row at 0 still lies a finite 1e308 from the first, so the refusal falls
  // on the fourth line.
  const Refused cases[] = {
      {"profile form", "time_s,61\n-1e308,1\n1e308,2\n",
       "p.csv: line 3: time '1e308' lies too far from the first row's for a finite span"},
      {"named columns", "t,a\n-1e308,1\n0,2\n1e308,2\n", "p.csv: line 4: time '1e308' lies too far", {"t", {{"a", 74, 1}}}},
  };
  for (const Refused& c : cases) ExpectRefused(c, "p.csv");
}

TEST(FlightLimits, AStopFlagEndsALongRead) {
  std::string text = "time_s,61\n";
  // Three times kFlightStopCheckLines rows, all of them read while the flag stays false.
  for (int i = 0; i < 3 * int(gauge::kFlightStopCheckLines); ++i) text += std::to_string(i) + ",1\n";
  std::atomic<bool> stop = false;
  FlightOptions options;
  options.stop = &stop;
  EXPECT_EQ(ReadFlight(text, "p.csv", options).times.size(), 3 * gauge::kFlightStopCheckLines);
  stop = true;
  // The IGC text is padded with 10000 blank lines so that it, too, is a long read. With the flag
  // already set, both reads throw "stopped" instead of returning.
  for (const std::string& file : {text, std::string(kClimbingNorth) + std::string(10000, '\n')}) {
    try {
      ReadFlight(file, "p.csv", options);
      ADD_FAILURE() << "read to the end";
    } catch (const HostError& error) {
      EXPECT_STREQ(error.what(), "stopped");
    }
  }
}

TEST(FlightMessages, OutsideTextIsQuotedShortAndEscaped) {
  struct Case {
    std::string text, quoted;
  };
  // Quoted wraps text in single quotes and backslash-escapes ' and \. It writes tab, CR and LF as
  // \t, \r, \n, and other control bytes and non-UTF-8 bytes as \xNN. Text past 80 characters is
  // cut with "...": 79 x's, é and ! make 81 characters but 82 bytes, so the cut keeps é.
  const Case cases[] = {
      {"fast", "'fast'"},
      {std::string(80, 'x'), std::string("'").append(80, 'x') + "'"},
      {std::string(81, 'x'), std::string("'").append(80, 'x') + "...'"},
      {"it's \\", "'it\\'s \\\\'"},
      {"a\tb\r\n\x01\x7F", "'a\\tb\\r\\n\\x01\\x7F'"},
      {"Höhe 1°", "'Höhe 1°'"},  // UTF-8 stays
      {"\x89PNG\xFF\xC3", "'\\x89PNG\\xFF\\xC3'"},  // bytes that are not
      {std::string(79, 'x') + "é!", std::string("'").append(79, 'x') + "é...'"},  // characters counted, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(gauge::Quoted(c.text), c.quoted) << c.text;
  // A reader's message quotes a long cell cut.
  ExpectRefused({"long cell", "time_s,61\n0," + std::string(10000, '9') + "x\n", "is not a number: '" + std::string(80, '9') + "...'"},
                "p.csv");
}

}  // namespace
