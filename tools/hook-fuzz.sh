#!/usr/bin/env bash
# Fuzzes a live test hook with request lines (garbage, invalid UTF-8, deep
# JSON, huge lines, slow writers, many connections) for longer than CI does,
# then the hook's request reader with libFuzzer.
# Usage: tools/hook-fuzz.sh [seconds, default 600]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
tools/build.sh ci --target test_hook_tests
TARVEL_HOOK_FUZZ_SECONDS="$seconds" xvfb-run -a build/ci/tests/test_hook_tests --gtest_filter='*Fuzzed*'
tools/fuzz.sh "$seconds" fuzz_hook_request
