// Text forms shared by the subcommands' output (codes, addresses and bits
// come from hex_text.h, JSON from the driver's state_json.h).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "driver/state_json.h"

namespace gauge::cli {

std::string DoubleText(double value);  // %.17g
std::string ShortText(double value);   // %g
// "#12 InstallElements(0x10003100, 0x0)"
std::string CallText(const ServiceCall& call);
// Prints JSON on one line.
void PrintJson(const Json& json);

// The warnings of a run's update cycles (GaugeSession::result_warnings()),
// each distinct line kept once in the order first seen, and said on stderr
// at the end ("warning: " and the line), after any progress line is gone.
class ResultWarnings {
 public:
  void Note(const GaugeSession& session);
  void Say() const;

 private:
  std::vector<std::string> lines_;
  std::set<std::string> seen_;
};

}  // namespace gauge::cli
