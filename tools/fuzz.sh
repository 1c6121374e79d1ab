#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang and runs each one for
# the given number of seconds: CI runs a short bounded pass, a person runs
# longer ones by hand (tools/fuzz.sh 3600). New inputs collect in
# build/fuzz/corpus/<target>, crashes in build/fuzz/artifacts/.
# Usage: tools/fuzz.sh [seconds per target, default 600] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_pst fuzz_property_list fuzz_survey fuzz_page fuzz_helper_datagrams fuzz_surface_midi fuzz_hook_request)

cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target "${targets[@]}"

mkdir -p build/fuzz/artifacts
for target in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target for ${seconds} s"
  # The first folder gathers new inputs; the committed seeds are only read.
  log="build/fuzz/$target.log"
  status=0
  # JUCE's own targets keep their programs in an artefacts folder.
  program=$(find build/fuzz -type f -name "$target" -perm -u+x | head -n 1)
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$target-" "$corpus" "tests/fuzz/seeds/$target" >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|INFO: seed corpus)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$target found a failing input (build/fuzz/artifacts/)"
    exit 1
  fi
done
