#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-20}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTZ_BUILD_FUZZ=ON -DTZ_BUILD_APP=OFF -DTZ_BUILD_TESTS=OFF -DTZ_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$(nproc)"
shopt -s nullglob
pids=()
for f in build-fuzz/tests/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  ( "$f" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 "$corpus" $seeds \
      >"build-fuzz/$name.log" 2>&1 && echo "fuzz $name: ok" ) || { echo "fuzz $name: FAILED"; tail -40 "build-fuzz/$name.log"; exit 1; } &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
