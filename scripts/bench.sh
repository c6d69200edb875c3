#!/usr/bin/env bash
# Builds the modules and the benchmarks, runs the benchmarks on the shipped
# modules in dist/ (the native times under Wine, with the native runner),
# writes bench/results.md and prints it. Not part of scripts/test.sh.
#
#   scripts/bench.sh [benchmark flags for host_bench, e.g. --benchmark_min_time=2]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh
cmake --build build/native -j "$(nproc)" --target instruction_counts module_sizes stand_bench host_bench native_timing \
  flight_bench panel_bench film_bench

bin=build/native/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/instruction_counts" dist >"$work/instructions.md"
"$bin/module_sizes" dist >"$work/sizes.md"
"$bin/stand_bench" dist --markdown="$work/stand.md" --host-command=build/native/host/cli/gauge-host
"$bin/native_timing" dist build/native/host/cli/gauge-native-runner.exe >"$work/native.md"
"$bin/flight_bench" build/native/host/cli/gauge-host >"$work/flight.md"
# A long run of each module: its wall time and peak memory (the text goes nowhere).
{
  echo "| module | cycles | seconds | peak RSS (MB) |"
  echo "|---|---:|---:|---:|"
  source scripts/modules_lib.sh
  module_list dist | while read -r _ module; do
    /usr/bin/time -f "%e %M" -o "$work/time.txt" build/native/host/cli/gauge-host run "dist/$module.gau" \
      --cycles 100000 >/dev/null
    read -r seconds kb <"$work/time.txt"
    echo "| $module | 100,000 | $seconds | $((kb / 1024)) |"
  done
} >"$work/long_run.md"
"$bin/panel_bench" dist docs/panel/panel_background.bmp --markdown="$work/panel.md" >/dev/null
"$bin/film_bench" dist build/native/host/cli/gauge-host --markdown="$work/film.md" >/dev/null
"$bin/host_bench" dist --markdown="$work/host.md" --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@" >&2

{
  echo "# Benchmark results"
  echo
  echo "Written by scripts/bench.sh on $(date -u +%Y-%m-%d), $(nproc) cores ($(uname -m)), from the"
  echo "stripped modules in dist/. The minimal sequences behind the \"minimum\" column are in NOTES.md."
  echo
  echo "## Instructions per call (goal: at most 1.5 x the minimum; the readout has none)"
  echo
  cat "$work/instructions.md"
  echo
  echo "The readout formats with the C run-time's sprintf, which the stand-in host plays (its stub's ret"
  echo "is the one instruction counted for it; msvcrt's own sprintf adds its work on a real system): the"
  echo "count is the module's own part, the call and the bounded copy. The row with no text buffer skips both."
  echo
  echo "## Time per call, natively and emulated (goal: the landing needle under 15 ns natively)"
  echo
  cat "$work/native.md"
  echo
  echo "Native: the native runner under Wine calls each function straight (no checking thunk) under the"
  echo "control word 0x027F that Windows gives a thread, in batches of at least 2 ms: the median of 31"
  echo "batches and their quartiles (this machine is shared; a wide spread is other work). Emulated: the"
  echo "same call in the stand-in host (arguments written, emulator started and stopped, result read),"
  echo "the median of 15 batches of 20,000 calls. The readout's native time is mostly msvcrt's sprintf."
  echo
  echo "## Module size in bytes"
  echo
  cat "$work/sizes.md"
  echo
  echo "## Stand-in host (median CPU time of 5 runs; goals: at least 2.5 million calls/s, a shipped module loaded in at most 2 ms, rendering at most 3 x its floor)"
  echo
  cat "$work/host.md"
  echo
  echo "floor_memcpy is one memcpy of a picture the size of the gauge's frame, in the same run: the"
  echo "least a frame can cost. Each of our render rows gives its time as a ratio to that floor."
  echo
  echo "GuestStackAccesses runs 1,000 guest stores (or loads) to the stack in one call: the time is for"
  echo "the 1,000, the rate per access. Every guest store takes the emulator's check for translated code"
  echo "on the page written; on the stack and the heap, mapped before any code, the cheaper part of it"
  echo "(NOTES.md). Each AirspeedNeedleValue call makes one (it saves the caller's x87 control word)."
  echo
  echo "## A panel filmed: three gauges at 1024 x 768, 18 frames/s (goals: a frame's composition at most 3 x a memcpy of the panel; for MP4, our part at most 30 % of the encoder's time)"
  echo
  cat "$work/panel.md"
  echo
  echo "A frame: every gauge's update cycle and picture (the airspeed shrunk to 240 pixels, the altimeter grown"
  echo "to 360, the climb indicator at its own size), the background copied under them, the shrunk gauge"
  echo "area-averaged by pixman. CPU times: ffmpeg's (all its threads) from the kernel once it has ended."
  echo
  echo "## Overlay films for video editors and camera clips (goals: our part at most 20 % of the encoder's time for each; a 100,000-frame film within 64 MB of a 1,000-frame one)"
  echo
  cat "$work/film.md"
  echo
  echo "Our part: this process's CPU time for the whole film (every gauge's update cycle and picture, the"
  echo "composition, straight alpha for ffmpeg, the pipe), against ffmpeg's CPU time on the same raw frames"
  echo "fed from memory. The frames go to ffmpeg from a thread of their own, a few queued, so the next"
  echo "frames are drawn while ffmpeg encodes; the gauges' cycles stay in order on the drawing thread."
  echo
  echo "## Live test stand, gauge-host serve (goals: set-and-fetch through the API at most 3 ms median; three gauges at 60 updates/s each without falling behind; a normal page load at most 500 ms at p99 through slow and kept connections; peak memory under floods at most 128 MB above idle)"
  echo
  cat "$work/stand.md"
  echo
  echo "## A long run, gauge-host run --cycles 100000 (goal: within 5 s, memory flat)"
  echo
  cat "$work/long_run.md"
  echo
  echo "## Reading a flight (goals: a 5,000-fix IGC file in at most 50 ms; \`flight\` on a 16 MB file within 12× its size)"
  echo
  cat "$work/flight.md"
} >bench/results.md
cat bench/results.md
