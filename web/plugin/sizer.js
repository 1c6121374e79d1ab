// The window's resize grip in the bottom-right corner. The plug-in window has
// no frame of its own to drag, so the page asks the plug-in for each size.
import { nativeFunction } from "../bridge.js";

const windowSize = nativeFunction("windowSize");
const limits = { minWidth: 580, maxWidth: 2400, minHeight: 400, maxHeight: 1600 };
const clamp = (value, low, high) => Math.round(Math.min(high, Math.max(low, value)));

const grip = document.createElement("div");
grip.className = "rt-grip";
grip.title = "Drag to resize the window";
document.documentElement.append(grip);

// One size in flight at a time; a newer wish replaces an older waiting one.
let inFlight = false;
let waiting = null;

function send() {
  if (inFlight || waiting === null) return;
  const { width, height } = waiting;
  waiting = null;
  inFlight = true;
  windowSize(width, height)
    .catch(() => {}) // the next move tries again
    .then(() => new Promise((resolve) => requestAnimationFrame(() => resolve())))
    .then(() => {
      inFlight = false;
      send();
    });
}

function innerSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

let drag = null;

function follow() {
  if (drag === null || drag.start === null || drag.last === null) return;
  waiting = {
    width: clamp(drag.start.width + drag.last.x - drag.origin.x, limits.minWidth, limits.maxWidth),
    height: clamp(drag.start.height + drag.last.y - drag.origin.y, limits.minHeight, limits.maxHeight),
  };
  send();
}

grip.addEventListener("pointerdown", (event) => {
  if (event.button !== 0) return;
  event.preventDefault();
  try {
    grip.setPointerCapture(event.pointerId);
  } catch (_) {
    // Capture is a nicety; the drag works without it while over the grip.
  }
  const current = { origin: { x: event.screenX, y: event.screenY }, start: null, last: null };
  drag = current;
  windowSize().then(
    (size) => size && Number.isFinite(size.width) && Number.isFinite(size.height) ? size : innerSize(),
    () => innerSize(),
  ).then((size) => {
    if (drag !== current) return;
    current.start = { width: size.width, height: size.height };
    follow();
  });
});

grip.addEventListener("pointermove", (event) => {
  if (drag === null) return;
  drag.last = { x: event.screenX, y: event.screenY };
  follow();
});

const endDrag = () => {
  drag = null;
};
grip.addEventListener("pointerup", endDrag);
grip.addEventListener("pointercancel", endDrag);
grip.addEventListener("lostpointercapture", endDrag);

// The page's scroll bar shows while it scrolls and a little after, or while
// the pointer is near the right edge.
const root = document.documentElement;
let scrolling = false;
let nearEdge = false;
let scrollTimer = 0;
const showScrollBar = () => root.classList.toggle("rt-scrolling", scrolling || nearEdge);

window.addEventListener("scroll", () => {
  scrolling = true;
  clearTimeout(scrollTimer);
  scrollTimer = setTimeout(() => {
    scrolling = false;
    showScrollBar();
  }, 900);
  showScrollBar();
}, { passive: true, capture: true });

window.addEventListener("pointermove", (event) => {
  const near = window.innerWidth - event.clientX <= 14;
  if (near !== nearEdge) {
    nearEdge = near;
    showScrollBar();
  }
}, { passive: true });

// Test-hook entry: resizes through the same native function and reports.
window.__tarvelHookWindowSize = (id, args) => {
  if (!window.__tarvelHookResults || typeof window.__tarvelHookResults !== "object") window.__tarvelHookResults = {};
  const results = window.__tarvelHookResults;
  const started = performance.now();
  (async () => {
    try {
      const before = await windowSize();
      if (Array.isArray(args) && args.length >= 2 && typeof args[0] === "number" && typeof args[1] === "number")
        await windowSize(args[0], args[1]);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const after = await windowSize();
      results[id] = {
        ok: true, asked: args, before, after,
        page: [window.innerWidth, window.innerHeight],
        ms: Math.round(performance.now() - started),
      };
    } catch (error) {
      results[id] = { ok: false, error: String(error && error.message || error) };
    }
  })();
  return true;
};
