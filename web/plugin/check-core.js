// The plug-in check without a page: it moves every control of a slot, asks for
// what it showed back, and sorts each control into a verdict; then it counts
// the work left as jobs (one per kind of control, not one per copy). Imports
// nothing: the rack's native functions come in as `call`, an object whose
// members answer promises, so Node can drive it too.

export const LOW = 0.3;
export const HIGH = 0.7;
/** A landing within this share of the control's own span counts as exact. */
export const TOLERANCE = 0.01;

export const VERDICTS = Object.freeze({
  ok: Object.freeze({ label: "Lands", cls: "rt-ck-ok" }),
  warn: Object.freeze({ label: "Approximate", cls: "rt-ck-warn" }),
  name: Object.freeze({ label: "Needs naming", cls: "rt-ck-name" }),
  eye: Object.freeze({ label: "Needs calibrating", cls: "rt-ck-eye" }),
  dead: Object.freeze({ label: "Does not move", cls: "rt-ck-dead" }),
});

const NUMBER = /-?\d+(?:[.,]\d+)?/;
const BARE = /^\s*[+-]?\d+(?:\.\d+)?\s*$/;
const percent = (x) => `${Math.round(x * 100)}%`;
const quoted = (text) => `“${text}”`;
const describe = (error) => (error && error.message) || String(error);
// Sums of tenths and thousandths in floating point: 3.5 ms is 0.0035 s, not 0.0035000000000000005.
const tidy = (x) => Number(x.toPrecision(12));

/** The first number in a text (a comma read as a decimal point), or null. */
export function numberIn(text) {
  const match = NUMBER.exec(String(text ?? ""));
  return match ? Number(match[0].replace(",", ".")) : null;
}

/** The first number of a text in the rack's base units: milliseconds as seconds, kilohertz as hertz. */
export function baseNumberIn(text, label) {
  const source = String(text ?? "");
  const match = NUMBER.exec(source);
  if (!match) return null;
  const number = Number(match[0].replace(",", "."));
  let unit = source.slice(match.index + match[0].length).trim().toLowerCase().replace(/\s+/g, "");
  if (!unit) unit = String(label ?? "").toLowerCase().trim();
  if (unit === "ms" || unit === "msec") return tidy(number * 0.001);
  if (unit === "khz" || unit === "k") return tidy(number * 1000);
  return number;
}

const isBare = (text) => BARE.test(String(text ?? ""));
const nameOf = (control) => String(control.displayName || control.identifier || `Control ${control.index + 1}`);
const unitOf = (control) => String(control.label || control.unit || "").trim();
const positionsOf = (control) => (Array.isArray(control.valueStrings) ? control.valueStrings : []);

/** Lower-cased letters and digits, digits then dropped: "Filter 1 Shape" and "Filter 2 Shape" are one. */
export function genericName(s) {
  return String(s ?? "").toLowerCase().replace(/[^a-z0-9]/g, "").replace(/\d/g, "");
}

const isFor = (entry, control) => Boolean((entry.paramId && entry.paramId === control.identifier)
  || (entry.param && entry.param === control.displayName));

/**
 * The calibration ({paramId, param, unit, points}) a control goes by, or null:
 * its own (by identifier or name), or, for a control with no unit and no
 * value strings, one of a control with the same generic name.
 */
export function isCalibrated(curves, control) {
  const list = Array.isArray(curves) ? curves : [];
  const own = list.find((c) => isFor(c, control));
  if (own) return own;
  if (unitOf(control) || positionsOf(control).length) return null;
  const generic = genericName(nameOf(control));
  return list.find((c) => genericName(c.param) === generic) || null;
}

/**
 * The names a switch with N positions goes by, from namings ({paramId, param,
 * count, points}) of N positions: its own (from null), else the first of a
 * control with the same generic name (from that control's name); or null.
 */
export function namedAs(namings, control) {
  const count = positionsOf(control).length;
  if (count < 2) return null;
  const list = (Array.isArray(namings) ? namings : []).filter((n) => n && n.count === count && Array.isArray(n.points));
  const own = list.find((n) => isFor(n, control));
  if (own) return { names: own.points, from: null };
  const generic = genericName(nameOf(control));
  const borrowed = list.find((n) => genericName(n.param) === generic);
  return borrowed ? { names: borrowed.points, from: borrowed.param } : null;
}

/** Marks a row named with a naming {names, from}: from is the control it was borrowed from, or null. */
export function markNamed(row, taught) {
  const names = Array.isArray(taught && taught.names) ? taught.names : [];
  row.names = names;
  row.verdict = "ok";
  const from = taught && taught.from ? ` from ${quoted(taught.from)}` : "";
  row.note = `Reported as bare numbers, but named${from}: ${names.filter((n) => String(n ?? "").trim()).slice(0, 4).join(", ")}`;
  return row;
}

/** Marks a row that reported 0 to 1 as calibrated. */
export function markCalibrated(row) {
  row.verdict = "ok";
  row.note = `Reports ${String(row.kind).replace(/^reports /, "")}, and has been calibrated, so values land exactly`;
  return row;
}

/** One switch: a control with two or more value strings. */
export async function checkSwitch(call, key, control, named) {
  const strings = positionsOf(control);
  const count = strings.length;
  const row = { index: control.index, name: nameOf(control), kind: `${count} positions`, verdict: "ok", note: "" };
  if (strings.every(isBare)) {
    const naming = named ? named(control) : null;
    if (naming) return markNamed(row, naming);
    if (count === 2) {
      row.note = "Two positions, reported as 0 and 1: On and Off reach them without naming. Name it only if these two are something else.";
    } else {
      row.verdict = "name";
      row.note = `Reported as bare numbers, 0 to ${count - 1}. Name them once on this control and every chain can ask for them by name.`;
    }
    return row;
  }
  row.kind = `${count} named positions`;
  const missed = [];
  for (const [position, text] of strings.entries()) {
    if (!String(text ?? "").trim()) continue;
    let answer = null;
    try {
      answer = await call.rackSetParamByText(key, control.index, text);
    } catch (_) {
      answer = null;
    }
    const lands = Boolean(answer && answer.ok) && Math.round(Number(answer.normalised) * (count - 1)) === position;
    if (!lands) missed.push(text);
  }
  if (missed.length) {
    row.verdict = "warn";
    row.note = `${missed.length} of ${count} cannot be reached by name: ${missed.slice(0, 4).join(", ")}`;
  } else {
    row.note = "Every position lands when asked for by name";
  }
  return row;
}

/** One continuous control, from what it showed at LOW and at HIGH. */
export async function checkKnob(call, key, control, lowText, highText, calibrated) {
  const row = { index: control.index, name: nameOf(control), kind: "", verdict: "ok", note: "" };
  const unit = unitOf(control);
  const say = (n) => (unit ? `${n} ${unit}` : `${n}`);
  const low = String(lowText ?? "").trim();
  const high = String(highText ?? "").trim();
  const travel = `${percent(LOW)} and ${percent(HIGH)} of its travel`;

  if (low === high && low !== "") {
    return Object.assign(row, { kind: "does not move", verdict: "dead",
      note: `Shows ${quoted(low)} at both ${travel}. Either it is fixed, it only moves outside that range, or what it does depends on another control.` });
  }
  const lowNumber = numberIn(low);
  const highNumber = numberIn(high);
  if (lowNumber === null || highNumber === null) {
    return Object.assign(row, { kind: "shows words", verdict: "eye",
      note: `Shows ${quoted(high || low || "nothing")}, which is not a number the host can read. A chain can only place this one by its dial.` });
  }
  if (lowNumber === highNumber) {
    return Object.assign(row, { kind: "does not move", verdict: "dead",
      note: `Reads ${say(highNumber)} at both ${travel}, so nothing here can tell where to put it.` });
  }
  if (!unit && Math.abs(lowNumber) <= 1 && Math.abs(highNumber) <= 1) {
    const range = lowNumber < 0 || highNumber < 0 ? "-1 to 1" : "0 to 1";
    row.kind = `reports ${range}`;
    if (calibrated && calibrated(control)) return markCalibrated(row);
    return Object.assign(row, { verdict: "eye",
      note: `Reports ${range} and keeps its real values in the plugin's own window. Calibrate it once and every control like it follows.` });
  }

  row.kind = unit ? `shows ${unit}` : "shows numbers";
  const wanted = baseNumberIn(high, control.label);
  let answer;
  try {
    await call.rackSetParam(key, control.index, LOW);
    answer = await call.rackSetParamByValue(key, control.index, wanted ?? highNumber, "");
  } catch (error) {
    answer = { ok: false, reason: describe(error) };
  }
  if (!answer || !answer.ok) {
    return Object.assign(row, { verdict: "warn",
      note: `Asked for ${say(highNumber)} and the plugin could not find it: ${(answer && answer.reason) || "no reason given"}` });
  }
  const shown = String(answer.text ?? "").trim();
  if (numberIn(shown) === null) {
    return Object.assign(row, { verdict: "warn", note: `Set, but the control then showed ${quoted(shown)}, which has no number in it` });
  }
  const landed = baseNumberIn(shown, control.label);
  const lowBase = baseNumberIn(low, control.label);
  const span = Math.abs(wanted - lowBase) || 1;
  const error = Math.abs(landed - wanted) / span;
  if (error <= TOLERANCE) return Object.assign(row, { note: `Asked for ${say(highNumber)}, landed on ${shown}` });
  return Object.assign(row, { verdict: "warn",
    note: `Asked for ${say(highNumber)} and landed on ${shown} - ${Math.round(error * 100)}% of the span out` });
}

/** The job a row belongs to: controls with the same verdict, generic name and shape are one job. */
export function jobKey(name, control, row) {
  const shape = row.verdict === "name"
    ? `sw:${positionsOf(control).length}`
    : `kb:${unitOf(control)}:${control.minValue ?? ""}:${control.maxValue ?? ""}`;
  return `${row.verdict}|${genericName(name)}|${shape}`;
}

const isSwitch = (control) => positionsOf(control).length >= 2;

/** The texts a reading of the whole slot shows, by control index; throws when the slot is gone. */
async function readTexts(call, key) {
  const values = await call.rackParamValues(key);
  if (!Array.isArray(values)) throw new Error("The plugin is no longer in the rack");
  return values;
}

/**
 * Checks every control of a slot but its bypass: switches one at a time, then
 * the others in bulk (all to LOW, one reading, all to HIGH, another reading),
 * judged from the two readings. Stops before a control when stopped() says so;
 * puts every control back where it was whatever happens. Answers the rows, or
 * throws with the rows made so far on the error (`error.rows`).
 */
export async function checkPlugin(call, key, controls, calibrated, named, onStep = () => {}, stopped = () => false) {
  const list = (controls || []).filter((c) => c && !c.isBypass);
  const rows = [];
  const remembered = new Map(list.map((c) => [c.index, Number(c.value)]));
  const add = (control, row) => {
    row.job = jobKey(row.name, control, row);
    rows.push(row);
    onStep(rows.length, rows);
  };
  try {
    // What the producer set, read fresh: the list may be older than the controls.
    const now = await readTexts(call, key);
    for (const c of list) if (Array.isArray(now[c.index])) remembered.set(c.index, Number(now[c.index][0]));

    for (const c of list.filter(isSwitch)) {
      if (stopped()) return rows;
      add(c, await checkSwitch(call, key, c, named));
    }
    const knobs = list.filter((c) => !isSwitch(c));
    if (!knobs.length || stopped()) return rows;
    for (const c of knobs) await call.rackSetParam(key, c.index, LOW);
    const lows = await readTexts(call, key);
    for (const c of knobs) await call.rackSetParam(key, c.index, HIGH);
    const highs = await readTexts(call, key);
    const textOf = (values, c) => (Array.isArray(values[c.index]) ? values[c.index][1] : "");
    for (const c of knobs) {
      if (stopped()) return rows;
      add(c, await checkKnob(call, key, c, textOf(lows, c), textOf(highs, c), calibrated));
    }
    return rows;
  } catch (error) {
    const stop = error instanceof Error ? error : new Error(describe(error));
    stop.rows = rows;
    throw stop;
  } finally {
    for (const [index, value] of remembered) {
      try {
        await call.rackSetParam(key, index, value);
      } catch (_) {
        // A control that cannot be put back (its plug-in gone) has nothing left to change.
      }
    }
  }
}

/**
 * The work left: one entry per job key of the rows needing naming or
 * calibration, with the rows it covers and whether a chain may ask for it
 * (reached(row)); those chains ask for first, then by control index.
 */
export function jobsOf(rows, reached = () => false) {
  const jobs = new Map();
  for (const row of rows || []) {
    if (row.verdict !== "name" && row.verdict !== "eye") continue;
    const job = jobs.get(row.job);
    if (job) {
      job.covers++;
      job.wanted = job.wanted || Boolean(reached(row));
    } else {
      jobs.set(row.job, { job: row.job, verdict: row.verdict, row, covers: 1, wanted: Boolean(reached(row)) });
    }
  }
  return [...jobs.values()].sort((a, b) => Number(b.wanted) - Number(a.wanted) || a.row.index - b.row.index);
}

/** The number of rows per verdict. */
export function countsOf(rows) {
  const counts = { ok: 0, warn: 0, name: 0, eye: 0, dead: 0 };
  for (const row of rows || []) if (row.verdict in counts) counts[row.verdict]++;
  return counts;
}
