// A live feed recorded in the profile form (time_s and one column per
// variable id) that `flight` and the stand play back. Rows are written and
// flushed as they come, so a crash loses at most the row in hand. The
// columns are the variables the feed has given once all `expected` ones
// have come (or kSettle seconds after the first); a row is the values
// after every sentence of one feed time.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "live/live_feed.h"

namespace gauge::live {

class LiveRecording {
 public:
  static constexpr double kSettle = 2;  // seconds of feed time

  // Opens `path` for writing; a HostError when it cannot.
  LiveRecording(const std::string& path, std::vector<int32_t> expected);
  ~LiveRecording();
  LiveRecording(const LiveRecording&) = delete;
  LiveRecording& operator=(const LiveRecording&) = delete;

  void Take(const LiveSnapshot& snapshot);
  // Writes the row in hand and closes the file; a HostError when a write failed.
  void Close();

 private:
  void Write(const LiveSnapshot& snapshot);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<int32_t> expected_, columns_;
  std::optional<double> first_time_, written_time_;
  std::optional<LiveSnapshot> pending_;
};

}  // namespace gauge::live
