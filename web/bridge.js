// The page's way to the plug-in: native calls, the plug-in's storage, links
// and events. Outside the plug-in it falls back to what a browser offers.
import "./juce/check_native_interop.js";

const juce = window.__JUCE__;

// JUCE's front-end script leaves a placeholder in every browser, so only the
// plug-in's own initialisation data proves we are inside it.
const inPlugin = Boolean(juce && juce.initialisationData && juce.initialisationData.tarvel && juce.backend);
// In the plug-in's window, but its data did not arrive: nothing may fall back to
// the web view's storage (the sign-in belongs in the Keychain); show it and try again.
const bridgeMissing = !inPlugin && Boolean(juce && juce.bridgeMissing);
const bridgeRetryMs = 2000;

const slowCallMs = 700;
const pending = new Map();
let nextResultId = 0;

if (inPlugin) {
  juce.backend.addEventListener("__juce__complete", (event) => {
    const id = event && event.promiseId;
    const resolve = pending.get(id);
    if (resolve === undefined) return;
    pending.delete(id);
    resolve(event.result);
  });
}

function describeArgument(value) {
  if (typeof value === "string") return value.length > 30 ? "…" : JSON.stringify(value);
  return String(value);
}

// No time-out: a call the plug-in never completes stays pending.
function invoke(name, args) {
  const resultId = nextResultId++;
  const started = performance.now();
  return new Promise((resolve) => {
    pending.set(resultId, resolve);
    juce.backend.emitEvent("__juce__invoke", { name, params: args, resultId });
  }).then((result) => {
    const elapsed = performance.now() - started;
    if (elapsed > slowCallMs && typeof window.tarvelLog === "function")
      window.tarvelLog("slow", `${name}(${args.map(describeArgument).join(", ")}) took ${(elapsed / 1000).toFixed(1)} s`);
    return result;
  });
}

// Browser storage that may throw (blocked or private) counts as empty.
const localStore = {
  getItem(key) {
    try {
      return Promise.resolve(window.localStorage.getItem(key));
    } catch (_) {
      return Promise.resolve(null);
    }
  },
  setItem(key, value) {
    try {
      window.localStorage.setItem(key, value);
      return Promise.resolve(true);
    } catch (_) {
      return Promise.resolve(false);
    }
  },
  removeItem(key) {
    try {
      window.localStorage.removeItem(key);
      return Promise.resolve(true);
    } catch (_) {
      return Promise.resolve(false);
    }
  },
};

// Keeps nothing, so a sign-in made meanwhile is not left in the web view.
const unavailableStore = {
  getItem: () => Promise.resolve(null),
  setItem: () => Promise.resolve(false),
  removeItem: () => Promise.resolve(false),
};

function waitForBridge() {
  const show = () => {
    const note = document.createElement("div");
    note.className = "tarvel-bridge-waiting";
    note.setAttribute("role", "status");
    note.textContent = "The plug-in is not ready yet. Trying again\u2026";
    note.style.cssText = "position:fixed;left:0;right:0;top:0;z-index:2147483647;padding:10px 16px;" +
      "background:#3a2a00;color:#ffd98a;font:14px system-ui,sans-serif;text-align:center";
    document.body.append(note);
  };
  if (document.body) show();
  else document.addEventListener("DOMContentLoaded", show, { once: true });
  if (typeof window.tarvelLog === "function") window.tarvelLog("bridge", "initialisation data missing; retrying");
  setTimeout(() => location.reload(), bridgeRetryMs);
}

if (bridgeMissing) waitForBridge();

const nativeStore = {
  getItem: (key) => invoke("storageGet", [key]),
  setItem: (key, value) => invoke("storageSet", [key, value]),
  removeItem: (key) => invoke("storageRemove", [key]),
};

export function nativeFunction(name) {
  if (inPlugin) return (...args) => invoke(name, args);
  return () => Promise.reject(new Error("Only inside the plugin"));
}

export function onNativeEvent(name, fn) {
  if (inPlugin) return juce.backend.addEventListener(name, fn);
  return null;
}

export const tarvelNative = {
  isPlugin: inPlugin,
  bridgeMissing,
  storage: inPlugin ? nativeStore : bridgeMissing ? unavailableStore : localStore,
  openExternal(url) {
    if (inPlugin) return invoke("openExternal", [url]);
    window.open(url, "_blank", "noopener");
    return Promise.resolve(true);
  },
  hostInfo() {
    if (inPlugin) return invoke("getHostInfo", []);
    return Promise.resolve({ isPlugin: false });
  },
};

window.tarvelNative = tarvelNative;
