/*
 * Runs a consumer on its own thread over a bounded queue of copied frames. Push blocks while the
 * queue is full, and Close waits for the queue to drain. The first consumer failure stops both,
 * and the next Push or Close reports its error.
 */
#include "render/frame_queue.h"

namespace gauge::render {

FrameQueue::FrameQueue(Consumer consumer, size_t waiting)
    : consumer_(std::move(consumer)), waiting_(waiting), thread_([this] { Run(); }) {}

FrameQueue::~FrameQueue() {
  {
    std::lock_guard lock(mutex_);
    // dropped_ makes Run return without consuming what is still queued.
    closing_ = dropped_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool FrameQueue::Push(const Canvas& frame, std::string& error) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return failed_ || queue_.size() < waiting_; });
  if (failed_) {
    error = error_;
    return false;
  }
  Canvas copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  copy.width = frame.width;
  copy.height = frame.height;
  // Copied outside the lock, so the consumer keeps working meanwhile.
  copy.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  lock.lock();
  queue_.push_back(std::move(copy));
  changed_.notify_all();
  return true;
}

bool FrameQueue::Close(std::string& error) {
  std::unique_lock lock(mutex_);
  closing_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return failed_ || queue_.empty(); });
  if (failed_) error = error_;
  return !failed_;
}

void FrameQueue::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return dropped_ || closing_ || !queue_.empty(); });
    if (dropped_ || failed_ || queue_.empty()) {
      if (dropped_ || failed_ || closing_) return;
      continue;
    }
    // The moved-out frame stays counted in queue_ until it is consumed, so Push's bound includes
    // it and Close returns only after it is written.
    Canvas frame = std::move(queue_.front());
    lock.unlock();
    std::string error;
    const bool taken = consumer_(frame, error);
    lock.lock();
    queue_.pop_front();
    spare_.push_back(std::move(frame));
    if (!taken) {
      failed_ = true;
      error_ = error;
    }
    changed_.notify_all();
  }
}

}  // namespace gauge::render
