// The stand following a live feed (serve --live): the feed is read on its
// own thread (LiveInput), and a follower thread gives every stand the
// latest values at the feed's rate, at most kMaxRate updates a second, each
// update one update cycle of each module that reads a value that came. The
// page asks for the state now and the pictures of the last cycle, so a fast
// feed builds no backlog anywhere: values that came between two updates
// are counted as coalesced.
//
// Pause stops the updates while the feed goes on being read; a variable set
// by hand (through the API) is the hand's until Follow() gives it back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "driver/state_json.h"
#include "live/live_feed.h"
#include "live/live_input.h"
#include "live/live_source.h"
#include "serve/gauge_stand.h"

namespace gauge::serve {

class LiveFollower {
 public:
  static constexpr int kMaxRate = 30;  // updates a second

  // Opens the source (a refusal throws HostError); `say` gets the input's
  // lines for the user. Starts reading and following at once.
  LiveFollower(const live::LiveSource& source, std::vector<GaugeStand*> stands, live::LiveInput::Say say);
  ~LiveFollower();

  // The feed now, with "paused", "overridden" (ids) and "updates" (update
  // rounds whose values the modules hold).
  Json State();
  void Pause(bool paused);
  void Override(const std::map<int32_t, double>& values);  // set by hand
  void Follow();  // every variable follows the feed again

 private:
  void Run();
  std::vector<std::map<int32_t, double>> Changes(const live::LiveSnapshot& snapshot);

  live::LiveFeed feed_;
  std::vector<GaugeStand*> stands_;
  std::vector<std::set<int32_t>> reads_;  // by stand
  live::LiveInput input_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false, paused_ = false, refollow_ = false;
  std::set<int32_t> overridden_;
  std::map<int32_t, double> given_;  // the last values given, by id
  uint64_t updates_ = 0;
  std::thread thread_;
};

}  // namespace gauge::serve
