/*
 * Keeps many connections that send pipelined requests and never read. The constructor opens
 * `count` sockets from `sources` in turn, then starts a thread running Run, which polls for
 * hang-ups, closes each dropped socket, counts it in closed_ and opens a replacement. The
 * destructor sets stop_ and joins before closing, so only that thread touches sockets_ while it
 * runs.
 */
#include "unread_flood.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace gauge::test {

std::string RequestBytes(const ServedStand& stand, const std::string& method, const std::string& target, bool token,
                         const std::string& body) {
  std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(stand.port()) + "\r\n";
  if (token) bytes += "Authorization: Bearer " + stand.token() + "\r\n";
  if (method == "POST") bytes += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return bytes + "\r\n" + body;
}

UnreadFlood::UnreadFlood(const ServedStand& stand, std::vector<std::string> sources, int count, std::string request,
                         int copies)
    : host_(stand.host()), port_(stand.port()), sources_(std::move(sources)) {
  for (int i = 0; i < copies; ++i) bytes_ += request;
  // All sockets open before the thread starts, so Run sees the full vector; a failed connection
  // stays as -1.
  for (int i = 0; i < count; ++i) sockets_.push_back(Open(size_t(i)));
  thread_ = std::thread([this] { Run(); });
}

UnreadFlood::~UnreadFlood() {
  stop_ = true;
  thread_.join();
  for (const int fd : sockets_)
    if (fd >= 0) close(fd);
}

int UnreadFlood::Open(size_t i) const {
  // Connection i uses source i modulo the number of sources: with two sources, 0, 2 and 4 come
  // from the first.
  const int fd = ConnectFrom(sources_[i % sources_.size()], host_, port_);
  if (fd >= 0) SendAll(fd, bytes_);  // the stand reads what it takes; the rest waits in the kernel
  return fd;
}

// Watches for a hang-up (without reading a byte) and connects again.
void UnreadFlood::Run() {
  std::vector<pollfd> polled(sockets_.size());
  while (!stop_) {
    for (size_t i = 0; i < sockets_.size(); ++i) polled[i] = {sockets_[i], POLLRDHUP, 0};
    // The 20 ms timeout bounds how long a set stop_ goes unseen; poll ignores the -1 entries.
    if (poll(polled.data(), polled.size(), 20) <= 0) continue;
    for (size_t i = 0; i < sockets_.size(); ++i) {
      // A -1 slot gets a new Open in every round where poll reports some event.
      if (sockets_[i] >= 0 && !(polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
      if (sockets_[i] >= 0) {
        close(sockets_[i]);
        ++closed_;
      }
      sockets_[i] = Open(i);
    }
  }
}

}  // namespace gauge::test
