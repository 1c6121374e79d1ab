#!/usr/bin/env bash
# The Standalone under Xvfb: its window must show the page (the page's own
# background colour fills most of it). Keeps the last screenshot beside the
# build for a look. Usage: standalone_shows_page.sh <Standalone binary> <screenshot.png>
set -euo pipefail
app="$1"
shot="$2"
work="$(mktemp -d)"
# The app runs in a session of its own, so its browser helper goes with it.
trap 'kill -- -"${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" WEBKIT_DISABLE_COMPOSITING_MODE=1
mkdir -p "$HOME"
setsid "$app" >"$work/app.log" 2>&1 &
pid=$!

# The page's background is rgb(16,18,23); a blank browser or window is white or grey.
for _ in $(seq 1 80); do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || { echo "the Standalone exited"; cat "$work/app.log"; exit 1; }
    import -window root -depth 8 "rgb:$work/screen.rgb" 2>/dev/null || continue
    pixels=$(node -e '
        const b = require("fs").readFileSync(process.argv[1]);
        let n = 0;
        for (let i = 0; i + 2 < b.length; i += 3) if (b[i] === 16 && b[i + 1] === 18 && b[i + 2] === 23) ++n;
        console.log(n);' "$work/screen.rgb")
    if [ "$pixels" -gt 200000 ]; then
        import -window root "$shot" 2>/dev/null || true
        echo "the page fills the window: $pixels pixels of its background"
        exit 0
    fi
done

import -window root "$shot" 2>/dev/null || true
echo "the page did not appear within 40 s (screenshot: $shot)"
cat "$work/app.log"
exit 1
