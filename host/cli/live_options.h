// The options that go with a live SOURCE, shared by `live` and
// `serve --live`: --fields a,b,c, --rate HZ and --speed K (--column is
// AddFlightOptions's, as `flight` reads it).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "live/live_source.h"

namespace gauge::cli {

struct LiveWords {
  std::string fields, rate, speed;
};

void AddLiveOptions(CLI::App& app, LiveWords& words);

// SOURCE read with its options and the columns --column mapped.
live::LiveSource LiveSourceOf(const std::string& source, const LiveWords& words, const FlightOptions& flight);

}  // namespace gauge::cli
