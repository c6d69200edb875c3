// The test stand under floods, as the real gauge-host serve runs: how long
// a normal client waits for the page while 40 slow clients dribble their
// headers or 48 clients hold their connections between requests (goal: at
// most 500 ms at the 99th percentile), and how far the stand's peak memory
// rises above an idle one's under body and header floods (goal: at most
// 128 MB). Every flood is bounded in count and time.
#pragma once

#include <string>
#include <vector>

namespace gauge::bench {

// Markdown rows for gauge-host `command` serving `modules`; works with a
// stand that prints no token too (an older one, for figures before).
std::string FloodRows(const std::string& command, const std::vector<std::string>& modules);

}  // namespace gauge::bench
