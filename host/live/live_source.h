// Where a live feed comes from, as one word names it:
//
//   nmea+tcp://HOST:PORT    a client of a simulator's or a device's NMEA server
//   nmea+udp://ADDR:PORT    NMEA datagrams, one or more sentences each
//   nmea:FILE               a captured NMEA log replayed at its own pace
//   kv+udp://ADDR:PORT      datagrams of name=value lines
//   csv+udp://ADDR:PORT     one comma-separated line per datagram
//
// A listener's ADDR may be left out (udp://:10110) and then is 127.0.0.1.
// The options that go with a source (--fields, --column, --rate, --speed)
// are checked against it here, so every front end refuses alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flight/flight_profile.h"

namespace gauge::live {

enum class Transport { kTcpClient, kUdp, kFile };
enum class Format { kNmea, kKv, kCsv };

struct LiveOptions {
  std::vector<std::string> fields;          // --fields a,b,c: a CSV datagram's cells
  std::vector<FlightColumnMap> columns;     // --column NAME=ID[*FACTOR]: names to variables
  double rate = 0;                          // --rate HZ: sentences a second when a log has no times
  double speed = 1;                         // --speed K: a log replayed K times faster
};

struct LiveSource {
  std::string text;  // as given, for messages and the badge
  Transport transport = Transport::kUdp;
  Format format = Format::kNmea;
  std::string host;  // the server to connect to, or the address to listen on
  uint16_t port = 0;
  std::string file;  // nmea:FILE
  LiveOptions options;
};

// Reads SOURCE and its options; a mistake is a one-line HostError (kUsage).
LiveSource ParseLiveSource(const std::string& text, LiveOptions options);

// "a,b,c" as the --fields option gives it.
std::vector<std::string> FieldNames(const std::string& list);

}  // namespace gauge::live
