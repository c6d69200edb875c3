#!/usr/bin/env bash
# Builds the gauge modules (cross, 32-bit Windows) and writes into the dist
# folder stripped copies of the shipped ones (cmake/modules.cmake's list), as
# shipped, with modules.txt (that list, "FOLDER FILE_STEM" a line, which the
# other scripts read) and INSTALL.txt (the install notes, each module's part
# from its folder); beside each module, its folder's declaration of the
# variables it reads (variables.json) as MODULE.variables.json, where
# gauge-host finds it.
#
#   scripts/build_modules.sh BUILD_DIR DIST_DIR [TARGET...]   (default: every module)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
dist=$2
shift 2
targets=()
for target in "$@"; do targets+=(--target "$target"); done

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"

mkdir -p "$dist"
cp "$build/modules.txt" "$build/INSTALL.txt" "$dist/"
while read -r folder module; do
  built=$build/$folder/$module.gau
  [ -f "$built" ] || continue
  # strip writes the current time into the PE header unless SOURCE_DATE_EPOCH
  # names one: 0, no time stamp, as the link leaves it.
  SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip -o "$dist/$module.gau" "$built"
  if [ -f "$root/$folder/variables.json" ]; then
    cp "$root/$folder/variables.json" "$dist/$module.variables.json"
  else
    rm -f "$dist/$module.variables.json"
  fi
done <"$build/modules.txt"
