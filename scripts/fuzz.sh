#!/usr/bin/env bash
# Fuzzes the stand-in host's PE loader, its `info` path and its text readers
# for a bounded time: builds three libFuzzer targets with clang and
# AddressSanitizer (build/fuzz), one over the PE reader alone, one over the
# whole info path, one over the text readers (flights, layouts, the stand's
# request bodies); seeds the first two with our built modules and the third
# with tests/fuzz/text_seeds/, each with every kept regression case, and
# runs each for a third of the time with a per-input time limit and a memory
# ceiling. A crash, hang or runaway allocation fails the run and leaves the
# input in build/fuzz/artifacts/: minimise it and add it to
# tests/fuzz/regressions/ (a module) or tests/fuzz/text_regressions/ (a text).
#
#   scripts/fuzz.sh [SECONDS]    (default 90; needs dist/ from scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-90}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAUGE_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target pe_loader_fuzz pe_reader_fuzz text_readers_fuzz

corpus=build/fuzz/corpus
texts=build/fuzz/text_corpus
rm -rf "$corpus" "$texts" build/fuzz/artifacts
mkdir -p "$corpus" "$texts" build/fuzz/artifacts
cp dist/*.gau "$corpus"/
find build/modules/tests -name '*.gau' -exec cp {} "$corpus"/ \; 2>/dev/null || true
if [ -d tests/fuzz/regressions ]; then find tests/fuzz/regressions -type f -exec cp {} "$corpus"/ \; ; fi
for kept in tests/fuzz/text_seeds tests/fuzz/text_regressions; do
  if [ -d "$kept" ]; then find "$kept" -type f -exec cp {} "$texts"/ \; ; fi
done

# The fast reader-only target, the whole info path and the text readers share the time.
for run in pe_reader_fuzz:$corpus pe_loader_fuzz:$corpus text_readers_fuzz:$texts; do
  target=${run%%:*}
  echo "fuzzing with $target for $((seconds / 3)) s"
  build/fuzz/tests/fuzz/$target -max_total_time="$((seconds / 3))" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -max_len=400000 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/artifacts/ "${run#*:}" 2>build/fuzz/log || {
    tail -40 build/fuzz/log
    echo "fuzzing with $target found a failing input: see build/fuzz/artifacts/" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^Done' build/fuzz/log
done
