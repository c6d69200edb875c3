// A live feed's snapshot as JSON, the one form `live --json` prints and the
// stand's page reads: the source and its status, the rate, the age of the
// last sentence, each variable's value with its source, and the counts.
#pragma once

#include "driver/state_json.h"
#include "live/live_feed.h"

namespace gauge::live {

Json SnapshotJson(const LiveSnapshot& snapshot);

}  // namespace gauge::live
