#!/usr/bin/env bash
# Draws the README's pictures of the example panel (docs/panel/example_panel.json)
# with gauge-host panel into docs/panel/ or OUT_DIR: a still at a moment of
# a circuit, example_panel.png, and the example flight (docs/flight/circuit.igc)
# filmed from take-off to landing at 25 times its speed, example_flight.webp.
# `scripts/panel_pictures.sh docs/panel` redraws the committed ones (commit
# them; a test fails while they differ from what the modules draw).
#
#   scripts/panel_pictures.sh [OUT_DIR]    (GAUGE_HOST overrides the gauge-host binary)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
host=${GAUGE_HOST:-build/native/host/cli/gauge-host}
out=${1:-dist/preview/panel}
mkdir -p "$out"

"$host" panel docs/panel/example_panel.json --set 61=95 --set 74=420 --set 75=120 --set 65=780 \
  -o "$out/example_panel.png"
echo "$out/example_panel.png"

"$host" panel docs/panel/example_panel.json --flight docs/flight/circuit.igc --speed 25 --fps 5 \
  -o "$out/example_flight.webp"
echo "$out/example_flight.webp"
