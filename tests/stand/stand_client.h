// A client of gauge-host serve for the tests and the stand's benchmark:
// plain HTTP/1.1 over a loopback socket, so that it can send any bytes an
// attacker would (a forged Host, a chunked body, a header one byte at a
// time) as well as the page's own requests.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gauge::test {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // by lower-case name
  std::string body;

  std::string Header(const std::string& lower_case_name) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A TCP connection to `host`:`port` from the loopback address `source`
// (any free port of it): the socket, or -1.
int ConnectFrom(const std::string& source, const std::string& host, int port);
// Sends all of `bytes`; false when the peer is gone.
bool SendAll(int socket, std::string_view bytes);
// Reads one answer within `timeout`; nothing when none came whole. The
// answer to a HEAD request (`head`) has no body, whatever its length says.
std::optional<HttpReply> ReadReply(int socket, std::chrono::milliseconds timeout, bool head = false);

class StandClient {
 public:
  // Sends the token as "Authorization: Bearer TOKEN" unless it is empty,
  // from the loopback address `source`.
  StandClient(std::string host, int port, std::string token, std::string source = "127.0.0.1");
  ~StandClient();
  StandClient(StandClient&& other) noexcept;
  StandClient& operator=(StandClient&&) = delete;

  std::optional<HttpReply> Get(const std::string& target) { return Send("GET", target, "", {}); }
  std::optional<HttpReply> Post(const std::string& target, const std::string& body,
                                const std::string& content_type = "application/json") {
    return Send("POST", target, body, {{"Content-Type", content_type}});
  }
  // One request on the kept connection (a new one when the server closed
  // it): Host, Authorization and Content-Length as a client sends them,
  // `headers` added or in their place (an empty value leaves one out);
  // nothing when no whole answer came within the timeout.
  std::optional<HttpReply> Send(const std::string& method, const std::string& target, const std::string& body,
                                const Headers& headers);

  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  const std::string& token() const { return token_; }

 private:
  std::string host_, token_, source_;
  int port_, socket_ = -1;
  std::chrono::milliseconds timeout_{20000};
};

}  // namespace gauge::test
