#!/usr/bin/env bash
# Tracktion's pluginval validates the built VST3 and LV2 bundles at strictness
# 10 under Xvfb, window tests included, each run in a scratch home, the given
# number of runs in a row (default 1; a fault can come one run in several, so
# repeat it by hand: tools/pluginval-runs.sh 20). Every run is bounded: one
# that has not ended after 20 minutes is stopped and counted as failed.
set -euo pipefail
validator="$1"
artefacts="$2"
runs="${3:-1}"
runBoundS=1200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one bundle the given number of times; answers 0 when every run passed.
validate() {
  local bundle="$1" passed=0 status=0
  for run in $(seq "$runs"); do
    local home="$work/home-$(basename "$bundle")-$run"
    local log="$work/$(basename "$bundle")-$run.log"
    mkdir -p "$home"
    local started=$SECONDS
    if HOME="$home" timeout --kill-after=30 "$runBoundS" xvfb-run -a "$validator" --strictness-level 10 \
         --timeout-ms 300000 --validate "$bundle" >"$log" 2>&1; then
      passed=$((passed + 1))
      echo "pluginval: $(basename "$bundle") run $run passed in $((SECONDS - started)) s"
    else
      status=1
      echo "pluginval failed on $(basename "$bundle"), run $run, after $((SECONDS - started)) s:"
      tail -40 "$log"
    fi
  done
  echo "pluginval: $(basename "$bundle") passed $passed of $runs runs"
  return $status
}

# The two bundles side by side, one core each.
validate "$artefacts/VST3/Tarvel.vst3" & vst3=$!
validate "$artefacts/LV2/Tarvel.lv2" & lv2=$!
failed=0
wait $vst3 || failed=1
wait $lv2 || failed=1
exit $failed
