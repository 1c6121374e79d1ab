#!/usr/bin/env bash
# The install step, run for a scratch user: both bundles land in the user's own
# folders, complete, and a second run replaces them cleanly.
set -euo pipefail
script="$1"
artefacts="$2"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

for run in 1 2; do
  HOME="$home" TARVEL_ARTEFACTS="$artefacts" "$script" >/dev/null
done

test -f "$home/.lv2/Tarvel.lv2/manifest.ttl" || { echo "no Tarvel.lv2 in ~/.lv2"; exit 1; }
test -d "$home/.vst3/Tarvel.vst3/Contents" || { echo "no Tarvel.vst3 in ~/.vst3"; exit 1; }
diff -r "$artefacts/LV2/Tarvel.lv2" "$home/.lv2/Tarvel.lv2"
diff -r "$artefacts/VST3/Tarvel.vst3" "$home/.vst3/Tarvel.vst3"
echo "both bundles installed"
