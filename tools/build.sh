#!/usr/bin/env bash
# Configures and builds one preset (default: ci). Idempotent and incremental.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"
shift || true
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" "$@"
