// Connections that send requests and never read an answer, as a local
// program would that tries to lock the stand's page out or hold its
// memory: `count` connections from the loopback addresses `sources` in
// turn, each sending `copies` pipelined copies of `request` at once. One
// that the stand closes is opened again at once, from a thread of its own,
// until the destructor.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "served_stand.h"

namespace gauge::test {

class UnreadFlood {
 public:
  UnreadFlood(const ServedStand& stand, std::vector<std::string> sources, int count, std::string request, int copies);
  ~UnreadFlood();
  UnreadFlood(const UnreadFlood&) = delete;
  UnreadFlood& operator=(const UnreadFlood&) = delete;

  // How many connections the stand has closed so far.
  size_t closed() const { return closed_; }

 private:
  int Open(size_t i) const;
  void Run();

  std::string host_;
  int port_;
  std::vector<std::string> sources_;
  std::string bytes_;
  std::vector<int> sockets_;
  std::atomic<size_t> closed_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// A request for `target` as a client of `stand` sends it, with the token
// when `token`.
std::string RequestBytes(const ServedStand& stand, const std::string& method, const std::string& target,
                         bool token, const std::string& body = "");

}  // namespace gauge::test
