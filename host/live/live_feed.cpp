#include "live/live_feed.h"

#include <algorithm>

namespace gauge::live {
namespace {

constexpr auto kBucket = std::chrono::milliseconds(100);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

LiveFeed::LiveFeed(std::string source, std::optional<RateRule> rate_rule)
    : source_(std::move(source)), rate_rule_(rate_rule) {}

void LiveFeed::Status(const std::string& status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void LiveFeed::Store(const Reading& reading, Clock::time_point at) {
  Slot& slot = variables_[reading.id][reading.rank];
  slot.value = reading.value;
  if (slot.source != reading.source) slot.source = reading.source;
  slot.at = at;
}

void LiveFeed::Read(const std::vector<Reading>& readings, double feed_time, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  ++sentences_;
  last_ = at;
  const Clock::time_point bucket = start_ + (at - start_) / kBucket * kBucket;
  if (!buckets_.empty() && buckets_.back().first == bucket) ++buckets_.back().second;
  else buckets_.emplace_back(bucket, 1);
  while (!buckets_.empty() && Seconds(at - buckets_.front().first) > kRateSpan + 0.1) buckets_.pop_front();
  if (readings.empty()) return;
  for (const Reading& reading : readings) Store(reading, at);
  feed_time_ = feed_time;
  ++sequence_;
  if (rate_rule_) Derive(feed_time, at);
  news_.notify_all();
}

uint64_t LiveFeed::WaitNews(uint64_t sequence, Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  news_.wait_for(lock, timeout, [&] { return sequence_ != sequence; });
  return sequence_;
}

// The rate of the origin's chosen value over the window, as the derived
// variable's reading at its rank.
void LiveFeed::Derive(double feed_time, Clock::time_point at) {
  const RateRule& rule = *rate_rule_;
  const auto origin = variables_.find(rule.from);
  if (origin == variables_.end()) return;
  bool stale = false;
  const Slot* chosen = Chosen(origin->second, at, stale);
  if (!chosen || stale) return;
  if (chosen->source != sampled_source_ || (!samples_.empty() && feed_time < samples_.back().first)) {
    samples_.clear();
    sampled_source_ = chosen->source;
  }
  if (!samples_.empty() && samples_.back().first == feed_time) samples_.back().second = chosen->value;
  else samples_.emplace_back(feed_time, chosen->value);
  while (samples_.size() > 2 && feed_time - samples_[1].first >= rule.window) samples_.pop_front();
  const double span = samples_.back().first - samples_.front().first;
  if (span <= 0) return;
  const double rate = (samples_.back().second - samples_.front().second) / span;
  Store({rule.into, rule.rank, rate * rule.factor, rule.source}, at);
}

void LiveFeed::Drop(const std::string& reason, uint64_t count) {
  std::lock_guard lock(mutex_);
  dropped_[reason] += count;
}

void LiveFeed::Ignore(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = ignored_.find(name);
  if (it != ignored_.end()) ++it->second;
  else if (ignored_.size() < kMaxNames) ignored_[name] = 1;
  else ++ignored_["others"];
}

const LiveFeed::Slot* LiveFeed::Chosen(const Ranks& ranks, Clock::time_point now, bool& stale) const {
  const Slot* latest = nullptr;
  for (const auto& [rank, slot] : ranks) {
    if (Seconds(now - slot.at) <= kFresh) return stale = false, &slot;
    if (!latest || slot.at > latest->at) latest = &slot;
  }
  stale = true;
  return latest;
}

LiveSnapshot LiveFeed::Snapshot(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  LiveSnapshot s;
  s.source = source_, s.status = status_;
  s.sequence = sequence_, s.feed_time = feed_time_;
  if (last_) s.age = std::max(0.0, Seconds(now - *last_));
  s.stale = !s.age || *s.age > kFresh;
  uint64_t recent = 0;
  for (const auto& [bucket, count] : buckets_)
    if (Seconds(now - bucket) <= kRateSpan) recent += count;
  s.rate = recent / std::min(kRateSpan, std::max(Seconds(now - start_), Seconds(kBucket)));
  for (const auto& [id, ranks] : variables_) {
    bool stale = false;
    if (const Slot* slot = Chosen(ranks, now, stale))
      s.values.push_back({id, slot->value, slot->source, std::max(0.0, Seconds(now - slot->at)), stale});
  }
  s.sentences = sentences_;
  s.dropped = dropped_, s.ignored = ignored_;
  s.coalesced = coalesced_;
  return s;
}

void LiveFeed::Taken(uint64_t sequence) {
  std::lock_guard lock(mutex_);
  if (sequence > taken_ + 1) coalesced_ += sequence - taken_ - 1;
  taken_ = std::max(taken_, sequence);
}

}  // namespace gauge::live
