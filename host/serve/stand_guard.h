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
// - the API needs this run's token in an Authorization header ("Bearer
//   TOKEN" or "token TOKEN"): the page has it from its address's fragment
//   (#token=), which no request carries, and keeps it in its own origin's
//   storage. No cookie carries it: a browser sends cookies to every port of
//   a host, so another server on this machine would get the token.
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
  // Whether `request` shows this run's token.
  bool ShowsToken(const HttpRequest& request) const;
  // Whether `request` carries the cookie that once kept the token (named
  // after the port), and the Set-Cookie value that clears it.
  bool CarriesOldCookie(const HttpRequest& request) const;
  std::string ClearedCookie() const;

  // Why `request` is refused before it is routed (`api`: it asks the API;
  // `body_type`: the one media type a change to its route may be sent as,
  // which another site cannot send without a preflight), or nothing.
  std::optional<Refusal> Refuse(const HttpRequest& request, bool api,
                                const std::string& body_type = "application/json") const;

 private:
  bool OwnHost(const std::string& host) const;
  bool OwnOrigin(const std::string& origin) const;

  std::string token_;
  std::string cookie_name_;
  std::vector<std::string> hosts_;  // "127.0.0.1:8080", lower case
};

}  // namespace gauge::serve
