// My Plugins: a drop-down from the top bar where the producer switches the
// installed plug-ins Tarvel supports on and off for chain building, by
// manufacturer or one at a time, and looks for new ones. Page thread.
import { tarvelNative, nativeFunction } from "../bridge.js";
import { h, subscribe, getRack, getLibrary, refreshRack, logicChoices } from "./rack.js";
import { loadEnabled, onEnabledChange } from "./rack-state.js";
import { glyph, guessEffect, kindOf } from "./graphic.js";

const inPlugin = tarvelNative.isPlugin;
const log = (kind, message) => {
  if (typeof window.tarvelLog === "function") window.tarvelLog(kind, message);
};
const describe = (error) => (error && error.message) || String(error);

// ---------------------------------------------------------------- which plug-ins are supported

const CHANNEL_NOTE = /\s*\((?:m|s|m->s|\d+\s*->\s*\d+|mono|stereo)\)\s*$/i;

/** A plug-in's key in the catalogue's scan names: maker|name, without a channel note. */
export function scanKey(manufacturer, name) {
  return `${manufacturer ?? ""}|${String(name ?? "").replace(CHANNEL_NOTE, "")}`.toLowerCase().replace(/[^a-z0-9|]/g, "");
}

const supported = { keys: null, state: "loading" }; // state: "loading", "known" or "failed"
let enabled = null; // the switched-off module, once this page has it

/** Whether Tarvel supports a plug-in: every plug-in does until the catalogue is known. */
export function isSupported(p) {
  if (supported.state !== "known" || (p && p.builtin)) return true;
  return supported.keys.has(scanKey(p.manufacturer, p.name));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function readSupported() {
  // Read again after a rescan, the list known so far stays shown meanwhile.
  if (supported.state !== "known") {
    supported.state = "loading";
    drawPanel();
  }
  let tries = 0;
  while (!window.tarvelSupabase) {
    if (++tries > 20) {
      supported.state = "failed";
      drawPanel();
      return;
    }
    await sleep(1000);
  }
  for (let attempt = 0; ; attempt++) {
    try {
      const { data, error } = await window.tarvelSupabase.from("plugins").select("id,scan_names").eq("supported", true);
      if (error) throw new Error(error.message || "the catalogue could not be read");
      const keys = new Set();
      for (const row of Array.isArray(data) ? data : []) {
        for (const scanName of Array.isArray(row.scan_names) ? row.scan_names : []) {
          const [maker, ...rest] = String(scanName).split("|");
          keys.add(scanKey(maker, rest.join("|")));
        }
      }
      supported.keys = keys;
      supported.state = "known";
      break;
    } catch (error) {
      if (attempt >= 3) {
        supported.state = "failed";
        log("supported plugins", `not read: ${describe(error)}`);
        break;
      }
      await sleep(3000);
    }
  }
  await useEnabled();
  if (supported.state === "known") enabled.setOfferedFilter(isSupported);
  drawPanel();
}

async function useEnabled() {
  if (enabled) return enabled;
  await loadEnabled();
  enabled = await import("./enabled.js");
  return enabled;
}

// ---------------------------------------------------------------- what is listed

const fold = (s) => String(s ?? "").toLowerCase();
const makerOf = (p) => String(p.manufacturer || "").trim() || "Other";

/** The plug-ins listed: installed and supported (each maker and name once), then Logic's own. */
function listed() {
  if (supported.state === "loading") return [];
  const seen = new Set();
  const out = [];
  for (const p of getLibrary() || []) {
    const key = `${fold(p.manufacturer)}|${fold(p.name)}`;
    if (seen.has(key) || !isSupported(p)) continue;
    seen.add(key);
    out.push(p);
  }
  for (const p of logicChoices() || []) out.push({ ...p, manufacturer: "Logic Pro", category: p.category || p.menu || "" });
  return out;
}

const isOn = (p) => (enabled ? enabled.isEnabled(p) : true);

function makers(list) {
  const groups = new Map();
  for (const p of list) {
    const name = makerOf(p);
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(p);
  }
  return [...groups.entries()].map(([name, plugins]) => ({ name, plugins: plugins.sort((a, b) => String(a.name).localeCompare(String(b.name))) }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

const initials = (name) => name.split(/\s+/).filter(Boolean).slice(0, 2).map((w) => w[0]).join("").toUpperCase();

// ---------------------------------------------------------------- the drop-down

const view = { open: false, maker: null, makerSearch: "", pluginSearch: "", rescan: { asking: false, waiting: false, before: 0, message: "", timer: 0 } };

const button = h("button", {
  type: "button", class: "btn ghost small rt-myplugins-button", "aria-haspopup": "true", "aria-expanded": "false",
  onclick: (event) => {
    event.stopPropagation();
    if (view.open) close();
    else open();
  },
}, "My Plugins ", h("span", { class: "rt-caret", "aria-hidden": "true" }, "▾"));
const panel = h("section", { class: "rt-myplugins", "aria-label": "My Plugins", hidden: true });

function open() {
  view.open = true;
  button.setAttribute("aria-expanded", "true");
  useEnabled().then(() => drawPanel());
  drawPanel();
}

function close() {
  view.open = false;
  button.setAttribute("aria-expanded", "false");
  drawPanel();
}

document.addEventListener("keydown", (event) => {
  if (event.key === "Escape" && view.open) close();
});
document.addEventListener("pointerdown", (event) => {
  if (view.open && !panel.contains(event.target) && !button.contains(event.target)) close();
});

function setAll(list, on) {
  if (!enabled) return;
  enabled.setEnabled(list, on);
}

function statusLine(list) {
  if (supported.state === "loading") return "Checking which of your plugins TARVEL supports…";
  const on = list.filter(isOn).length;
  return `${on} of ${list.length} supported plugins enabled. Chains are only built from the enabled ones. Plugins Tarvel finds later start enabled.`;
}

function tristate(group) {
  const on = group.plugins.filter(isOn).length;
  const all = on === group.plugins.length;
  const mark = all ? "✓" : on ? "–" : "";
  return h("button", {
    type: "button", class: `rt-tristate${all ? " rt-all" : on ? " rt-some" : ""}`, role: "checkbox",
    "aria-checked": all ? "true" : on ? "mixed" : "false", "aria-label": `${all ? "Disable all " : "Enable all "}${group.name}`,
    onclick: () => setAll(group.plugins, !all),
  }, mark);
}

function searchBox(value, placeholder, onInput) {
  const input = h("input", { type: "search", class: "rt-search", placeholder, "aria-label": placeholder, value });
  input.addEventListener("input", () => onInput(input.value));
  return input;
}

function makersStep(list) {
  const groups = makers(list);
  const wanted = fold(view.makerSearch).trim();
  const shown = groups.filter((g) => !wanted || fold(g.name).includes(wanted));
  let note = null;
  if (!(getLibrary() || []).length && !(logicChoices() || []).length) note = "No plugins found yet. On the Rack page, press Scan for plugins.";
  else if (!groups.length) note = "None of the plugins on this Mac are supported yet. More are added as testing finishes, and they appear here on their own.";
  else if (!shown.length) note = "No manufacturer matches that.";
  return [
    searchBox(view.makerSearch, "Search manufacturers", (text) => { view.makerSearch = text; drawPanel({ keepFocus: true }); }),
    note ? h("p", { class: "rt-muted rt-mp-note" }, note) : null,
    h("ul", { class: "rt-makers" }, shown.map((g) => h("li", { class: "rt-maker" },
      tristate(g),
      h("button", { type: "button", class: "rt-maker-open", onclick: () => { view.maker = g.name; view.pluginSearch = ""; drawPanel(); } },
        h("span", { class: "rt-initials", "aria-hidden": "true" }, initials(g.name)),
        h("span", { class: "rt-maker-text" }, h("b", { title: g.name }, g.name), h("span", { class: "rt-muted" }, `${g.plugins.filter(isOn).length} of ${g.plugins.length} enabled`)),
        h("span", { class: "rt-maker-go", "aria-hidden": "true" }, "›"))))),
    h("div", { class: "rt-mp-foot" },
      h("span", { class: "rt-muted" }, `${groups.length} manufacturer${groups.length === 1 ? "" : "s"}`),
      h("button", { type: "button", class: "rt-link", onclick: () => setAll(list, true) }, "Enable all"),
      h("button", { type: "button", class: "rt-link", onclick: () => setAll(list, false) }, "Disable all")),
  ];
}

function makerStep(list) {
  const groups = makers(list);
  const group = groups.find((g) => g.name === view.maker);
  if (!group) {
    view.maker = null;
    return makersStep(list);
  }
  const wanted = fold(view.pluginSearch).trim();
  const shown = group.plugins.filter((p) => !wanted || fold(p.name).includes(wanted));
  const back = () => h("button", { type: "button", class: "rt-link", onclick: () => { view.maker = null; drawPanel(); } }, "← Back to manufacturers");
  return [
    back(),
    h("div", { class: "rt-maker-tabs", role: "tablist" }, groups.map((g) => h("button", {
      type: "button", role: "tab", class: `rt-maker-tab${g.name === group.name ? " active" : ""}`, "aria-selected": String(g.name === group.name),
      onclick: () => { view.maker = g.name; view.pluginSearch = ""; drawPanel(); },
    }, g.name, h("span", { class: "rt-tab-count" }, String(g.plugins.filter(isOn).length))))),
    h("div", { class: "rt-mp-tools" },
      searchBox(view.pluginSearch, `Search ${group.name}`, (text) => { view.pluginSearch = text; drawPanel({ keepFocus: true }); }),
      h("button", { type: "button", class: "rt-link", onclick: () => setAll(shown, true) }, "Select all"),
      h("button", { type: "button", class: "rt-link", onclick: () => setAll(shown, false) }, "Clear")),
    shown.length ? h("ul", { class: "rt-plugin-grid" }, shown.map((p) => {
      const on = isOn(p);
      const effect = guessEffect(p.name, p.category);
      return h("li", {}, h("button", {
        type: "button", class: `rt-plugin-card${on ? " rt-on" : ""}`, role: "checkbox", "aria-checked": String(on),
        onclick: () => setAll([p], !on),
      },
      h("span", { class: "rt-box", "aria-hidden": "true" }, on ? "✓" : ""),
      h("span", { class: "rt-badge" }, glyph(effect)),
      h("span", { class: "rt-plugin-text" }, h("b", { title: p.name }, p.name), h("span", { class: "rt-muted" }, kindOf({ effect }))),
      h("span", { class: `rt-state${on ? " rt-on" : ""}` }, on ? "Enabled" : "Disabled")));
    })) : h("p", { class: "rt-muted rt-mp-note" }, "Nothing matches that search."),
    h("div", { class: "rt-mp-foot" }, back()),
  ];
}

// ---------------------------------------------------------------- rescan

async function rescan() {
  const r = view.rescan;
  if (r.asking || r.waiting) return;
  clearTimeout(r.timer);
  r.message = "";
  r.before = (getLibrary() || []).length;
  r.asking = true;
  drawPanel();
  try {
    await nativeFunction("rackScan")();
  } catch (error) {
    log("scan", describe(error));
  }
  r.asking = false;
  r.waiting = true;
  await refreshRack();
  drawPanel();
  finishRescan();
}

// The scan runs on after the call answers; the rack's notifications say when it ends.
function finishRescan() {
  const r = view.rescan;
  if (!r.waiting || (getRack().scan && getRack().scan.scanning)) return;
  r.waiting = false;
  const after = (getLibrary() || []).length;
  const found = after - r.before;
  r.message = found > 0 ? `✓ Found ${found} new plugin${found === 1 ? "" : "s"}. ${after} effects in all.`
    : `✓ Up to date: no new plugins since the last check. ${after} effects found.`;
  r.timer = setTimeout(() => { r.message = ""; drawPanel(); }, 8000);
  readSupported();
}

function rescanLine() {
  if (!inPlugin) return null;
  const r = view.rescan;
  const scan = getRack().scan || {};
  let text = r.message;
  if (r.asking) text = "Checking for new plugins…";
  else if (scan.scanning) text = `Looking for new plugins… ${Math.round((Number(scan.progress) || 0) * 100)}%${scan.current ? ` · ${scan.current}` : ""}`;
  return h("div", { class: "rt-rescan" },
    h("button", { type: "button", class: "btn ghost small", disabled: r.asking || Boolean(scan.scanning), onclick: rescan }, "Rescan for plugins"),
    text ? h("span", { class: "rt-muted", role: "status" }, text) : null);
}

// ---------------------------------------------------------------- drawing

function drawPanel({ keepFocus = false } = {}) {
  panel.hidden = !view.open;
  if (!view.open) return;
  const focused = keepFocus && document.activeElement && panel.contains(document.activeElement) ? document.activeElement : null;
  const caret = focused ? [focused.selectionStart, focused.selectionEnd] : null;
  const list = listed();
  const step = supported.state === "loading" ? [] : view.maker ? makerStep(list) : makersStep(list);
  panel.replaceChildren(
    h("div", { class: "rt-mp-head" }, h("h2", {}, "My Plugins"), rescanLine()),
    h("p", { class: "rt-mp-status" }, statusLine(list)),
    ...step.filter(Boolean));
  if (focused) {
    const again = panel.querySelector(`input[placeholder="${CSS.escape(focused.placeholder)}"]`);
    if (again) {
      again.focus();
      again.setSelectionRange(caret[0], caret[1]);
    }
  }
}

let seen = "";
function start() {
  const theme = document.getElementById("btnTheme");
  const before = document.querySelector(".rt-zoom") || theme;
  if (before && before.parentNode) {
    before.parentNode.insertBefore(button, before);
    before.parentNode.insertBefore(panel, before);
  } else document.body.append(button, panel);
  onEnabledChange(() => drawPanel());
  subscribe(() => {
    // Only what the list shows: the library's size, Logic's plug-ins, a scan under way.
    const now = `${(getLibrary() || []).length}|${(logicChoices() || []).length}|${Boolean(getRack().scan && getRack().scan.scanning)}`;
    if (now === seen) return;
    seen = now;
    finishRescan();
    drawPanel();
  }, "my plugins");
  readSupported();
}

start();
