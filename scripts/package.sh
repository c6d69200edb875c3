#!/usr/bin/env bash
# Writes the release zip, dist/release/cockpit-gauges-<version>.zip (or into
# OUT_DIR): the shipped modules (dist/modules.txt, cmake/modules.cmake's
# list), INSTALL.txt (as assembled into dist/, with CRLF line ends), LICENSE,
# CHANGELOG.md, the preview sheets and SHA256SUMS over all of them, in one
# folder named like the zip.
# Needs dist/ as scripts/build.sh leaves it, and gauge-host (GAUGE_HOST,
# default build/native/host/cli/gauge-host) with Wine for verify.
#
# Before zipping, every module must pass `gauge-host check` (against
# dist/INSTALL.txt) and `gauge-host verify` (GAUGE_VERIFY_INPUTS inputs per
# value function, default 100000); when one fails, its output goes to stderr
# and nothing is zipped (exit 1). The zip's INSTALL.txt ends its "How the
# modules were checked" part with what ran: both commands, the inputs, the
# gauge-host version and the commit the package was made from.
#
# Reproducible: every file gets the last commit's time (SOURCE_DATE_EPOCH
# when set) and mode 644, entries go in in sorted order, without extra fields
# (uid, gid, second time stamps) and without directory entries, and zip's
# local times are UTC.
#
#   scripts/package.sh [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$(mkdir -p "${1:-dist/release}" && cd "${1:-dist/release}" && pwd)
version=$(sed -n 's/^project(.* VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no VERSION in CMakeLists.txt's project()" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
name=cockpit-gauges-$version

host=${GAUGE_HOST:-build/native/host/cli/gauge-host}
inputs=${GAUGE_VERIFY_INPUTS:-100000}
[ -x "$host" ] || { echo "package.sh: $host is missing: run scripts/build.sh first" >&2; exit 1; }
[[ $inputs =~ ^[1-9][0-9]*$ ]] || { echo "package.sh: GAUGE_VERIFY_INPUTS '$inputs' is not a whole number" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/$name
mkdir -p "$stage/previews"
for file in dist/modules.txt dist/INSTALL.txt; do
  [ -f "$file" ] || { echo "package.sh: $file is missing: run scripts/build.sh first" >&2; exit 1; }
done
modules=()
while read -r _ module; do
  for file in "dist/$module.gau" "dist/preview/$module.png"; do
    [ -f "$file" ] || { echo "package.sh: $file is missing: run scripts/build.sh first" >&2; exit 1; }
  done
  modules+=("$module")
done <dist/modules.txt
# Nothing is zipped unless every module passes both.
for module in "${modules[@]}"; do
  for run in "check dist/$module.gau --notes dist/INSTALL.txt" "verify dist/$module.gau --inputs $inputs"; do
    # shellcheck disable=SC2086  # $run is the command's words
    if ! said=$("$host" $run 2>&1); then
      echo "package.sh: gauge-host ${run%% *} failed on $module.gau; nothing is zipped:" >&2
      echo "$said" >&2
      exit 1
    fi
  done
  cp "dist/$module.gau" "$stage/"
  cp "dist/preview/$module.png" "$stage/previews/"
done
names=$(printf '%s.gau, ' "${modules[@]}")
names=${names%, }
if commit=$(TZ=UTC git log -1 --format='%h, dated %cd' --date=format-local:'%Y-%m-%d %H:%M UTC' 2>/dev/null) &&
  [ -n "$commit" ]; then
  git diff --quiet HEAD -- || commit+=" (with changes not committed)"
else
  commit="an unknown commit"
fi
host_version=$("$host" --version | sed "s/^gauge-host //")
cp LICENSE CHANGELOG.md "$stage/"
# INSTALL.txt is read on Windows: CRLF line ends; in place of the line
# that a build leaves (cmake/modules.cmake's GAUGE_CHECKS_LINE), what ran.
checks_line=$(sed -n 's/^set(GAUGE_CHECKS_LINE "\(.*\)")$/\1/p' cmake/modules.cmake | sed 's/[][\/.^$*]/\\&/g')
grep -q "^$checks_line\$" dist/INSTALL.txt || { echo "package.sh: dist/INSTALL.txt has no line for the checks" >&2; exit 1; }
ran="These checks ran when this package was made, with gauge-host $host_version from commit $commit, on $names:"
verified="- gauge-host verify: each module loaded by Windows' own loader and C run-time (under Wine) and run on \
a real x87 unit, and everything it did compared with the emulated host bit for bit: its records, every call \
it made to the simulator, every needle, drum and readout result, and each value function over \
$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$inputs") inputs under three floating-point control words. They agreed."
{
  sed "/^$checks_line\$/,\$d" dist/INSTALL.txt
  fold -s -w 76 <<<"$ran" | sed 's/ *$//'
  echo
  echo "- gauge-host check: the records, every bitmap the elements name, this"
  echo "  file's notes against what each module does (file and gauge name, size,"
  echo "  variables, events), and each variable swept over its usual range with no"
  echo "  fault and no result that is not a number. No findings."
  fold -s -w 74 <<<"$verified" | sed -e 's/ *$//' -e '2,$s/^/  /'
  sed "1,/^$checks_line\$/d" dist/INSTALL.txt
} | sed 's/$/\r/' >"$stage/INSTALL.txt"
(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs sha256sum >"$work/SHA256SUMS" &&
  mv "$work/SHA256SUMS" .)

find "$stage" -type f -exec chmod 644 {} + -exec touch -d "@$epoch" {} +
rm -f "$out/$name.zip"
(cd "$work" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D "$out/$name.zip" -@)
echo "$out/$name.zip"
