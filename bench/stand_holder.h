// The test stand under what one token holder (or a local program) can do,
// as the real gauge-host serve runs: how far the stand's peak memory rises
// above an idle one's with uploads of 16 MB of any shape, one and four at
// once (goal: at most 128 MB); how long the token holder's page requests
// wait while four clients upload a 120,000-column file again and again
// (goal: at most 500 ms at the 99th percentile), and how long SIGTERM then
// takes to end the stand (goal: 2 s); how many of the page's fetches fail
// while a local program opens bare connections as fast as it can (goal: at
// most 1 %); and how many small requests a large flight answer turns away
// (goal: none, answers up to 256 KB always go).
#pragma once

#include <string>
#include <vector>

namespace gauge::bench {

// Markdown rows for gauge-host `command` serving `modules`.
std::string HolderRows(const std::string& command, const std::vector<std::string>& modules);

}  // namespace gauge::bench
