// One client connection of HttpServer: reads a request within the limits,
// hands it to the workers, writes the answer, and again for as long as the
// client keeps the connection. Everything here runs on the I/O thread.
// Internal to the transport: only http_server.cpp and http_connection.cpp
// include it (Boost.Beast stays out of the rest of the stand).
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "http_message.h"

namespace gauge::serve {

class Connection;
class RequestParser;

// What a connection needs from its server.
class ConnectionOwner {
 public:
  // Queues `request` for a worker; `done` gets its answer on the I/O
  // thread. False when the queue is full.
  virtual bool Submit(HttpRequest request, std::function<void(HttpAnswer)> done) = 0;
  // The largest body `header`'s request may bring.
  virtual size_t BodyCapOf(const HttpRequest& header) const = 0;
  // `connection` has closed: forget it.
  virtual void Closed(Connection& connection) = 0;

 protected:
  ~ConnectionOwner() = default;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& client, ConnectionOwner& owner);
  ~Connection();

  void Start() { WaitForRequest(); }
  // Closes the connection at once (nothing more is read or written).
  void Close();

  const boost::asio::ip::address& client() const { return client_; }
  // Waiting for a request or still reading one, not being answered: a
  // connection that may be closed to make room for another.
  bool waiting() const { return waiting_; }
  std::chrono::steady_clock::time_point since() const { return since_; }  // when it began to wait

 private:
  void WaitForRequest();
  void ReadHeader();
  void ReadBody();
  void Dispatch();
  void Write(HttpAnswer answer);
  // Answers `status` with a one-line JSON error and ends the connection.
  void Refuse(int status, const std::string& message);
  void Failed(boost::beast::error_code error);
  // After the last answer: stops sending, reads (for a little while) and
  // drops what the client still sends, so that it gets the answer rather
  // than a reset, then closes.
  void Finish();
  void Drain();

  boost::beast::tcp_stream stream_;
  const boost::asio::ip::address client_;
  ConnectionOwner& owner_;
  boost::beast::flat_buffer buffer_;
  std::unique_ptr<RequestParser> parser_;
  size_t body_cap_ = 0;  // of the request being read
  boost::beast::http::response<boost::beast::http::string_body> response_;
  std::array<char, 4096> drained_{};
  size_t drained_bytes_ = 0;
  bool waiting_ = false, closed_ = false, keep_alive_ = false;
  unsigned version_ = 11;
  std::chrono::steady_clock::time_point since_;
};

}  // namespace gauge::serve
