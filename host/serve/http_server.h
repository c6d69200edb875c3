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
// - a connection has one answer at a time: the next request is read once
//   the last answer is written, and a refusal to a connection that has not
//   shown the token ends it;
// - at most kMaxConnections connections. A connection is trusted once a
//   request on it shows the token (the `trusted` test); the others, at most
//   kMaxUntrusted in all and kMaxPerMachine from one machine (every
//   loopback address is this one machine), cannot take the slots left for
//   trusted ones. A new connection past a limit closes an untrusted one,
//   else a trusted one: one that has had its last answer, else the newest
//   of those that have sent nothing for kArrivalTime or more, else the
//   oldest of those that have sent nothing yet, else the newest kept one
//   between requests, else the one longest reading a request, else the one whose answer has stalled longest
//   (kStallTime at least); never one whose request is with the workers or
//   whose answer goes out. When there is none, it is closed itself;
// - at most kQueue requests wait for the kWorkers threads, of which
//   untrusted ones take at most kQueue - kQueueReserve: more are answered
//   503 at once;
// - a body larger than kMaxBody is read and answered one at a time: a
//   second one, while the first is read or worked on, is answered 503 at
//   once, before its body comes;
// - answers held for their clients (produced, not yet written) and those
//   being built (each counted as the largest answer of its route so far,
//   RouteOf, until it is done) take at most kAnswerBudget bytes in all:
//   past it a request is
//   answered 503 with Retry-After, unless its answer is at most
//   kSmallAnswer bytes, and the connections whose answers have stalled for
//   kStallTime are closed;
// - SIGINT or SIGTERM (or Stop()) closes every connection, raises
//   stopping() for long work in hand to end early, and returns from Run()
//   once the requests in hand are answered.
//
// Every answer, the transport's own refusals too, carries the header fields
// the server is given; a HEAD request is answered as GET, without the body.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "serve/http_message.h"

namespace gauge::serve {

class HttpServer {
 public:
  static constexpr size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr size_t kMaxHeaderFields = 100;
  static constexpr size_t kMaxBody = 64 * 1024;
  static constexpr size_t kMaxConnections = 128;
  static constexpr size_t kMaxUntrusted = 96;
  static constexpr size_t kMaxPerMachine = 32;
  static constexpr size_t kWorkers = 4;
  static constexpr size_t kQueue = 64;
  static constexpr size_t kQueueReserve = 32;
  static constexpr size_t kAnswerBudget = 32u << 20;
  static constexpr size_t kSmallAnswer = 256u << 10;
  static constexpr std::chrono::seconds kIdleTime{30};     // for a request to begin
  static constexpr std::chrono::seconds kRequestTime{5};   // for the rest of it to arrive
  static constexpr std::chrono::seconds kAnswerTime{10};   // for the client to take the answer
  static constexpr std::chrono::seconds kStallTime{2};     // with none of it taken, while others wait
  // A new connection's request may take this long to arrive before the
  // connection counts as bare (the newest of which make room first).
  static constexpr std::chrono::milliseconds kArrivalTime{200};

  // What answers a request; runs on one of the worker threads. An
  // exception it throws is answered 500.
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;
  // The largest body a request may bring, from its start line and header
  // (a file upload's route allows more than kMaxBody); runs on the I/O thread.
  using BodyCap = std::function<size_t(const HttpRequest& header)>;

  // The name of a request's route (a few fixed names: the answer budget
  // keeps the largest answer of each); runs on the worker threads.
  using RouteOf = std::function<std::string(const HttpRequest&)>;

  // Whether a request shows the token, which makes its connection trusted;
  // runs on the I/O thread as soon as the header is read.
  using Trust = std::function<bool(const HttpRequest&)>;
  using Fields = std::vector<std::pair<std::string, std::string>>;

  HttpServer(Handler handler, Trust trusted, Fields every_answer);
  ~HttpServer();
  // Before Run(): every request's body cap (else kMaxBody for all).
  void SetBodyCap(BodyCap cap);
  // Before Run(): how requests are told apart in the answer budget (else all alike).
  void SetRouteOf(RouteOf route_of);
  // Raised once the server stops: long work on a request checks it.
  const std::atomic<bool>* stopping() const;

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
