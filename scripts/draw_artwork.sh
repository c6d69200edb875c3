#!/usr/bin/env bash
# Redraws the gauge bitmaps into <module>/art/ from the drawing files beside
# them (<module>/art/*_art.cpp), with the generator in tools/artwork/.
# Arguments go to gauge-artwork: --only GAUGE[/BITMAP], --png DIR, --png-zoom N.
# The normal build never redraws; commit the bitmaps this writes.
# GAUGE_SETUP_DONE=1 skips the package check (scripts/dev.sh made it already).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

[ "${GAUGE_SETUP_DONE:-}" = 1 ] || bash scripts/setup.sh
cmake -S . -B build/artwork -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/artwork --target gauge-artwork -j "$(nproc)" >/dev/null
build/artwork/tools/artwork/gauge-artwork --out-root "$root" "$@"
