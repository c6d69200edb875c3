// gauge-host live through the built command and real loopback sockets: a
// hand-written NMEA capture replayed at its pace, datagrams and a TCP
// server, kv and CSV lines, the profile form recorded and read back by
// `flight`, Ctrl-C, and one line with exit code 2 for every refusal.
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "host_test_support.h"
#include "loopback.h"

namespace {

using namespace gauge::test;
using nlohmann::json;

// Five seconds of a glider's GNSS: RMC and GGA each second (talkers GP, GN,
// GL), with a sentence ignored, one with a bad checksum, an altitude that
// is not a number, a line too long and one without a checksum.
const std::string kCapture =
    "$GPRMC,120000,A,4730.000,N,00730.000,E,50.0,90.0,140626,,,A*7C\r\n"
    "$GPGGA,120000,4730.000,N,00730.000,E,1,08,1.0,1000.0,M,48.0,M,,*71\r\n"
    "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n"
    "$GPRMC,120001,A,4730.010,N,00730.000,E,50.0,90.0,140626,,,A*7C\r\n"
    "$GPGGA,120001,4730.010,N,00730.000,E,1,08,1.0,1002.0,M,48.0,M,,*73\r\n"
    "$GPGGA,120001,4730.010,N,00730.000,E,1,08,1.0,1002.0,M,48.0,M,,*72\r\n"
    "$GNRMC,120002,A,4730.020,N,00730.000,E,50.0,90.0,140626,,,A*62\r\n"
    "$GNGGA,120002,4730.020,N,00730.000,E,1,08,1.0,1O04.0,M,48.0,M,,*14\r\n"
    "$GLGGA,120003,4730.030,N,00730.000,E,1,08,1.0,1006.0,M,48.0,M,,*6B\r\n"
    "$GPTXT," + std::string(220, 'x') + "\r\n"
    "$GPGGA,120004,4730.040,N,00730.000,E,1,08,1.0,1008.0,M,48.0,M,,\r\n";

// Sentences from a variometer: pressure altitude, airspeed and vario.
const std::string kVariometer =
    "$PGRMZ,3300,F,2*0A\r\n"
    "$LXWP0,Y,100.0,1005.8,1.5,,,,,2.0,90,180,10*70\r\n"
    "$POV,E,2.5,P,899.5,Q,612.5,S,110.0*54\r\n";

std::string Fixture(const std::string& name, const std::string& text) {
  const std::string path = ScratchPath(name);
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  return path;
}

std::vector<json> JsonLines(const std::string& out) {
  std::vector<json> objects;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
  return objects;
}

void ExpectVariable(const json& state, int id, double value, const std::string& source) {
  SCOPED_TRACE("variable " + std::to_string(id));
  const json& v = state.at("variables").at(std::to_string(id));
  EXPECT_NEAR(v.at("value").get<double>(), value, 1e-9);
  EXPECT_EQ(v.at("source"), source);
}

TEST(LiveCommand, ReplaysALogAtItsPaceAndRecordsTheProfileForm) {
  const std::string log = Fixture("glider.nmea", kCapture);
  const std::string csv = ScratchPath("glider.csv");
  const CommandResult r = RunHost("live " + ShellQuote("nmea:" + log) + " --speed 10 --json -o " + ShellQuote(csv));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<json> states = JsonLines(r.out);
  ASSERT_GE(states.size(), 3u) << "paced over 0.4 s, at most 20 objects a second";
  const json& last = states.back();
  EXPECT_EQ(last.at("status"), "replayed");
  ExpectVariable(last, 74, 1008, "GGA GNSS altitude");
  ExpectVariable(last, 65, 2 * 195, "altitude's rate over 4 s × 195");  // 8 m in 4 s
  ExpectVariable(last, 61, 50, "RMC ground speed");
  ExpectVariable(last, 335, 2, "set to 2 (metres)");
  EXPECT_EQ(last.at("sentences"), 8);
  EXPECT_EQ(last.at("dropped"), (json{{"bad checksum", 1}, {"line too long", 1}, {"not a number", 1}}));
  EXPECT_EQ(last.at("ignored"), (json{{"GPGSV", 1}}));
  // The recording plays back as it came, from the second second on: the
  // first when every variable had come (the rate needs two altitudes).
  const CommandResult back = RunHost("flight " + ShellQuote(csv) + " --at 3 --json");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  const json flight = json::parse(back.out);
  EXPECT_EQ(flight.at("duration"), 3);
  EXPECT_EQ(flight.at("at").at("values").at("74").at("host_value"), 1008);
  EXPECT_EQ(flight.at("at").at("values").at("61").at("host_value"), 50);
}

TEST(LiveCommand, ReadsNmeaDatagramsAndCountsWhatItDrops) {
  const int port = FreeUdpPort();
  Spawned live({"live", "nmea+udp://:" + std::to_string(port), "--json", "--for", "2"});
  ASSERT_TRUE(WaitUdpBound(port));
  const UdpSender sender(port);
  sender.Send(kVariometer);
  sender.Send("$PGRMZ,33");  // half a sentence: not joined with the next datagram
  sender.Send("00,F,2*0A\r\n");
  sender.Send(std::string("\x00\x01\xfe\xff garbage \x00", 14));
  sender.Send("$LK8EX1,89950,1010,250,20,999*0E\n");
  ASSERT_EQ(live.Wait(), 0) << live.Err();
  const std::vector<json> states = JsonLines(live.Out());
  ASSERT_FALSE(states.empty());
  const json& last = states.back();
  EXPECT_EQ(last.at("status"), "listening");
  ExpectVariable(last, 74, 1010, "LK8EX1 pressure altitude");
  ExpectVariable(last, 65, 250 / 100.0 * 195, "LK8EX1 vario × 195");
  ExpectVariable(last, 61, 100 / 1.852, "LXWP0 IAS");
  EXPECT_EQ(last.at("dropped"), (json{{"not a sentence", 2}, {"too few fields", 1}}));
}

TEST(LiveCommand, KeepsHalfLinesAcrossTcpReadsAndReconnects) {
  TcpServer server;
  Spawned live({"live", "nmea+tcp://127.0.0.1:" + std::to_string(server.port()), "--json", "--for", "3"});
  ASSERT_TRUE(server.Accept());
  const std::string sentence = "$POV,E,2.5,P,899.5,Q,612.5,S,110.0*54\r\n";
  ASSERT_TRUE(server.Send(sentence.substr(0, 17)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(server.Send(sentence.substr(17) + "$PGRMZ,3300,F,2*0A\r\n$PGRMZ,1000,"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server.CloseClient();  // the half sentence at the end goes with the connection
  ASSERT_TRUE(server.Accept(2500)) << "no second connection after 1 s";
  ASSERT_TRUE(server.Send("M,2*00\r\n$LK8EX1,89950,1010,250,20,999*0E\r\n"));
  ASSERT_EQ(live.Wait(), 0) << live.Err();
  const std::vector<json> states = JsonLines(live.Out());
  ASSERT_FALSE(states.empty());
  const json& last = states.back();
  ExpectVariable(last, 61, std::sqrt(1000.0) * 3600 / 1852, "POV IAS from dynamic pressure");
  ExpectVariable(last, 74, 1010, "LK8EX1 pressure altitude");
  EXPECT_EQ(last.at("sentences"), 3);
  EXPECT_EQ(last.at("dropped"), (json{{"not a sentence", 1}}));
  EXPECT_NE(live.Err().find(": the server closed the connection; trying again in 1 s\n"), std::string::npos) << live.Err();
}

// A server that sends without pause, a megabyte without a line break in the
// middle: the memory stays bounded, the line is dropped and counted once,
// and the last value wins.
TEST(LiveCommand, FollowsATcpServerSendingWithoutPause) {
  TcpServer server;
  Spawned live({"live", "nmea+tcp://127.0.0.1:" + std::to_string(server.port()), "--json", "--for", "4"});
  ASSERT_TRUE(server.Accept());
  [[maybe_unused]] const size_t idle_kb = live.MemoryKb("VmRSS");
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += "$PGRMZ," + std::to_string(1000 + i) + ",M,2\r\n";
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  size_t bursts = 0;
  for (; std::chrono::steady_clock::now() < end; ++bursts) {
    ASSERT_TRUE(server.Send(burst));
    if (bursts == 10) {
      ASSERT_TRUE(server.Send("$PGRMZ," + std::string(1 << 20, '7')));
    }
  }
  ASSERT_TRUE(server.Send("\r\n$PGRMZ,4321,M,2*" + std::string("0A") + "\r\n$PGRMZ,1234,M,2\r\n"));
  [[maybe_unused]] const size_t peak_kb = live.MemoryKb("VmHWM");
  ASSERT_EQ(live.Wait(), 0) << live.Err();
  const json last = JsonLines(live.Out()).back();
  ExpectVariable(last, 74, 1234, "PGRMZ pressure altitude");
  // The first sentence after the megabyte ends its line and goes with it; the last one counts.
  EXPECT_EQ(last.at("sentences"), 1000 * bursts - 1 + 1);
  EXPECT_EQ(last.at("dropped"), (json{{"bad checksum", 1}, {"line too long", 1}}));
  EXPECT_GT(last.at("coalesced").get<uint64_t>(), 1000u);
#ifndef GAUGE_SANITIZE  // a sanitized build keeps freed memory in quarantine
  EXPECT_LT(peak_kb, idle_kb + 64 * 1024) << "idle " << idle_kb << " kB";
#endif
}

TEST(LiveCommand, SaysEachWaitOfItsBackoff) {
  const int port = FreeTcpPort();  // nothing listens there
  Spawned live({"live", "nmea+tcp://127.0.0.1:" + std::to_string(port), "--for", "3.5"});
  ASSERT_EQ(live.Wait(), 0);
  const std::string err = live.Err();
  EXPECT_NE(err.find("Connection refused; trying again in 1 s\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Connection refused; trying again in 2 s\n"), std::string::npos) << err;
}

TEST(LiveCommand, MapsKvAndCsvDatagrams) {
  // An altitude given in a unit is metres in 74 with 335 set to 2, as `flight` maps it, recorded too.
  const int kv_port = FreeUdpPort();
  const std::string recorded = ScratchPath("kv.csv");
  Spawned kv({"live", "kv+udp://127.0.0.1:" + std::to_string(kv_port), "--column", "alt_ft=74:ft", "--column",
              "vs_fpm=65*0.9906", "--json", "--for", "1.5", "-o", recorded});
  ASSERT_TRUE(WaitUdpBound(kv_port));
  UdpSender(kv_port).Send("alt_ft=1200\nvs_fpm=1000\nflaps=1\n");
  ASSERT_EQ(kv.Wait(), 0) << kv.Err();
  json last = JsonLines(kv.Out()).back();
  ExpectVariable(last, 74, 1200 * 0.3048, "kv alt_ft in ft");
  ExpectVariable(last, 335, 2, "set to 2 (metres)");
  ExpectVariable(last, 65, 990.6, "kv vs_fpm × 0.9906");
  EXPECT_EQ(last.at("ignored"), (json{{"flaps", 1}}));
  const CommandResult back = RunHost("flight " + ShellQuote(recorded) + " --json");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  const json flight = json::parse(back.out);
  std::map<int, json> columns;  // 74 read back in metres, since 335 is 2
  for (const json& column : flight.at("columns")) columns[column.at("id").get<int>()] = column;
  ASSERT_TRUE(columns.count(74) && columns.count(335)) << back.out;
  EXPECT_EQ(columns[74].at("user_unit"), "m");
  EXPECT_EQ(columns[335].at("max"), 2);

  const int csv_port = FreeUdpPort();
  Spawned csv({"live", "csv+udp://:" + std::to_string(csv_port), "--fields", "t,ias,alt", "--column", "ias=61",
               "--column", "alt=74", "--json", "--for", "1.5"});
  ASSERT_TRUE(WaitUdpBound(csv_port));
  UdpSender(csv_port).Send("10.0,88.5,950\n");
  ASSERT_EQ(csv.Wait(), 0) << csv.Err();
  last = JsonLines(csv.Out()).back();
  ExpectVariable(last, 61, 88.5, "csv ias");
  ExpectVariable(last, 74, 950, "csv alt");
}

TEST(LiveCommand, CtrlCClosesTheRecordingCleanly) {
  const int port = FreeUdpPort();
  const std::string csv = ScratchPath("interrupted.csv");
  Spawned live({"live", "nmea+udp://:" + std::to_string(port), "-o", csv});
  ASSERT_TRUE(WaitUdpBound(port));
  const UdpSender sender(port);
  for (int i = 0; i < 40; ++i) {  // 4 s of a climb at 1 m/s: 2 s past the columns' settling
    const std::string body = "PGRMZ," + std::to_string(1000 + i / 10.0).substr(0, 6) + ",M,2";
    sender.Send("$" + body + "\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  live.Signal(SIGINT);
  ASSERT_EQ(live.Wait(), 0) << live.Err();
  const CommandResult back = RunHost("flight " + ShellQuote(csv) + " --json");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  const json flight = json::parse(back.out);
  EXPECT_GE(flight.at("rows"), 15);
  EXPECT_EQ(flight.at("columns").size(), 3u);  // 65 (the rate), 74, 335: no airspeed came
}

TEST(LiveCommand, RefusesInOneLine) {
  const int taken = FreeUdpPort();
  Spawned holder({"live", "nmea+udp://:" + std::to_string(taken), "--for", "20"});
  ASSERT_TRUE(WaitUdpBound(taken));
  const std::string log = Fixture("untimed.nmea", kVariometer);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"live nmea+udp://:" + std::to_string(taken),
       "cannot listen on udp 127.0.0.1:" + std::to_string(taken) + ": Address already in use"},
      {"live nmea+udp://192.0.2.1:10110", "cannot listen on udp 192.0.2.1:10110: Cannot assign requested address"},
      {"live nmea+udp://localhost:10110", "localhost is not an address to listen on"},
      {"live nmea+tcp://no-such-host.invalid:10110", "cannot resolve no-such-host.invalid: "},
      {"live csv+udp://:10110 --column a=74", "csv+udp needs --fields a,b,c"},
      {"live kv+udp://:10110", "give --column NAME=ID[*FACTOR]"},
      {"live nmea+udp://:10110 --column a=74", "--column maps kv+udp and csv+udp names"},
      {"live " + ShellQuote("nmea:" + log), "no RMC or GGA sentence gives a time to pace it: give --rate HZ"},
      {"live nmea:/no/such.nmea", "cannot read /no/such.nmea"},
      {"live nmea+udp://:10110 --for 0", "--for must be above 0 seconds"},
      {"live nmea+udp://:10110 -o out.txt", "name the file *.csv"},
      {"live serial:/dev/ttyS0", "is no live source"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    const CommandResult r = RunHost(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  holder.Signal(SIGTERM);
  EXPECT_EQ(holder.Wait(), 0);
}

TEST(LiveCommand, ReplaysAnUntimedLogAtTheRateGiven) {
  const std::string log = Fixture("untimed.nmea", kVariometer);
  const CommandResult r = RunHost("live " + ShellQuote("nmea:" + log) + " --rate 20 --json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json last = JsonLines(r.out).back();
  ExpectVariable(last, 74, 1005.8, "LXWP0 pressure altitude");
  ExpectVariable(last, 65, 2.5 * 195, "POV vario × 195");  // the later of two varios
}

}  // namespace
