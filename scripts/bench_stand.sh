#!/usr/bin/env bash
# The live test stand's speed (gauge-host serve), rerunnable on its own: builds
# gauge-host and stand_bench, then prints the load average, the API round
# trips and three gauges at 60 updates/s (bench/stand_bench.cpp), a normal
# client's waits and the memory under floods, floods that never read and a token
# holder's held answers among them, and a body of many keys (bench/stand_floods.cpp), and the
# page's figures from the browser test's run in headless Chromium (change to
# picture median and p99, late updates of three gauges at 60 a second), and
# the panel's seek, from a playhead drag to the new panel (stand_panel.test.mjs),
# a reload, from a new build in place to its card saying so (stand_reload.test.mjs),
# and a live feed's flood and latency (stand_live.test.mjs).
# Needs scripts/build.sh to have run once (dist/, the fixture modules).
#
#   scripts/bench_stand.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --build build/native --target gauge-host stand_bench -j "$(nproc)" >/dev/null

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
build/native/bench/stand_bench dist --host-command=build/native/host/cli/gauge-host
echo
(cd "$(mktemp -d)" &&
  GAUGE_HOST_COMMAND="$root/build/native/host/cli/gauge-host" GAUGE_DIST_DIR="$root/dist" \
  GAUGE_FIXTURE_DIR="$root/build/modules/tests/fixture_modules/frame" GAUGE_SOURCE_DIR="$root" \
  node "$root/tests/browser/stand_page.test.mjs" | grep -v '^stand page test passed')
(cd "$(mktemp -d)" &&
  GAUGE_HOST_COMMAND="$root/build/native/host/cli/gauge-host" GAUGE_DIST_DIR="$root/dist" GAUGE_SOURCE_DIR="$root" \
  node "$root/tests/browser/stand_panel.test.mjs" | grep '^seek')
(cd "$(mktemp -d)" &&
  GAUGE_HOST_COMMAND="$root/build/native/host/cli/gauge-host" GAUGE_DIST_DIR="$root/dist" \
  GAUGE_FIXTURE_DIR="$root/build/modules/tests/fixture_modules/frame" GAUGE_MODULE_BUILD_DIR="$root/build/modules" \
  node "$root/tests/browser/stand_reload.test.mjs" | grep '^reload')
(cd "$(mktemp -d)" &&
  GAUGE_HOST_COMMAND="$root/build/native/host/cli/gauge-host" GAUGE_DIST_DIR="$root/dist" GAUGE_SOURCE_DIR="$root" \
  node "$root/tests/browser/stand_live.test.mjs" | grep -E '^(flood|latency)')
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
