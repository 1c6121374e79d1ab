#!/usr/bin/env bash
# Tracktion's pluginval validates the built VST3 and LV2 bundles at strictness
# 10 under Xvfb, each in a scratch home, the given number of runs in a row
# (default 1; a crash can come one run in several, so repeat it by hand:
# tests/pluginval.sh <pluginval> <artefacts> 10). The window is left out
# (--skip-gui-tests): destroying it can hang in JUCE 7.0.5's Linux web view,
# whose thread waits for the message thread while that thread waits for it.
set -euo pipefail
validator="$1"
artefacts="$2"
runs="${3:-1}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one bundle the given number of times; answers 0 when every run passed.
validate() {
  local bundle="$1" passed=0 status=0
  for run in $(seq "$runs"); do
    local home="$work/home-$(basename "$bundle")-$run"
    local log="$work/$(basename "$bundle")-$run.log"
    mkdir -p "$home"
    if HOME="$home" xvfb-run -a "$validator" --strictness-level 10 --skip-gui-tests --timeout-ms 300000 \
         --validate "$bundle" >"$log" 2>&1; then
      passed=$((passed + 1))
    else
      status=1
      echo "pluginval failed on $(basename "$bundle"), run $run:"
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
