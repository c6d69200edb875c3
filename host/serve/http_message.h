// An HTTP request as the test stand sees it, and its answer: plain data,
// so that only the transport (http_server.cpp and http_connection.cpp)
// knows the HTTP library.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gauge::serve {

struct HttpRequest {
  std::string method;  // "GET"
  std::string target;  // as sent: "/api/modules/Velkor_Climb/picture?scale=2"
  // Header fields by lower-case name; a field sent twice is one value,
  // joined with ", " (so that "Host: a" and "Host: b" match neither).
  std::map<std::string, std::string> headers;
  std::string body;

  // The field `name` (lower case), or "" when absent.
  const std::string& Header(const std::string& name) const;
};

struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond Content-Type
  std::string body;
  // When set, the body is this file's bytes instead, read as they are
  // written out (a film, never held in memory); a file that cannot be
  // opened is answered 404.
  std::string file = {};
};

// A request target split into its path's segments and its query's
// parameters, each percent-decoded (a "+" in the query is a space). The
// path is split before it is decoded, so "%2F" stays inside its segment.
// "/" is one empty segment. Nothing when the target does not start with "/"
// or holds a broken escape.
struct Target {
  std::vector<std::string> path;
  std::map<std::string, std::string> query;  // the first of repeated names
};
std::optional<Target> ParseTarget(const std::string& target);

}  // namespace gauge::serve
