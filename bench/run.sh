#!/usr/bin/env bash
# Builds the benchmarks in their own optimised build folder and runs each in turn.
# Usage: bench/run.sh [build-dir]   (default: build/bench)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
jobs="${TARVEL_BENCH_JOBS:-2}"
programs=(bench_rack_overhead bench_empty_rack bench_session bench_control_search)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARVEL_BUILD_TESTS=OFF -DTARVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target "${programs[@]}" -j "$jobs"

status=0
for program in "${programs[@]}"; do
    "$build/bench/$program" || { echo "$program exited with $?"; status=1; }
done
exit "$status"
