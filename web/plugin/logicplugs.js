// The Logic-plugs tool: writes a preset file for one of Logic's own plug-ins,
// setting by setting, beside each setting's default, its range and the values
// Logic's factory presets use. Page thread.
import { nativeFunction, tarvelNative } from "../bridge.js";
import { h } from "./rack.js";
import { log } from "./rack-state.js";
import {
  NAME_LIMIT, DEFAULT_NAME, NOT_A_NUMBER, shownNumber, rangeText, isBad, rowValue, isChanged, changedPairs, knownValues,
  presetName, writeAnswerText, firstChoice,
} from "./logicplugs-core.js";

const STORAGE_KEY = "tarvel_logicplugs";
const OUTSIDE = "This works inside the Tarvel plugin in Logic, not in a browser.";

const presetPlugins = nativeFunction("logicPresetPlugins");
const presetInfo = nativeFunction("logicPresetInfo");
const presetWrite = nativeFunction("logicPresetWrite");

function remembered() {
  try {
    return window.localStorage.getItem(STORAGE_KEY) || "";
  } catch (_) {
    return "";
  }
}

function remember(name) {
  try {
    window.localStorage.setItem(STORAGE_KEY, name);
  } catch (_) {
    // Blocked storage: the choice lasts for this page only.
  }
}

const picker = h("select", { class: "rt-lp-plugin", "aria-label": "Logic plugin", onchange: () => choose(picker.value) });
const about = h("span", { class: "rt-lp-about" });
const rowsBody = h("tbody");
const table = h("table", { class: "rt-lp-table" },
  h("thead", {}, h("tr", {}, ["#", "Setting", "Value", "Default", "Range", "Logic's presets use"].map((t) => h("th", { scope: "col" }, t)))),
  rowsBody);
const listNote = h("p", { class: "rt-lp-note", role: "status" });
const nameField = h("input", {
  type: "text", class: "rt-lp-name", maxlength: String(NAME_LIMIT), placeholder: DEFAULT_NAME, "aria-label": "Preset name",
  oninput: () => { if (nameField.value.length > NAME_LIMIT) nameField.value = nameField.value.slice(0, NAME_LIMIT); },
});
const writeButton = h("button", { type: "button", class: "btn primary small rt-lp-write", onclick: () => write() }, "Write preset");
const resetButton = h("button", { type: "button", class: "btn ghost small rt-lp-reset", onclick: () => backToDefaults() }, "Back to Logic's defaults");
const answerLine = h("p", { class: "rt-lp-answer", role: "status" });

const tool = h("section", { class: "rt-tool rt-lp", "aria-label": "Logic plugs" },
  h("div", { class: "rt-tool-head" },
    h("h2", {}, "Logic plugs"),
    h("p", { class: "rt-tool-intro" }, "Writes a preset for one of Logic's own plugins. Change the values you want; every other setting keeps Logic's default. The preset shows in the plugin's Tarvel folder in Logic's settings menu.")));

/** The Logic-plugs tool; the control-surface panel adds itself to the same box. */
export const logicPlugsBox = h("div", { class: "rt-midi-box" }, tool);

// The plug-in shown: { name, code, size, rows: [{ n, def, known, input, tr }] }.
let shown = null;
let listed = false;
let listing = null;
let choosing = 0;

if (tarvelNative.isPlugin) {
  tool.append(
    h("div", { class: "rt-lp-pick" }, h("label", {}, h("span", {}, "Plugin"), picker), about),
    listNote,
    h("div", { class: "rt-lp-table-wrap" }, table),
    h("div", { class: "rt-lp-actions" }, h("label", { class: "rt-lp-name-field" }, h("span", {}, "Preset name"), nameField), writeButton, resetButton),
    answerLine);
} else {
  tool.append(h("p", { class: "rt-lp-outside" }, OUTSIDE));
}

function mark(row) {
  const bad = isBad({ text: row.input.value, known: row.known });
  row.tr.classList.toggle("rt-bad", bad);
  row.input.setAttribute("aria-invalid", bad ? "true" : "false");
  row.tr.classList.toggle("rt-changed", !bad && isChanged(rowValue({ text: row.input.value, known: row.known }), row.def));
}

function settingRow(setting) {
  const input = h("input", { type: "text", inputmode: "decimal", class: "rt-lp-value", "aria-label": `Value of setting ${setting.n}` });
  input.value = shownNumber(setting.def);
  const tr = h("tr", { "data-n": String(setting.n) });
  const row = { n: setting.n, def: setting.def, known: knownValues(setting), input, tr };
  input.addEventListener("input", () => mark(row));
  const seen = Array.isArray(setting.seen) ? setting.seen : [];
  tr.append(
    h("td", { class: "rt-lp-n" }, String(setting.n)),
    h("td", { class: "rt-lp-setting" + (setting.name ? "" : " rt-muted") }, setting.name || "(not named by Logic)"),
    h("td", {}, input),
    h("td", { class: "rt-lp-def" }, shownNumber(setting.def)),
    h("td", { class: "rt-lp-range" }, rangeText(setting)),
    h("td", {}, h("div", { class: "rt-lp-seen" }, seen.map((s) => h("button", {
      type: "button",
      class: "rt-lp-factory",
      title: `${s.count} of Logic's presets use this, ${s.preset} among them`,
      onclick: () => {
        input.value = shownNumber(s.v);
        mark(row);
      },
    }, `${shownNumber(s.v)} (${s.preset})`)))));
  return row;
}

async function choose(name) {
  const token = ++choosing;
  remember(name);
  answerLine.textContent = "";
  rowsBody.replaceChildren();
  about.textContent = "Reading its factory presets…";
  let info;
  try {
    info = await presetInfo(name);
  } catch (error) {
    info = { ok: false, error: (error && error.message) || String(error) };
  }
  if (token !== choosing) return;
  if (!info || info.ok !== true) {
    shown = null;
    about.textContent = (info && info.error) || "Tarvel did not answer.";
    return;
  }
  const rows = info.settings.map(settingRow);
  shown = { name, code: info.code, size: info.size, rows };
  rowsBody.replaceChildren(...rows.map((r) => r.tr));
  const presets = info.presets === 1 ? "1 factory preset" : `${info.presets} factory presets`;
  about.textContent = `${rows.length} settings, ${info.named} named by Logic · ${presets}`;
}

async function list() {
  let plugins;
  try {
    plugins = await presetPlugins();
  } catch (error) {
    listNote.textContent = (error && error.message) || String(error);
    return false;
  }
  const names = (Array.isArray(plugins) ? plugins : []).map((p) => String(p.name));
  if (names.length === 0) {
    listNote.textContent = "Tarvel found none of Logic's own plugins on this computer: is Logic Pro installed?";
    return false;
  }
  listNote.textContent = "";
  picker.replaceChildren(...names.map((name) => h("option", { value: name }, name)));
  const first = firstChoice(names, remembered());
  picker.value = first;
  await choose(first);
  return true;
}

/** Loads the list of Logic's plug-ins the first time (and again after a failure). */
export function refreshLogicPlugs() {
  if (!tarvelNative.isPlugin || listed) return Promise.resolve();
  listing ??= list().then((ok) => {
    listed = ok;
    listing = null;
  });
  return listing;
}

async function write() {
  if (shown === null) return;
  const { bad, pairs } = changedPairs(shown.rows.map((r) => ({ n: r.n, def: r.def, text: r.input.value, known: r.known })));
  if (bad) {
    answerLine.textContent = NOT_A_NUMBER;
    answerLine.dataset.kind = "bad";
    return;
  }
  writeButton.disabled = true;
  let answer;
  try {
    answer = await presetWrite(shown.name, presetName(nameField.value), pairs, { code: shown.code, size: shown.size });
  } catch (error) {
    answer = { ok: false, error: (error && error.message) || String(error) };
  } finally {
    writeButton.disabled = false;
  }
  const text = writeAnswerText(answer);
  answerLine.textContent = text;
  answerLine.dataset.kind = answer && answer.ok === true ? "written" : "bad";
  if (!(answer && answer.ok === true)) log("logic plugs", text);
}

function backToDefaults() {
  if (shown === null) return;
  for (const row of shown.rows) {
    row.input.value = shownNumber(row.def);
    mark(row);
  }
  answerLine.textContent = "";
}
