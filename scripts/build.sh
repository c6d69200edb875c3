#!/usr/bin/env bash
# Builds what a user needs: the three gauge modules into dist/ (stripped, as
# shipped), the stand-in host gauge-host and its manual page, then renders
# dist/preview/<module>.png and .webp with it. No tests or benchmarks: those
# are built by scripts/test.sh and scripts/bench.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build_modules.sh build/modules dist

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release \
  -DGAUGE_DIST_DIR="$root/dist" -DGAUGE_MODULE_BUILD_DIR="$root/build/modules" >/dev/null
cmake --build build/native -j "$jobs" --target gauge-host gauge-host-manual

if [ -x scripts/previews.sh ]; then bash scripts/previews.sh; fi
