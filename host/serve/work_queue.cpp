/*
 * Threads started by the constructor loop in Work(), waiting on ready_ until TryPush queues a task
 * under mutex_ or Stop sets stopped_. Stop takes the queued tasks out before waking the workers,
 * so none of them runs; a task already running finishes before Stop's join returns.
 */
#include "serve/work_queue.h"

namespace gauge::serve {

WorkQueue::WorkQueue(size_t threads, size_t capacity, size_t reserve) : capacity_(capacity), reserve_(reserve) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

bool WorkQueue::TryPush(std::function<void()> task, bool reserved) {
  {
    std::lock_guard lock(mutex_);
    // With reserved false, the last reserve_ places are off limits. For example, with capacity 8
    // and reserve 2, such a push fails once 6 tasks are queued.
    if (stopped_ || tasks_.size() >= (reserved ? capacity_ : capacity_ - reserve_)) return false;
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
  return true;
}

void WorkQueue::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(tasks_);
  }
  ready_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void WorkQueue::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
      if (stopped_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace gauge::serve
