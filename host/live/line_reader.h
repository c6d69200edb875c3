// A live feed's lines read into its state: NMEA sentences, name=value
// lines (kv) or comma-separated cells (csv), named and mapped as the
// source's --fields and --column say. Datagrams hold whole lines; a byte
// stream's line may be cut between two reads and is kept until its end
// comes (StreamLines).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "live/live_feed.h"
#include "live/live_source.h"

namespace gauge::live {

// The variables a source drives: an NMEA feed's, or those its --column
// names (and 335 for an altitude given in a unit).
std::vector<int32_t> SourceVariables(const LiveSource& source);

class LineReader {
 public:
  LineReader(const LiveSource& source, LiveFeed& feed);

  void Line(std::string_view line, double feed_time, Clock::time_point at);
  // Every line of a datagram, the last one with or without its line break:
  // nothing is carried over to the next datagram.
  void Datagram(std::string_view bytes, double feed_time, Clock::time_point at);

 private:
  void Nmea(std::string_view line, double feed_time, Clock::time_point at);
  void Kv(std::string_view line, double feed_time, Clock::time_point at);
  void Csv(std::string_view line, double feed_time, Clock::time_point at);
  // A name's reading, or a drop (not a number) or an ignored name.
  void Named(std::string_view name, std::string_view text, std::vector<Reading>& readings);

  Format format_;
  std::vector<std::string> fields_;
  std::map<std::string, FlightColumnMap, std::less<>> columns_;  // by name
  LiveFeed& feed_;
};

// The lines of a byte stream, read after read: a line cut at the end of a
// read is kept for the next; one longer than kMaxLine is dropped (counted
// once) up to its line break, whatever its length.
class StreamLines {
 public:
  StreamLines(LineReader& reader, LiveFeed& feed) : reader_(reader), feed_(feed) {}
  void Read(std::string_view bytes, double feed_time, Clock::time_point at);
  void Restart() { held_.clear(), overlong_ = false; }  // a new connection

 private:
  LineReader& reader_;
  LiveFeed& feed_;
  std::string held_;
  bool overlong_ = false;
};

}  // namespace gauge::live
