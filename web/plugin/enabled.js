// Which plug-ins the producer has switched off for chain building. Everything
// found is on until switched off, so only the switched-off keys are kept: in
// local storage and, inside the plug-in, in the Keychain, which wins because
// the host may clear the web view's storage.
import { tarvelNative } from "../bridge.js";

const storageKey = "tarvel.disabledPlugins";

export const LOGIC_MAKER = "Logic Pro";

const logicMenu = {
  "Amps and Pedals": ["Amp Designer", "Bass Amp Designer", "Pedalboard"],
  Delay: ["Delay Designer", "Echo", "Sample Delay", "Stereo Delay", "Tape Delay"],
  Distortion: ["Bitcrusher", "Clip Distortion", "Distortion", "Distortion II", "Overdrive", "Phase Distortion"],
  Dynamics: ["Adaptive Limiter", "Compressor", "DeEsser 2", "Enveloper", "Expander", "Limiter", "Multipressor", "Noise Gate"],
  EQ: ["Channel EQ", "Linear Phase EQ", "Match EQ", "Single Band EQ", "Vintage Console EQ", "Vintage Graphic EQ", "Vintage Tube EQ"],
  Filter: ["AutoFilter", "EVOC 20 Filterbank", "Fuzz-Wah", "Spectral Gate"],
  Imaging: ["Direction Mixer", "Stereo Spread"],
  "Multi Effects": ["Phat FX", "Remix FX", "Step FX"],
  Modulation: ["Chorus", "Ensemble", "Flanger", "Microphaser", "Modulation Delay", "Phaser", "Ringshifter", "Rotor Cabinet",
    "Scanner Vibrato", "Spreader", "Tremolo"],
  Pitch: ["Pitch Correction", "Pitch Shifter", "Vocal Transformer"],
  Reverb: ["ChromaVerb", "EnVerb", "PlatinumVerb", "SilverVerb", "Space Designer"],
  Specialized: ["Exciter", "SubBass"],
  Utility: ["Gain"],
};

export const LOGIC_PLUGINS = Object.entries(logicMenu).flatMap(([group, names]) =>
  names.map((name) => ({ id: "logic:" + name, name, manufacturer: LOGIC_MAKER, category: group, builtin: true })));

const fold = (text) => String(text ?? "").toLowerCase().replace(/[^a-z0-9]/g, "");

const menuByFoldedName = new Map(LOGIC_PLUGINS.map((p) => [fold(p.name), p.category]));

/** The Logic menu group of a Logic plug-in's name, or "". */
export function logicMenuOf(name) {
  return menuByFoldedName.get(fold(name)) ?? "";
}

export function pluginKey(p) {
  const text = String(p?.manufacturer ?? "") + "|" + String(p?.name ?? "");
  return text.toLowerCase().replace(/[^a-z0-9|]/g, "");
}

function parseKeys(text) {
  try {
    const value = JSON.parse(text);
    return Array.isArray(value) ? new Set(value.filter((k) => typeof k === "string")) : null;
  } catch (_) {
    return null;
  }
}

function readLocal() {
  try {
    return window.localStorage.getItem(storageKey);
  } catch (_) {
    return null;
  }
}

let switchedOff = parseKeys(readLocal()) ?? new Set();
const listeners = new Set();
let offeredFilter = null;

function tell() {
  for (const fn of [...listeners]) {
    try {
      fn();
    } catch (error) {
      if (typeof window.tarvelLog === "function") window.tarvelLog("error", "switched-off listener: " + (error && error.message));
    }
  }
}

if (tarvelNative.isPlugin) {
  tarvelNative.storage.getItem(storageKey).then((text) => {
    const keys = typeof text === "string" ? parseKeys(text) : null;
    if (keys === null) return;
    switchedOff = keys;
    tell();
  }, () => {});
}

export function onEnabledChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export function isEnabled(p) {
  return !switchedOff.has(pluginKey(p));
}

export function setEnabled(list, on) {
  for (const p of list || []) {
    if (on) switchedOff.delete(pluginKey(p));
    else switchedOff.add(pluginKey(p));
  }
  const text = JSON.stringify([...switchedOff]);
  try {
    window.localStorage.setItem(storageKey, text);
  } catch (_) {
    // Blocked storage: the Keychain copy still holds it.
  }
  if (tarvelNative.isPlugin) tarvelNative.storage.setItem(storageKey, text).catch(() => {});
  tell();
}

/** A further filter on what chain building is offered; anything but a function clears it. */
export function setOfferedFilter(fn) {
  offeredFilter = typeof fn === "function" ? fn : null;
}

export function isOffered(p) {
  return isEnabled(p) && (offeredFilter === null || Boolean(offeredFilter(p)));
}

export function autoLoadChains() {
  return true;
}
