// The live feed's parts on their own: NMEA sentences read as glide
// computers read them, the mapping's order of preference and freshness, the
// vario from the altitude's rate, lines cut across stream reads and
// datagrams, and the SOURCE syntax.
#include <gtest/gtest.h>

#include <cmath>

#include "base/host_error.h"
#include "live/line_reader.h"
#include "live/live_feed.h"
#include "live/live_source.h"
#include "live/nmea_sentence.h"

namespace {

using namespace gauge;
using namespace gauge::live;
using std::chrono::milliseconds;

// A value one sentence gives: in the fix, or beside it.
using Said = std::optional<double> (*)(const NmeaFix&);
// Captureless lambdas convert to function pointers, which lets one table check a different
// optional of NmeaFix in each row.
constexpr Said kClock = [](const NmeaFix& r) { return r.clock; };
constexpr Said kGround = [](const NmeaFix& r) { return r.fix.ground_speed; };
constexpr Said kGnss = [](const NmeaFix& r) { return r.fix.gnss_altitude; };
constexpr Said kPressure = [](const NmeaFix& r) { return r.fix.pressure_altitude; };
constexpr Said kIndicated = [](const NmeaFix& r) { return r.fix.indicated_airspeed; };
constexpr Said kTrue = [](const NmeaFix& r) { return r.fix.true_airspeed; };
constexpr Said kVario = [](const NmeaFix& r) { return r.vario; };
constexpr Said kPressureAirspeed = [](const NmeaFix& r) { return r.pressure_airspeed; };

struct SentenceCase {
  const char* line;
  const char* sentence;  // read as
  Said said;
  double value;
  // How many fields of the sentence were not numbers, dropped while the rest are read.
  size_t bad_numbers = 0;
};

TEST(NmeaSentence, ReadsEachSentenceAsGlideComputersDo) {
  // The values show the units: RMC's 50 knots become 92.6 km/h; time 120000 becomes 43200 s; PGRMZ
  // in F is feet × 0.3048 (3300 → 1005.84 m); POV's Q of 612.5 Pa gives sqrt(2 × 612.5 / 1.225) =
  // sqrt(1000) m/s, times 3.6 for km/h; LK8EX1's 250 becomes a vario of 2.5.
  const std::vector<SentenceCase> cases = {
      {"$GPRMC,120000,A,4730.000,N,00730.000,E,50.0,90.0,140626,,,A*7C", "RMC", kGround, 50 * 1.852},  // knots, in km/h
      {"$GPRMC,120000,A,4730.000,N,00730.000,E,50.0,90.0,140626,,,A*7C", "RMC", kClock, 43200},
      {"$GPGGA,120000,4730.000,N,00730.000,E,1,08,1.0,1000.0,M,48.0,M,,*71", "GGA", kGnss, 1000},
      {"$GLGGA,120003,4730.030,N,00730.000,E,1,08,1.0,1006.0,M,48.0,M,,*6B", "GGA", kGnss, 1006},
      {"$PGRMZ,3300,F,2*0A", "PGRMZ", kPressure, 3300 * 0.3048},
      {"$PGRMZ,1000,M,2*00", "PGRMZ", kPressure, 1000},
      {"$LXWP0,Y,100.0,1005.8,1.5,,,,,2.0,90,180,10*70", "LXWP0", kIndicated, 100},
      {"$LXWP0,Y,100.0,1005.8,1.5,,,,,2.0,90,180,10*70", "LXWP0", kVario, 2.0},  // the last given
      {"$POV,E,2.5,P,899.5,Q,612.5,S,110.0*54", "POV", kPressureAirspeed, std::sqrt(1000.0) * 3.6},  // q = 612.5 Pa
      {"$POV,E,2.5,P,899.5,Q,612.5,S,110.0*54", "POV", kTrue, 110},
      {"$LK8EX1,89950,1010,250,20,999*0E", "LK8EX1", kVario, 2.5},
      {"$LK8EX1,89950,1010,250,20,999*0E", "LK8EX1", kPressure, 1010},
      // No checksum: taken. A lower-case checksum is as good.
      {"$PGRMZ,1000,M,2", "PGRMZ", kPressure, 1000},
      {"$POV,E,2.5,P,899.5,Q,612.5,S,110.0*54\r", "POV", kVario, 2.5},
      // A field that is not a number is dropped and counted; the others stand.
      {"$GNGGA,120002,4730.020,N,00730.000,E,1,08,1.0,1O04.0,M,48.0,M,,*14", "GGA", kClock, 43202, 1},
      {"$LXWP0,Y,fast,1005.8,1.5*42", "LXWP0", kVario, 1.5, 1},
  };
  for (const SentenceCase& c : cases) {
    SCOPED_TRACE(c.line);
    const SentenceResult r = ReadSentence(c.line);
    // Asserted first so a dropped line never has its fields read.
    ASSERT_EQ(r.verdict, LineVerdict::kRead);
    EXPECT_EQ(r.read.sentence, c.sentence);
    // The optional must hold a value before it is dereferenced below.
    ASSERT_TRUE(c.said(r.read));
    EXPECT_DOUBLE_EQ(*c.said(r.read), c.value);
    EXPECT_EQ(r.read.bad_numbers, c.bad_numbers);
  }
}

TEST(NmeaSentence, DropsOrIgnoresWhatItCannotRead) {
  // 16 + 200 = 216 characters, past what the reader takes as one line.
  const std::string long_line = "$PGRMZ,1000,M,2," + std::string(200, '0');
  // The checksum rows cover a wrong digit, a one-digit checksum, non-hex digits and a changed
  // body; the NUL row is built with an explicit length of 16 (9 + 1 + 6) so the NUL and the bytes
  // after it stay in the string.
  const std::vector<std::pair<std::string, LineVerdict>> cases = {
      {"$PGRMZ,3300,F,2*0B", LineVerdict::kBadChecksum},
      {"$PGRMZ,3300,F,2*0", LineVerdict::kBadChecksum},
      {"$PGRMZ,3300,F,2*ZZ", LineVerdict::kBadChecksum},
      {"$PGRMZ,3301,F,2*0A", LineVerdict::kBadChecksum},  // one digit changed
      {long_line, LineVerdict::kTooLong},
      {std::string("$PGRMZ,10\0" "00,M,2", 16), LineVerdict::kGarbage},
      {"\x89PNG\x1a\x02\xff", LineVerdict::kGarbage},
      {"PGRMZ,1000,M,2", LineVerdict::kGarbage},
      {"$pgrmz,1000,M,2", LineVerdict::kGarbage},
      {"$GPRMC,120000,A,4730.000,N", LineVerdict::kTooShort},  // cut: not read as empty fields
      {"$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74", LineVerdict::kIgnored},
      {"$GARMC,120000,A,4730.000,N,00730.000,E,50.0,90.0,140626,,,A", LineVerdict::kIgnored},  // Galileo's talker
      {"", LineVerdict::kEmpty},
      {"\r", LineVerdict::kEmpty},
  };
  for (const auto& [line, verdict] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ReadSentence(line).verdict, verdict);
  }
  // Even a cut, ignored sentence yields its name, which is the key of the ignored counts.
  EXPECT_EQ(ReadSentence("$GPGSV,3,1").name, "GPGSV");
}

// Null when the snapshot lacks the id, so callers check before dereferencing.
const LiveValue* ValueOf(const LiveSnapshot& s, int32_t id) {
  for (const LiveValue& v : s.values)
    if (v.id == id) return &v;
  return nullptr;
}

// Each sentence through a line reader into a feed, arriving at `at`.
struct Fed {
  // Members initialize in declaration order, so source and feed exist before reader is built from
  // them.
  LiveSource source = ParseLiveSource("nmea+udp://:10110", {});
  LiveFeed feed{"test"};
  LineReader reader{source, feed};
  Clock::time_point start = Clock::now();

  // Sends the offset both as seconds and as start plus that many seconds; At(1.5, ...) arrives at
  // start + 1500 ms.
  void At(double seconds, const std::string& line) {
    reader.Line(line, seconds, start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  }
  LiveSnapshot Now(double seconds) const {
    return feed.Snapshot(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  }
};

// A void RMC (status V) and a GGA of quality 0 publish nothing, not even a sequence, and LK8EX1's
// all-nines fields give no values.
TEST(NmeaSentence, InvalidFixesAndNotAvailableGiveNothing) {
  Fed f;
  f.At(0, "$GPRMC,120000,V,,,,,0.0,,140626,,,N");
  f.At(0, "$GPGGA,120000,,,,,0,00,,123.0,M,,,,");
  EXPECT_FALSE(ReadSentence("$GPRMC,120000,V,,,,,0.0,,140626,,,N").read.fix.valid);
  EXPECT_FALSE(ReadSentence("$GPGGA,120000,,,,,0,00,,123.0,M,,,,").read.fix.valid);
  EXPECT_TRUE(f.Now(0).values.empty());
  EXPECT_EQ(f.Now(0).sequence, 0u);
  const SentenceResult lk = ReadSentence("$LK8EX1,999999,99999,9999,99,999*3F");
  ASSERT_EQ(lk.verdict, LineVerdict::kRead);
  EXPECT_FALSE(lk.read.fix.pressure_altitude || lk.read.vario || lk.read.static_pressure);
}

// Variable 61 is in knots: RMC's 50 knots stays 50, POV's sqrt(1000) m/s is sqrt(1000) × 3600 /
// 1852, LXWP0's 100 km/h is 100 / 1.852. Variable 65 is the vario times 195, for example 2.5 × 195
// = 487.5.
TEST(LiveMapping, PrefersEachVariablesBestFreshSource) {
  Fed f;
  f.At(0, "$GPRMC,120000,A,4730.000,N,00730.000,E,50.0,90.0,140626,,,A*7C");
  f.At(0, "$GPGGA,120000,4730.000,N,00730.000,E,1,08,1.0,1000.0,M,48.0,M,,*71");
  LiveSnapshot s = f.Now(0.1);
  EXPECT_EQ(ValueOf(s, 74)->source, "GGA GNSS altitude");
  EXPECT_EQ(ValueOf(s, 61)->source, "RMC ground speed");
  EXPECT_DOUBLE_EQ(ValueOf(s, 61)->value, 50);
  EXPECT_DOUBLE_EQ(ValueOf(s, 335)->value, 2);
  // Better sources come: each takes over from the one below it.
  f.At(1, "$PGRMZ,3300,F,2*0A");
  f.At(1, "$POV,E,2.5,P,899.5,Q,612.5,S,110.0*54");
  s = f.Now(1.1);
  EXPECT_EQ(ValueOf(s, 74)->source, "PGRMZ pressure altitude");
  EXPECT_DOUBLE_EQ(ValueOf(s, 74)->value, 1005.84);
  EXPECT_EQ(ValueOf(s, 61)->source, "POV IAS from dynamic pressure");
  EXPECT_NEAR(ValueOf(s, 61)->value, std::sqrt(1000.0) * 3600 / 1852, 1e-9);
  EXPECT_EQ(ValueOf(s, 65)->source, "POV vario × 195");
  EXPECT_DOUBLE_EQ(ValueOf(s, 65)->value, 2.5 * 195);
  f.At(2, "$LXWP0,Y,100.0,1005.8,1.5,,,,,2.0,90,180,10*70");
  s = f.Now(2.1);
  EXPECT_EQ(ValueOf(s, 61)->source, "LXWP0 IAS");
  EXPECT_DOUBLE_EQ(ValueOf(s, 61)->value, 100 / 1.852);
  EXPECT_EQ(ValueOf(s, 65)->source, "LXWP0 vario × 195");
  EXPECT_DOUBLE_EQ(ValueOf(s, 65)->value, 2.0 * 195);
  // Only RMC goes on: past 3 s the better sources are stale, and it takes over again.
  f.At(4.5, "$GPRMC,120004,A,4730.000,N,00730.000,E,48.0,90.0,140626,,,A*71");
  s = f.Now(5.5);
  EXPECT_EQ(ValueOf(s, 61)->source, "RMC ground speed");
  EXPECT_FALSE(ValueOf(s, 61)->stale);
  // Nothing fresh at all: the last value (LXWP0's) is held, and said to be stale.
  EXPECT_TRUE(ValueOf(s, 74)->stale);
  // LXWP0's 1005.8 at 2 s is the latest altitude, later than PGRMZ's at 1 s, so it is the one
  // held.
  EXPECT_DOUBLE_EQ(ValueOf(s, 74)->value, 1005.8);
  EXPECT_FALSE(s.stale);
  // At 9 s the last sentence is 4.5 s old, so the whole snapshot is stale.
  EXPECT_TRUE(f.Now(9).stale);
}

TEST(LiveMapping, VarioIsTheAltitudesRateOver4SecondsWhenNoSentenceGivesOne) {
  Fed f;
  const char* gga[] = {
      "$GPGGA,120000,4730.000,N,00730.000,E,1,08,1.0,1000.0,M,48.0,M,,*71",
      "$GPGGA,120001,4730.010,N,00730.000,E,1,08,1.0,1002.0,M,48.0,M,,*73",
      "$GLGGA,120003,4730.030,N,00730.000,E,1,08,1.0,1006.0,M,48.0,M,,*6B",
      "$GPGGA,120004,4730.040,N,00730.000,E,1,08,1.0,1008.0,M,48.0,M,,*79",
  };
  // The 3 s altitude sits between the ends; the rate uses 1000 m at 0 s and 1008 m at 4 s: 8 / 4 =
  // 2 m/s, × 195 = 390.
  const double times[] = {0, 1, 3, 4};
  for (int i = 0; i < 4; ++i) f.At(times[i], gga[i]);
  LiveSnapshot s = f.Now(4);
  ASSERT_TRUE(ValueOf(s, 65));
  EXPECT_EQ(ValueOf(s, 65)->source, "altitude's rate over 4 s × 195");
  EXPECT_DOUBLE_EQ(ValueOf(s, 65)->value, 2 * 195);  // 8 m in 4 s
  EXPECT_FALSE(ValueOf(s, 65)->stale);
  // At 7.5 s the last altitude is 3.5 s old, so the rate is held and marked stale with it.
  EXPECT_TRUE(ValueOf(f.Now(7.5), 65)->stale);  // held with the altitude
  EXPECT_DOUBLE_EQ(ValueOf(f.Now(7.5), 65)->value, 2 * 195);
  // A dense feed (a sentence a millisecond, climbing 1 m/s): the same rate.
  Fed dense;
  // 6001 PGRMZ sentences, 1 ms apart, each 1 mm higher, must still give 1 m/s × 195.
  for (int ms = 0; ms <= 6000; ++ms) dense.At(ms / 1000.0, "$PGRMZ," + std::to_string(1000 + ms / 1000.0) + ",M,2");
  EXPECT_NEAR(ValueOf(dense.Now(6), 65)->value, 195, 1e-6);
  // A vario sentence outranks the rate while it is fresh.
  f.At(4.5, "$LK8EX1,89950,1010,250,20,999*0E");
  EXPECT_EQ(ValueOf(f.Now(4.5), 65)->source, "LK8EX1 vario × 195");
  // Both gone stale: the later of the two is held.
  EXPECT_EQ(ValueOf(f.Now(9), 65)->source, "LK8EX1 vario × 195");
  EXPECT_TRUE(ValueOf(f.Now(9), 65)->stale);
}

TEST(LiveFeed, CountsDroppedIgnoredAndCoalesced) {
  Fed f;
  f.At(0, "$PGRMZ,3300,F,2*0B");
  f.At(0, "$GPGSV,3,1,11");
  f.At(0, "$GPGSV,3,2,11");
  f.At(0, "$GNGGA,120002,4730.020,N,00730.000,E,1,08,1.0,1O04.0,M,48.0,M,,*14");
  // Five good PGRMZ plus the GGA, whose bad altitude still leaves a read sentence, make the 6
  // sentences below.
  for (int i = 0; i < 5; ++i) f.At(0.1 * i, "$PGRMZ,1000,M,2*00");
  f.feed.Taken(1);
  LiveSnapshot s = f.Now(1);
  // With Taken called for sequence 1 and for the latest sequence, the test expects coalesced to be
  // the sequence less those two.
  f.feed.Taken(s.sequence);
  s = f.Now(1);
  EXPECT_EQ(s.dropped, (std::map<std::string, uint64_t>{{"bad checksum", 1}, {"not a number", 1}}));
  EXPECT_EQ(s.ignored, (std::map<std::string, uint64_t>{{"GPGSV", 2}}));
  EXPECT_EQ(s.sentences, 6u);  // the GGA without its altitude is read all the same
  EXPECT_EQ(s.coalesced, s.sequence - 2);
  // Names are counted apart up to a bound; any more together.
  for (int i = 0; i < 100; ++i) f.At(1, "$XX" + std::to_string(i) + ",1");
  EXPECT_EQ(f.Now(1).ignored.size(), LiveFeed::kMaxNames + 1);
  EXPECT_EQ(f.Now(1).ignored.at("others"), 100 + 1 - LiveFeed::kMaxNames);
}

TEST(LineReader, KeepsHalfLinesAcrossStreamReadsButNotAcrossDatagrams) {
  Fed f;
  StreamLines stream(f.reader, f.feed);
  const std::string sentence = "$PGRMZ,3300,F,2*0A\r\n";
  // Cuts at 1 to 19 of the 20 bytes: each pair of reads must rejoin into one sentence, 19 in all,
  // with nothing dropped.
  for (size_t cut = 1; cut < sentence.size(); ++cut) {
    stream.Read(sentence.substr(0, cut), 0, f.start);
    stream.Read(sentence.substr(cut), 0, f.start);
  }
  EXPECT_EQ(f.Now(0).sentences, sentence.size() - 1);
  EXPECT_TRUE(f.Now(0).dropped.empty());
  // A megabyte without a line break is one drop, and the next line is read.
  stream.Read(std::string(1 << 20, 'A'), 0, f.start);
  stream.Read(std::string(1 << 20, '\0'), 0, f.start);
  stream.Read("\n$PGRMZ,1000,M,2*00\n", 0, f.start);
  LiveSnapshot s = f.Now(0);
  EXPECT_EQ(s.dropped, (std::map<std::string, uint64_t>{{"line too long", 1}}));
  EXPECT_DOUBLE_EQ(ValueOf(s, 74)->value, 1000);
  // Datagrams: the halves of a sentence stay apart, and neither is read as it.
  Fed d;
  // The trailing "$PGRMZ,33" ends with its datagram and is too short; the next datagram's
  // "00,F,2*0A" lacks the '$'.
  d.reader.Datagram("$PGRMZ,3300,F,2*0A\n$PGRMZ,33", 0, d.start);
  d.reader.Datagram("00,F,2*0A\r\n", 0, d.start);
  s = d.Now(0);
  EXPECT_EQ(s.sentences, 1u);
  EXPECT_EQ(s.dropped, (std::map<std::string, uint64_t>{{"not a sentence", 1}, {"too few fields", 1}}));
  // Binary garbage with NUL bytes and line breaks: each line dropped, the feed goes on.
  d.reader.Datagram(std::string("\x01\x00\xff\n\x7f\n$\x00\n", 9), 0, d.start);
  d.reader.Datagram("$PGRMZ,1000,M,2*00", 0, d.start);
  s = d.Now(0);
  EXPECT_EQ(s.dropped.at("not a sentence"), 4u);
  EXPECT_DOUBLE_EQ(ValueOf(s, 74)->value, 1000);
}

TEST(LineReader, MapsKvAndCsvNamesAsColumnsDo) {
  LiveOptions kv_options;
  kv_options.columns = {{"alt", 74, 1}, {"vs_fpm", 65, 0.9906}};
  const LiveSource kv = ParseLiveSource("kv+udp://:4000", kv_options);
  LiveFeed feed("kv");
  LineReader reader(kv, feed);
  // Spaces around '=' and the "\r" are accepted: 1000 × 0.9906 = 990.6. flaps has no column,
  // "high" is no number and "nonsense" has no '='.
  reader.Datagram("alt=1200\nvs_fpm = 1000\r\nflaps=2\nalt=high\nnonsense\n", 0, Clock::now());
  LiveSnapshot s = feed.Snapshot(Clock::now());
  EXPECT_DOUBLE_EQ(ValueOf(s, 74)->value, 1200);
  EXPECT_EQ(ValueOf(s, 65)->source, "kv vs_fpm × 0.9906");
  EXPECT_DOUBLE_EQ(ValueOf(s, 65)->value, 990.6);
  EXPECT_EQ(s.ignored, (std::map<std::string, uint64_t>{{"flaps", 1}}));
  EXPECT_EQ(s.dropped, (std::map<std::string, uint64_t>{{"not a number", 1}, {"not name=value", 1}}));
  // Without a unit, 74 is passed through and 335 is neither set nor listed.
  EXPECT_FALSE(ValueOf(s, 335));  // 74 in the host's unit: 335 is left as it is
  EXPECT_EQ(SourceVariables(kv), (std::vector<int32_t>{74, 65}));
  // A unit on 74 gives metres, and 335 set to 2 with each altitude.
  kv_options.columns = {{"alt", 74, 0.3048, "ft"}};
  const LiveSource in_feet = ParseLiveSource("kv+udp://:4000", kv_options);
  EXPECT_EQ(SourceVariables(in_feet), (std::vector<int32_t>{74, 335}));
  LiveFeed feet_feed("kv");
  LineReader feet_reader(in_feet, feet_feed);
  feet_reader.Datagram("alt=1000\n", 0, Clock::now());
  s = feet_feed.Snapshot(Clock::now());
  EXPECT_DOUBLE_EQ(ValueOf(s, 74)->value, 304.8);
  EXPECT_EQ(ValueOf(s, 74)->source, "kv alt in ft");
  ASSERT_TRUE(ValueOf(s, 335));
  EXPECT_DOUBLE_EQ(ValueOf(s, 335)->value, 2);

  LiveOptions csv_options;
  csv_options.fields = {"time", "ias", "alt"};
  csv_options.columns = {{"ias", 61, 1}, {"alt", 74, 1}};
  const LiveSource csv = ParseLiveSource("csv+udp://127.0.0.1:4001", csv_options);
  LiveFeed csv_feed("csv");
  LineReader csv_reader(csv, csv_feed);
  csv_reader.Datagram("12.5, 88.5, 950\n", 0, Clock::now());
  // Two cells for three fields drops the line whole; the values from the first line stay.
  csv_reader.Datagram("13.5, 90\n", 0, Clock::now());
  s = csv_feed.Snapshot(Clock::now());
  EXPECT_DOUBLE_EQ(ValueOf(s, 61)->value, 88.5);
  EXPECT_EQ(ValueOf(s, 74)->source, "csv alt");
  EXPECT_EQ(s.dropped, (std::map<std::string, uint64_t>{{"cells not as --fields names them", 1}}));
}

TEST(LiveSource, ReadsEachFormAndRefusesMistakes) {
  const LiveSource udp = ParseLiveSource("nmea+udp://:10110", {});
  EXPECT_EQ(udp.host, "127.0.0.1");
  EXPECT_EQ(udp.port, 10110);
  EXPECT_EQ(ParseLiveSource("nmea+udp://0.0.0.0:2000", {}).host, "0.0.0.0");
  EXPECT_EQ(ParseLiveSource("nmea+udp://[::1]:2000", {}).host, "::1");
  const LiveSource tcp = ParseLiveSource("nmea+tcp://sim.local:4353", {});
  EXPECT_EQ(tcp.transport, Transport::kTcpClient);
  EXPECT_EQ(tcp.host, "sim.local");
  LiveOptions paced;
  paced.rate = 5, paced.speed = 4;
  // The file path is taken verbatim after "nmea:", its space included.
  EXPECT_EQ(ParseLiveSource("nmea:logs/a b.nmea", paced).file, "logs/a b.nmea");
  LiveOptions mapped;
  mapped.columns = {{"alt", 74, 1}};
  const std::vector<std::pair<std::pair<std::string, LiveOptions>, std::string>> refused = {
      {{"udp://:10110", {}}, "is no live source"},
      {{"nmea+udp://10110", {}}, "name the port"},
      {{"nmea+udp://:0", {}}, "the port must be a number from 1 to 65535, not '0'"},
      {{"nmea+udp://:70000", {}}, "not '70000'"},
      {{"nmea+tcp://:4353", {}}, "name the server to connect to"},
      {{"nmea:", {}}, "nmea:FILE names the log"},
      {{"csv+udp://:4000", mapped}, "csv+udp needs --fields a,b,c"},
      {{"kv+udp://:4000", {}}, "give --column NAME=ID[*FACTOR]"},
      {{"nmea+udp://:4000", paced}, "--rate and --speed pace a replayed log"},
  };
  // Each refusal must throw HostError with the message as a substring; no throw adds a failure.
  for (const auto& [given, message] : refused) {
    SCOPED_TRACE(given.first);
    try {
      ParseLiveSource(given.first, given.second);
      ADD_FAILURE() << "taken";
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
