/*
 * Polls each watched path on a thread the constructor starts; Run holds mutex_ except while
 * calling changed_, and the destructor sets stop_ under that lock, wakes the thread and joins it.
 */
#include "serve/file_watch.h"

#include <sys/stat.h>

namespace gauge::serve {

FileWatch::FileWatch(std::vector<std::string> paths, std::function<void(size_t)> changed)
    : changed_(std::move(changed)) {
  for (std::string& path : paths) {
    // Both stamps start at the first look, so a file present at the start is reported only after
    // its stamp changes.
    const Stamp now = Look(path);
    files_.push_back({std::move(path), now, now});
  }
  thread_ = std::thread([this] { Run(); });
}

FileWatch::~FileWatch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

FileWatch::Stamp FileWatch::Look(const std::string& path) {
  struct stat s {};
  if (stat(path.c_str(), &s) != 0) return {};
  return {true, uint64_t(s.st_size), uint64_t(s.st_ino), int64_t(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

void FileWatch::Run() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kPoll, [this] { return stop_; })) {
    for (size_t i = 0; i < files_.size(); ++i) {
      Watched& file = files_[i];
      const Stamp now = Look(file.path);
      const bool settled = now == file.last;
      file.last = now;
      // A report needs two equal looks in a row, an existing file, and a stamp unlike the last
      // reported one; e.g. a write seen at one look is reported a poll later if it has not changed
      // again.
      if (!settled || !now.exists || now == file.seen) continue;
      file.seen = now;
      lock.unlock();  // a reload takes a while; Stop() must not wait on the lock meanwhile
      changed_(i);
      lock.lock();
      // The destructor may have run its wake while changed_ ran.
      if (stop_) return;
    }
  }
}

}  // namespace gauge::serve
