// Watches files for a new complete version, for `serve --watch`: a thread
// looks at each file's size, time and inode every kPoll, and once a file
// has changed and then stayed the same for one more look (a build is done
// writing it, or has renamed it into place), calls `changed` with its
// index, on that thread. A file that disappears is a change only when it
// comes back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gauge::serve {

class FileWatch {
 public:
  static constexpr std::chrono::milliseconds kPoll{100};

  FileWatch(std::vector<std::string> paths, std::function<void(size_t)> changed);
  ~FileWatch();  // stops the thread
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

 private:
  // What a look at a file sees; equal stamps: the same version.
  struct Stamp {
    bool exists = false;
    uint64_t size = 0, inode = 0;
    int64_t modified_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp Look(const std::string& path);
  void Run();

  struct Watched {
    std::string path;
    Stamp seen;          // the version last reported (or found at the start)
    Stamp last;          // the previous look
  };
  std::vector<Watched> files_;
  std::function<void(size_t)> changed_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace gauge::serve
