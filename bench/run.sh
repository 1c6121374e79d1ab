#!/usr/bin/env bash
# Builds the benchmarks in their own optimised build folder and runs each in turn.
# Usage: bench/run.sh [build-dir]   (default: build/bench)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
jobs="${TARVEL_BENCH_JOBS:-2}"
programs=(bench_rack_overhead bench_empty_rack bench_session bench_control_search bench_web_zip bench_rack_probe bench_logic_insert_job bench_logic_set_turns bench_logic_set_job bench_surface_round_trip bench_surface_burst bench_hook_state)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTARVEL_BUILD_TESTS=OFF -DTARVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target "${programs[@]}" -j "$jobs"

status=0
for program in "${programs[@]}"; do
    "$build/bench/$program" || { echo "$program exited with $?"; status=1; }
done
# The bridge round trip needs the test build's page host and a display.
page_host="${TARVEL_PAGE_HOST:-$root/build/ci/tests/page_host}"
if [ -x "$page_host" ]; then
    TARVEL_PAGE_HOST="$page_host" xvfb-run -a node "$root/bench/page_bridge.mjs" || { echo "page_bridge exited with $?"; status=1; }
    TARVEL_PAGE_HOST="$page_host" xvfb-run -a node "$root/bench/rack_bridge.mjs" || { echo "rack_bridge exited with $?"; status=1; }
    TARVEL_PAGE_HOST="$page_host" xvfb-run -a node "$root/bench/rack_apply.mjs" || { echo "rack_apply exited with $?"; status=1; }
else
    echo "page bridge: skipped, build the tests first (tools/build.sh ci)"
fi
exit "$status"
