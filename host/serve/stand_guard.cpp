/*
 * Decides, before routing, whether a request is refused. It keeps a random per-run token, the
 * host:port names the stand answers to, and the old cookie's name. Listening fills the names and
 * the cookie name; until it runs they are empty, so no Host matches. Refuse checks in order: Host,
 * preflight, the origin of a change, the API token, then the body's media type. The first check
 * that fails gives the refusal.
 */
#include "serve/stand_guard.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>

#include "base/host_error.h"

namespace gauge::serve {
namespace {

// Each random byte becomes two hex digits, giving a 48-character token.
constexpr size_t kTokenBytes = 24;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // When a non-blank exists, find_last_not_of cannot be npos here.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string RandomToken() {
  unsigned char bytes[kTokenBytes];
  // getrandom may return fewer bytes than asked, so it is called until all are filled; zero or an
  // error throws instead of using a partly filled buffer.
  for (size_t got = 0; got < sizeof bytes;) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) throw HostError(ErrorKind::kInternal, "no random bytes for the token");
    got += size_t(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    // High nibble first: byte 0xA3 becomes "a3".
    token += kDigits[b >> 4];
    token += kDigits[b & 0xF];
  }
  return token;
}

// The media type of a Content-Type value, without its parameters, in lower case.
std::string MediaType(std::string_view content_type) {
  // " Application/JSON; charset=utf-8" gives "application/json"; with no ';' the whole value is
  // used.
  return Lower(Trimmed(content_type.substr(0, content_type.find(';'))));
}

}  // namespace

StandGuard::StandGuard() : token_(RandomToken()) {}

void StandGuard::Listening(const std::vector<std::string>& hosts, int port) {
  // The port in the name, as in gauge_stand_8080, keeps stands on different ports apart.
  cookie_name_ = "gauge_stand_" + std::to_string(port);
  hosts_.clear();
  std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]"};
  names.insert(names.end(), hosts.begin(), hosts.end());
  for (const std::string& name : names) {
    // Port 8080 gives "localhost:8080"; port 80 gives that form and bare "localhost".
    hosts_.push_back(Lower(name) + ":" + std::to_string(port));
    if (port == 80) hosts_.push_back(Lower(name));  // a browser leaves the default port out
  }
}

bool StandGuard::IsToken(std::string_view token) const {
  if (token.size() != token_.size()) return false;
  unsigned char differs = 0;
  // Every byte is ORed in without an early exit, so the time taken does not depend on where a
  // mismatch lies.
  for (size_t i = 0; i < token.size(); ++i) differs |= static_cast<unsigned char>(token[i] ^ token_[i]);
  return differs == 0;
}

std::string StandGuard::ClearedCookie() const { return cookie_name_ + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"; }

bool StandGuard::OwnHost(const std::string& host) const {
  return std::find(hosts_.begin(), hosts_.end(), Lower(host)) != hosts_.end();
}

bool StandGuard::OwnOrigin(const std::string& origin) const {
  const std::string lower = Lower(origin);
  return lower.rfind("http://", 0) == 0 && OwnHost(lower.substr(7));
}

bool StandGuard::ShowsToken(const HttpRequest& request) const {
  const std::string_view authorization = Trimmed(request.Header("authorization"));
  const size_t space = authorization.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string scheme = Lower(authorization.substr(0, space));
  // The scheme is case-insensitive, and spaces around the token are trimmed, so "Bearer   abc"
  // works.
  return (scheme == "bearer" || scheme == "token") && IsToken(Trimmed(authorization.substr(space)));
}

bool StandGuard::CarriesOldCookie(const HttpRequest& request) const {
  std::string_view cookies = request.Header("cookie");
  while (!cookies.empty()) {
    const size_t end = cookies.find(';');
    const std::string_view cookie = Trimmed(cookies.substr(0, end));
    // "a=1; gauge_stand_8080=x" matches on its second entry's name before '='.
    if (cookie.substr(0, cookie.find('=')) == cookie_name_) return true;
    cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
  }
  return false;
}

std::optional<Refusal> StandGuard::Refuse(const HttpRequest& request, bool api, const std::string& body_type) const {
  if (!OwnHost(request.Header("host")))
    return Refusal{403, "this stand answers only to its own addresses, such as " + hosts_.front()};
  if (request.method == "OPTIONS") return Refusal{403, "requests from other sites are refused (no preflight passes)"};
  const bool change = request.method != "GET";
  const std::string& origin = request.Header("origin");
  const std::string& site = request.Header("sec-fetch-site");
  // When both Origin and Sec-Fetch-Site are absent, the request passes, as from a script; GET is
  // never checked here.
  if (change && ((!origin.empty() && !OwnOrigin(origin)) || (!site.empty() && site != "same-origin" && site != "none")))
    return Refusal{403, "a change must come from the stand's own page, not from another site"};
  if (api && !ShowsToken(request))
    return Refusal{401, "the API needs this run's token: open the address gauge-host serve printed "
                        "(it carries #token=), or send the header Authorization: Bearer TOKEN"};
  if (change && MediaType(request.Header("content-type")) != body_type)
    return Refusal{415, "a change must be sent as " + body_type};
  return std::nullopt;
}

}  // namespace gauge::serve
