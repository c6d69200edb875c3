// Whom the test stand answers. A local server is reachable from every web
// page its user visits, so, before a request is routed:
//
// - its Host must be one of the stand's own names (127.0.0.1, localhost,
//   [::1], and the addresses it listens on, each with its port):
//   a page of another site that renames itself to this machine's address
//   (DNS rebinding) is refused;
// - a request that may change something (any method but GET) must come
//   from the stand's own page: an Origin of its own, a Sec-Fetch-Site of
//   "same-origin" or "none", or neither (a script, not a browser); and be
//   sent as application/json, which a browser sends across sites only
//   after a preflight, and preflights (OPTIONS) are refused;
// - the API needs this run's token: the cookie the page gets when it is
//   opened with ?token=, or an Authorization header ("Bearer TOKEN" or
//   "token TOKEN") from a script.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/http_message.h"

namespace gauge::serve {

struct Refusal {
  int status;
  std::string message;
};

class StandGuard {
 public:
  StandGuard();  // draws this run's token

  // The stand listens at `port` on `hosts` (as a URL writes them, an IPv6
  // address in brackets): the names it answers to, with the loopback ones.
  void Listening(const std::vector<std::string>& hosts, int port);

  const std::string& token() const { return token_; }
  // Whether `token` is this run's (compared in constant time).
  bool IsToken(std::string_view token) const;
  // A Set-Cookie value that keeps the token for the page: HttpOnly,
  // SameSite=Strict, named after the port (cookies do not tell ports apart).
  std::string Cookie() const;

  // Why `request` is refused before it is routed (`api`: it asks the API;
  // `body_type`: the one media type a change to its route may be sent as,
  // which another site cannot send without a preflight), or nothing.
  std::optional<Refusal> Refuse(const HttpRequest& request, bool api,
                                const std::string& body_type = "application/json") const;

 private:
  bool OwnHost(const std::string& host) const;
  bool OwnOrigin(const std::string& origin) const;
  bool CarriesToken(const HttpRequest& request) const;

  std::string token_;
  std::string cookie_name_;
  std::vector<std::string> hosts_;  // "127.0.0.1:8080", lower case
};

}  // namespace gauge::serve
