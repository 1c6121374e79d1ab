#!/usr/bin/env bash
# jalv, a real third-party LV2 host, restores a Tarvel session whose rack holds
# a latent LV2 plug-in (x42's peak limiter) before it starts playing, as hosts
# do. Tarvel's reported latency must come to the limiter's own, as jalv reads
# it from the limiter alone.
set -euo pipefail
bundle="$1"
work=$(mktemp -d)
export HOME="$work" JACK_DEFAULT_SERVER="tarvel-latency-$$" JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME/.lv2"
ln -s "$(realpath "$bundle")" "$HOME/.lv2/Tarvel.lv2"
export LV2_PATH="$HOME/.lv2:/usr/lib/lv2"
limiter="http://gareus.org/oss/lv2/dpl#stereo"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

# Runs a plug-in in jalv (in this shell, so that cleanup stops it).
start_jalv() {
  local name="$1" uri="$2"; shift 2
  mkfifo "$work/$name.stdin"
  exec {fd}<>"$work/$name.stdin"
  jalv -n "$name" "$@" "$uri" <&$fd >"$work/$name.log" 2>&1 &
  pids+=($!)
}

# Waits until the latency jalv gives a plug-in's JACK ports (read from its
# latency output) is above 0, or 30 s pass; answers that latency.
latency_of() {
  local name="$1"
  for _ in $(seq 300); do
    value=$(jack_lsp -l "$name:" 2>/dev/null | grep -Eo 'latency = \[ [0-9]+' | grep -Eo '[0-9]+$' | sort -n | tail -1)
    if [ -n "$value" ] && [ "$value" -gt 0 ]; then echo "$value"; return 0; fi
    sleep 0.1
  done
  echo "no latency above 0 from $name:" >&2
  tail -20 "$work/$name.log" >&2
  return 1
}

start_jalv limiter "$limiter"
own=$(latency_of limiter)

# Tarvel's session, one rack slot holding the limiter, saved the way jalv loads it.
mkdir -p "$work/session"
"$(dirname "$0")/tarvel_lv2_state.py" "limiter in the rack" "$limiter" >"$work/session/state.ttl"
cat >"$work/session/manifest.ttl" <<'TTL'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <https://plugins.tarvel.invalid/tarvel> ; rdfs:seeAlso <state.ttl> .
TTL

start_jalv tarvel "https://plugins.tarvel.invalid/tarvel" -l "$work/session"
reported=$(latency_of tarvel)
echo "the limiter alone reports $own samples; Tarvel with it in its restored rack reports $reported"
[ "$reported" = "$own" ]
