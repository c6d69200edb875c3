/*
 * Speaks HTTP/1.1 over raw TCP sockets. ConnectFrom opens a connection bound to a chosen source
 * address, SendAll writes the request, and ReadReply collects bytes until the head and a
 * Content-Length body are whole, parsing the head with ParsedHead. StandClient ties these
 * together: it builds the request's fields, keeps one socket open between requests, and reconnects
 * once when a kept socket fails before the timeout.
 */
#include "stand_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>

namespace gauge::test {
namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Parses the start line and fields of `head` (without its blank line).
std::optional<HttpReply> ParsedHead(const std::string& head) {
  HttpReply reply;
  const size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  // At least "HTTP/1.x NNN" (12 characters) is needed so that offset 9 holds the code; atoi stops
  // at the first non-digit, so "HTTP/1.1 404 Not Found" gives 404.
  if (status_line.rfind("HTTP/1.", 0) != 0 || status_line.size() < 12) return std::nullopt;
  reply.status = std::atoi(status_line.c_str() + 9);
  // Each field starts two bytes past the previous CRLF, and the loop ends when no CRLF follows or
  // nothing lies beyond it. A later field with the same lower-case name replaces an earlier one,
  // and a line without a colon is skipped.
  for (size_t at = line_end; at != std::string::npos && at + 2 < head.size();) {
    const size_t end = head.find("\r\n", at + 2);
    const std::string field = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    const size_t colon = field.find(':');
    if (colon != std::string::npos) {
      // Only spaces after the colon are skipped, so "Content-Length:  12" stores "12"; trailing
      // whitespace stays.
      const size_t value = field.find_first_not_of(' ', colon + 1);
      reply.headers[Lower(field.substr(0, colon))] = value == std::string::npos ? "" : field.substr(value);
    }
    at = end;
  }
  return reply;
}

}  // namespace

std::string HttpReply::Header(const std::string& lower_case_name) const {
  const auto it = headers.find(lower_case_name);
  // An absent field reads as empty, so a missing field and an empty one look alike.
  return it == headers.end() ? "" : it->second;
}

int ConnectFrom(const std::string& source, const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The port is passed as digits, hence AI_NUMERICSERV; a failed lookup returns -1 before any
  // socket exists.
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  // Tries each resolved address in turn until one connects; a socket that fails is closed before
  // the next try.
  for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0;
    // Only IPv4 addresses are bound to `source`; a source that is not an IPv4 literal makes that
    // address fail.
    if (ok && a->ai_family == AF_INET && !source.empty()) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ok = inet_pton(AF_INET, source.c_str(), &from.sin_addr) == 1 &&
           bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
    }
    if (!(ok && connect(fd, a->ai_addr, a->ai_addrlen) == 0) && fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    const int one = 1;
    // Disables Nagle so that a small request leaves at once instead of waiting for more bytes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE; a
    // short send goes round again with the rest.
    const ssize_t n = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

std::optional<HttpReply> ReadReply(int socket, std::chrono::milliseconds timeout, bool head) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string bytes;
  std::optional<HttpReply> reply;
  size_t body_at = 0, length = 0;
  for (;;) {
    if (!reply) {
      const size_t blank = bytes.find("\r\n\r\n");
      if (blank != std::string::npos) {
        reply = ParsedHead(bytes.substr(0, blank));
        if (!reply) return std::nullopt;
        body_at = blank + 4;
        // A HEAD reply, or one with no Content-Length (strtoul of "" is 0), waits for the head
        // only.
        length = head ? 0 : std::strtoul(reply->Header("content-length").c_str(), nullptr, 10);
      }
    }
    // Any bytes past body_at + length, such as a pipelined next reply, are dropped with the local
    // buffer.
    if (reply && bytes.size() >= body_at + length) {
      reply->body = bytes.substr(body_at, length);
      return reply;
    }
    // The deadline covers the whole reply, not each read: with a 20000 ms timeout and 15000 ms
    // already spent, poll waits at most 5000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{socket, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
    char buffer[65536];
    const ssize_t n = recv(socket, buffer, sizeof buffer, 0);
    // A recv of 0 means the peer closed before the reply was whole.
    if (n <= 0) return std::nullopt;
    bytes.append(buffer, size_t(n));
  }
}

StandClient::StandClient(std::string host, int port, std::string token, std::string source)
    : host_(std::move(host)), token_(std::move(token)), source_(std::move(source)), port_(port) {}

StandClient::~StandClient() {
  if (socket_ >= 0) close(socket_);
}

StandClient::StandClient(StandClient&& other) noexcept
    : host_(std::move(other.host_)), token_(std::move(other.token_)), source_(std::move(other.source_)),
      port_(other.port_), socket_(std::exchange(other.socket_, -1)), timeout_(other.timeout_) {}

std::optional<HttpReply> StandClient::Send(const std::string& method, const std::string& target,
                                           const std::string& body, const Headers& headers) {
  const bool ipv6 = host_.find(':') != std::string::npos;
  // An IPv6 literal, recognised by a colon, is bracketed: "::1" with port 8080 gives "[::1]:8080".
  Headers fields = {{"Host", (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_)}};
  if (!token_.empty()) fields.emplace_back("Authorization", "Bearer " + token_);
  // A POST always carries a length, even 0, so the server does not wait for a body.
  if (!body.empty() || method == "POST") fields.emplace_back("Content-Length", std::to_string(body.size()));
  for (const auto& [name, value] : headers) {
    // The match ignores case, so a caller's "content-length" replaces the default; an empty value
    // only removes it.
    std::erase_if(fields, [&](const auto& field) { return Lower(field.first) == Lower(name); });
    if (!value.empty()) fields.emplace_back(name, value);
  }
  std::string request = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : fields) request += name + ": " + value + "\r\n";
  request += "\r\n" + body;
  // A kept connection the server has closed since fails at once (not by
  // the timeout): once more on a new one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool reused = socket_ >= 0;
    const auto started = std::chrono::steady_clock::now();
    if (!reused) socket_ = ConnectFrom(source_, host_, port_);
    if (socket_ < 0) return std::nullopt;
    std::optional<HttpReply> reply;
    if (SendAll(socket_, request)) reply = ReadReply(socket_, timeout_, method == "HEAD");
    // Closing after a failure or "Connection: close" stops the next request from reusing a dead
    // socket.
    if (!reply || Lower(reply->Header("connection")) == "close") {
      close(socket_);
      socket_ = -1;
    }
    // Returns after a reply, after a fresh connection fails, or when the failure used up the whole
    // timeout; only a kept socket that failed quickly gets the second attempt on a new connection.
    if (reply || !reused || std::chrono::steady_clock::now() - started >= timeout_) return reply;
  }
  return std::nullopt;
}

}  // namespace gauge::test
