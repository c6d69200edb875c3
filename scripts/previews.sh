#!/usr/bin/env bash
# Renders <module>.png for each shipped module in dist/ (dist/modules.txt):
# a contact sheet of the gauge at the reference values of its scale, and
# <module>.webp, an animation over the same range, into dist/preview/ or
# OUT_DIR. What each shows is its folder's pictures.txt ("sheet" and
# "animation"). `scripts/previews.sh docs` regenerates the README's committed
# pictures (commit them; a test fails while they differ from what the
# modules draw).
#
#   scripts/previews.sh [OUT_DIR]    (GAUGE_HOST and GAUGE_DIST override the
#                                      gauge-host binary and the modules' folder)
set -euo pipefail -o noglob
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/modules_lib.sh
host=${GAUGE_HOST:-build/native/host/cli/gauge-host}
dist=${GAUGE_DIST:-dist}
out=${1:-dist/preview}
mkdir -p "$out"

modules=$(module_list "$dist")
# A sheet of each gauge, then one animation per gauge over the same range,
# one update cycle per frame.
while read -r folder module; do
  [ -f "$dist/$module.gau" ] || continue
  args=$(module_pictures "$folder" sheet)
  "$host" sweep "$dist/$module.gau" $args -o "$out/$module.png" </dev/null
  echo "$out/$module.png"
done <<<"$modules"
while read -r folder module; do
  [ -f "$dist/$module.gau" ] || continue
  args=$(module_pictures "$folder" animation)
  "$host" animate "$dist/$module.gau" $args --seconds 3 --fps 10 --scale 0.5 -o "$out/$module.webp" </dev/null
  echo "$out/$module.webp"
done <<<"$modules"
