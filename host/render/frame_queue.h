// Frames handed from the thread that draws them to a thread that writes
// them (a folder of PNG files), in order, at most a few waiting:
// the next frames are drawn while the last ones are written, and memory
// stays that of a few frames however long the film.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/canvas.h"

namespace gauge::render {

class FrameQueue {
 public:
  // Takes each frame in turn; false, with `error`, stops the queue.
  using Consumer = std::function<bool(const Canvas& frame, std::string& error)>;

  FrameQueue(Consumer consumer, size_t waiting = 3);
  ~FrameQueue();  // frames still waiting are dropped, the thread joined
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Copies the frame in, waiting while the queue is full. False, with the
  // consumer's error, once the consumer has failed.
  bool Push(const Canvas& frame, std::string& error);
  // Waits until every frame is consumed; false, with the error, if one failed.
  bool Close(std::string& error);

 private:
  void Run();

  Consumer consumer_;
  size_t waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Canvas> queue_;
  std::vector<Canvas> spare_;  // consumed frames' buffers, reused
  bool closing_ = false, dropped_ = false, failed_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace gauge::render
