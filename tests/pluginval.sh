#!/usr/bin/env bash
# Tracktion's pluginval validates the built VST3 and LV2 bundles at strictness
# 10 under Xvfb, each in a scratch home, the given number of runs in a row
# (default 1; a crash can come one run in several, so repeat it by hand:
# tests/pluginval.sh <pluginval> <artefacts> 10).
set -euo pipefail
validator="$1"
artefacts="$2"
runs="${3:-1}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
for bundle in "$artefacts/VST3/Tarvel.vst3" "$artefacts/LV2/Tarvel.lv2"; do
  passed=0
  for run in $(seq "$runs"); do
    home="$work/home-$run"
    mkdir -p "$home"
    log="$work/$(basename "$bundle")-$run.log"
    if HOME="$home" xvfb-run -a "$validator" --strictness-level 10 --timeout-ms 120000 \
         --validate "$bundle" >"$log" 2>&1; then
      passed=$((passed + 1))
    else
      failed=1
      echo "pluginval failed on $(basename "$bundle"), run $run:"
      tail -40 "$log"
    fi
  done
  echo "pluginval: $(basename "$bundle") passed $passed of $runs runs"
done
exit $failed
