/*
 * Writes a profile CSV from snapshots. Take holds each snapshot and writes the held one only when
 * the feed time moves on, so a row has the last values of its feed time. The columns and the zero
 * of time_s are fixed by the first snapshot with every expected id, or kSettle seconds after the
 * first. Close writes the held row.
 */
#include "live/live_recording.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/host_error.h"

namespace gauge::live {
namespace {

void AppendNumber(std::string& out, double value) {
  char text[32];
  // The shortest form that reads back as the same double; 32 chars hold any such value.
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

LiveRecording::LiveRecording(const std::string& path, std::vector<int32_t> expected)
    : path_(path), file_(std::fopen(path.c_str(), "wb")), expected_(std::move(expected)) {
  if (!file_) throw HostError(ErrorKind::kFile, "cannot write " + path + ": " + std::strerror(errno));
}

LiveRecording::~LiveRecording() {
  if (file_) std::fclose(file_);
}

void LiveRecording::Take(const LiveSnapshot& snapshot) {
  // Empty snapshots start neither the settle wait nor a row.
  if (snapshot.values.empty()) return;
  if (!first_time_) first_time_ = snapshot.feed_time;
  if (columns_.empty()) {
    const auto has = [&](int32_t id) {
      return std::any_of(snapshot.values.begin(), snapshot.values.end(), [id](const LiveValue& v) { return v.id == id; });
    };
    // With expected {61, 65, 74} and the first snapshot at 100.0: at 101.5, with only 74, it
    // waits; at 102.0, the columns are whatever has come.
    if (!std::all_of(expected_.begin(), expected_.end(), has) && snapshot.feed_time - *first_time_ < kSettle) return;
    std::string header = "time_s";
    for (const LiveValue& v : snapshot.values) {
      columns_.push_back(v.id);
      header.append(",").append(std::to_string(v.id));  // appended: GCC 12 warns falsely (-Wrestrict) on "," + a temporary
    }
    header += '\n';
    std::fputs(header.c_str(), file_);
    first_time_ = snapshot.feed_time;
  }
  // A snapshot of the same feed time replaces the held one without writing it.
  if (pending_ && snapshot.feed_time > pending_->feed_time) Write(*pending_);
  pending_ = snapshot;
}

void LiveRecording::Write(const LiveSnapshot& snapshot) {
  const double t = snapshot.feed_time - *first_time_;
  // time_s only rises; a row at or before the last one written is dropped.
  if (written_time_ && !(t > *written_time_)) return;
  written_time_ = t;
  std::string row;
  AppendNumber(row, t);
  for (const int32_t id : columns_) {
    row += ',';
    const auto v = std::find_if(snapshot.values.begin(), snapshot.values.end(), [id](const LiveValue& v) { return v.id == id; });
    AppendNumber(row, v->value);  // a variable once given is always in the snapshot, held when stale
  }
  row += '\n';
  std::fputs(row.c_str(), file_);
  std::fflush(file_);
}

void LiveRecording::Close() {
  if (!file_) return;
  if (pending_ && !columns_.empty()) Write(*pending_);
  const bool failed = std::ferror(file_) != 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed || !closed) throw HostError(ErrorKind::kFile, "cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace gauge::live
