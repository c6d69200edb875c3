// The test stand under floods, as the real gauge-host serve runs: how long
// a normal client waits for the page while 40 slow clients dribble their
// headers or 48 clients hold their connections between requests, and for
// the API while 32, 128 or 512 connections without the token send requests
// and never read (goal: at most 500 ms at the 99th percentile); how far the
// stand's peak memory rises above an idle one's under body and header
// floods and under a token holder's unread or slowly read frames (goal: at
// most 128 MB); and what a body of many keys costs. Every flood is bounded
// in count and time.
#pragma once

#include <string>
#include <vector>

namespace gauge::bench {

// Markdown rows for gauge-host `command` serving `modules`; works with a
// stand that prints no token too (an older one, for figures before).
std::string FloodRows(const std::string& command, const std::vector<std::string>& modules);

}  // namespace gauge::bench
