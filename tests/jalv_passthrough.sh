#!/usr/bin/env bash
# A real third-party LV2 host runs the built plug-in: jalv on a JACK server with
# the dummy driver loads Tarvel.lv2 and its empty rack passes audio through.
set -euo pipefail
bundle="$1"
work=$(mktemp -d)
export HOME="$work" JACK_DEFAULT_SERVER="tarvel-test-$$" JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME/.lv2"
ln -s "$(realpath "$bundle")" "$HOME/.lv2/Tarvel.lv2"
export LV2_PATH="$HOME/.lv2:/usr/lib/lv2"

cleanup() {
  for pid in ${iodelay_pid:-} ${jalv_pid:-} ${jack_pid:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

# jalv's console host runs as long as its stdin stays open: a fifo this shell holds.
mkfifo "$work/stdin"
exec 3<>"$work/stdin"
jalv -n tarvel "https://plugins.tarvel.invalid/tarvel" <&3 >"$work/jalv.log" 2>&1 &
jalv_pid=$!

ports=""
for _ in $(seq 100); do
  ports=$(jack_lsp 2>/dev/null | grep '^tarvel:' || true)
  [ "$(echo "$ports" | grep -c .)" -ge 4 ] && break
  sleep 0.1
done
echo "$ports"
if [ "$(echo "$ports" | grep -c .)" -lt 4 ]; then
  echo "jalv did not bring up Tarvel's ports"; cat "$work/jalv.log"; exit 1
fi

# jack_iodelay sends a test signal out and listens for it coming back. Measured
# once as a plain loop and once through Tarvel's empty rack: the signal must come
# back, and Tarvel must add no delay of its own.
measure() {
  stdbuf -o0 jack_iodelay >"$work/iodelay.log" 2>&1 &
  iodelay_pid=$!
  for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^jack_delay:out' && break; sleep 0.1; done
  if [ "$1" = direct ]; then
    jack_connect jack_delay:out jack_delay:in
  else
    jack_connect jack_delay:out tarvel:audio_in_1
    jack_connect tarvel:audio_out_1 jack_delay:in
  fi
  # Collect several readings (the first may come before the loop settled) and
  # take the most frequent: on a loaded machine the dummy driver's xruns throw
  # single readings off. 15 s at most.
  for _ in $(seq 150); do
    [ "$(grep -c 'frames' "$work/iodelay.log")" -ge 6 ] && break
    sleep 0.1
  done
  kill "$iodelay_pid" 2>/dev/null || true
  wait "$iodelay_pid" 2>/dev/null || true
  iodelay_pid=""
  grep -o '[0-9.]* frames' "$work/iodelay.log" | tail -n +2 | cut -d' ' -f1 \
    | xargs -r printf '%.0f\n' | sort | uniq -c | sort -rn | awk 'NR==1 { print $2 }' || true
}

# A constant delay added by Tarvel would show in every attempt; a disturbed
# measurement does not repeat itself.
for _ in 1 2 3; do
  direct=$(measure direct)
  through=$(measure tarvel)
  kill -0 "$jalv_pid"
  echo "round trip: plain loop ${direct:-none} frames, through Tarvel ${through:-none} frames"
  if [ -n "$through" ] && [ "$direct" = "$through" ]; then break; fi
done
if [ -z "$through" ]; then
  echo "no signal came back through Tarvel"; cat "$work/iodelay.log"; exit 1
fi
if [ "$direct" != "$through" ]; then
  echo "Tarvel's empty rack changed the delay"; exit 1
fi
echo "jalv hosts Tarvel and its audio passes through"
