#!/usr/bin/env bash
# Starts a new gauge module:
#
#   scripts/new_gauge.sh NAME --variable ID [--range LOW..HIGH] [--size WxH]
#                        [--variable-name TEXT] [--unit TEXT]
#   scripts/new_gauge.sh NAME FROM
#
# NAME is the new module's file name (NAME.gau) and gauge name, a C
# identifier; its folder is NAME in lower case. Without FROM it writes a
# plain dial from scripts/gauge_template/: one needle showing host variable
# ID over LOW..HIGH (default 0..100) on a face of WxH pixels (default
# 300x300) lettered with NAME (drawn with the artwork generator), the value
# function NAMENeedleValue, a table-driven test (FOLDER_test.cpp, which the
# test build picks up), the variable's declaration (variables.json: the
# variable's name, default "value", and unit), install notes and a pictures
# list, all made from those options.
# With FROM, the folder of a module in cmake/modules.cmake's list, it copies
# that module instead: the .def, .rc, source and artwork drawing renamed, the
# gauge name in the header, the file name, the version resource's module and
# the install notes made NAME's, the drawing registered under the new folder;
# then it prints the names, texts and notes copied that still need changing.
# Either way it adds the one line to cmake/modules.cmake and prints what to
# edit next. A bad argument is one line on stderr and exit 2; all checks run
# before anything is written, and a failure on the way removes what was made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list=$root/cmake/modules.cmake

fail() {
  echo "new_gauge.sh: $*" >&2
  exit 2
}

usage="usage: scripts/new_gauge.sh NAME --variable ID [--range LOW..HIGH] [--size WxH] [--variable-name TEXT] [--unit TEXT], or NAME FROM (FROM: the folder of a listed module, e.g. climb)"
[ $# -ge 1 ] || fail "$usage"
name=$1
shift
from=""
if [ $# -gt 0 ] && [[ $1 != --* ]]; then
  from=$1
  shift
  [ $# -eq 0 ] || fail "$usage"
fi
variable="" range=0..100 size=300x300 variable_name=value unit=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || fail "$usage"
  case $1 in
    --variable) variable=$2 ;;
    --range) range=$2 ;;
    --size) size=$2 ;;
    --variable-name) variable_name=$2 ;;
    --unit) unit=$2 ;;
    *) fail "$usage" ;;
  esac
  shift 2
done
folder=${name,,}

# The list's entries, "FOLDER STEM" a line.
entries=$(sed -n 's/^  *\([a-z0-9_]*\):\([A-Za-z_][A-Za-z0-9_]*\) *$/\1 \2/p' "$list")

[[ $name =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] ||
  fail "NAME '$name' is not a C identifier (letters, digits and underscores, not starting with a digit)"
[ ${#name} -le 48 ] || fail "NAME '$name' is longer than 48 characters"
if [ -n "$from" ]; then
  from_stem=$(awk -v f="$from" '$1 == f { print $2 }' <<<"$entries")
  [ -n "$from_stem" ] || fail "FROM '$from' is not a listed module's folder; one of: $(cut -d' ' -f1 <<<"$entries" | paste -sd' ')"
else
  number='-?[0-9]+(\.[0-9]+)?'
  [ -n "$variable" ] || fail "a new plain gauge needs --variable ID, the host variable its needle shows"
  [[ $variable =~ ^[0-9]+$ ]] && [ "${#variable}" -le 9 ] && [ "$variable" -gt 0 ] ||
    fail "--variable '$variable' is not a host variable id (a whole number from 1 to 999999999)"
  [[ $range =~ ^($number)\.\.($number)$ ]] || fail "--range '$range' is not LOW..HIGH (two decimal numbers)"
  low=${BASH_REMATCH[1]} high=${BASH_REMATCH[3]}
  awk -v l="$low" -v h="$high" 'BEGIN { exit !(l + 0 < h + 0) }' || fail "--range '$range': LOW is not below HIGH"
  [[ $size =~ ^([0-9]+)x([0-9]+)$ ]] && [ "${#size}" -le 9 ] || fail "--size '$size' is not WxH (two whole numbers)"
  width=$((10#${BASH_REMATCH[1]})) height=$((10#${BASH_REMATCH[2]}))
  [ "$width" -ge 64 ] && [ "$height" -ge 64 ] && [ "$width" -le 1024 ] && [ "$height" -le 1024 ] ||
    fail "--size '$size' is outside 64x64 to 1024x1024 pixels"
  for text in "$variable_name" "$unit"; do
    [[ $text =~ ^[][A-Za-z0-9\ ./%()*+,:^-]*$ ]] && [ ${#text} -le 40 ] ||
      fail "'$text' is not a plain name or unit (letters, digits, spaces and . / % ( ) * + , : ^ - up to 40)"
  done
  [ -n "$variable_name" ] || fail "--variable-name is empty"
fi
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
if [ -n "$from" ]; then
  source_dir=$root/$from
  for file in "$from_stem.def" "$from_stem.rc" CMakeLists.txt install_notes.txt pictures.txt; do
    [ -f "$source_dir/$file" ] || fail "FROM '$from' has no $file"
  done
  sources=$(cd "$source_dir" && ls -- *.cpp 2>/dev/null | grep -v '_test\.cpp$' || true)
  [ "$(wc -w <<<"$sources")" -eq 1 ] || fail "FROM '$from' does not have exactly one source file (*.cpp)"
  drawings=$(cd "$source_dir" && ls -- art/*_art.cpp 2>/dev/null || true)
  [ "$(wc -w <<<"$drawings")" -eq 1 ] || fail "FROM '$from' does not have exactly one drawing file (art/*_art.cpp)"
  gauge_name=$(sed -n 's/^char gauge_name\[\] = "\(.*\)";$/\1/p' "$source_dir/$sources")
  [ -n "$gauge_name" ] || fail "FROM '$from' has no gauge name (char gauge_name[] = \"...\"; in $sources)"
  drawing_id=$(sed -n 's/^const Registration [a-z_]*{"\([^"]*\)", .*/\1/p' "$source_dir/$drawings" | sort -u)
  [ "$(wc -w <<<"$drawing_id")" -eq 1 ] || fail "FROM '$from' has no single gauge id in its drawing's registrations"
fi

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

literal() { printf '%s' "$1" | sed 's/[][\/.^$*&]/\\&/g'; }

# The copy of FROM under the new names, and what it still holds of FROM:
# "FILE: what" lines in $remains.
copy_from() {
  cp -R "$source_dir/." "$stage/"
  rm -f "$stage"/*_test.cpp
  mv "$stage/$from_stem.def" "$stage/$name.def"
  mv "$stage/$from_stem.rc" "$stage/$name.rc"
  mv "$stage/$sources" "$stage/$folder.cpp"
  mv "$stage/$drawings" "$stage/art/${folder}_art.cpp"
  # Literal replacements: the gauge name first (it may equal the stem), then
  # the stem, the source's file name, the description and the drawing's id and paths.
  sed -i "s/\"$(literal "$gauge_name")\"/\"$name\"/g" "$stage/$folder.cpp" "$stage/install_notes.txt"
  find "$stage" -type f ! -name '*.bmp' -exec sed -i "s/$(literal "$from_stem")/$name/g" {} +
  sed -i -e "s/\\b$(literal "$sources")\\b/$folder.cpp/g" \
    -e "s/DESCRIPTION \"[^\"]*\"/DESCRIPTION \"$name gauge\"/" "$stage/CMakeLists.txt"
  sed -i -e "s/^\\(const Registration [a-z_]*{\\)\"$(literal "$drawing_id")\", /\\1\"$folder\", /" \
    -e "s/\"$(literal "$from")\\/art\\//\"$folder\\/art\\//g" "$stage/art/${folder}_art.cpp"
  ! grep -rqI -e "$from_stem" -e "\"$gauge_name\"" "$stage" || fail "the copy still names $from_stem or \"$gauge_name\""
  local functions records texts
  functions=$(sed -n 's/^[a-z].* __stdcall \([A-Za-z0-9_]*\)(.*/\1/p' "$stage/$folder.cpp" | paste -sd' ')
  records=$(sed -n 's/^[A-Z][A-Za-z]*[* ]* \**\([A-Z][A-Za-z0-9_]*\)\(\[\]\)\? = .*/\1/p' "$stage/$folder.cpp" |
    paste -sd' ')
  texts=$(grep -v -e LoadFont -e Registration -e '^#include' "$stage/art/${folder}_art.cpp" | grep -o '"[^"]*"' |
    sort -u | paste -sd' ')
  remains=$(
    [ -z "$functions" ] || echo "$folder.cpp: functions $functions"
    [ -z "$records" ] || echo "$folder.cpp: records $records"
    echo "$folder.cpp: the comments, which describe $from_stem"
    [ -z "$texts" ] || echo "art/${folder}_art.cpp: the texts drawn $texts"
    echo "install_notes.txt: $(head -1 "$stage/install_notes.txt" | sed 's/^[^,]*, //') (the description),"
    echo "  its $(grep -c '^  variable ' "$stage/install_notes.txt") variable lines and its events line, as $from_stem has them"
    [ ! -f "$stage/variables.json" ] || echo "variables.json: $from_stem's variables $(grep -o '"id": [0-9]*' \
      "$stage/variables.json" | sed 's/.* //' | paste -sd' ')"
    echo "pictures.txt: $from_stem's preview values"
    echo "art/*.bmp: $from_stem's bitmaps"
  )
}

# The plain dial from the template, every @KEY@ filled in.
make_plain() {
  local template=$root/scripts/gauge_template
  local radius=$(((width < height ? width : height) / 2 - 2))
  local hub=$((radius / 18 > 4 ? radius / 18 : 4)) tail=$((radius * 15 / 100)) length=$((radius * 78 / 100))
  local in_unit="in $unit"
  [ -n "$unit" ] || in_unit="no unit"
  points() { awk -v l="$low" -v h="$high" "BEGIN { printf \"%.6g\", $1 }"; }
  local -A values=(
    [NAME]=$name [FOLDER]=$folder [VARIABLE]=$variable [VARIABLE_NAME]=$variable_name [UNIT]=$unit
    [IN_UNIT]=$in_unit [LOW]=$low [HIGH]=$high [WIDTH]=$width [HEIGHT]=$height
    [CENTRE_X]=$((width / 2)) [CENTRE_Y]=$((height / 2)) [RADIUS]=$radius
    [TAIL]=$tail [LENGTH]=$length [HUB]=$hub [TIP]=$((tail + length))
    [QUARTER]=$(points 'l + (h - l) / 4') [MIDDLE]=$(points '(l + h) / 2')
    [THREE_QUARTERS]=$(points 'l + (h - l) * 3 / 4') [BELOW]=$(points 'l - (h - l) / 10')
    [ABOVE]=$(points 'h + (h - l) / 10')
  )
  local script="" key
  for key in "${!values[@]}"; do script+="s/@$key@/$(literal "${values[$key]}")/g;"; done
  mkdir -p "$stage/art"
  fill() { sed "$script" "$template/$1" >"$stage/$2"; }
  fill gauge.cpp.in "$folder.cpp"
  fill art.cpp.in "art/${folder}_art.cpp"
  fill test.cpp.in "${folder}_test.cpp"
  fill CMakeLists.txt.in CMakeLists.txt
  fill gauge.def.in "$name.def"
  fill gauge.rc.in "$name.rc"
  fill install_notes.txt.in install_notes.txt
  fill pictures.txt.in pictures.txt
  fill variables.json.in variables.json
  ! grep -rq '@[A-Z_]*@' "$stage" || fail "the template left a @KEY@ unfilled"
}

if [ -n "$from" ]; then copy_from; else make_plain; fi

made=yes
mv "$stage" "$root/$folder"
cp "$list" "$list.orig"
awk -v entry="  $folder:$name" '
  /^set\(GAUGE_MODULES$/ { inside = 1 }
  inside && /^\)$/ { print entry; inside = 0 }
  { print }' "$list.orig" >"$list"
grep -qx "  $folder:$name" "$list" || fail "cannot add $folder:$name to cmake/modules.cmake's list"
if [ -z "$from" ]; then
  # The face and needle, drawn by the artwork generator from the new drawing.
  drawn=$(bash "$root/scripts/draw_artwork.sh" --only "$folder" 2>&1) ||
    fail "the artwork generator did not draw $folder/art/: $(tail -1 <<<"$drawn")"
fi
rm "$list.orig"
made=""

next() { printf '  %-28s %s\n' "$1" "$2"; }
if [ -n "$from" ]; then
  echo "$folder/: the new module $name.gau (gauge name \"$name\"), started from $from; listed in cmake/modules.cmake."
  echo "Copied from $from and still $from_stem's, to change:"
  sed 's/^/  /' <<<"$remains"
else
  echo "$folder/: the new module $name.gau (gauge name \"$name\"), a plain dial of variable $variable over $low..$high,"
  echo "$width x $height pixels; listed in cmake/modules.cmake."
fi
echo "Next, in $folder/:"
next "$folder.cpp" "the records and the value and mouse functions (the gauge name is \"$name\")"
next "art/${folder}_art.cpp" "the bitmaps' drawings: scripts/draw_artwork.sh --only $folder redraws art/*.bmp"
[ -n "$from" ] || next "${folder}_test.cpp" "its tests, a table of values and needle angles"
next variables.json "the variables it reads: id, name, unit and usual range"
next CMakeLists.txt "the description in its version resource (\"$name gauge\")"
next install_notes.txt "what INSTALL.txt says of it: size, each variable with its unit, events"
next pictures.txt "the values its previews show"
echo "Then scripts/build.sh builds dist/$name.gau and its previews; gauge-host info dist/$name.gau"
echo "shows it as the host reads it, gauge-host check dist/$name.gau lints it and gauge-host verify"
echo "dist/$name.gau checks it natively."
