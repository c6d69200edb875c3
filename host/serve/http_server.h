// The test stand's HTTP/1.1 transport (Boost.Beast over Boost.Asio, kept
// inside http_server.cpp and http_connection.cpp): one thread reads and
// writes every connection, a few threads from a bounded queue run the
// handler. Whatever clients send or hold, the work and memory stay bounded:
//
// - a request's start line and header fields (at most kMaxHeaderBytes, and
//   kMaxHeaderFields fields) and its body must all arrive within
//   kRequestTime of its first byte; a body only with a Content-Length of
//   at most kMaxBody (or what SetBodyCap allows a route) (Transfer-Encoding and Content-Encoding are refused,
//   nothing is decoded);
// - at most kMaxConnections connections, kMaxPerClient from one address:
//   a new one past either closes the connection that has waited longest
//   for a request (an idle or slow one), or is closed itself when every
//   connection is busy;
// - at most kQueue requests wait for the kWorkers threads: more are
//   answered 503 at once;
// - SIGINT or SIGTERM (or Stop()) closes every connection and returns from
//   Run() once the requests in hand are answered.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "http_message.h"

namespace gauge::serve {

class HttpServer {
 public:
  static constexpr size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr size_t kMaxHeaderFields = 100;
  static constexpr size_t kMaxBody = 64 * 1024;
  static constexpr size_t kMaxConnections = 128;
  static constexpr size_t kMaxPerClient = 32;
  static constexpr size_t kWorkers = 4;
  static constexpr size_t kQueue = 64;
  static constexpr std::chrono::seconds kIdleTime{30};     // for a request to begin
  static constexpr std::chrono::seconds kRequestTime{5};   // for the rest of it to arrive
  static constexpr std::chrono::seconds kAnswerTime{10};   // for the client to take the answer

  // What answers a request; runs on one of the worker threads. An
  // exception it throws is answered 500.
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;
  // The largest body a request may bring, from its start line and header
  // (a file upload's route allows more than kMaxBody); runs on the I/O thread.
  using BodyCap = std::function<size_t(const HttpRequest& header)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();
  // Before Run(): every request's body cap (else kMaxBody for all).
  void SetBodyCap(BodyCap cap);

  struct Bound {
    int port;
    bool loopback;  // the address is this machine's alone
  };
  // Listens on `host` (an address or a name) at `port` (0: any free one),
  // alone: a port another socket holds is a HostError "port N is in use".
  Bound Bind(const std::string& host, int port);
  // Answers until Stop(), SIGINT or SIGTERM.
  void Run();
  // From any thread, also before Run().
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gauge::serve
