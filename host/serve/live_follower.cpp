#include "serve/live_follower.h"

#include "live/live_json.h"

namespace gauge::serve {
LiveFollower::LiveFollower(const live::LiveSource& source, std::vector<GaugeStand*> stands, live::LiveInput::Say say)
    : feed_(source.text), stands_(std::move(stands)), input_(source, feed_, std::move(say)) {
  for (GaugeStand* stand : stands_) {
    std::set<int32_t>& reads = reads_.emplace_back();
    for (const VariableRead& read : stand->VariablesRead()) reads.insert(read.id);
  }
  input_.Start();
  thread_ = std::thread([this] { Run(); });
}

LiveFollower::~LiveFollower() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LiveFollower::Run() {
  const auto period = std::chrono::microseconds(1000000 / kMaxRate);
  constexpr auto kLook = std::chrono::milliseconds(100);  // for a stop, a pause's end, a follow
  uint64_t sequence = 0;
  live::Clock::time_point last = live::Clock::now() - period;
  for (;;) {
    // An update as soon as a value comes, but no sooner than a period after the last.
    const uint64_t now_sequence = feed_.WaitNews(sequence, kLook);
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, last + period, [this] { return stopping_; })) return;
    if (paused_) {  // until resumed (the feed is read all the while)
      wake_.wait_for(lock, kLook, [this] { return stopping_ || !paused_; });
      continue;
    }
    if (now_sequence == sequence && !refollow_) continue;
    const live::LiveSnapshot snapshot = feed_.Snapshot(live::Clock::now());
    sequence = snapshot.sequence;
    refollow_ = false;
    const std::vector<std::map<int32_t, double>> values = Changes(snapshot);
    last = live::Clock::now();
    lock.unlock();  // the API's state and overrides are not held up by the cycles
    for (size_t i = 0; i < stands_.size(); ++i) {
      if (values[i].empty()) continue;
      try {
        stands_[i]->Set(values[i]);
      } catch (const RequestError&) {
        // A module that stopped says so on its card; the others go on.
      }
    }
    feed_.Taken(sequence);
    // Counted once the stands hold the values: a page that sees the count
    // move and asks for pictures gets this update's, not the one before.
    std::lock_guard counted(mutex_);
    ++updates_;
  }
}

// What each stand is to be given: the values that changed among those it
// reads, less those set by hand.
std::vector<std::map<int32_t, double>> LiveFollower::Changes(const live::LiveSnapshot& snapshot) {
  std::vector<std::map<int32_t, double>> values(stands_.size());
  for (const live::LiveValue& v : snapshot.values) {
    if (overridden_.count(v.id)) continue;
    const auto given = given_.find(v.id);
    if (given != given_.end() && given->second == v.value) continue;
    given_[v.id] = v.value;
    for (size_t i = 0; i < stands_.size(); ++i)
      if (reads_[i].count(v.id)) values[i][v.id] = v.value;
  }
  return values;
}

Json LiveFollower::State() {
  Json state = live::SnapshotJson(feed_.Snapshot(live::Clock::now()));
  std::lock_guard lock(mutex_);
  state["paused"] = paused_;
  state["overridden"] = overridden_;
  state["updates"] = updates_;
  return state;
}

void LiveFollower::Pause(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  wake_.notify_all();
}

void LiveFollower::Override(const std::map<int32_t, double>& values) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, value] : values) overridden_.insert(id);
}

void LiveFollower::Follow() {
  std::lock_guard lock(mutex_);
  overridden_.clear();
  given_.clear();  // the feed's values go to every module again, at once
  refollow_ = true;
}

}  // namespace gauge::serve
