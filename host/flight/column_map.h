// A CSV column mapped to a host variable as one word says it: NAME=ID,
// NAME=ID:UNIT or NAME=ID*FACTOR. The command line's --column and the
// stand's mapping form read the same words.
#pragma once

#include <string>
#include <vector>

#include "flight/flight_profile.h"

namespace gauge {

// "alt_m=74", "alt_ft=74:ft" or "vs_fpm=65*0.9906". `what` names where the
// word came from in messages ("--column"); a malformed word, or a unit the
// variable is not read in (the message names those it is), is a one-line
// HostError (kUsage).
FlightColumnMap ParseColumnMap(const std::string& word, const std::string& what);

// Adds `map` to `columns`, refusing a second column for one variable and
// 335 beside a unit on 74 (which sets 335 itself).
void AddColumnMap(std::vector<FlightColumnMap>& columns, const FlightColumnMap& map, const std::string& what);

// "61 in kt, km/h; 65 in m/s, kt, fpm; 74 in m, ft": the units a column may
// be given in, for help texts.
std::string ColumnUnitsHelp();

}  // namespace gauge
