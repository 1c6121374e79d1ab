#!/usr/bin/env bash
# Runs the validator over this build's VST3 and LV2 bundles many times in a row
# (default 20 each, the two side by side) and counts the runs that passed:
#   tools/pluginval-runs.sh [runs]
# PLUGINVAL names the validator (default ../shared/tools/pluginval).
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20}"
validator="${PLUGINVAL:-../shared/tools/pluginval}"
exec tests/pluginval.sh "$validator" build/ci/Tarvel_artefacts/RelWithDebInfo "$runs"
