// The state of a live feed: the latest value of each variable with where it
// came from and when, the counts of what was read, dropped and ignored, and
// the rate. Inputs put readings in from their thread; front ends take a
// snapshot whenever they draw, so a fast feed never queues work: only the
// latest value of each variable is kept, and the values no one took are
// counted as coalesced.
//
// NMEA sentences give parts of a fix, merged and mapped when a snapshot is
// taken (live_mapping.h); kv and csv lines give a variable each. A value
// not renewed for kFresh seconds is held and said to be stale.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "live/live_mapping.h"

namespace gauge::live {

// One variable's value from a kv or csv line.
struct Reading {
  int32_t id = 0;
  double value = 0;
  std::string source;  // "kv alt in ft"
};

struct LiveSnapshot {
  std::string source;  // the SOURCE as given
  std::string status;  // "listening", "connecting", "connected", "reconnecting", "replaying", "replayed"
  uint64_t sequence = 0;  // rises with every sentence or line that brought a value
  double feed_time = 0;   // of the latest value: the log's time in a replay, else seconds since the start
  std::optional<double> age;  // seconds since the last sentence came
  bool stale = true;          // nothing came for kFresh seconds
  double rate = 0;            // sentences a second, over the last kRateSpan seconds
  std::vector<LiveValue> values;  // by id
  uint64_t sentences = 0;         // read
  std::map<std::string, uint64_t> dropped;  // by reason
  std::map<std::string, uint64_t> ignored;  // by sentence or name
  uint64_t coalesced = 0;  // updates that came between two that were taken
};

class LiveFeed {
 public:
  static constexpr double kRateSpan = 2;    // seconds
  static constexpr size_t kMaxNames = 32;   // ignored names counted apart; the rest as "others"

  explicit LiveFeed(std::string source);

  void Status(const std::string& status);
  // One sentence or line read, with what it says (perhaps nothing), at
  // `feed_time` (see LiveSnapshot), arriving `at`.
  void Read(const NmeaFix& read, double feed_time, Clock::time_point at);
  void Read(const std::vector<Reading>& readings, double feed_time, Clock::time_point at);
  void Drop(const std::string& reason, uint64_t count = 1);
  void Ignore(const std::string& name);

  LiveSnapshot Snapshot(Clock::time_point now) const;
  // Waits until a value newer than `sequence` came, or `timeout` passed;
  // the sequence now.
  uint64_t WaitNews(uint64_t sequence, Clock::duration timeout);
  // A front end took the values of `sequence`: those between the last one
  // it took and this are counted as coalesced.
  void Taken(uint64_t sequence);

 private:
  struct Slot {
    double value = 0;
    std::string source;
    Clock::time_point at;
  };

  void Arrived(Clock::time_point at);
  void News(double feed_time);

  mutable std::mutex mutex_;
  std::condition_variable news_;
  std::string source_, status_;
  Clock::time_point start_ = Clock::now();
  FixMerger fixes_;
  std::map<int32_t, Slot> named_;  // kv and csv values, by id
  uint64_t sequence_ = 0, taken_ = 0, coalesced_ = 0, sentences_ = 0;
  double feed_time_ = 0;
  std::optional<Clock::time_point> last_;
  std::deque<std::pair<Clock::time_point, uint64_t>> buckets_;  // sentences per tenth of a second
  std::map<std::string, uint64_t> dropped_, ignored_;
};

}  // namespace gauge::live
