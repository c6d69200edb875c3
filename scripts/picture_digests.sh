#!/usr/bin/env bash
# Prints the MD5 of many renders of the built modules through gauge-host:
# sweeps of every gauge at several scales, single renders up to scale 16
# with --areas, and the extreme values. Run it before and after a renderer
# change and compare the two outputs: a renderer change that keeps the
# pictures keeps every line.
#
#   scripts/picture_digests.sh [GAUGE_HOST [DIST_DIR]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${1:-$root/build/native/host/cli/gauge-host}
dist=${2:-$root/dist}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {
  "$host" "$@" -o "$work/picture.png"
  echo "$(md5sum <"$work/picture.png" | cut -c1-32) $*" | sed "s|$dist/||"
}

for scale in 1 0.5 0.77 1.5 2 3.3; do
  steps=120
  case $scale in 2 | 3.3) steps=30 ;; esac
  render sweep "$dist/Ostrel_Airspeed.gau" --var 61 --from -20 --to 430 --steps $steps --scale $scale
  render sweep "$dist/Velkor_Climb.gau" --var 65 --from -6500 --to 6500 --steps $steps --scale $scale
  render sweep "$dist/Tavoran_Landing.gau" --set 335=2 --set 75=123 --var 74 --from -50 --to 2600 --steps $steps --scale $scale
  render sweep "$dist/Tavoran_Landing.gau" --set 335=1 --set 75=-7 --var 74 --from 0 --to 9000 --steps $steps --scale $scale
  render sweep "$dist/Tavoran_Landing.gau" --set 335=2 --var 74 --from 0 --to 120 --steps $steps --scale $scale
done
for scale in 1 2.5 7 16; do
  render render "$dist/Ostrel_Airspeed.gau" --set 61=137.3 --scale $scale
  render render "$dist/Velkor_Climb.gau" --set 65=-2345 --scale $scale
  render render "$dist/Tavoran_Landing.gau" --set 335=2 --set 74=1234.5 --set 75=4321 --scale $scale --areas
done
render sweep "$dist/Ostrel_Airspeed.gau" --var 61 --values 0,50,200,410,-1e300,1e300,49.999,200.001
render sweep "$dist/Velkor_Climb.gau" --var 65 --values 0,5850,-5850,1e300,-1e300,1 --scale 1.25
render sweep "$dist/Tavoran_Landing.gau" --set 335=2 --var 74 --values 0,1e300,-1e300,1e12,-1e12,55.555,27.7 --areas
