// A live source read on a thread of its own into a LiveFeed: a UDP
// listener, a TCP client that reconnects with backoff (1, 2, 4 ... 30 s,
// each wait said), or a log replayed at its own pace (the times of its RMC
// and GGA sentences, or --rate) and --speed. Asio does the sockets.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "live/live_feed.h"
#include "live/live_source.h"

namespace gauge::live {

class LiveInput {
 public:
  using Say = std::function<void(const std::string& line)>;

  // Binds the listener, resolves the server or reads the log; a refusal
  // (an address that cannot be bound, a host that does not resolve, a log
  // that cannot be read or paced) is a one-line HostError. `say` gets the
  // lines a user should see (reconnecting, a listener beyond loopback).
  LiveInput(const LiveSource& source, LiveFeed& feed, Say say);
  ~LiveInput();  // stops and joins
  LiveInput(const LiveInput&) = delete;
  LiveInput& operator=(const LiveInput&) = delete;

  // Reads on its own thread until destroyed (or a replay's end).
  void Start();
  bool finished() const;  // a replay played its last line

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gauge::live
