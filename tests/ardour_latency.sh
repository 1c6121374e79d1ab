#!/usr/bin/env bash
# Ardour, headless on the dummy JACK server, with a session whose Tarvel rack
# holds x42's limiter (put there as an LV2 preset of Tarvel). After the session
# loads again, Ardour's view of Tarvel's latency must be the limiter's own, and
# Ardour's next save must keep the slot.
set -euo pipefail
bundle="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
export HOME="$work/home" JACK_DEFAULT_SERVER="tarvel-ardour-$$" JACK_NO_AUDIO_RESERVATION=1
limiter="http://gareus.org/oss/lv2/dpl#stereo"
mkdir -p "$HOME/.lv2/tarvel-limiter.lv2"
ln -s "$(realpath "$bundle")" "$HOME/.lv2/Tarvel.lv2"
"$here/tarvel_lv2_state.py" "Tarvel limiter" "$limiter" >"$HOME/.lv2/tarvel-limiter.lv2/preset.ttl"
cat >"$HOME/.lv2/tarvel-limiter.lv2/manifest.ttl" <<'TTL'
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<preset.ttl> a pset:Preset ; lv2:appliesTo <https://plugins.tarvel.invalid/tarvel> ; rdfs:seeAlso <preset.ttl> .
TTL
# Only the bundles needed: Ardour loads a session far sooner.
ln -s /usr/lib/lv2/dpl.lv2 "$HOME/.lv2/dpl.lv2"
export LV2_PATH="$HOME/.lv2"

jack_pid=""
cleanup() {
  [ -n "$jack_pid" ] && { kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

# Ardour's latency of a plug-in settles once it has run; read it for a while.
cat >"$work/common.lua" <<'LUA'
function tarvel_latency (s)
  for r in s:get_routes ():iter () do
    local p = r:nth_plugin (0)
    if not p:isnil () and p:display_name ():find ("Tarvel") then
      local latency = 0
      for _ = 1, 60 do
        ARDOUR.LuaAPI.usleep (100000)
        latency = p:signal_latency ()
        if latency > 0 then break end
      end
      return latency
    end
  end
  return -1
end
LUA

cat >"$work/create.lua" <<LUA
dofile ("$work/common.lua")
AudioEngine:set_backend ("JACK", "ardour", "")
local s = create_session ("$work/session", "session", 48000)
assert (s, "no session")
local tracks = s:new_audio_track (2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local plugin = ARDOUR.LuaAPI.new_plugin (s, "https://plugins.tarvel.invalid/tarvel", ARDOUR.PluginType.LV2, "Tarvel limiter")
assert (not plugin:isnil (), "no Tarvel")
track:add_processor_by_index (plugin, 0, nil, true)
print ("created, Tarvel latency", tarvel_latency (s))
s:save_state ("", false, false, false, false, false)
close_session ()
LUA

cat >"$work/load.lua" <<LUA
dofile ("$work/common.lua")
AudioEngine:set_backend ("JACK", "ardour", "")
local s = load_session ("$work/session", "session")
assert (s, "no session")
print ("loaded, Tarvel latency", tarvel_latency (s))
s:save_state ("", false, false, false, false, false)
close_session ()
LUA

cat >"$work/own.lua" <<LUA
dofile ("$work/common.lua")
AudioEngine:set_backend ("JACK", "ardour", "")
local s = create_session ("$work/own", "own", 48000)
local track = s:new_audio_track (2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local plugin = ARDOUR.LuaAPI.new_plugin (s, "$limiter", ARDOUR.PluginType.LV2, "")
track:add_processor_by_index (plugin, 0, nil, true)
local latency = 0
for _ = 1, 60 do
  ARDOUR.LuaAPI.usleep (100000)
  latency = plugin:signal_latency ()
  if latency > 0 then break end
end
print ("own latency " .. latency)
close_session ()
LUA

# About one load in ten the JACK server drops Ardour ("JACK HALTED"): once more
# then, after clearing what the failed attempt made (the third argument).
run_lua() {
  local script="$1" log="$2" made="${3:-}"
  for attempt in 1 2; do
    [ -n "$made" ] && rm -rf "$made"
    if ardour7-lua "$script" >"$log.$attempt" 2>&1 && ! grep -q "HALTED" "$log.$attempt"; then
      cp "$log.$attempt" "$log"
      return 0
    fi
    echo "ardour7-lua $(basename "$script"), attempt $attempt, failed:" >&2
    grep -v lilv "$log.$attempt" | tail -8 >&2
  done
  return 1
}

run_lua "$work/own.lua" "$work/own.log" "$work/own"
own=$(grep -Eo 'own latency [0-9]+' "$work/own.log" | grep -Eo '[0-9]+$' || true)
run_lua "$work/create.lua" "$work/create.log" "$work/session"
run_lua "$work/load.lua" "$work/load.log"
grep -E "Tarvel latency" "$work/create.log" "$work/load.log" || true
loaded=$(grep -Eo 'loaded, Tarvel latency[[:space:]]+[0-9]+' "$work/load.log" | grep -Eo '[0-9]+$' || true)
echo "the limiter alone: ${own:-?} samples; Tarvel holding it, after the session loaded: ${loaded:-?}"

# The slot survives Ardour's next save: Tarvel's state in the session names the limiter.
saved=$(grep -rl "StateString" "$work/session" | head -1)
python3 - "$saved" <<'PY'
import re, sys
ALPHABET = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'
text = open(sys.argv[1]).read()
m = re.search(r'StateString>\s*"(\d+)\.([^"]*)"', text)
size, chars = int(m.group(1)), m.group(2)
bits = ''.join(format(ALPHABET.index(c), '06b')[::-1] for c in chars)
data = bytes(int(bits[i:i + 8][::-1], 2) for i in range(0, size * 8, 8))
assert b'dpl#stereo' in data and b'<SLOT' in data, 'the saved session lost the slot'
print('the saved session keeps the slot')
PY
[ -n "$own" ] && [ "$own" -gt 0 ] && [ "$loaded" = "$own" ]
