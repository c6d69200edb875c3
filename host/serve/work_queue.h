// A fixed set of threads running tasks from a queue of bounded length: the
// test stand's module work, so that a flood of requests waits in a short
// line or is refused instead of starting threads without end. The last
// `reserve` places of the line are kept for tasks allowed them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gauge::serve {

class WorkQueue {
 public:
  WorkQueue(size_t threads, size_t capacity, size_t reserve = 0);
  ~WorkQueue() { Stop(); }

  // Queues `task` (`reserved`: into the reserve too); false when the
  // queue is full for it, or stopped.
  bool TryPush(std::function<void()> task, bool reserved = true);
  // Drops the tasks still waiting and waits for the running ones.
  void Stop();

 private:
  void Work();

  const size_t capacity_, reserve_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace gauge::serve
