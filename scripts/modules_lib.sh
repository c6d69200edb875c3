# Sourced by the scripts that go through the shipped modules. The list is
# cmake/modules.cmake's, as scripts/build_modules.sh writes it into dist/.

# module_list DIST: the shipped modules, "FOLDER FILE_STEM" a line.
module_list() {
  [ -f "$1/modules.txt" ] || { echo "$1/modules.txt is missing: run scripts/build.sh first" >&2; return 1; }
  cat "$1/modules.txt"
}

# module_pictures FOLDER KIND: gauge-host's arguments for each picture of
# that kind in FOLDER/pictures.txt, one picture a line.
module_pictures() {
  sed -n "s/^$2 //p" "$root/$1/pictures.txt"
}
