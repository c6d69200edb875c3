// Text forms shared by the subcommands' output (codes, addresses and bits
// come from hex_text.h, JSON from the driver's state_json.h).
#pragma once

#include <string>

#include "base/hex_text.h"
#include "driver/state_json.h"

namespace gauge::cli {

std::string DoubleText(double value);  // %.17g
std::string ShortText(double value);   // %g
// "#12 InstallElements(0x10003100, 0x0)"
std::string CallText(const ServiceCall& call);
// Prints JSON on one line.
void PrintJson(const Json& json);

}  // namespace gauge::cli
