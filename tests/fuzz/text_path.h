// What the host does with a text from outside, on bytes in memory: read it
// as a flight (the profile CSV, a CSV with named columns, an IGC file, by
// content), as a panel layout, and as each of the stand's JSON request
// bodies. A refusal is a HostError or a RequestError with one line that
// quotes little of the input; anything else escaping, or a refusal of
// several lines, is a fault of the host.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/host_error.h"
#include "flight/flight_profile.h"
#include "panel/panel_layout.h"
#include "serve/gauge_stand.h"
#include "serve/request_body.h"

namespace gauge::fuzz {

// The longest refusal of a layout or a request body: its own words and at
// most kMaxQuotedChars characters of the input, a few times over.
constexpr size_t kMaxRefusal = 600;

inline void RequireOneLine(const std::exception& refusal, size_t most = std::string::npos) {
  const std::string_view message = refusal.what();
  if (message.empty() || message.find('\n') != std::string_view::npos || message.size() > most) std::abort();
}

// How many of the readers took `text`.
inline int RunTextReaders(std::string_view text) {
  int taken = 0;
  const auto attempt = [&](size_t most, auto&& read) {
    try {
      read();
      ++taken;
    } catch (const HostError& refusal) {
      RequireOneLine(refusal, most);
    } catch (const serve::RequestError& refusal) {
      RequireOneLine(refusal, most);
    }
  };
  attempt(std::string::npos, [&] { (void)ReadFlight(text, "fuzz.csv"); });
  FlightOptions named;
  named.time_column = "t";
  named.columns = {{"alt", 74, 0.3048}, {"ias", 61, 1}};
  attempt(std::string::npos, [&] { (void)ReadFlight(text, "fuzz.csv", named); });
  attempt(kMaxRefusal, [&] { (void)ParsePanelLayout(text, "fuzz.json"); });
  serve::HttpRequest request;
  request.body.assign(text);
  attempt(kMaxRefusal, [&] { (void)serve::Settings(serve::Body(request)); });
  attempt(kMaxRefusal, [&] {
    const serve::RequestJson body = serve::Body(request);
    (void)serve::Coordinate(body, "x");
    (void)serve::Coordinate(body, "y");
  });
  attempt(kMaxRefusal, [&] {
    const serve::RequestJson body = serve::Body(request);
    for (const std::string& name : serve::KeysInOrder(request.body)) (void)serve::Part(name, body.at(name));
  });
  return taken;
}

}  // namespace gauge::fuzz
