// The control-surface panel of the LOGIC PLUGS tab: mirrors Tarvel's emulated
// Mackie Control surface (its display, lights and traffic), presses its
// buttons, turns its V-Pots and surveys the track's Logic plug-ins. It reads
// the surface every 250 ms while the tab is open. Page thread.
import { nativeFunction, tarvelNative } from "../bridge.js";
import { h } from "./rack.js";
import { logicPlugsBox } from "./logicplugs.js";
import { siteSetting } from "./site.js";
import {
  MODES, NAVIGATION, CURSOR, STRIPS, TURNS, vpotPush, selectNote, HELPER_TO_LOGIC, HELPER_FROM_LOGIC, NOTE_PROBLEM,
  otherPorts, identifierOf, readPortChoice, displayCells, statusOf, readNote, surveyRequest, resultLine, surveyRead, logText,
} from "./surface-core.js";

const POLL_MS = 250;
const PORTS_KEY = "tarvel_mcu_ports";

const native = Object.fromEntries(["mcuOpen", "mcuClose", "mcuState", "mcuInputs", "mcuPress", "mcuVpot", "mcuSetPlugins",
  "mcuSetState", "mcuSetCancel", "midiOutputs"].map((name) => [name, nativeFunction(name)]));

// ---------------------------------------------------------------- what the panel knows

const seen = {
  state: null, // the surface's state as last read
  changes: null, // its counter when last drawn
  statusKey: "", // the fields the status is made of, when last drawn
  outputs: [], // MIDI outputs toward Logic, the helper's own left out
  inputs: [], // MIDI inputs from Logic, likewise
  listsRead: 0, // when the lists were last read (ms)
  surveyRunning: false,
  surveyKnown: false, // the setter's state was read since the tab opened
  logLines: [],
};

function storedPorts() {
  try {
    return readPortChoice(window.localStorage.getItem(PORTS_KEY));
  } catch (_) {
    return { to: "", from: "" };
  }
}

function storePorts() {
  try {
    window.localStorage.setItem(PORTS_KEY, JSON.stringify({ to: toLogic.value, from: fromLogic.value }));
  } catch (_) {
    // Blocked storage: the choice lasts for this page only.
  }
}

// ---------------------------------------------------------------- the elements

const toLogic = h("select", { class: "rt-sf-port", "data-port": "to", "aria-label": "Tarvel → Logic", onchange: storePorts });
const fromLogic = h("select", { class: "rt-sf-port", "data-port": "from", "aria-label": "Logic → Tarvel", onchange: storePorts });
const switchButton = h("button", { type: "button", class: "btn primary small rt-sf-switch", onclick: () => toggle() }, "Switch on");
const statusBox = h("div", { class: "rt-sf-status", "data-kind": "off", role: "status" });

const lcdCells = [0, 1].map(() => Array.from({ length: STRIPS }, () => h("span", { class: "rt-lcd-cell" })));
const lcd = h("div", { class: "rt-lcd", role: "img", "aria-label": "The surface's display" },
  lcdCells.map((row, r) => h("div", { class: "rt-lcd-row", "data-row": String(r) }, row)));

// Every button that sends, so they can be switched off together and lit by their note.
const sending = [];

function noteButton(label, note, extra = "") {
  const button = h("button", { type: "button", class: "rt-sf-button" + extra, "data-note": String(note), onclick: () => press(note) }, label);
  sending.push(button);
  return button;
}

function turnButton(strip, ticks) {
  const button = h("button", {
    type: "button", class: "rt-sf-turn", "data-strip": String(strip), "data-ticks": String(ticks),
    title: `Turn V-Pot ${strip + 1} by ${ticks > 0 ? "+" : ""}${ticks}`, onclick: () => turn(strip, ticks),
  }, (ticks > 0 ? "+" : "−") + Math.abs(ticks));
  sending.push(button);
  return button;
}

const strips = h("div", { class: "rt-sf-strips" }, Array.from({ length: STRIPS }, (_, i) => h("div", { class: "rt-sf-strip" },
  h("span", { class: "rt-sf-strip-n" }, String(i + 1)),
  noteButton("V-Pot", vpotPush(i), " rt-sf-push"),
  h("div", { class: "rt-sf-turns" }, TURNS.map((ticks) => turnButton(i, ticks))),
  noteButton("Select", selectNote(i), " rt-sf-select"))));

const buttonRow = (title, table) => h("div", { class: "rt-sf-row" },
  h("span", { class: "rt-sf-row-title" }, title), h("div", { class: "rt-sf-row-buttons" }, table.map(([label, note]) => noteButton(label, note))));

const noteField = h("input", {
  type: "text", inputmode: "numeric", class: "rt-sf-note", "aria-label": "Note number", value: "43",
  onkeydown: (event) => { if (event.key === "Enter") pressTyped(); },
});
const noteButtonTyped = h("button", { type: "button", class: "rt-sf-button rt-sf-note-press", onclick: () => pressTyped() }, "Press note");
const noteProblem = h("span", { class: "rt-sf-problem", role: "alert" });

const rangesBox = h("input", { type: "checkbox", class: "rt-sf-ranges", checked: true });
const surveyButton = h("button", { type: "button", class: "btn ghost small rt-sf-survey", onclick: () => surveyOrStop() }, "Survey this track's plugins");
const surveyProblem = h("p", { class: "rt-sf-survey-problem", role: "alert" });
const surveyStep = h("p", { class: "rt-sf-step" });
const surveyLines = h("ol", { class: "rt-sf-results" });
const surveyFile = h("p", { class: "rt-sf-file" });

const onlySteps = h("input", { type: "checkbox", class: "rt-sf-only-steps", onchange: () => drawLog(true) });
const pause = h("input", { type: "checkbox", class: "rt-sf-pause", onchange: () => drawLog(true) });
const logBox = h("textarea", { class: "rt-sf-log", readonly: true, rows: "12", spellcheck: "false", "aria-label": "Traffic log" });

const panel = h("section", { class: "rt-tool rt-sf", "aria-label": "Control surface" },
  h("div", { class: "rt-tool-head" },
    h("h2", {}, "Control surface"),
    h("p", { class: "rt-tool-intro" }, "Tarvel's Mackie Control surface, as Logic sees it. In Logic, open Control Surfaces ▸ Setup, add a Mackie Control and give it the two ports below; the display and lights then follow Logic, and the buttons work Logic as a hardware surface would.")),
  h("div", { class: "rt-sf-ports" },
    h("label", {}, h("span", {}, "Tarvel → Logic"), toLogic),
    h("label", {}, h("span", {}, "Logic → Tarvel"), fromLogic),
    switchButton),
  statusBox,
  lcd,
  strips,
  buttonRow("Assign", MODES),
  buttonRow("Move", NAVIGATION),
  h("div", { class: "rt-sf-row" },
    h("span", { class: "rt-sf-row-title" }, "Cursor"),
    h("div", { class: "rt-sf-row-buttons" }, CURSOR.map(([label, note]) => noteButton(label, note)),
      h("span", { class: "rt-sf-note-field" }, h("label", {}, "Note ", noteField), noteButtonTyped), noteProblem)),
  h("div", { class: "rt-sf-survey-box" },
    h("h3", {}, "Survey"),
    h("p", { class: "rt-tool-intro" }, "Opens each Logic plugin on Tarvel's track in turn, reads every page of its settings from the display, and keeps them in a file on your desktop. Leave Logic alone while it runs."),
    h("div", { class: "rt-sf-survey-controls" },
      h("label", { class: "rt-sf-check" }, rangesBox, " Also find each setting's range and choices (slower)"),
      surveyButton),
    surveyProblem, surveyStep, surveyLines, surveyFile),
  h("div", { class: "rt-sf-log-box" },
    h("div", { class: "rt-sf-log-head" },
      h("h3", {}, "Traffic"),
      h("label", { class: "rt-sf-check" }, onlySteps, " Only Tarvel's steps (#)"),
      h("label", { class: "rt-sf-check" }, pause, " Pause")),
    logBox));
sending.push(noteButtonTyped);

// ---------------------------------------------------------------- ports

function fillPorts(select, devices, helperName, wanted) {
  const listed = devices.some((d) => d.name === wanted);
  select.replaceChildren(
    h("option", { value: "" }, `${helperName} (Tarvel's own)`),
    ...devices.map((d) => h("option", { value: d.name }, d.name)));
  // A port that is gone opens the helper's own.
  select.value = listed ? wanted : "";
}

async function readPorts() {
  seen.listsRead = Date.now();
  // Lists that cannot be read leave the helper's own ports, which need none.
  const [outputs, inputs] = await Promise.all([native.midiOutputs(), native.mcuInputs()].map((p) => p.catch(() => [])));
  seen.outputs = otherPorts(outputs);
  seen.inputs = otherPorts(inputs);
  const stored = storedPorts();
  fillPorts(toLogic, seen.outputs, HELPER_TO_LOGIC, stored.to);
  fillPorts(fromLogic, seen.inputs, HELPER_FROM_LOGIC, stored.from);
}

// Pressing a list while the surface is off reads the ports again.
for (const select of [toLogic, fromLogic]) {
  for (const kind of ["pointerdown", "focus"]) {
    select.addEventListener(kind, () => {
      if (!(seen.state && seen.state.open) && Date.now() - seen.listsRead > 500) readPorts();
    });
  }
}

async function toggle() {
  switchButton.disabled = true;
  try {
    const state = seen.state && seen.state.open
      ? await native.mcuClose()
      : await native.mcuOpen(identifierOf(seen.outputs, toLogic.value), identifierOf(seen.inputs, fromLogic.value));
    drawState(state, true);
  } catch (error) {
    drawState({ open: false, error: messageOf(error) }, true);
  } finally {
    switchButton.disabled = false;
  }
}

// ---------------------------------------------------------------- sending

const messageOf = (error) => (error && error.message) || String(error);

const isOpen = () => Boolean(seen.state && seen.state.open);

function press(note) {
  // A press lost on the way shows in the log's traffic, or its absence.
  if (isOpen()) native.mcuPress(note).catch(() => {});
}

function turn(strip, ticks) {
  if (isOpen()) native.mcuVpot(strip, ticks).catch(() => {});
}

function pressTyped() {
  const note = readNote(noteField.value);
  noteProblem.textContent = note === null ? NOTE_PROBLEM : "";
  noteField.setAttribute("aria-invalid", note === null ? "true" : "false");
  if (note !== null) press(note);
}

// ---------------------------------------------------------------- drawing the surface

function drawStatus(state) {
  const { kind, lines } = statusOf(state, siteSetting("webAddress"));
  statusBox.dataset.kind = kind;
  statusBox.replaceChildren(...lines.map((line, i) => h("p", { class: i === 0 ? "rt-sf-status-main" : "rt-sf-status-more" }, line)));
}

function drawDisplay(state) {
  displayCells(state.lcd).forEach((row, r) => row.forEach((text, k) => {
    if (lcdCells[r][k].textContent !== text) lcdCells[r][k].textContent = text;
  }));
}

function drawLights(state) {
  const lights = state.lights && typeof state.lights === "object" ? state.lights : {};
  for (const button of sending) {
    const note = button.dataset.note;
    if (note !== undefined) button.classList.toggle("rt-lit", lights[note] === true);
  }
}

function drawLog(force = false) {
  if (pause.checked && !force) return;
  const atEnd = logBox.scrollTop + logBox.clientHeight >= logBox.scrollHeight - 4;
  const text = logText(seen.logLines, onlySteps.checked);
  if (logBox.value !== text) logBox.value = text;
  if (atEnd) logBox.scrollTop = logBox.scrollHeight;
}

function drawControls(open) {
  switchButton.textContent = open ? "Switch off" : "Switch on";
  switchButton.classList.toggle("primary", !open);
  switchButton.classList.toggle("ghost", open);
  toLogic.disabled = open;
  fromLogic.disabled = open;
  for (const button of sending) button.disabled = !open;
  surveyButton.disabled = !open && !seen.surveyRunning;
}

// The status also changes without traffic (the helper goes quiet): its own fields are watched too.
const statusKeyOf = (s) => JSON.stringify([s.open, s.online, s.helper, s.helperOk, s.helperStatus, s.error, s.toLogic, s.fromLogic]);

function drawState(state, force = false) {
  if (!state || typeof state !== "object") return;
  seen.state = state;
  const statusKey = statusKeyOf(state);
  if (force || statusKey !== seen.statusKey) {
    seen.statusKey = statusKey;
    drawStatus(state);
    drawControls(Boolean(state.open));
  }
  if (!force && state.changes === seen.changes) return;
  seen.changes = state.changes;
  drawStatus(state);
  drawDisplay(state);
  drawLights(state);
  if (!pause.checked) seen.logLines = Array.isArray(state.log) ? state.log : [];
  drawLog();
}

// ---------------------------------------------------------------- the survey

function drawSurvey(job) {
  if (!job || typeof job !== "object") return;
  seen.surveyKnown = true;
  const running = Boolean(job.running);
  seen.surveyRunning = running && job.survey === true;
  surveyButton.textContent = seen.surveyRunning ? "Stop" : "Survey this track's plugins";
  surveyButton.classList.toggle("rt-sf-stop", seen.surveyRunning);
  surveyButton.disabled = !isOpen() && !seen.surveyRunning;
  if (job.survey !== true) return;
  const results = Array.isArray(job.results) ? job.results : [];
  surveyStep.textContent = job.step ? (running ? "Now: " : "Ended: ") + job.step : "";
  surveyLines.replaceChildren(...results.map((r) => h("li", { "data-result": String(r.result ?? "") }, resultLine(r))));
  surveyFile.textContent = !running && job.file && surveyRead(results) ? "Kept in " + job.file : "";
}

async function surveyOrStop() {
  surveyProblem.textContent = "";
  try {
    if (seen.surveyRunning) {
      await native.mcuSetCancel();
    } else {
      // The last survey's lines go at once: they are not this one's, and a second
      // press before the job answers must not start another.
      surveyLines.replaceChildren();
      surveyFile.textContent = "";
      surveyStep.textContent = "";
      surveyButton.disabled = true;
      const answer = await native.mcuSetPlugins(surveyRequest(rangesBox.checked));
      if (answer !== true) {
        surveyProblem.textContent = typeof answer === "string" ? answer : "Tarvel could not start the survey.";
        return;
      }
    }
    drawSurvey(await native.mcuSetState());
  } catch (error) {
    surveyProblem.textContent = messageOf(error);
  } finally {
    surveyButton.disabled = !isOpen() && !seen.surveyRunning;
  }
}

// ---------------------------------------------------------------- polling while the tab is open

let timer = null;
let polling = false;

async function poll() {
  if (polling) return;
  polling = true;
  try {
    drawState(await native.mcuState());
    if (seen.surveyRunning || !seen.surveyKnown) drawSurvey(await native.mcuSetState());
  } catch (_) {
    // A call that failed is made again at the next poll.
  } finally {
    polling = false;
  }
}

function tabOpened() {
  seen.surveyKnown = false;
  readPorts().then(() => drawState(seen.state, true));
  poll();
  timer = setInterval(poll, POLL_MS);
}

function tabClosed() {
  clearInterval(timer);
  timer = null;
}

function start() {
  if (!tarvelNative.isPlugin) return;
  logicPlugsBox.prepend(panel);
  drawControls(false);
  drawStatus(null);
  const pane = logicPlugsBox.closest(".pane");
  if (pane === null) return;
  let active = false;
  const check = () => {
    const now = pane.classList.contains("active");
    if (now && !active) tabOpened();
    if (!now && active) tabClosed();
    active = now;
  };
  new MutationObserver(check).observe(pane, { attributes: true, attributeFilter: ["class"] });
  check();
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
