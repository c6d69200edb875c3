/*
 * Turns a source's text and its options into a LiveSource. The first scheme prefix that matches
 * sets the transport and format, and the rest of the text is a file or an address. CheckOptions
 * then refuses options that do not fit the result. Every mistake goes through Usage with a message
 * naming what to give.
 */
#include "live/live_source.h"

#include <charconv>
#include <set>

#include "base/host_error.h"

namespace gauge::live {
namespace {

constexpr char kForms[] =
    "nmea+tcp://HOST:PORT, nmea+udp://ADDR:PORT, nmea:FILE, kv+udp://ADDR:PORT or csv+udp://ADDR:PORT";
constexpr char kLoopback[] = "127.0.0.1";

struct Scheme {
  const char* prefix;
  Transport transport;
  Format format;
};
// No prefix here is a prefix of another, so their order does not decide the match.
constexpr Scheme kSchemes[] = {{"nmea+tcp://", Transport::kTcpClient, Format::kNmea},
                               {"nmea+udp://", Transport::kUdp, Format::kNmea},
                               {"kv+udp://", Transport::kUdp, Format::kKv},
                               {"csv+udp://", Transport::kUdp, Format::kCsv},
                               {"nmea:", Transport::kFile, Format::kNmea}};

// HOST:PORT, [V6]:PORT or :PORT (a listener's loopback).
void ReadAddress(LiveSource& source, std::string_view rest) {
  // Splits at the last colon, so a bracketed V6 host's own colons stay in the host.
  const size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) Usage(source.text + ": name the port, as in " + std::string(source.text) + ":10110");
  std::string_view host = rest.substr(0, colon), port = rest.substr(colon + 1);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // All of the port must be a number from 1 to 65535: "", "80x", "0" and "70000" are refused.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
    Usage(source.text + ": the port must be a number from 1 to 65535, not '" + std::string(port) + "'");
  source.port = uint16_t(value);
  // For an empty host, a client must name its server, and a listener takes loopback.
  if (host.empty()) {
    if (source.transport == Transport::kTcpClient) Usage(source.text + ": name the server to connect to");
    host = kLoopback;
  }
  source.host = std::string(host);
}

void CheckOptions(const LiveSource& source) {
  const LiveOptions& o = source.options;
  if (source.format == Format::kCsv && o.fields.empty())
    Usage(source.text + ": csv+udp needs --fields a,b,c naming the cells of each line");
  if (source.format != Format::kCsv && !o.fields.empty()) Usage("--fields names a csv+udp source's cells");
  // kv and csv sources need at least one --column.
  if (source.format != Format::kNmea && o.columns.empty())
    Usage(source.text + ": give --column NAME=ID[*FACTOR] for each name to read into a variable");
  // These are compared with the defaults, so giving --rate 0 or --speed 1 with a socket still
  // passes.
  if (source.transport != Transport::kFile && (o.rate != 0 || o.speed != 1))
    Usage("--rate and --speed pace a replayed log (nmea:FILE)");
  // Written as not-in-range so that NaN is refused too.
  if (!(o.rate >= 0 && o.rate <= 1000)) Usage("--rate must lie between 0 and 1000 sentences a second");
  if (!(o.speed > 0 && o.speed <= 1000)) Usage("--speed must lie above 0 and at most 1000");
  std::set<std::string> fields;
  for (const std::string& field : o.fields)
    if (!fields.insert(field).second) Usage("--fields names '" + field + "' twice");
  // For csv, each --column must name one of the --fields.
  for (const FlightColumnMap& map : o.columns)
    if (source.format == Format::kCsv && !fields.count(map.column))
      Usage("--column names '" + map.column + "', which --fields does not");
}

}  // namespace

// Splits at every comma: "a,b" gives {a, b}, while "a,,b", "a," and "" hold an empty name and are
// refused.
std::vector<std::string> FieldNames(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
    names.push_back(list.substr(start, comma - start));
  names.push_back(list.substr(start));
  for (const std::string& name : names)
    if (name.empty()) Usage("--fields wants names separated by commas, got '" + list + "'");
  return names;
}

LiveSource ParseLiveSource(const std::string& text, LiveOptions options) {
  LiveSource source;
  source.text = text;
  source.options = std::move(options);
  for (const Scheme& scheme : kSchemes) {
    if (!text.starts_with(scheme.prefix)) continue;
    source.transport = scheme.transport;
    source.format = scheme.format;
    const std::string_view rest = std::string_view(text).substr(std::string_view(scheme.prefix).size());
    if (source.transport == Transport::kFile) {
      if (rest.empty()) Usage("nmea:FILE names the log to replay");
      source.file = std::string(rest);
    } else {
      ReadAddress(source, rest);
    }
    CheckOptions(source);
    return source;
  }
  Usage("'" + text + "' is no live source: give " + kForms);
}

}  // namespace gauge::live
