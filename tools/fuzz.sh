#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   tools/fuzz.sh          20 s each (what CI runs)
#   tools/fuzz.sh 3600     an hour each, by hand
# Crashes are written to build/fuzz/crashes/ and fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
out=build/fuzz
cmake -S tests/fuzz -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j"$(nproc)"
mkdir -p "$out/crashes"

for target in fuzz_helper_datagrams fuzz_surface_midi; do
    corpus="$out/corpus/$target"
    mkdir -p "$corpus"
    echo "== $target for ${seconds} s"
    # JUCE's targets keep their programs in an artefacts folder.
    program="$(find "$out" -type f -name "$target" -perm -u+x | head -n 1)"
    "$program" -max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/crashes/$target-" -print_final_stats=1 "$corpus" 2>&1 | grep -v "^#" | tail -n 30
done
