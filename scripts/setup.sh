#!/usr/bin/env bash
# Installs from Debian whatever the builds and tests need and is missing.
set -euo pipefail

packages=(
  cmake make g++ clang libclang-rt-14-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  libunicorn-dev libpng-dev libfreetype-dev libfontconfig-dev libcairo2-dev
  googletest libgtest-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libwebp-dev
  fonts-urw-base35 fonts-dejavu-core fonts-liberation2
  zip unzip help2man man-db
  libboost-dev nlohmann-json3-dev chromium
  libpixman-1-dev ffmpeg
)
# Node and npm for the browser test, unless some Node is there already.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# Wine runs the modules natively (gauge-host verify); its 32-bit half needs
# the i386 architecture, added once (the install below then updates the lists).
packages+=(wine wine32:i386)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture"
  $sudo dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The npm packages, each folder's pinned by its lock file and installed again
# whenever that changes: the browser test's playwright-core, and the chart
# library the stand's page has built in.
for folder in tests/browser host/serve/vendor; do
  folder="$(cd "$(dirname "$0")/.." && pwd)/$folder"
  if ! cmp -s "$folder/package-lock.json" "$folder/node_modules/.installed-lock.json"; then
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$folder/package-lock.json" "$folder/node_modules/.installed-lock.json"
  fi
done
