#!/usr/bin/env bash
# The edit -> look loop for one gauge:
#
#   scripts/dev.sh NAME [SERVE OPTION]...
#
# NAME is a listed module's folder or file stem (climb or Velkor_Climb).
# Builds gauge-host and the module, then serves the module on the test stand
# with --watch (its unstripped build, whose symbols name the functions a
# fault is in), the options going on to `gauge-host serve` (--port 0,
# --set 65=1950, ...). Meanwhile it watches the gauge's sources (its folder
# and frame/) and, whenever one changes, rebuilds: the bitmaps first when
# their drawing (art/*_art.cpp) changed, then the module. The page shows the
# new build within a second; a build that fails says why here, and the stand
# keeps the last one that loaded. Ctrl-C stops both. GAUGE_HOST names a
# gauge-host to serve with instead of the one built here (as package.sh takes
# it); GAUGE_SETUP_DONE=1 skips the package check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fail() {
  echo "dev.sh: $*" >&2
  exit 2
}

[ $# -ge 1 ] || fail "usage: scripts/dev.sh NAME [SERVE OPTION]... (NAME: a listed module's folder or file stem)"
name=$1
shift
entries=$(sed -n 's/^  *\([a-z0-9_]*\):\([A-Za-z_][A-Za-z0-9_]*\) *$/\1 \2/p' cmake/modules.cmake)
read -r folder stem < <(awk -v n="$name" '$1 == n || $2 == n' <<<"$entries") || true
[ -n "${folder:-}" ] ||
  fail "NAME '$name' is not a listed module; one of: $(awk '{ print $1 " (" $2 ")" }' <<<"$entries" | paste -sd' ')"

[ "${GAUGE_SETUP_DONE:-}" = 1 ] || bash scripts/setup.sh
export GAUGE_SETUP_DONE=1
host=${GAUGE_HOST:-}
if [ -z "$host" ]; then
  [ -x build/native/host/cli/gauge-host ] || bash scripts/build.sh
  cmake --build build/native -j 2 --target gauge-host
  host=build/native/host/cli/gauge-host
fi
module=build/modules/$folder/$stem.gau

# A fingerprint of files: their names, sizes and times.
fingerprint() {
  find "$@" -type f -printf '%p %s %T@\n' 2>/dev/null | sort | md5sum
}
drawing() { fingerprint "$folder"/art/*_art.cpp; }
sources() { fingerprint "$folder" frame; }

# Rebuilds the module; false (and why, on stderr) when the build fails.
build() {
  bash scripts/build_modules.sh build/modules dist "$stem" >/dev/null && echo "dev.sh: built $module"
}

# The sources as each build takes them, noted before it starts: an edit made
# while it builds, or as soon as the stand is up, is built next.
drawn=$(drawing)
built=$(sources)
build || fail "the first build of $stem failed: fix it and start again"
"$host" serve "$module" --watch "$@" &
served=$!
trap 'kill "$served" 2>/dev/null; wait "$served" 2>/dev/null' EXIT
trap 'exit 130' INT TERM

while kill -0 "$served" 2>/dev/null; do
  sleep 0.3
  now=$(sources)
  [ "$now" != "$built" ] || continue
  if [ "$(drawing)" != "$drawn" ]; then
    echo "dev.sh: redrawing the bitmaps of $folder"
    bash scripts/draw_artwork.sh --only "$folder" || echo "dev.sh: the drawing failed; the stand keeps the last build" >&2
    drawn=$(drawing)
    now=$(sources)  # with the bitmaps it wrote
  fi
  built=$now
  build || echo "dev.sh: the build failed; the stand keeps the last build" >&2
done
wait "$served"
