#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang and runs each one for
# the given number of seconds, one per core at a time: CI runs a short bounded
# pass, a person runs longer ones by hand (tools/fuzz.sh 3600). New inputs
# collect in build/fuzz/corpus/<target>, crashes in build/fuzz/artifacts/.
# Usage: tools/fuzz.sh [--build-only] [seconds per target, default 600] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_pst fuzz_property_list fuzz_survey fuzz_page fuzz_helper_datagrams fuzz_surface_midi fuzz_hook_request)

cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target "${targets[@]}"
[ "$build_only" -eq 0 ] || exit 0

mkdir -p build/fuzz/artifacts

# One target for the given time; its log is build/fuzz/<target>.log.
fuzz() {
  local target="$1" corpus="build/fuzz/corpus/$1" log="build/fuzz/$1.log" program
  mkdir -p "$corpus"
  # JUCE's own targets keep their programs in an artefacts folder.
  program=$(find build/fuzz -type f -name "$target" -perm -u+x | head -n 1)
  # The first folder gathers new inputs; the committed seeds are only read.
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$target-" "$corpus" "tests/fuzz/seeds/$target" >"$log" 2>&1
}

# Each target has a core to itself for its whole time.
declare -A running=()
failed=()
finish_one() {
  local pid target
  wait -n -p pid "${!running[@]}" && status=0 || status=$?
  target="${running[$pid]}"
  unset "running[$pid]"
  echo "== $target for ${seconds} s"
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|INFO: seed corpus)' "build/fuzz/$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "build/fuzz/$target.log"
    echo "$target found a failing input (build/fuzz/artifacts/)"
    failed+=("$target")
  fi
}
for target in "${targets[@]}"; do
  [ "${#running[@]}" -lt "$(nproc)" ] || finish_one
  fuzz "$target" &
  running[$!]="$target"
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done
[ "${#failed[@]}" -eq 0 ] || { echo "failing inputs from: ${failed[*]}"; exit 1; }
