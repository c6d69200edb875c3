// The native runner's script played by the stand-in host: the same
// operations on a loaded GaugeSession, through its public interface (the
// driver's update cycle, clicks, calls), answered in the runner's lines, so
// that the two answers can be compared line by line. A call the stand-in host
// refuses (a calling-convention check, a fault) answers "fault MESSAGE", as
// the runner does. `time` is the runner's alone and answers nothing here.
// A call that runs away ends the run: the answers stop after its operation.
#pragma once

#include <string>
#include <vector>

#include "session/gauge_session.h"

namespace gauge::native {

std::vector<std::string> RunEmulated(GaugeSession& session, const std::string& script);

}  // namespace gauge::native
