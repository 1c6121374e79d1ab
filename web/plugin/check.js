// At the head of a slot's control list: the check of every control with its
// verdicts and jobs, the editor that names a switch's positions, and the tool
// that calibrates a control against what the plug-in's own window shows.
// Everything the producer's controls are moved for is put back. Page thread.
import { call, h, log, describe, page } from "./rack-state.js";
import { rackPlan } from "./rack-apply.js";
import {
  checkPlugin, countsOf, jobsOf, genericName, markNamed, markCalibrated, numberIn, isCalibrated, namedAs, VERDICTS,
} from "./check-core.js";
import { CALIBRATION_POSITIONS, CALIBRATION_UNITS, readingsProblem } from "./calibration-core.js";
import { SERVICE_DOWN } from "../site/ui.js";

const MAX_ROWS = 400;
// Appends as h does: null, undefined and false are left out.
const fill = (box, ...items) => box.append(...items.flat().filter((x) => x !== null && x !== undefined && x !== false));
const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

/** A failed service call as a sentence: an unreachable service says so. */
function serviceText(error) {
  const message = describe(error);
  return /failed to send a request|failed to fetch|networkerror|load failed|not ready yet/i.test(message) ? SERVICE_DOWN : message;
}

const slotOf = (key) => (page.rack.slots || []).find((s) => s.key === key) || null;
const pluginOf = (slot) => ({ name: slot.name, manufacturer: slot.manufacturer || "" });
const paramOf = (control) => ({ identifier: control.identifier || "", displayName: control.displayName || "" });
const nameOf = (control) => control.displayName || control.identifier || `Control ${control.index + 1}`;
const emptyMap = () => ({ curves: [], names: [], aliases: [], draft: null, owner: false });

// ---------------------------------------------------------------- fields that outlive redraws

// The rack's list is rebuilt on every redraw; a field being typed in is found
// again by its id and gets its focus and caret back.
function keepField(input, id, holder) {
  input.dataset.rtField = id;
  const remember = () => { holder.focus = { id, start: input.selectionStart, end: input.selectionEnd }; };
  for (const type of ["focus", "input", "keyup", "click", "select"]) input.addEventListener(type, remember);
  // A field taken away by a redraw loses focus too; only a blur it survives is the producer's.
  input.addEventListener("blur", () => setTimeout(() => { if (input.isConnected && holder.focus && holder.focus.id === id) holder.focus = null; }, 0));
  if (holder.focus && holder.focus.id === id) {
    queueMicrotask(() => {
      if (!input.isConnected || (document.activeElement && document.activeElement !== document.body)) return;
      input.focus();
      try {
        input.setSelectionRange(holder.focus.start, holder.focus.end);
      } catch (_) {
        // Number fields have no caret to put back.
      }
    });
  }
  return input;
}

// ---------------------------------------------------------------- map information

/** Reads the service's map of the slot's plug-in into the list's state. */
export async function refreshMap(slot, list, redraw) {
  try {
    const map = await rackPlan({ action: "mapinfo", plugin: pluginOf(slot) });
    list.map = { ...emptyMap(), ...(map || {}) };
  } catch (error) {
    list.map = list.map || emptyMap();
    log("controls", `map of ${slot.name}: ${describe(error)}`);
  }
  redraw();
}

/** Whether a control of the list is calibrated (its list shows a ◆ after its name). */
export const calibratedIn = (list, control) => Boolean(isCalibrated(list.map && list.map.curves, control));

// ---------------------------------------------------------------- a notice when a plug-in leaves

const notice = h("p", { class: "rt-check-notice", role: "alert", hidden: true });
function tellLeft(slotName, message) {
  notice.replaceChildren(`The check of ${slotName} stopped: ${message}. Nothing else was changed.`,
    h("button", { type: "button", class: "rt-mark", "aria-label": "Dismiss", onclick: () => { notice.hidden = true; } }, "✕"));
  notice.hidden = false;
  const rack = document.querySelector(".rt-rack");
  if (rack && !notice.isConnected) rack.prepend(notice);
}

// ---------------------------------------------------------------- the check

function newCheck() {
  return { running: false, finished: false, done: 0, total: 0, rows: [], stop: false, only: true, error: "", filter: "", focus: null };
}

async function runCheck(key, list, calibrated, named, redraw) {
  const state = list.check;
  const controls = list.controls || [];
  const slotName = (slotOf(key) || {}).name || "the plugin";
  Object.assign(state, { running: true, finished: false, done: 0, total: controls.length, rows: [], stop: false, only: true, error: "" });
  window.tarvelCheckRunning = true;
  redraw();
  try {
    state.rows = await checkPlugin(call, key, controls, calibrated, named, (done, rows) => {
      state.done = done;
      state.rows = rows;
      if (done % 10 === 0) redraw();
    }, () => state.stop);
    if (state.stop) state.error = `you stopped it after ${plural(state.rows.length, "control", "controls")}; every control is back where it was`;
  } catch (error) {
    state.rows = error.rows || state.rows;
    state.error = describe(error);
    // A plug-in taken out of the rack mid-check is the producer's doing, not a fault.
    const left = !slotOf(key);
    log(left ? "note" : "check", `${slotName}: ${state.error}`);
    if (left) tellLeft(slotName, "the plugin left the rack");
  } finally {
    state.running = false;
    state.finished = true;
    window.tarvelCheckRunning = false;
    redraw();
  }
}

// Rows that needed a person and now have one are marked, without checking again.
function markTaught(list, calibrated, named) {
  for (const row of list.check.rows) {
    const control = (list.controls || []).find((c) => c.index === row.index);
    if (!control) continue;
    if (row.verdict === "name") {
      const naming = named(control);
      if (naming) markNamed(row, naming);
    } else if (row.verdict === "eye" && /^reports /.test(row.kind) && calibrated(control)) markCalibrated(row);
  }
}

function countsLine(rows, jobs) {
  const counts = countsOf(rows);
  const naming = jobs.filter((j) => j.verdict === "name").length;
  const calibrating = jobs.filter((j) => j.verdict === "eye").length;
  const wanted = jobs.filter((j) => j.wanted).length;
  return [
    `${counts.ok} land exactly`,
    counts.warn ? `${counts.warn} approximate` : null,
    naming ? `${naming} ${naming === 1 ? "switch" : "switches"} to name` : null,
    wanted ? `${wanted} a chain may ask for` : null,
    calibrating ? `${calibrating} ${calibrating === 1 ? "control" : "controls"} to calibrate` : null,
    counts.dead ? `${counts.dead} do not move` : null,
  ].filter(Boolean).join(" · ");
}

function rowView(key, list, row, job, redraw) {
  const verdict = VERDICTS[row.verdict] || VERDICTS.ok;
  const control = (list.controls || []).find((c) => c.index === row.index);
  const canName = control && (row.verdict === "name" || (row.names && row.names.length));
  const canCalibrate = control && row.verdict === "eye";
  return h("li", { class: `rt-ck-row ${verdict.cls}${row.justDone ? " rt-just-done" : ""}`, "data-index": row.index },
    h("div", { class: "rt-ck-line" },
      h("span", { class: "rt-ck-label", title: row.name }, row.name,
        job && job.covers > 1 ? h("span", { class: "rt-muted" }, ` + ${job.covers - 1} like it`) : null,
        row.wantedByChains ? h("span", { class: "rt-ck-wanted", title: "Chains name this control" }, " ●") : null),
      h("span", { class: "rt-ck-kind" }, row.kind),
      h("span", { class: `rt-ck-verdict ${verdict.cls}` }, verdict.label)),
    h("p", { class: "rt-ck-note" }, row.note),
    canName && !row.naming ? h("button", { type: "button", class: "rt-mark rt-ck-act", onclick: () => openNaming(key, list, row, control, redraw) },
      row.names && row.names.length && row.verdict === "ok" ? "Change these names" : "Name the positions") : null,
    canCalibrate ? h("button", { type: "button", class: "rt-mark rt-ck-act", onclick: () => openCalibration(list, control, "%", redraw) }, "Calibrate this control") : null,
    row.naming && control ? namingEditor(key, list, row, control, redraw) : null);
}

/** The check of a slot's controls, as the head of its control list draws it. */
export function renderCheck(key, list, calibrated, named, redraw) {
  list.check = list.check || newCheck();
  const state = list.check;
  const box = h("div", { class: "rt-check" });
  if (!state.running && !state.finished) {
    fill(box, h("p", { class: "rt-check-start" },
      h("button", { type: "button", class: "btn small primary", onclick: () => runCheck(key, list, calibrated, named, redraw) }, "Check every control"),
      h("span", { class: "rt-muted" }, " Moves each one, asks for a value back, and says which need a person. Nothing is saved, and every control is put back where it was.")));
    return box;
  }
  if (state.running) {
    fill(box, h("div", { class: "rt-check-head" },
      h("b", {}, `Checking ${state.total} controls`),
      h("button", { type: "button", class: "btn small ghost", onclick: () => { state.stop = true; } }, "Stop")),
    h("p", { class: "rt-muted" }, `${state.done} of ${state.total} done. Stop the transport if anything is playing - the controls really move.`));
    return box;
  }

  markTaught(list, calibrated, named);
  const wantedNames = new Set(((list.map && list.map.aliases) || []).map((a) => genericName(a.param)));
  for (const row of state.rows) row.wantedByChains = wantedNames.size > 0 && wantedNames.has(genericName(row.name));
  const jobs = jobsOf(state.rows, (row) => row.wantedByChains);
  const needing = state.rows.filter((r) => r.verdict === "name" || r.verdict === "eye").length;
  const coverOf = new Map();
  for (const row of state.rows) coverOf.set(row, jobs.find((j) => j.row === row) || null);

  const anyWanted = jobs.some((j) => j.wanted);
  fill(box, 
    h("div", { class: "rt-check-head" },
      h("b", {}, `Checked ${state.total} controls`),
      h("span", { class: "rt-check-buttons" },
        h("button", { type: "button", class: "btn small ghost", onclick: () => { state.only = !state.only; redraw(); } },
          state.only ? `Show every control (${state.rows.length})` : "Show one line per job"),
        h("button", { type: "button", class: "btn small ghost", onclick: () => { list.check = newCheck(); redraw(); } }, "Close"))),
    state.error ? h("p", { class: "err" }, `Stopped: ${state.error}`) : null,
    h("p", { class: "rt-check-counts" }, countsLine(state.rows, jobs)),
    h("p", { class: "rt-muted rt-check-advice" }, jobs.length
      ? `${anyWanted ? "The ones marked ● are controls chains actually name - do those and stop. " : ""}That is ${plural(jobs.length, "job", "jobs")}${needing > jobs.length ? `, not ${needing} - a plugin publishes the same switch once per band, filter or step` : ""}. Do each one on the control named here and every copy of it follows.`
      : "Everything a chain can reach, it can set. Nothing here needs a person."));

  const listBox = h("ul", { class: "rt-ck-list" });
  const paint = () => {
    const wanted = state.filter.trim().toLowerCase();
    let rows = state.rows;
    if (state.only) {
      const firsts = new Set(jobs.map((j) => j.row));
      rows = rows.filter((r) => firsts.has(r) || r.justDone || r.naming || r.verdict === "warn" || r.verdict === "dead");
      // Jobs in the order they should be done.
      rows = [...rows].sort((a, b) => {
        const ja = firsts.has(a) ? jobs.indexOf(coverOf.get(a)) : jobs.length;
        const jb = firsts.has(b) ? jobs.indexOf(coverOf.get(b)) : jobs.length;
        return ja - jb || a.index - b.index;
      });
    }
    if (wanted) rows = rows.filter((r) => r.name.toLowerCase().includes(wanted));
    const items = rows.slice(0, MAX_ROWS).map((r) => rowView(key, list, r, coverOf.get(r), redraw));
    if (!rows.length && wanted) items.push(h("li", { class: "rt-muted" }, `No control here is called “${state.filter.trim()}”.`));
    if (rows.length > MAX_ROWS) items.push(h("li", { class: "rt-muted" }, `The first ${MAX_ROWS} are shown.`));
    listBox.replaceChildren(...items);
  };
  const search = keepField(h("input", { type: "search", class: "rt-filter rt-ck-find", placeholder: "Find a control", "aria-label": "Find a control", value: state.filter }), "find", state);
  search.addEventListener("input", () => {
    state.filter = search.value;
    paint();
  });
  paint();
  fill(box, search, listBox);
  return box;
}

// ---------------------------------------------------------------- the naming editor

async function openNaming(key, list, row, control, redraw) {
  for (const other of list.check.rows) other.naming = false;
  const strings = control.valueStrings || [];
  row.naming = true;
  row.error = "";
  row.draft = strings.map((_, i) => (row.names && row.names[i]) || "");
  row.before = null;
  redraw();
  try {
    const values = await call.rackParamValues(key);
    row.before = Array.isArray(values) && Array.isArray(values[control.index]) ? values[control.index][0] : null;
  } catch (_) {
    row.before = null;
  }
}

// Puts a switch back where it stood before Try moved it.
async function putBack(key, control, row) {
  if (typeof row.before === "number") await call.rackSetParam(key, control.index, row.before).catch(() => false);
}

// Only a naming of this very control can be forgotten here; a borrowed one belongs to its own control.
function ownNaming(list, control) {
  const naming = namedAs(list.map && list.map.names, control);
  return Boolean(naming && !naming.from);
}

function namingProblem(names) {
  const empty = names.findIndex((n) => !n);
  if (empty >= 0) return `Every position needs a name: position ${empty + 1} has none.`;
  const seen = new Set();
  for (const n of names) {
    if (seen.has(n.toLowerCase())) return `Two positions cannot share a name: “${n}” is given twice.`;
    seen.add(n.toLowerCase());
  }
  return "";
}

function namingEditor(key, list, row, control, redraw) {
  const strings = control.valueStrings || [];
  const count = strings.length;
  const slot = slotOf(key);
  const closeEditor = async () => {
    row.naming = false;
    await putBack(key, control, row);
    redraw();
  };
  const send = async (body, saved) => {
    row.saving = true;
    row.error = "";
    redraw();
    try {
      await rackPlan(body);
    } catch (error) {
      row.saving = false;
      row.error = `Could not save the names: ${serviceText(error)}`;
      // Nothing was kept, so nothing Try moved stays moved either.
      await putBack(key, control, row);
      redraw();
      return;
    }
    row.saving = false;
    await refreshMap(slot, list, () => {});
    if (saved) row.justDone = true;
    else {
      row.names = null;
      row.verdict = "name";
      row.note = `Reported as bare numbers, 0 to ${count - 1}. Name them once on this control and every chain can ask for them by name.`;
    }
    await closeEditor();
  };
  const lines = strings.map((text, i) => {
    const field = keepField(h("input", { type: "text", class: "rt-name-field", value: row.draft[i] || "", placeholder: `Name of ${text}`, "aria-label": `Name of position ${i}` }), `name-${row.index}-${i}`, list.check);
    field.addEventListener("input", () => {
      row.draft[i] = field.value;
      // A refusal is about what was typed before; it goes with the next key.
      if (row.error) {
        row.error = "";
        const shown = field.closest(".rt-naming") && field.closest(".rt-naming").querySelector(".err");
        if (shown) shown.remove();
      }
    });
    field.addEventListener("keydown", (event) => { if (event.key === "Enter") save(); });
    return h("li", { class: "rt-name-line" },
      h("span", { class: "rt-name-number" }, String(i)),
      h("span", { class: "rt-muted rt-name-shows" }, `shows ${text}`),
      field,
      h("button", { type: "button", class: "rt-mark", onclick: () => call.rackSetParam(key, control.index, count > 1 ? i / (count - 1) : 0).catch(() => false) }, "Try"));
  });
  const save = () => {
    if (row.saving) return;
    const names = row.draft.map((n) => String(n || "").trim());
    const problem = namingProblem(names);
    if (problem) {
      row.error = problem;
      redraw();
      return;
    }
    if (!slot) {
      row.error = "The plugin is no longer in the rack, so there is nothing to name.";
      redraw();
      return;
    }
    send({ action: "names", plugin: pluginOf(slot), param: paramOf(control), names }, true);
  };
  return h("div", { class: "rt-naming" },
    h("p", {}, `What are this switch's ${count} positions called? The plugin's own window is the only place the answer exists - press Try and read it there.`),
    h("ol", { class: "rt-name-lines" }, lines),
    row.error ? h("p", { class: "err", role: "alert" }, row.error) : null,
    h("div", { class: "rt-naming-actions" },
      h("button", { type: "button", class: "btn small primary", disabled: row.saving, onclick: save }, row.saving ? "Saving…" : "Save names"),
      ownNaming(list, control) && slot ? h("button", { type: "button", class: "btn small ghost", disabled: row.saving,
        onclick: () => send({ action: "unnames", plugin: pluginOf(slot), param: paramOf(control) }, false) }, "Forget") : null,
      h("button", { type: "button", class: "btn small ghost", disabled: row.saving, onclick: closeEditor }, "Cancel")));
}

// ---------------------------------------------------------------- the calibration tool

function openCalibration(list, control, unit, redraw) {
  list.calib = { stage: "pick", index: control ? control.index : null, unit, before: null, reading: 0, readings: [], typed: "", warning: "", message: "", focus: null };
  redraw();
}

function draftLine(map) {
  const draft = map && map.draft;
  if (!draft) return "AI map: not drafted yet (press Apply on a chain that uses this plugin)";
  if (draft.status === "pending") return "AI map being drafted…";
  if (draft.status === "failed") return `AI map failed: ${draft.note || ""}`;
  return `AI map ready${draft.note ? ` (${draft.note})` : ""}`;
}

async function redraft(slot, list, redraw) {
  list.redrafting = true;
  redraw();
  try {
    const answer = await rackPlan({ action: "redraft", plugin: pluginOf(slot), params: list.controls || [] });
    list.map.draft = { status: answer.status, note: answer.note || "" };
  } catch (error) {
    list.map.draft = { status: "failed", note: serviceText(error) };
  }
  list.redrafting = false;
  redraw();
}

async function moveTo(slot, calib, position) {
  await call.rackSetParam(slot.key, calib.index, position).catch(() => false);
}

async function startReading(slot, list, redraw) {
  const calib = list.calib;
  if (calib.index === null) return;
  const values = await call.rackParamValues(slot.key).catch(() => null);
  calib.before = Array.isArray(values) && Array.isArray(values[calib.index]) ? values[calib.index][0] : null;
  Object.assign(calib, { stage: "read", reading: 0, readings: [], typed: "", warning: "" });
  await moveTo(slot, calib, CALIBRATION_POSITIONS[0]);
  redraw();
}

async function putBackCalibrated(slot, calib) {
  if (typeof calib.before === "number") await call.rackSetParam(slot.key, calib.index, calib.before).catch(() => false);
}

async function nextReading(slot, list, redraw, skip) {
  const calib = list.calib;
  if (!skip) {
    const number = numberIn(calib.typed);
    if (number === null) {
      calib.warning = "Type the number the plugin's window shows, or skip this one.";
      redraw();
      return;
    }
    calib.readings.push([CALIBRATION_POSITIONS[calib.reading], number]);
  }
  calib.warning = "";
  calib.typed = "";
  calib.reading++;
  if (calib.reading < CALIBRATION_POSITIONS.length) {
    await moveTo(slot, calib, CALIBRATION_POSITIONS[calib.reading]);
    redraw();
    return;
  }
  calib.stage = "saving";
  redraw();
  await putBackCalibrated(slot, calib);
  const control = (list.controls || []).find((c) => c.index === calib.index);
  const problem = readingsProblem(calib.readings);
  if (problem) {
    calib.message = `Could not save: ${problem}`;
  } else {
    try {
      const answer = await rackPlan({ action: "calibrate", plugin: pluginOf(slot), param: paramOf(control), unit: calib.unit, points: calib.readings });
      calib.message = `Saved. ${answer && answer.shared ? "Every TARVEL user gets this calibration." : "It is used for your account."}`;
      const row = list.check && list.check.rows.find((r) => r.index === calib.index);
      if (row) row.justDone = true;
      list.map.curves = [...(list.map.curves || []).filter((c) => c.paramId !== control.identifier),
        { paramId: control.identifier, param: control.displayName, unit: calib.unit, points: calib.readings }];
    } catch (error) {
      calib.message = `Could not save: ${serviceText(error)}`;
    }
  }
  calib.stage = "done";
  redraw();
}

async function cancelCalibration(slot, list, redraw) {
  const calib = list.calib;
  list.calib = null;
  if (calib) await putBackCalibrated(slot, calib);
  redraw();
}

/** The calibration tool of a slot's control list. */
export function renderCalibration(slot, list, redraw) {
  const calib = list.calib;
  const map = list.map || emptyMap();
  const box = h("div", { class: "rt-calib" });
  if (!calib) {
    const pending = map.draft && map.draft.status === "pending";
    fill(box, 
      h("p", { class: "rt-calib-start" },
        h("button", { type: "button", class: "btn small ghost", onclick: () => openCalibration(list, null, "%", redraw) }, "Calibrate a control…"),
        h("span", { class: "rt-muted" }, " Teach Tarvel the real values of a control that only shows 0 to 1.")),
      h("p", { class: "rt-muted rt-draft" }, draftLine(map),
        map.owner && !pending ? h("button", { type: "button", class: "rt-mark", disabled: Boolean(list.redrafting), onclick: () => redraft(slot, list, redraw) },
          list.redrafting ? "Asking the AI…" : map.draft ? "Redo AI map" : "Draft AI map now") : null));
    return box;
  }
  const control = (list.controls || []).find((c) => c.index === calib.index) || null;
  const unitLabel = (CALIBRATION_UNITS.find(([value]) => value === calib.unit) || ["", calib.unit])[1];
  if (calib.stage === "pick") {
    const choice = h("select", { class: "rt-calib-control", "aria-label": "Control to calibrate" },
      h("option", { value: "" }, "Choose a control…"),
      (list.controls || []).filter((c) => !(Array.isArray(c.valueStrings) && c.valueStrings.length >= 2))
        .map((c) => h("option", { value: String(c.index), selected: c.index === calib.index }, nameOf(c))));
    choice.addEventListener("change", () => { calib.index = choice.value === "" ? null : Number(choice.value); redraw(); });
    const units = h("select", { class: "rt-calib-unit", "aria-label": "Unit of the readings" },
      CALIBRATION_UNITS.map(([value, label]) => h("option", { value, selected: value === calib.unit }, `in ${label}`)));
    units.addEventListener("change", () => { calib.unit = units.value; });
    fill(box, h("h4", {}, "Calibrate a control"),
      h("p", { class: "rt-muted" }, `Open the plugin's own window first, so you can read its values. Tarvel will move the control to ${CALIBRATION_POSITIONS.length} positions and ask what the plugin shows at each.`),
      h("div", { class: "rt-calib-pick" }, choice, units),
      h("div", { class: "rt-calib-actions" },
        h("button", { type: "button", class: "btn small ghost", onclick: () => call.rackOpenEditor(slot.key).catch(() => false) }, "Open plugin window"),
        h("button", { type: "button", class: "btn small primary", disabled: calib.index === null, onclick: () => startReading(slot, list, redraw) }, "Start"),
        h("button", { type: "button", class: "btn small ghost", onclick: () => cancelCalibration(slot, list, redraw) }, "Cancel")));
    return box;
  }
  if (calib.stage === "read" && control) {
    const last = calib.reading === CALIBRATION_POSITIONS.length - 1;
    const field = keepField(h("input", { type: "text", inputmode: "decimal", class: "rt-calib-field", placeholder: "e.g. 4.5", value: calib.typed, "aria-label": "What the plugin shows" }), "reading", calib);
    field.addEventListener("input", () => { calib.typed = field.value; });
    field.addEventListener("keydown", (event) => { if (event.key === "Enter") nextReading(slot, list, redraw, false); });
    fill(box, h("h4", {}, `Calibrating ${nameOf(control)} · reading ${calib.reading + 1} of ${CALIBRATION_POSITIONS.length}`),
      h("p", {}, `Tarvel has moved it to ${Math.round(CALIBRATION_POSITIONS[calib.reading] * 100)}% of its travel. What does ${slot.name}'s own window show for it${calib.unit ? `, in ${calib.unit}` : ""}?`),
      h("div", { class: "rt-calib-read" }, field,
        h("button", { type: "button", class: "btn small primary", onclick: () => nextReading(slot, list, redraw, false) }, last ? "Finish" : "Next"),
        h("button", { type: "button", class: "btn small ghost", onclick: () => nextReading(slot, list, redraw, true) }, "Skip this one"),
        h("button", { type: "button", class: "btn small ghost", onclick: () => cancelCalibration(slot, list, redraw) }, "Cancel")),
      calib.warning ? h("p", { class: "err", role: "alert" }, calib.warning) : null,
      h("p", { class: "rt-muted rt-calib-unit-line" }, `Readings in ${unitLabel}`));
    return box;
  }
  fill(box, h("h4", {}, control ? `Calibrating ${nameOf(control)}` : "Calibrating"),
    h("p", { class: calib.stage === "done" && calib.message.startsWith("Could not") ? "err" : "" }, calib.stage === "saving" ? "Saving…" : calib.message),
    calib.stage === "done" ? h("button", { type: "button", class: "btn small ghost", onclick: () => { list.calib = null; redraw(); } }, "Done") : null);
  return box;
}

/** What stands above a slot's control list: the calibration tool and the check. */
export function controlTools(slot, list, redraw) {
  list.map = list.map || emptyMap();
  const calibrated = (control) => isCalibrated(list.map.curves, control);
  const named = (control) => namedAs(list.map.names, control);
  return h("div", { class: "rt-tools" }, renderCalibration(slot, list, redraw), renderCheck(slot.key, list, calibrated, named, redraw));
}
