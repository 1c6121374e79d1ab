// Applying a chain to the rack: loading what it is missing, asking the
// service's "rack-plan" which control each setting goes to, setting them one
// after another, keeping the report and the notes; teaching the service; the
// intensity slider's passes and the level trims measured for it. Page thread.
import { call, page, log, describe, draw, guides, changeGuides, adoptState, readLibrary, isOffered, onEnabledChange, loadEnabled } from "./rack-state.js";
import { assignStages, Loadability, carryOrder, carryOut, showsText, planErrorText, notesBySlot, chainOrder, orderBefore } from "./rack-core.js";
import { slotMoves, moveValue, trimGain, trimFor, measurePoints, recentre } from "./intensity.js";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---------------------------------------------------------------- the service

/** Calls the service's "rack-plan" with a body; answers its data or throws a sentence. */
export async function rackPlan(body) {
  const client = window.tarvelSupabase;
  if (!client) throw new Error("Not ready yet");
  const { data, error } = await client.functions.invoke("rack-plan", { body });
  if (error) {
    let message = error.message || "The service did not answer";
    try {
      const answer = await error.context.clone().json();
      if (answer && typeof answer.error === "string") message = answer.error;
    } catch (_) {
      // Not JSON: the client's own message stands.
    }
    throw new Error(planErrorText(message));
  }
  return data;
}

// ---------------------------------------------------------------- fitting and loading

const loadable = new Loadability();
onEnabledChange(() => loadable.forget());

export function canLoad(stage) {
  return loadable.canLoad(stage, page.library, isOffered);
}

/** The enabled installed plug-in that best fits a chain's plug-in name, or null. */
export function installedFor(name) {
  return loadable.fitFor(name, page.library, isOffered);
}

export function stagesOnRack(chain) {
  return assignStages(chain, page.rack.slots);
}

async function readState() {
  const state = await call.rackGetState();
  if (adoptState(state)) await readLibrary();
  return page.rack;
}

/** Loads the best enabled installed plug-in for every stage without a slot; waits until none is loading. */
export async function loadMissing(chain) {
  if (!page.library) await readLibrary();
  for (const a of stagesOnRack(chain)) {
    if (a.slot || a.logic) continue;
    const plugin = installedFor(a.stage.plugin);
    if (plugin) await call.rackLoad(plugin.id);
  }
  for (let i = 0; i < 100; i++) {
    const state = await readState();
    if (!(state.slots || []).some((s) => s.status === "loading")) break;
    await sleep(200);
  }
  draw();
}

// ---------------------------------------------------------------- applying

const lastTrim = new Map(); // slot key -> gain last sent
export const slider = { at: 0, running: false, wanted: null, held: false, touched: 0, movedAt: 0 };
/** Time marks of the last application, for the benchmark: loaded, planned, set, measured (ms). */
export const timings = { started: 0, loaded: 0, planned: 0, set: 0, measured: 0 };

export function useChain(row) {
  page.picked = row || null;
  draw();
}

export const hasPickedChain = () => Boolean(page.picked);
export const isApplying = () => page.busy;
export const lastReport = () => page.report;

// A measurement run that an application, an undo or a newer run overtakes
// stops before it writes: the guides record is no longer the one it measured.
let measureRun = 0;
const overtake = () => ++measureRun;

// The rack's order before the last application, kept when that application
// moved slots: the rack's undo puts back what was removed but not the order.
let orderToRestore = null;

/** Moves slots until the rack stands in this order of keys. */
async function arrange(order) {
  for (const [index, key] of order.entries()) {
    if ((page.rack.slots || [])[index]?.key === key) continue;
    await call.rackMove(key, index);
    await readState();
  }
}

/** Applies a saved chain row ({id, title, question, chain}) to the rack; answers the report. */
export async function applyChain(row, withMissing) {
  if (page.busy || !row) return undefined;
  const chain = row.chain || {};
  page.missing = Array.isArray(chain.missing) ? chain.missing.slice(0, 8) : [];
  page.busy = true;
  page.picked = row;
  overtake();
  const report = { title: row.title || chain.title || "", rowId: row.id, stages: [], running: true };
  page.report = report;
  const now = () => performance.now();
  Object.assign(timings, { started: now(), loaded: 0, planned: 0, set: 0, measured: 0 });
  draw();
  try {
    await loadEnabled();
    const standing = (await readState()).slots || [];
    // Before anything changes, so undo also takes away what is loaded now.
    await call.rackSnapshot();
    orderToRestore = null;
    if (withMissing) await loadMissing(chain);
    timings.loaded = now();

    let state = await readState();
    const ready = (state.slots || []).filter((s) => s.status === "ready");
    const before = new Map();
    const slots = [];
    for (const s of ready) {
      const params = ((await call.rackParams(s.key)) || []).filter((p) => !p.isBypass);
      before.set(s.key, params);
      slots.push({ key: s.key, name: s.name, manufacturer: s.manufacturer, params });
    }
    const plan = await rackPlan({ action: "plan", analysisId: row.id, slots });
    const stages = Array.isArray(plan && plan.stages) ? plan.stages : [];
    if (plan && plan.title) report.title = plan.title;
    timings.planned = now();

    const keep = new Set(stages.map((s) => s.slotKey).filter((k) => Number.isInteger(k)));
    if (keep.size) {
      const cleared = [];
      for (const s of state.slots || []) {
        if (keep.has(s.key)) continue;
        await call.rackRemove(s.key);
        cleared.push(s.name);
      }
      if (cleared.length) report.cleared = cleared;
      state = await readState();
    }
    // Each plan stage's stage of the chain: by step, else by position.
    const chainStages = Array.isArray(chain.chain) ? chain.chain : [];
    const chainStageOf = (stage, i) => chainStages.find((c) => c.step === stage.step) || chainStages[i] || {};
    // Where the order changes the sound (an equaliser feeding a compressor), the
    // rack takes the chain's order; undo puts the producer's back.
    const order = chainOrder((page.rack.slots || []).map((s) => s.key),
      stages.map((stage, i) => ({ key: stage.slotKey, effect: chainStageOf(stage, i).effect })).filter((s) => Number.isInteger(s.key)));
    if (order) {
      await arrange(order);
      orderToRestore = standing.map((s) => ({ key: s.key, name: s.name }));
      report.reordered = order.map((key) => (page.rack.slots || []).find((s) => s.key === key)?.name || "");
    }
    const slotOf = (key) => (page.rack.slots || []).find((s) => s.key === key) || null;
    for (const stage of stages) {
      const slot = slotOf(stage.slotKey);
      if (!slot) continue;
      if (slot.send) await call.rackSend(slot.key, false);
      if (slot.bypassed) await call.rackBypass(slot.key, false);
    }
    if (page.rack.bypassedAll) await call.rackBypassAll(false);
    state = await readState();

    for (const stage of stages) {
      const slot = slotOf(stage.slotKey);
      const out = {
        step: stage.step, plugin: stage.plugin, slot: slot ? { key: slot.key, name: slot.name, manufacturer: slot.manufacturer } : null,
        rows: Array.isArray(stage.rows) ? stage.rows : [], params: slot ? before.get(slot.key) || [] : [], logic: false,
      };
      report.stages.push(out);
      if (!slot) continue;
      for (const r of carryOrder(out.rows)) await carryOut(call, slot.key, r);
      const values = (await call.rackParamValues(slot.key, false)) || [];
      out.values = values;
      for (const r of out.rows) {
        if (r.paramIndex === null || r.paramIndex === undefined) continue;
        r.shows = showsText(r, out.params.find((p) => p.index === r.paramIndex), values[r.paramIndex]);
      }
      draw();
    }
    timings.set = now();

    const notes = [];
    stages.forEach((stage, i) => {
      const out = report.stages[i];
      if (!out || !out.slot) return;
      const from = chainStageOf(stage, i);
      notes.push({
        note: true, key: out.slot.key, name: out.slot.name, plugin: stage.plugin, step: stage.step,
        purpose: stage.purpose || from.purpose || "", chain: report.title, chainId: row.id,
        moves: slotMoves(out.slot.name, from.effect, out.rows, out.params, out.values), effect: from.effect || "", settings: out.rows.length,
      });
    });
    slider.at = 0;
    await changeGuides((g) => {
      g.notes = notes;
      g.slider = null;
    });

    for (const s of page.rack.slots || []) {
      if ((typeof s.trim === "number" && s.trim < 1) || (lastTrim.get(s.key) ?? 1) < 1) {
        await call.rackTrim(s.key, 1);
        lastTrim.set(s.key, 1);
      }
    }
    setTimeout(() => measureTrims(), 1500);
  } catch (error) {
    report.error = describe(error);
    log("apply failed", `apply failed: ${report.error}`);
  } finally {
    report.running = false;
    page.busy = false;
    draw();
  }
  return report;
}

/** Puts the rack back as it was before the last application, its order included. */
export async function undoChain() {
  overtake();
  try {
    await call.rackUndo();
  } catch (error) {
    log("undo", describe(error));
  }
  page.report = null;
  let state = await readState();
  const back = orderToRestore && orderBefore(orderToRestore, state.slots || []);
  orderToRestore = null;
  if (back) {
    await arrange(back);
    state = page.rack;
  }
  // The rack's trims are the snapshot's again; the slider starts from the middle.
  lastTrim.clear();
  slider.at = 0;
  // The notes go with the chain they describe; guide entries stay.
  await changeGuides((g) => {
    g.notes = [];
    g.slider = null;
  });
  return state;
}

// ---------------------------------------------------------------- teaching

const pluginOf = (stage) => ({ name: stage.slot ? stage.slot.name : stage.plugin, manufacturer: stage.slot ? stage.slot.manufacturer || "" : "" });
const paramOf = (control) => ({ identifier: control.identifier || "", displayName: control.displayName || "" });

async function teachThen(body) {
  try {
    await rackPlan(body);
  } catch (error) {
    return `Could not save that: ${describe(error)}`;
  }
  if (page.picked) await applyChain(page.picked, false);
  return "";
}

export const teachAlias = (stage, row, control) => teachThen({ action: "alias", plugin: pluginOf(stage), control: row.control, param: paramOf(control) });
export const forgetAlias = (stage, row) => teachThen({ action: "unalias", plugin: pluginOf(stage), control: row.control });
export const teachNames = (stage, control, names) => teachThen({ action: "names", plugin: pluginOf(stage), param: paramOf(control), names });
export const forgetNames = (stage, control) => teachThen({ action: "unnames", plugin: pluginOf(stage), param: paramOf(control) });

/** "Use where it is now": remembers the control's current position as what the wanted text means. */
export async function spot(stage, row, control) {
  try {
    const values = (await call.rackParamValues(stage.slot.key, false)) || [];
    const reading = values[control.index];
    await rackPlan({ action: "spot", plugin: pluginOf(stage), param: paramOf(control), wanted: row.wanted, normalised: reading ? reading[0] : 0 });
    return `Remembered: this position is what “${row.wanted}” means here.`;
  } catch (error) {
    return `Could not remember that: ${describe(error)}`;
  }
}

// ---------------------------------------------------------------- intensity

const noteFor = (g) => notesBySlot(g.notes, page.rack.slots || []);

async function pass(at) {
  const g = guides();
  const bySlot = noteFor(g);
  for (const s of page.rack.slots || []) {
    const note = bySlot.get(s.key);
    if (!note) continue;
    const was = lastTrim.get(s.key) ?? (typeof s.trim === "number" ? s.trim : 1);
    const trim = Array.isArray(note.trim) ? trimGain(note.trim, at) : null;
    // Going up, the cut comes before the louder setting; coming down, after the quieter one.
    if (trim !== null && trim < was) {
      await call.rackTrim(s.key, trim);
      lastTrim.set(s.key, trim);
    }
    for (const move of note.moves || []) await call.rackSetParam(s.key, move.i, moveValue(move, at));
    if (trim !== null && trim > was) {
      await call.rackTrim(s.key, trim);
      lastTrim.set(s.key, trim);
    }
  }
}

/** Moves the slider's controls to a position (-1 … 1); one pass at a time, the newest position next. */
export async function setIntensity(at) {
  slider.wanted = at;
  slider.touched = Date.now();
  slider.movedAt = Date.now();
  if (slider.running) return;
  slider.running = true;
  try {
    while (slider.wanted !== null) {
      const next = slider.wanted;
      slider.wanted = null;
      try {
        await pass(next);
      } catch (error) {
        log("intensity", describe(error));
      }
      slider.at = next;
    }
  } finally {
    slider.running = false;
  }
}

/** Saves the slider's position in the guides record (none in the middle). */
export async function saveSlider(at) {
  await changeGuides((g) => {
    g.slider = at ? { slider: true, s: at } : null;
  }, { redraw: false });
}

// The note a slot has in a record read later, if it is still the same note.
function currentNote(record, key, note) {
  const now = noteFor(record).get(key);
  return now && now.name === note.name && now.chainId === note.chainId && now.step === note.step ? now : null;
}

/** The first press while in the middle: controls the producer turned since become the new middle. */
export async function leaveMiddle() {
  if (slider.at !== 0) return;
  const run = measureRun;
  const recentred = new Map(); // slot key -> [the note as read, its new moves]
  for (const [key, note] of noteFor(guides())) {
    if (!note.moves || !note.moves.length) continue;
    const now = (await call.rackParamValues(key, false)) || [];
    const moved = recentre(note.moves, now);
    if (moved) recentred.set(key, [note, moved]);
  }
  if (!recentred.size || run !== measureRun) return;
  await changeGuides((g) => {
    for (const [key, [note, moves]] of recentred) {
      const now = currentNote(g, key, note);
      if (now) now.moves = moves;
    }
  }, { redraw: false });
  measureTrims();
}

/** Measures each moved slot's level at half way and at Wild, offline, and keeps the trims. */
export async function measureTrims() {
  // An application running now measures its own chain when it is done.
  if (page.busy) return;
  const run = ++measureRun;
  const overtaken = () => run !== measureRun;
  for (const s of page.rack.slots || []) {
    const note = noteFor(guides()).get(s.key);
    if (!note || !note.moves || !note.moves.length) continue;
    while (slider.held || Date.now() - slider.touched < 2500) {
      await sleep(400);
      if (overtaken()) return;
    }
    const { half, full } = measurePoints(note.moves);
    let answer;
    try {
      answer = await call.rackMeasureTrim(s.key, half, full);
    } catch (error) {
      answer = { ok: false, error: describe(error) };
    }
    if (overtaken()) return;
    let trim = [0, 0];
    if (!answer || !answer.ok) log("trim", `trim: ${note.name}: ${answer ? answer.error : "no answer"}`);
    else {
      const f = trimFor(answer.mid, answer.full);
      trim = [Math.min(f, trimFor(answer.mid, answer.half)), f];
    }
    // Written into the record as it is now, and only while the note is still this chain's.
    const wrote = await changeGuides((g) => {
      const now = currentNote(g, s.key, note);
      if (!now || JSON.stringify(now.moves) !== JSON.stringify(note.moves)) return false;
      now.trim = trim;
      return true;
    }, { redraw: false });
    if (!wrote || overtaken()) continue;
    if (slider.at > 0 && trim[1] > 0) {
      const gain = trimGain(trim, slider.at);
      await call.rackTrim(s.key, gain);
      lastTrim.set(s.key, gain);
    }
  }
  if (overtaken()) return;
  timings.measured = performance.now();
  window.dispatchEvent(new CustomEvent("tarvel:trimsmeasured"));
  draw();
}
