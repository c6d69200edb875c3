// The options of every command that reads a flight: --time NAME and
// --column NAME=ID[:UNIT|*FACTOR], which map a CSV's named columns to host
// variables, and --flight-start UTC, a CSV's date and clock.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "flight/flight_profile.h"

namespace gauge::cli {

// Declares --time, --column (flight/column_map.h) and --flight-start on
// `app`, filling `options` as they are parsed (a variable mapped twice is
// refused).
void AddFlightOptions(CLI::App& app, FlightOptions& options);

}  // namespace gauge::cli
