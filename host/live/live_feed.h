// The state of a live feed: the latest value of each variable with where it
// came from and when, the counts of what was read, dropped and ignored, and
// the rate. Inputs put readings in from their thread; front ends take a
// snapshot whenever they draw, so a fast feed never queues work: only the
// latest value of each variable is kept, and the values no one took are
// counted as coalesced.
//
// A variable's value is its freshest reading of the lowest rank (a reading
// is fresh for kFresh seconds); when none is fresh, the last one is held
// and said to be stale.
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

using Clock = std::chrono::steady_clock;

struct LiveValue {
  int32_t id = 0;
  double value = 0;
  std::string source;
  double age = 0;  // seconds since its reading came
  bool stale = false;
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
  static constexpr double kFresh = 3;       // seconds
  static constexpr double kRateSpan = 2;    // seconds
  static constexpr size_t kMaxNames = 32;   // ignored names counted apart; the rest as "others"

  explicit LiveFeed(std::string source, std::optional<RateRule> rate_rule = std::nullopt);

  void Status(const std::string& status);
  // One sentence or line read, with its readings (perhaps none), at
  // `feed_time` (see LiveSnapshot), arriving `at`.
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
  using Ranks = std::map<int, Slot>;  // by rank

  void Store(const Reading& reading, Clock::time_point at);
  const Slot* Chosen(const Ranks& ranks, Clock::time_point now, bool& stale) const;
  void Derive(double feed_time, Clock::time_point at);

  mutable std::mutex mutex_;
  std::condition_variable news_;
  std::string source_, status_;
  Clock::time_point start_ = Clock::now();
  std::map<int32_t, Ranks> variables_;
  uint64_t sequence_ = 0, taken_ = 0, coalesced_ = 0, sentences_ = 0;
  double feed_time_ = 0;
  std::optional<Clock::time_point> last_;
  std::deque<std::pair<Clock::time_point, uint64_t>> buckets_;  // sentences per tenth of a second
  std::map<std::string, uint64_t> dropped_, ignored_;
  // The derived variable: the samples of its origin within the window, and
  // the origin's source they came from (a new source starts over).
  std::optional<RateRule> rate_rule_;
  std::deque<std::pair<double, double>> samples_;
  std::string sampled_source_;
};

}  // namespace gauge::live
