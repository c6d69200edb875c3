#include "serve/http_server.h"

#include <malloc.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "base/host_error.h"
#include "serve/http_connection.h"
#include "serve/work_queue.h"

namespace gauge::serve {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Loopback: 127.0.0.0/8, ::1, and 127.0.0.0/8 mapped into IPv6.
bool IsLoopback(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  return address.is_loopback();
}

// The machine a client connects from: every loopback address is this one.
asio::ip::address Machine(const asio::ip::address& address) {
  if (IsLoopback(address)) return asio::ip::address_v4::loopback();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address;
}

}  // namespace

struct HttpServer::Impl final : ConnectionOwner {
  Impl(Handler handler, Trust trusted, Fields every_answer)
      : handler(std::move(handler)),
        trusted(std::move(trusted)),
        every_answer(std::move(every_answer)),
        signals(io, SIGINT, SIGTERM),
        queue(kWorkers, kQueue, kQueueReserve) {}

  bool Submit(HttpRequest request, bool trusted_request, HeldBytes large_body, Done done) override {
    return queue.TryPush(
        [this, request = std::move(request), large_body = std::make_shared<HeldBytes>(std::move(large_body)),
         done = std::move(done)]() mutable {
          HeldBytes held;
          HttpAnswer answer = Budgeted(request, held);
          large_body->Release();
          // The connection is let go on the I/O thread, not here.
          asio::post(io, [done = std::move(done), answer = std::move(answer), held = std::move(held)]() mutable {
            done(std::move(answer), std::move(held));
          });
        },
        trusted_request);
  }

  HeldBytes TakeLargeBody() override {
    size_t none = 0;
    if (!large_bodies.compare_exchange_strong(none, 1)) return {};
    return HeldBytes(large_bodies, 1);
  }

  // The answer to `request` within the budget for answers held, its bytes
  // counted in `held`; 503 past it. While it is built, the largest answer
  // of its route so far is counted for it, so that answers being built
  // cannot pass the budget either, and a route of small answers is not
  // refused for another's large ones.
  HttpAnswer Budgeted(const HttpRequest& request, HeldBytes& held) {
    const std::string route = route_of ? route_of(request) : std::string();
    const size_t guess = Largest(route, 0);
    if (guess > kSmallAnswer) {
      held = HeldBytes(held_bytes, guess);
      if (held_bytes.fetch_add(guess) + guess > kAnswerBudget) return Refused(held);
    }
    HttpAnswer answer = Answer(request);
    const size_t size = answer.body.size();
    Largest(route, size);
    held.Release();
    if (size <= kSmallAnswer) return answer;
    held = HeldBytes(held_bytes, size);
    if (held_bytes.fetch_add(size) + size > kAnswerBudget) return Refused(held);
    return answer;
  }

  // 503 for a request past the budget, whose `held` bytes go back. The
  // connections whose answers have stalled are closed: this one waits while
  // they hold the budget.
  HttpAnswer Refused(HeldBytes& held) {
    held.Release();
    asio::post(io, [this] { CloseStalled(); });
    return BusyAnswer();
  }

  // Closes every connection whose answer no one has taken any of for kStallTime.
  void CloseStalled() {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& c : std::vector(open))
      if (c->Stalled(now, kStallTime)) c->Close();
  }

  // The largest answer of `route` so far, after counting one of `size`.
  size_t Largest(const std::string& route, size_t size) {
    std::lock_guard lock(routes_mutex);
    size_t& largest = largest_by_route[route];
    return largest = std::max(largest, size);
  }

  bool Trusted(const HttpRequest& request) override { return trusted(request); }

  size_t BodyCapOf(const HttpRequest& header) const override { return body_cap ? body_cap(header) : kMaxBody; }

  const Fields& EveryAnswer() override { return every_answer; }

  HttpAnswer Answer(const HttpRequest& request) {
    try {
      return handler(request);
    } catch (...) {
      return {500, "application/json", {}, R"({"error": "internal error"})"};
    }
  }

  void Closed(Connection& connection) override {
    std::erase_if(open, [&](const auto& c) { return c.get() == &connection; });
  }

  void Accept() {
    acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (error) {  // out of descriptors, say: try again a little later
        retry.expires_after(std::chrono::milliseconds(100));
        retry.async_wait([this](boost::system::error_code e) {
          if (!e) Accept();
        });
        return;
      }
      Admit(std::move(socket));
      Accept();
    });
  }

  // Makes room for a new connection from `machine` (untrusted, as every
  // new one is): false when there is none to close for it.
  bool MakeRoom(const asio::ip::address& machine) {
    for (;;) {
      size_t untrusted = 0, from_machine = 0;
      for (const auto& c : open)
        if (!c->trusted()) {
          ++untrusted;
          from_machine += c->machine() == machine ? 1 : 0;
        }
      const bool machine_full = from_machine >= kMaxPerMachine, untrusted_full = untrusted >= kMaxUntrusted;
      if (!machine_full && !untrusted_full && open.size() < kMaxConnections) return true;
      Connection* victim = Victim(machine_full ? &machine : nullptr);
      if (!victim) return false;
      victim->Close();
    }
  }

  // How readily `c` makes room for a new connection, lowest first, or
  // nothing when it stays: its request is with the workers, or its answer
  // goes out. First one that has had its last answer; then one that has
  // sent nothing for kArrivalTime or more, the newest first (a flood of
  // bare connections replaces its own); then one that has sent nothing yet,
  // the oldest first (a new one's request may be on its way); then a kept
  // one between requests, the newest first; then the one longest reading a
  // request; then the one whose answer has stalled longest.
  static std::optional<std::pair<int, int64_t>> Rank(const Connection& c, std::chrono::steady_clock::time_point now) {
    const int64_t waited = (now - c.since()).count();
    switch (c.phase()) {
      case Connection::Phase::kFinishing: return std::pair(0, int64_t{0});
      case Connection::Phase::kIdle:
        if (c.asked()) return std::pair(3, waited);
        return now - c.since() >= kArrivalTime ? std::pair(1, waited) : std::pair(2, -waited);
      case Connection::Phase::kReading: return std::pair(4, -waited);
      case Connection::Phase::kWriting:
        if (c.Stalled(now, kStallTime)) return std::pair(5, -waited);
        break;
      case Connection::Phase::kServing: break;
    }
    return std::nullopt;
  }

  // The connection to close for a new one: an untrusted one (from
  // `machine`, when given), else (no machine given) a trusted one; the
  // first by Rank().
  Connection* Victim(const asio::ip::address* machine) {
    const auto now = std::chrono::steady_clock::now();
    for (const bool trusted : {false, true}) {
      if (trusted && machine) break;
      Connection* victim = nullptr;
      std::pair<int, int64_t> lowest;
      for (const auto& c : open) {
        if (c->trusted() != trusted || (machine && c->machine() != *machine)) continue;
        const auto rank = Rank(*c, now);
        if (rank && (!victim || *rank < lowest)) victim = c.get(), lowest = *rank;
      }
      if (victim) return victim;
    }
    return nullptr;
  }

  void Admit(tcp::socket socket) {
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error) return;
    const asio::ip::address machine = Machine(peer.address());
    if (!MakeRoom(machine)) return;  // the socket closes as it goes
    auto connection = std::make_shared<Connection>(std::move(socket), machine, *this);
    open.push_back(connection);
    connection->Start();
  }

  void Shutdown() {
    stopping = true;  // for the work in hand to end early
    boost::system::error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    retry.cancel();
    for (const auto& c : std::vector(open)) c->Close();
    io.stop();
  }

  Handler handler;
  Trust trusted;
  Fields every_answer;
  BodyCap body_cap;
  RouteOf route_of;
  std::atomic<bool> stopping = false;
  std::atomic<size_t> held_bytes = 0;    // of answers held for their clients, or being built
  std::atomic<size_t> large_bodies = 0;  // read or worked on, at most one
  std::mutex routes_mutex;
  std::map<std::string, size_t> largest_by_route;  // RouteOf's few names
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::signal_set signals;
  asio::steady_timer retry{io};
  std::vector<std::shared_ptr<Connection>> open;  // I/O thread only
  WorkQueue queue;  // after `io`: its threads end before `io` goes
};

HttpServer::HttpServer(Handler handler, Trust trusted, Fields every_answer)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(trusted), std::move(every_answer))) {}

HttpServer::~HttpServer() = default;

void HttpServer::SetBodyCap(BodyCap cap) { impl_->body_cap = std::move(cap); }

void HttpServer::SetRouteOf(RouteOf route_of) { impl_->route_of = std::move(route_of); }

const std::atomic<bool>* HttpServer::stopping() const { return &impl_->stopping; }

HttpServer::Bound HttpServer::Bind(const std::string& host, int port) {
  const std::string where = host + ":" + std::to_string(port);
  boost::system::error_code error;
  tcp::resolver resolver(impl_->io);
  const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, error);
  if (error || found.empty()) throw HostError(ErrorKind::kUsage, "cannot listen on " + where + ": " + error.message());
  const tcp::endpoint endpoint = found.begin()->endpoint();
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  // Lets a new run take over a port whose last connections linger; on
  // Linux it never shares a port another socket listens on.
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (error == asio::error::address_in_use) throw HostError(ErrorKind::kUsage, "port " + std::to_string(port) + " is in use");
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) throw HostError(ErrorKind::kUsage, "cannot listen on " + where + ": " + error.message());
  return {acceptor.local_endpoint().port(), IsLoopback(endpoint.address())};
}

void HttpServer::Run() {
  // Answers are large (a panel's frames at 3x, about 10 MB) and short-lived,
  // built on one thread and freed on another: each gets pages of its own
  // and gives them back when it goes. glibc's threshold would otherwise rise
  // to the largest size freed, and the worker threads' heaps keep what the
  // answers left.
  mallopt(M_MMAP_THRESHOLD, int(kSmallAnswer));
  impl_->signals.async_wait([this](boost::system::error_code error, int) {
    if (!error) impl_->Shutdown();
  });
  impl_->Accept();
  impl_->io.run();
  impl_->queue.Stop();
}

void HttpServer::Stop() {
  impl_->stopping = true;
  asio::post(impl_->io, [this] { impl_->Shutdown(); });
}

}  // namespace gauge::serve
