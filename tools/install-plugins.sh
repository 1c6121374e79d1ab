#!/usr/bin/env bash
# Builds Tarvel and puts its LV2 and VST3 bundles into this user's own plug-in
# folders, ~/.lv2 and ~/.vst3, where Linux hosts look for them. An older copy
# there is replaced. TARVEL_ARTEFACTS names already built bundles instead.
set -euo pipefail
cd "$(dirname "$0")/.."

artefacts="${TARVEL_ARTEFACTS:-}"
if [ -z "$artefacts" ]; then
  tools/build.sh ci --target Tarvel_LV2 Tarvel_VST3
  artefacts=build/ci/Tarvel_artefacts/RelWithDebInfo
fi

for bundle in "LV2/Tarvel.lv2:$HOME/.lv2" "VST3/Tarvel.vst3:$HOME/.vst3"; do
  source="$artefacts/${bundle%%:*}"
  folder="${bundle#*:}"
  [ -d "$source" ] || { echo "No $source: build Tarvel first." >&2; exit 1; }
  mkdir -p "$folder"
  rm -rf "${folder:?}/$(basename "$source")"
  cp -R "$source" "$folder/"
  echo "Installed $folder/$(basename "$source")"
done
