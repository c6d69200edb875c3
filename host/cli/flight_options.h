// The options that map a CSV's named columns to host variables, shared by
// every command that reads a flight: --time NAME and --column NAME=ID[*FACTOR].
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "flight/flight_profile.h"

namespace gauge::cli {

// "alt_m=74" or "vs_fpm=65*0.9906"; a malformed word is a one-line HostError.
FlightColumnMap ColumnMap(const std::string& word);

// Declares --time and --column on `app`, filling `options` as they are
// parsed (a variable mapped twice is refused).
void AddFlightOptions(CLI::App& app, FlightOptions& options);

}  // namespace gauge::cli
