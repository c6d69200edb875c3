#!/usr/bin/env bash
# Draws the README's frame of the instruments over a cockpit clip into
# docs/panel/ or OUT_DIR: a clip made here by ffmpeg (its testsrc2 picture,
# a creation_time during the example flight, a tone), the example panel on
# nothing (docs/panel/overlay_panel.json) laid onto it with gauge-host panel
# --over through the example flight (docs/flight/circuit.igc), and its frame
# at 1 s, overlay_frame.png. `scripts/overlay_picture.sh docs/panel` redraws
# the committed one (a test holds it to what this draws, within H.264's loss).
#
#   scripts/overlay_picture.sh [OUT_DIR]    (GAUGE_HOST overrides the gauge-host binary)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
host=${GAUGE_HOST:-build/native/host/cli/gauge-host}
out=${1:-dist/preview/panel}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two seconds of camera, 2 min 40 s into the circuit (it starts at 23:55:00 UTC).
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=960x540:rate=30:duration=2 \
  -f lavfi -i sine=frequency=660:sample_rate=48000:duration=2 -metadata creation_time=2026-12-31T23:57:40Z \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/cockpit.mp4"
"$host" panel docs/panel/overlay_panel.json --flight docs/flight/circuit.igc \
  --over "$work/cockpit.mp4" --panel-width 600 -o "$work/with_instruments.mp4" >/dev/null
ffmpeg -hide_banner -loglevel error -y -i "$work/with_instruments.mp4" -vf 'select=eq(n\,30)' -frames:v 1 \
  "$out/overlay_frame.png"
echo "$out/overlay_frame.png"
