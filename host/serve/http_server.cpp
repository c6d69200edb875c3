#include "http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <vector>

#include "host_error.h"
#include "http_connection.h"
#include "work_queue.h"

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

}  // namespace

struct HttpServer::Impl final : ConnectionOwner {
  explicit Impl(Handler handler)
      : handler(std::move(handler)), signals(io, SIGINT, SIGTERM), queue(kWorkers, kQueue) {}

  bool Submit(HttpRequest request, std::function<void(HttpAnswer)> done) override {
    return queue.TryPush([this, request = std::move(request), done = std::move(done)]() mutable {
      HttpAnswer answer = Answer(request);
      // The connection is let go on the I/O thread, not here.
      asio::post(io, [done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
    });
  }

  HttpAnswer Answer(const HttpRequest& request) {
    try {
      return handler(request);
    } catch (...) {
      return {500, "application/json", {}, R"({"error": "internal error"})"};
    }
  }

  size_t BodyCapOf(const HttpRequest& header) const override { return body_cap ? body_cap(header) : kMaxBody; }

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

  // Makes room for a connection from `client`, at the cost of the one that
  // has waited longest for a request; false when every one is busy.
  bool MakeRoom(const asio::ip::address& client) {
    const auto from_client = [&](const auto& c) { return c->client() == client; };
    const bool crowded = size_t(std::count_if(open.begin(), open.end(), from_client)) >= kMaxPerClient;
    if (!crowded && open.size() < kMaxConnections) return true;
    Connection* idlest = nullptr;
    for (const auto& c : open)
      if (c->waiting() && (!crowded || from_client(c)) && (!idlest || c->since() < idlest->since())) idlest = c.get();
    if (!idlest) return false;
    idlest->Close();
    return MakeRoom(client);
  }

  void Admit(tcp::socket socket) {
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error || !MakeRoom(peer.address())) return;  // the socket closes as it goes
    auto connection = std::make_shared<Connection>(std::move(socket), peer.address(), *this);
    open.push_back(connection);
    connection->Start();
  }

  void Shutdown() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    retry.cancel();
    for (const auto& c : std::vector(open)) c->Close();
    io.stop();
  }

  Handler handler;
  BodyCap body_cap;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::signal_set signals;
  asio::steady_timer retry{io};
  std::vector<std::shared_ptr<Connection>> open;  // I/O thread only
  WorkQueue queue;  // after `io`: its threads end before `io` goes
};

HttpServer::HttpServer(Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}

HttpServer::~HttpServer() = default;

void HttpServer::SetBodyCap(BodyCap cap) { impl_->body_cap = std::move(cap); }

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
  impl_->signals.async_wait([this](boost::system::error_code error, int) {
    if (!error) impl_->Shutdown();
  });
  impl_->Accept();
  impl_->io.run();
  impl_->queue.Stop();
}

void HttpServer::Stop() {
  asio::post(impl_->io, [this] { impl_->Shutdown(); });
}

}  // namespace gauge::serve
