#!/usr/bin/env bash
# Starts a new gauge module from a shipped one, as a panel builder would:
#
#   scripts/new_gauge.sh NAME FROM
#
# NAME is the new module's file name (NAME.gau) and gauge name, a C
# identifier; FROM is the folder of a module in cmake/modules.cmake's list
# (airspeed, landing_altimeter or climb). Copies FROM into a folder named
# NAME in lower case: the .def, .rc, source and artwork drawing renamed, the
# gauge name in the header, the file name, the version resource's module and
# the install notes made NAME's, the drawing registered under the new folder.
# Adds the one line to cmake/modules.cmake and prints what to edit next.
# A bad NAME or FROM is one line on stderr and exit 2; all checks run before
# anything is written, and a failure on the way removes what was made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list=$root/cmake/modules.cmake

fail() {
  echo "new_gauge.sh: $*" >&2
  exit 2
}

[ $# -eq 2 ] || fail "usage: scripts/new_gauge.sh NAME FROM (FROM: the folder of a listed module, e.g. climb)"
name=$1
from=$2
folder=${name,,}

# The list's entries, "FOLDER STEM" a line.
entries=$(sed -n 's/^  *\([a-z0-9_]*\):\([A-Za-z_][A-Za-z0-9_]*\) *$/\1 \2/p' "$list")

[[ $name =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] ||
  fail "NAME '$name' is not a C identifier (letters, digits and underscores, not starting with a digit)"
[ ${#name} -le 48 ] || fail "NAME '$name' is longer than 48 characters"
from_stem=$(awk -v f="$from" '$1 == f { print $2 }' <<<"$entries")
[ -n "$from_stem" ] || fail "FROM '$from' is not a listed module's folder; one of: $(cut -d' ' -f1 <<<"$entries" | paste -sd' ')"
taken=$(awk -v n="${name,,}" 'tolower($2) == n { print $2 }' <<<"$entries")
[ -z "$taken" ] || fail "NAME '$name' is taken: $taken is already a listed module"
# The module build's targets: each module (listed or a test fixture) is
# STEM, STEM_code and STEM_unversioned; the new one's must not meet them.
targets=$({
  cut -d' ' -f2 <<<"$entries"
  sed -n 's/^gauge_module(\([A-Za-z0-9_]*\).*/\1/p' "$root"/tests/fixture_modules/*/CMakeLists.txt
  echo shipped_modules
} | sed 's/.*/&\n&_code\n&_unversioned/')
taken=$(awk -v n="${name,,}" 'n == tolower($0) || n "_code" == tolower($0) || n "_unversioned" == tolower($0)' <<<"$targets" |
  head -1)
[ -z "$taken" ] || fail "NAME '$name' is taken: the module build already has a target $taken"
case $folder in
  build | dist | node_modules) fail "NAME '$name' is taken: folder $folder/ is the build's" ;;
esac
[ ! -e "$root/$folder" ] || fail "NAME '$name' is taken: folder $folder/ exists"

# What FROM is made of: its .def and .rc (named after its stem), its sources,
# the gauge name in its header and its artwork drawing.
source_dir=$root/$from
for file in "$from_stem.def" "$from_stem.rc" CMakeLists.txt install_notes.txt pictures.txt; do
  [ -f "$source_dir/$file" ] || fail "FROM '$from' has no $file"
done
sources=$(cd "$source_dir" && ls -- *.cpp 2>/dev/null || true)
[ "$(wc -w <<<"$sources")" -eq 1 ] || fail "FROM '$from' does not have exactly one source file (*.cpp)"
drawings=$(cd "$source_dir" && ls -- art/*_art.cpp 2>/dev/null || true)
[ "$(wc -w <<<"$drawings")" -eq 1 ] || fail "FROM '$from' does not have exactly one drawing file (art/*_art.cpp)"
gauge_name=$(sed -n 's/^char gauge_name\[\] = "\(.*\)";$/\1/p' "$source_dir/$sources")
[ -n "$gauge_name" ] || fail "FROM '$from' has no gauge name (char gauge_name[] = \"...\"; in $sources)"
drawing_id=$(sed -n 's/^const Registration [a-z_]*{"\([^"]*\)", .*/\1/p' "$source_dir/$drawings" | sort -u)
[ "$(wc -w <<<"$drawing_id")" -eq 1 ] || fail "FROM '$from' has no single gauge id in its drawing's registrations"

# Made in a staging folder, then moved into place with the list's new line.
stage=$(mktemp -d "$root/.new_gauge.XXXXXX")
chmod "$(printf '%o' $((0777 & ~$(umask))))" "$stage"
made=""
cleanup() {
  rm -rf "$stage"
  if [ -n "$made" ]; then
    rm -rf "$root/$folder"
    [ ! -f "$list.orig" ] || mv "$list.orig" "$list"
  fi
}
trap cleanup EXIT
trap 'exit 2' ERR

cp -R "$source_dir/." "$stage/"
mv "$stage/$from_stem.def" "$stage/$name.def"
mv "$stage/$from_stem.rc" "$stage/$name.rc"
mv "$stage/$sources" "$stage/$folder.cpp"
mv "$stage/$drawings" "$stage/art/${folder}_art.cpp"
# Literal replacements: the gauge name first (it may equal the stem), then
# the stem, the source's file name, the description and the drawing's id and paths.
literal() { printf '%s' "$1" | sed 's/[][\/.^$*]/\\&/g'; }
sed -i "s/\"$(literal "$gauge_name")\"/\"$name\"/g" "$stage/$folder.cpp" "$stage/install_notes.txt"
find "$stage" -type f ! -name '*.bmp' -exec sed -i "s/$(literal "$from_stem")/$name/g" {} +
sed -i -e "s/\\b$(literal "$sources")\\b/$folder.cpp/g" \
  -e "s/DESCRIPTION \"[^\"]*\"/DESCRIPTION \"$name gauge\"/" "$stage/CMakeLists.txt"
sed -i -e "s/^\\(const Registration [a-z_]*{\\)\"$(literal "$drawing_id")\", /\\1\"$folder\", /" \
  -e "s/\"$(literal "$from")\\/art\\//\"$folder\\/art\\//g" "$stage/art/${folder}_art.cpp"
! grep -rqI -e "$from_stem" -e "\"$gauge_name\"" "$stage" || fail "the copy still names $from_stem or \"$gauge_name\""

made=yes
mv "$stage" "$root/$folder"
cp "$list" "$list.orig"
awk -v entry="  $folder:$name" '
  /^set\(GAUGE_MODULES$/ { inside = 1 }
  inside && /^\)$/ { print entry; inside = 0 }
  { print }' "$list.orig" >"$list"
grep -qx "  $folder:$name" "$list" || fail "cannot add $folder:$name to cmake/modules.cmake's list"
rm "$list.orig"
made=""

echo "$folder/: the new module $name.gau (gauge name \"$name\"), started from $from; listed in cmake/modules.cmake."
echo "Next, in $folder/:"
next() { printf '  %-28s %s\n' "$1" "$2"; }
next "$folder.cpp" "the records and the value and mouse functions (the gauge name is \"$name\")"
next "art/${folder}_art.cpp" "the bitmaps' drawings: scripts/draw_artwork.sh --only $folder redraws art/*.bmp"
next CMakeLists.txt "the description in its version resource (\"$name gauge\")"
next install_notes.txt "what INSTALL.txt says of it: size, each variable with its unit, events"
next pictures.txt "the values its previews show"
echo "Then scripts/build.sh builds dist/$name.gau and its previews; gauge-host info dist/$name.gau"
echo "shows it as the host reads it, and gauge-host verify dist/$name.gau checks it natively."
