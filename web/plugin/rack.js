// The rack page's module. For now it holds what the start-up scripts need:
// the element builder, redraw subscriptions and the strip-mode accessors;
// the rack itself builds on these.
import { onNativeEvent } from "../bridge.js";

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

const subscribers = new Set();

/** fn runs on every redraw; returns the function that ends the subscription. */
export function subscribe(fn, label) {
  const entry = { fn, label: label || "" };
  subscribers.add(entry);
  return () => subscribers.delete(entry);
}

function redraw() {
  for (const entry of [...subscribers]) {
    try {
      entry.fn();
    } catch (error) {
      if (typeof window.tarvelLog === "function")
        window.tarvelLog("error", `redraw of ${entry.label || "a view"} failed: ${error && error.message}`);
    }
  }
}

let rackState = null;
onNativeEvent("rackChanged", (state) => {
  rackState = state;
  redraw();
});

export function getRack() {
  return rackState;
}

// Strip mode needs an owner account in Logic Pro; neither is known yet here.
export function isStripMode() {
  return false;
}

function readStorage(key) {
  try {
    return window.localStorage.getItem(key);
  } catch (_) {
    return null;
  }
}

function writeStorage(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch (_) {
    // Blocked storage: the choice lasts for this page only.
  }
}

// Storage key and whether the option is on unless stored otherwise.
const optionKeys = {
  windows: ["tarvel.windows", true],
  asBuilt: ["tarvel.asbuilt", true],
  levelMatch: ["tarvel.levelmatch", true],
  stream: ["tarvel.stream", false],
  details: ["tarvel.stripdetails", false],
};

const options = { cover: false };
for (const [name, [key, onByDefault]] of Object.entries(optionKeys)) {
  const stored = readStorage(key);
  options[name] = onByDefault ? stored !== "0" : stored === "1";
}

const efforts = ["low", "medium", "high"];
let effortSetting = efforts.includes(readStorage("tarvel.effort")) ? readStorage("tarvel.effort") : "low";

export const stripOptions = {
  get: () => ({ ...options }),
  set(name, on) {
    if (!(name in optionKeys)) return;
    options[name] = Boolean(on);
    writeStorage(optionKeys[name][0], on ? "1" : "0");
    if (name === "details") redraw();
  },
  // Nothing inserts into the strip or applies a chain yet.
  busy: () => false,
  effort: () => effortSetting,
  setEffort(value) {
    if (!efforts.includes(value)) return;
    effortSetting = value;
    writeStorage("tarvel.effort", value);
  },
};
