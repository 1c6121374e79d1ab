#!/usr/bin/env bash
# SecureStore against a real secret service: gnome-keyring on a private session
# bus, unlocked with a test password. Each probe is a new process, so what one
# leaves in the keyring is what the next one reads. Then a locked keyring, and no
# secret service at all: the store answers from its cache and knows nothing stored.
set -euo pipefail

expect() { # expected-output probe-arguments...
  local want="$1" got start took
  shift
  start=$(date +%s%N)
  got=$("$PROBE" "$@")
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ "$got" = "$want" ]; then
    echo "ok: $* -> $(echo "$got" | tr '\n' ' ')(${took} ms)"
  else
    echo "FAILED: $*"; echo "  expected: $want"; echo "  got:      $got"
    FAILED=1
  fi
}

FAILED=0

if [ "${1:-}" = "--in-session" ]; then
  service=com.dorsk.tarvel.session
  keyring_pid=""

  name_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
  }

  stop_keyring() {
    [ -n "$keyring_pid" ] || return 0
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
    keyring_pid=""
    for _ in $(seq 100); do name_owned || break; sleep 0.1; done
  }
  trap stop_keyring EXIT

  # Started here rather than by the bus, so it is this script's to stop.
  start_keyring() { # unlock|locked
    if [ "$1" = unlock ]; then
      printf 'tarvel-test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets \
        >>"$WORK/keyring.log" 2>&1 &
    else
      gnome-keyring-daemon --foreground --components=secrets </dev/null >>"$WORK/keyring.log" 2>&1 &
    fi
    keyring_pid=$!
    for _ in $(seq 100); do name_owned && return 0; sleep 0.1; done
    echo "gnome-keyring did not come up"; cat "$WORK/keyring.log"; exit 1
  }

  echo "== unlocked keyring"
  start_keyring unlock
  expect 'session: no value
loaded-all: true' get session loaded-all

  # Each set is made by a process that ends right after asking for it.
  "$PROBE" set session 'token-1'
  expect 'session = "token-1"' get session
  "$PROBE" set session 'token-2' set empty '' set 'ключ' 'välue ✓'
  expect 'session = "token-2"
empty = ""
ключ = "välue ✓"
loaded-all: true' get session get empty get 'ключ' loaded-all

  # The items are ordinary secrets that other clients of the service see.
  tool=$(secret-tool lookup service "$service" account session)
  label=$(secret-tool search --all service "$service" account session 2>&1 | grep '^label' || true)
  if [ "$tool" = "token-2" ] && [ "$label" = "label = Tarvel session: session" ]; then
    echo "ok: secret-tool sees the item ($label)"
  else
    echo "FAILED: secret-tool saw '$tool' '$label'"; FAILED=1
  fi

  # An item another client stored is read; one without an account is passed over.
  # (secret-tool replaces any item its attributes match, hence the extra one.)
  printf 'from-tool' | secret-tool store --label=other service "$service" account shared
  printf 'orphan' | secret-tool store --label=orphan service "$service" note no-account
  expect 'shared = "from-tool"
loaded-all: true' get shared loaded-all

  "$PROBE" remove shared
  expect 'shared: no value
empty = ""' get shared get empty
  if secret-tool lookup service "$service" account shared >/dev/null 2>&1; then
    echo "FAILED: the removed item is still in the keyring"; FAILED=1
  fi

  echo "== locked keyring (nobody to type the password)"
  stop_keyring
  start_keyring locked
  expect 'added = "in-cache"
session: no value
loaded-all: false' set added in-cache get added get session loaded-all

  echo "== unlocked again: the locked keyring was left as it was"
  stop_keyring
  start_keyring unlock
  expect 'added: no value
session = "token-2"' get added get session

  exit $FAILED
fi

PROBE="$1"
WORK=$(mktemp -d)
export PROBE WORK
bus_pid=""
cleanup() {
  if [ -n "$bus_pid" ]; then
    kill -CONT "$bus_pid" 2>/dev/null || true
    kill "$bus_pid" 2>/dev/null || true
    wait "$bus_pid" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/home" "$WORK/data" "$WORK/config" "$WORK/cache" "$WORK/run"
chmod 700 "$WORK/run"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" \
       XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$WORK/run"
# No display: nothing may show an unlock prompt or start a bus for X.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

dbus-run-session -- "$0" --in-session || FAILED=1

echo "== no secret service reachable"
no_service='session = "token"
never: no value
loaded-all: false'
echo "-- no bus address, no display"
expect "$no_service" set session token get session get never loaded-all
echo "-- a bus address where nothing listens"
DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/run/no-bus-here" \
  expect "$no_service" set session token get session get never loaded-all

# A bus that takes the connection and never answers: each keychain call gives up
# after its deadline instead of waiting for ever.
echo "== a session bus that does not answer"
dbus-daemon --session --nofork --address="unix:path=$WORK/run/stopped-bus" >"$WORK/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 100); do [ -S "$WORK/run/stopped-bus" ] && break; sleep 0.1; done
kill -STOP "$bus_pid"
DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/run/stopped-bus" \
  expect "$no_service" set session token get session get never loaded-all

exit $FAILED
