#!/usr/bin/env bash
# Prints the MD5 of many renders of the built modules through gauge-host:
# for each shipped module (dist/modules.txt), the sweeps, renders and extreme
# values its folder's pictures.txt names, the sweeps at several scales, the
# renders up to scale 16. Run it before and after a renderer change and
# compare the two outputs: a renderer change that keeps the pictures keeps
# every line.
#
#   scripts/picture_digests.sh [GAUGE_HOST [DIST_DIR]]
set -euo pipefail -o noglob
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/modules_lib.sh"
host=${1:-$root/build/native/host/cli/gauge-host}
dist=${2:-$root/dist}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {
  "$host" "$@" -o "$work/picture.png" </dev/null
  echo "$(md5sum <"$work/picture.png" | cut -c1-32) $*" | sed "s|$dist/||"
}

modules=$(module_list "$dist")
for scale in 1 0.5 0.77 1.5 2 3.3; do
  steps=120
  case $scale in 2 | 3.3) steps=30 ;; esac
  while read -r folder module; do
    while read -r args; do
      render sweep "$dist/$module.gau" $args --steps $steps --scale $scale
    done < <(module_pictures "$folder" sweep)
  done <<<"$modules"
done
for scale in 1 2.5 7 16; do
  while read -r folder module; do
    while read -r args; do
      render render "$dist/$module.gau" $args --scale $scale
    done < <(module_pictures "$folder" render)
  done <<<"$modules"
done
while read -r folder module; do
  while read -r args; do
    render sweep "$dist/$module.gau" $args
  done < <(module_pictures "$folder" extremes)
done <<<"$modules"
