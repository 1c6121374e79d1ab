// The rack page's state, one instance per page: the rack as last reported,
// the installed plug-ins, the guides record the page keeps in the rack, and
// the redraw that every view of the rack hangs off. Page thread only.
import { nativeFunction, onNativeEvent, tarvelNative } from "../bridge.js";
import { foldControlNames, keepOwnGuides, readGuides, writeGuides as guidesText } from "./rack-core.js";

export const inPlugin = tarvelNative.isPlugin;

/** The rack's native functions by name: call.rackGetState() answers a promise. */
export const call = new Proxy({}, { get: (_, name) => nativeFunction(String(name)) });

export function log(kind, message) {
  try {
    if (typeof window.tarvelLog === "function") window.tarvelLog(kind, message);
  } catch (_) {
    // The log only helps; it never stops the rack.
  }
}

export const describe = (error) => (error && error.message) || String(error);

// The switched-off list reads the secure store; it is fetched when first needed
// (a chain request, an application, the search), not while the page starts.
let enabled = null;
const enabledListeners = [];
/** Whether chain building may offer an installed plug-in (all may, until the list is read). */
export const isOffered = (p) => (enabled ? enabled.isOffered(p) : true);
export const autoLoadChains = () => (enabled ? enabled.autoLoadChains() : true);
export function onEnabledChange(fn) {
  if (enabled) enabled.onEnabledChange(fn);
  else enabledListeners.push(fn);
}
let loadingEnabled = null;
export function loadEnabled() {
  loadingEnabled ??= import("./enabled.js").then((module) => {
    enabled = module;
    for (const fn of enabledListeners.splice(0)) {
      module.onEnabledChange(fn);
      fn();
    }
  }, (error) => log("enabled", describe(error)));
  return loadingEnabled;
}

/**
 * Builds an element: attributes starting with "on" become listeners, "class"
 * sets the class, true gives an empty attribute, null/undefined/false are
 * left out; children are flattened and null/undefined/false skipped.
 */
export function h(tag, attrs, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (value === null || value === undefined || value === false) continue;
    if (name.startsWith("on") && typeof value === "function") element.addEventListener(name.slice(2).toLowerCase(), value);
    else if (name === "class") element.className = value;
    else element.setAttribute(name, value === true ? "" : String(value));
  }
  const append = (child) => {
    if (child === null || child === undefined || child === false) return;
    if (Array.isArray(child)) child.forEach(append);
    else element.append(child instanceof Node ? child : String(child));
  };
  children.forEach(append);
  return element;
}

function readOwner() {
  try {
    return window.localStorage.getItem("tarvel.owner") === "1";
  } catch (_) {
    return false;
  }
}

export const page = {
  rack: { slots: [], scan: { scanning: false, count: 0 }, latency: 0, guides: "" },
  library: null,
  controlNames: new Map(), // slot key -> folded control names
  controls: new Map(), // slot key -> control list as read (priming)
  open: new Map(), // slot key -> { controls, filter, timer, reading, values, map }
  picked: null,
  report: null,
  busy: false,
  owner: readOwner(),
  showControls: false,
  missing: [],
  // The page's own guides text and when it wrote it: a "rackChanged" with an
  // older state must not undo the write.
  ownGuides: null,
  guidesWrittenAt: 0,
  catalogued: new Set(),
  // The rack has been read once (before that an empty rack is not yet known to be empty).
  read: false,
  // Why the last chain asked for names stand-ins (the installed plug-ins were not known), or null.
  libraryGap: null,
  searchOpen: false,
  searchText: "",
};

export function setOwner(owner) {
  page.owner = Boolean(owner);
  try {
    window.localStorage.setItem("tarvel.owner", owner ? "1" : "0");
  } catch (_) {
    // Blocked storage: asked again next time.
  }
}

export const guides = () => readGuides(page.rack.guides || "");

/**
 * Changes the guides record as it stands now and stores it in the rack: the
 * record is read, `change` edits it in place (answering false leaves it
 * unwritten) and it is written back in one turn, so no write carries an older
 * copy over a newer one. Redraws unless told not to; answers whether it wrote.
 */
export async function changeGuides(change, { redraw = true } = {}) {
  const record = guides();
  if (change(record) === false) return false;
  const text = guidesText({ notes: record.notes, slider: record.slider ? record.slider.s : 0, guides: record.guides });
  page.ownGuides = text;
  page.guidesWrittenAt = Date.now();
  page.rack = { ...page.rack, guides: text };
  try {
    await call.rackSetGuides(text);
  } catch (error) {
    log("guides", describe(error));
  }
  if (redraw) draw();
  return true;
}

// ---------------------------------------------------------------- redraw

const subscribers = new Set();
const views = new Set();

/** fn runs on every redraw; returns the function that ends the subscription. */
export function subscribe(fn, label) {
  const entry = { fn, label: label || "" };
  subscribers.add(entry);
  return () => subscribers.delete(entry);
}

/** The rack's own views (slots, scan line, panel) redraw after the subscribers. */
export function addView(fn) {
  views.add(fn);
  return () => views.delete(fn);
}

let catalogHandler = null;
/** The one that sends newly read control lists to the service. */
export function onCatalog(fn) {
  catalogHandler = fn;
}

// Reads the controls of ready slots not read yet; one reading at a time, which
// a caller may wait for.
let priming = null;
function prime() {
  if (!inPlugin) return Promise.resolve();
  priming ??= primeNow().finally(() => { priming = null; });
  return priming;
}

async function primeNow() {
  const failed = new Set();
  let any = false;
  // Slots that become ready meanwhile are read in the same turn.
  for (;;) {
    const slot = (page.rack.slots || []).find((s) => s.status === "ready" && !page.controls.has(s.key) && !failed.has(s.key));
    if (!slot) break;
    try {
      const params = (await call.rackParams(slot.key)) || [];
      const list = Array.isArray(params) ? params.filter((p) => !p.isBypass) : [];
      page.controls.set(slot.key, list);
      page.controlNames.set(slot.key, foldControlNames(list));
      any = true;
      if (catalogHandler) catalogHandler(slot, list);
    } catch (error) {
      failed.add(slot.key);
      log("controls", `${slot.name}: ${describe(error)}`);
    }
  }
  if (any) draw();
}

export function draw() {
  prime();
  for (const entry of [...subscribers]) {
    const started = performance.now();
    try {
      entry.fn();
    } catch (error) {
      log("error", `redraw of ${entry.label || "a view"} failed: ${describe(error)}`);
    }
    const took = performance.now() - started;
    if (took > 300) log("slow", `slow redraw: ${entry.label} took ${(took / 1000).toFixed(2)} s`);
  }
  for (const view of [...views]) {
    try {
      view();
    } catch (error) {
      log("error", `rack view failed: ${describe(error)}`);
    }
  }
}

// ---------------------------------------------------------------- following the rack

let fallbackStrip = () => false;
/** Whether a strip-mode placement or stream runs (kept off until strip mode exists). */
export function setPlacementCheck(fn) {
  fallbackStrip = fn;
}

/** Takes a rack state as the page's own; true when the library must be read again. */
export function adoptState(state) {
  if (!state || typeof state !== "object") return;
  const next = { ...state };
  if ((keepOwnGuides(page.guidesWrittenAt, Date.now()) || fallbackStrip()) && page.ownGuides !== null) next.guides = page.ownGuides;
  const scanEnded = page.rack.scan && page.rack.scan.scanning && next.scan && !next.scan.scanning;
  page.rack = next;
  page.read = true;
  // Slots gone or reloaded lose what was read of them.
  const keys = new Set((next.slots || []).filter((s) => s.status === "ready").map((s) => s.key));
  for (const key of [...page.controls.keys()]) if (!keys.has(key)) page.controls.delete(key);
  for (const key of [...page.controlNames.keys()]) if (!keys.has(key)) page.controlNames.delete(key);
  return scanEnded || !page.library || page.library.length !== (next.scan ? next.scan.count : 0);
}

export async function readLibrary() {
  try {
    const list = await call.rackListPlugins();
    page.library = Array.isArray(list) ? list : [];
  } catch (error) {
    log("refresh failed", describe(error));
  }
}

// The state, and the library when it is due, read now; one reading at a time.
let reading = null;
function readRack() {
  reading ??= (async () => {
    try {
      const state = await call.rackGetState();
      if (adoptState(state)) await readLibrary();
    } catch (error) {
      log("refresh failed", describe(error));
    } finally {
      reading = null;
    }
  })();
  return reading;
}

export async function refreshRack() {
  if (inPlugin) await readRack();
  page.read = true;
  draw();
}

const LIBRARY_WAIT_MS = 20000;

/**
 * Makes sure the page knows the installed plug-ins and the rack's controls
 * before a chain is asked for: reads them now when it has not yet (a request
 * can come before the page's first read), waiting at most 20 s. Answers null
 * when they are known, else the sentence that says the chain names stand-ins.
 */
export async function knowLibrary() {
  if (!page.library) {
    let timer;
    await Promise.race([readRack(), new Promise((resolve) => { timer = setTimeout(resolve, LIBRARY_WAIT_MS); })]);
    clearTimeout(timer);
  }
  await prime();
  if (!page.library) return "Tarvel could not read your plugins yet, so this chain names stand-ins for them. Ask again in a moment.";
  if (page.rack.scan && page.rack.scan.scanning) return "Tarvel is still scanning your plugins, so this chain may name stand-ins for ones it has not found yet. Ask again when the scan is done.";
  if (!page.library.length) return "Tarvel knows none of your plugins yet, so this chain names stand-ins. Scan for plugins, then ask again.";
  return null;
}

export function followRack() {
  onNativeEvent("rackChanged", async (state) => {
    if (adoptState(state)) await readLibrary();
    draw();
  });
}
