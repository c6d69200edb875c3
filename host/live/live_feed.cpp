/*
 * Keeps a live source's state behind one mutex: arrivals counted into 100 ms buckets for the rate,
 * the latest value of each named variable, NMEA fixes, and the drop and ignore tallies. Readers
 * call Read, Drop and Ignore; any new value bumps sequence_ and wakes WaitNews. Snapshot copies
 * everything for display, and Taken counts the sequences a consumer never took.
 */
#include "live/live_feed.h"

#include <algorithm>

namespace gauge::live {
namespace {

constexpr auto kBucket = std::chrono::milliseconds(100);


}  // namespace

LiveFeed::LiveFeed(std::string source) : source_(std::move(source)) {}

void LiveFeed::Status(const std::string& status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

// A sentence or line came (the lock held): counted, and in the rate.
void LiveFeed::Arrived(Clock::time_point at) {
  ++sentences_;
  last_ = at;
  // Arrivals are bucketed from start_ in 100 ms steps, so one 250 ms after start falls in the 200
  // ms bucket. Buckets older than kRateSpan plus 0.1 s are trimmed.
  const Clock::time_point bucket = start_ + (at - start_) / kBucket * kBucket;
  if (!buckets_.empty() && buckets_.back().first == bucket) ++buckets_.back().second;
  else buckets_.emplace_back(bucket, 1);
  while (!buckets_.empty() && Seconds(at - buckets_.front().first) > kRateSpan + 0.1) buckets_.pop_front();
}

// It brought a value (the lock held).
void LiveFeed::News(double feed_time) {
  feed_time_ = feed_time;
  ++sequence_;
  news_.notify_all();
}

void LiveFeed::Read(const NmeaFix& read, double feed_time, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  Arrived(at);
  // Only a fix that fixes_ accepts counts as news.
  if (fixes_.Add(read, feed_time, at)) News(feed_time);
}

void LiveFeed::Read(const std::vector<Reading>& readings, double feed_time, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  Arrived(at);
  // An empty list still counts as an arrival but wakes nobody.
  if (readings.empty()) return;
  for (const Reading& reading : readings) {
    Slot& slot = named_[reading.id];
    slot.value = reading.value;
    // Compares before assigning, so the text is copied only when it changes.
    if (slot.source != reading.source) slot.source = reading.source;
    slot.at = at;
  }
  News(feed_time);
}

uint64_t LiveFeed::WaitNews(uint64_t sequence, Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // Returns at once if the sequence has already moved; after a timeout it returns the unchanged
  // sequence for the caller to compare.
  news_.wait_for(lock, timeout, [&] { return sequence_ != sequence; });
  return sequence_;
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

LiveSnapshot LiveFeed::Snapshot(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  LiveSnapshot s;
  s.source = source_, s.status = status_;
  s.sequence = sequence_, s.feed_time = feed_time_;
  if (last_) s.age = std::max(0.0, Seconds(now - *last_));
  // A feed is stale when nothing has arrived yet or the last arrival is older than kFresh.
  s.stale = !s.age || *s.age > kFresh;
  uint64_t recent = 0;
  for (const auto& [bucket, count] : buckets_)
    if (Seconds(now - bucket) <= kRateSpan) recent += count;
  // Divides by the time elapsed, capped at kRateSpan and floored at one bucket, so a feed that
  // just started is not divided by nearly zero. For example, 5 arrivals 0.5 s in give 10 per
  // second.
  s.rate = recent / std::min(kRateSpan, std::max(Seconds(now - start_), Seconds(kBucket)));
  s.values = fixes_.Values(now);
  for (const auto& [id, slot] : named_) {
    const double age = std::max(0.0, Seconds(now - slot.at));
    s.values.push_back({id, slot.value, slot.source, age, age > kFresh});
  }
  // stable_sort keeps fix values ahead of named values that share an id.
  std::stable_sort(s.values.begin(), s.values.end(), [](const LiveValue& a, const LiveValue& b) { return a.id < b.id; });
  s.sentences = sentences_;
  s.dropped = dropped_, s.ignored = ignored_;
  s.coalesced = coalesced_;
  return s;
}

void LiveFeed::Taken(uint64_t sequence) {
  std::lock_guard lock(mutex_);
  // Sequences skipped between takes count as coalesced: from 3 to 7 adds 3. An older sequence
  // never lowers taken_.
  if (sequence > taken_ + 1) coalesced_ += sequence - taken_ - 1;
  taken_ = std::max(taken_, sequence);
}

}  // namespace gauge::live
