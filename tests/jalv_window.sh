#!/usr/bin/env bash
# A real LV2 host opens and closes Tarvel's window again and again: jalv.gtk3
# (run under Xvfb by the caller) shows Tarvel's own window, whose browser is a
# helper process it forks, and is stopped as a user stops it, at a different
# moment of the page's loading each time. Every time the window must close and
# jalv end within a bound, taking the browser's helper with it; a hang fails.
# Arguments: the Tarvel.lv2 bundle, and how many times (default 50).
set -euo pipefail
bundle="$1"
times="${2:-50}"
closeBoundS=20
work=$(mktemp -d)
export HOME="$work" JACK_DEFAULT_SERVER="tarvel-window-$$" JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$HOME/.lv2"
ln -s "$(realpath "$bundle")" "$HOME/.lv2/Tarvel.lv2"
export LV2_PATH="$HOME/.lv2"

# jackd is stopped as a service manager stops it: a server killed outright
# stays in JACK's list of servers, which holds eight machine-wide.
cleanup() {
  for pid in ${jalv_pid:-} ${jack_pid:-}; do
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

closed=0
slowest=0
for run in $(seq "$times"); do
  jalv.gtk3 -n "tarvel$run" "https://plugins.tarvel.invalid/tarvel" >"$work/jalv.log" 2>&1 &
  jalv_pid=$!

  # The window is open once its browser's helper runs: a child jalv forked.
  helper=""
  for _ in $(seq 300); do
    helper=$(pgrep -P "$jalv_pid" || true)
    [ -n "$helper" ] && break
    kill -0 "$jalv_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$helper" ]; then
    echo "run $run: Tarvel's window never opened"; cat "$work/jalv.log"; exit 1
  fi

  # Closed while the page is still loading, as it finishes, or after.
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", (r % 300) / 100 }')"

  started=$(date +%s%N)
  kill -INT "$jalv_pid"
  ended=""
  for _ in $(seq $((closeBoundS * 20))); do
    if ! kill -0 "$jalv_pid" 2>/dev/null; then ended=yes; break; fi
    sleep 0.05
  done
  if [ -z "$ended" ]; then
    echo "run $run: jalv did not end within ${closeBoundS} s of being stopped: the window's closing hung"
    cat "$work/jalv.log"
    for thread in /proc/"$jalv_pid"/task/*; do
      echo "$(cat "$thread/comm"): $(cat "$thread/wchan" 2>/dev/null)"
    done
    exit 1
  fi
  wait "$jalv_pid" || true
  jalv_pid=""
  tookMs=$(( ($(date +%s%N) - started) / 1000000 ))
  [ "$tookMs" -gt "$slowest" ] && slowest=$tookMs

  if kill -0 "$helper" 2>/dev/null; then
    echo "run $run: the browser's helper outlived the window"; exit 1
  fi
  closed=$((closed + 1))
done

echo "jalv opened and closed Tarvel's window $closed of $times times; the slowest close took ${slowest} ms"
