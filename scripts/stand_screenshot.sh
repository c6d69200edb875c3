#!/usr/bin/env bash
# Redraws the README's screenshots of the test stand from the real page:
# docs/serve/stand_page.png, and docs/serve/stand_page.json (each card's
# variables in order), which the browser test holds the page to, and
# docs/serve/stand_panel.png (a panel and a flight), and
# docs/serve/live_panel_phone.png (/panel on a phone, following a live feed). Needs scripts/build.sh
# first; commit the files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
GAUGE_HOST_COMMAND="$root/build/native/host/cli/gauge-host" GAUGE_DIST_DIR="$root/dist" \
  GAUGE_FIXTURE_DIR="$root/build/modules/tests/fixture_modules/frame" GAUGE_SOURCE_DIR="$root" \
  node tests/browser/stand_page.test.mjs --screenshot "$root/docs/serve/stand_page.png"
GAUGE_HOST_COMMAND="$root/build/native/host/cli/gauge-host" GAUGE_DIST_DIR="$root/dist" GAUGE_SOURCE_DIR="$root" \
  node tests/browser/stand_panel.test.mjs --screenshot "$root/docs/serve/stand_panel.png"
GAUGE_HOST_COMMAND="$root/build/native/host/cli/gauge-host" GAUGE_DIST_DIR="$root/dist" GAUGE_SOURCE_DIR="$root" \
  node tests/browser/stand_live.test.mjs --screenshot "$root/docs/serve/live_panel_phone.png"
echo "docs/serve/stand_page.png, docs/serve/stand_page.json, docs/serve/stand_panel.png and docs/serve/live_panel_phone.png redrawn"
