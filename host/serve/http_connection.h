// One client connection of HttpServer: reads a request within the limits,
// hands it to the workers, writes the answer, and again for as long as the
// client keeps the connection. Everything here runs on the I/O thread.
// Internal to the transport: only http_server.cpp and http_connection.cpp
// include it (Boost.Beast stays out of the rest of the stand).
#pragma once

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serve/http_message.h"

namespace gauge::serve {

class Connection;
class RequestParser;

// An answer's bytes counted against the server's budget for as long as
// this is kept (moved along with the answer, given back when it goes).
class HeldBytes {
 public:
  HeldBytes() = default;
  HeldBytes(std::atomic<size_t>& total, size_t bytes) : total_(&total), bytes_(bytes) {}
  HeldBytes(HeldBytes&& other) noexcept : total_(other.total_), bytes_(std::exchange(other.bytes_, 0)) {}
  HeldBytes& operator=(HeldBytes&& other) noexcept {
    if (this != &other) {
      Release();
      total_ = other.total_;
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  ~HeldBytes() { Release(); }
  void Release() {
    if (bytes_ > 0) *total_ -= std::exchange(bytes_, 0);
  }
  bool held() const { return bytes_ > 0; }

 private:
  std::atomic<size_t>* total_ = nullptr;
  size_t bytes_ = 0;
};

// What a connection needs from its server.
class ConnectionOwner {
 public:
  using Done = std::function<void(HttpAnswer, HeldBytes)>;
  // Queues `request` for a worker (`trusted`: its connection showed the
  // token, and may use the queue's reserve), with the large body's place
  // it holds (`large_body`, kept until it is answered); `done` gets its
  // answer on the I/O thread. False when the queue is full.
  virtual bool Submit(HttpRequest request, bool trusted, HeldBytes large_body, Done done) = 0;
  // The place of a body larger than kMaxBody, of which the server reads
  // and works on one at a time: empty (nothing held) when it is taken.
  virtual HeldBytes TakeLargeBody() = 0;
  // Whether `request` shows the token.
  virtual bool Trusted(const HttpRequest& request) = 0;
  // The largest body `header`'s request may bring.
  virtual size_t BodyCapOf(const HttpRequest& header) const = 0;
  // The header fields every answer carries.
  virtual const std::vector<std::pair<std::string, std::string>>& EveryAnswer() = 0;
  // `connection` has closed: forget it.
  virtual void Closed(Connection& connection) = 0;

 protected:
  ~ConnectionOwner() = default;
};

// 503 with Retry-After: the queue or the budget for answers is full.
HttpAnswer BusyAnswer();

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& machine, ConnectionOwner& owner);
  ~Connection();

  void Start() { WaitForRequest(); }
  // Closes the connection at once (nothing more is read or written).
  void Close();

  // The machine it comes from: its address, every loopback one as 127.0.0.1.
  const boost::asio::ip::address& machine() const { return machine_; }
  // A request on it showed the token.
  bool trusted() const { return trusted_; }
  // A request on it has been read (without the token, unless trusted).
  bool asked() const { return asked_; }
  // Waiting for a request or still reading one, not being answered.
  bool waiting() const { return waiting_; }
  // Its answer has waited for the client since `now` - `time` with none of it taken.
  bool Stalled(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration time) const {
    return writing_ && now - since_ >= time;
  }
  // When it began to wait for a request, its request's first byte came, or
  // its answer last went out.
  std::chrono::steady_clock::time_point since() const { return since_; }

  // What it is doing, as far as making room for a new connection goes.
  enum class Phase {
    kFinishing,  // answered for the last time (or refused), dropping what the client still sends
    kIdle,       // waiting for a request, no byte of which has come
    kReading,    // reading a request
    kServing,    // its request is with the workers
    kWriting,    // its answer is going out
  };
  Phase phase() const;

 private:
  void WaitForRequest();
  void ReadHeader();
  void ReadBody();
  void Dispatch();
  void Write(HttpAnswer answer, HeldBytes held = {});
  // Starts writing `response`, whose serializer `serializer` is then made.
  template <class Body>
  void Send(boost::beast::http::response<Body>& response,
            std::optional<boost::beast::http::serializer<false, Body>>& serializer);
  template <class Body>
  void WriteSome(boost::beast::http::serializer<false, Body>& serializer);
  void Written();
  // Answers `status` with a one-line JSON error and ends the connection.
  void Refuse(int status, const std::string& message);
  void Failed(boost::beast::error_code error);
  // After the last answer: stops sending, reads (for a little while) and
  // drops what the client still sends, so that it gets the answer rather
  // than a reset, then closes.
  void Finish();
  void Drain();

  boost::beast::tcp_stream stream_;
  const boost::asio::ip::address machine_;
  ConnectionOwner& owner_;
  boost::beast::flat_buffer buffer_;
  std::unique_ptr<RequestParser> parser_;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;
  Response response_;
  std::optional<boost::beast::http::serializer<false, boost::beast::http::string_body>> serializer_;
  // An answer from a file (HttpAnswer::file), read a piece at a time.
  using FileResponse = boost::beast::http::response<boost::beast::http::file_body>;
  FileResponse file_response_;
  std::optional<boost::beast::http::serializer<false, boost::beast::http::file_body>> file_serializer_;
  HeldBytes held_;  // response_'s share of the budget
  HeldBytes large_body_;  // the place of the large body being read
  size_t body_cap_ = 0;  // of the request being read
  std::array<char, 4096> drained_{};
  size_t drained_bytes_ = 0;
  bool waiting_ = false, reading_ = false, finishing_ = false, refused_ = false, closed_ = false, keep_alive_ = false, head_ = false;
  bool trusted_ = false, asked_ = false, writing_ = false;
  unsigned version_ = 11;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

}  // namespace gauge::serve
