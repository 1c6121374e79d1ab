// The rack page's logic without the page: giving stages to slots (by the
// fitting that plugin-fit.js shares with the service), carrying out a plan's
// rows through the rack's functions, the report's counts and texts, folding
// control names for chain requests, and the guides record. Importable from Node.
import { squash, pluginFit, bestFit } from "./plugin-fit.js";

/**
 * Gives each stage the best-fitting ready slot not taken yet. A stage naming
 * one of Logic's own plug-ins (only in Logic, and only when no installed
 * plug-in fits it with 2 or more) takes only a slot fitting it with 2 or
 * more, else its guide entry. Answers [{stage, slot, guide, logic}].
 */
export function assignStages(chain, slots, { inLogic = false, installed = [], guides = [], isLogicName = () => false } = {}) {
  const stages = (chain && Array.isArray(chain.chain)) ? chain.chain : Array.isArray(chain) ? chain : [];
  const ready = (slots || []).filter((s) => s && s.status === "ready");
  const taken = new Set();
  const guidesTaken = new Set();
  return stages.map((stage) => {
    const logic = inLogic && isLogicName(stage.plugin) && !(installed || []).some((p) => pluginFit(stage.plugin, p) >= 2);
    let slot = null;
    let score = 0;
    for (const s of ready) {
      if (taken.has(s.key)) continue;
      const f = pluginFit(stage.plugin, s);
      if (f > score && (!logic || f >= 2)) [slot, score] = [s, f];
    }
    if (slot) {
      taken.add(slot.key);
      return { stage, slot, guide: null, logic };
    }
    let guide = null;
    if (logic) {
      guide = (guides || []).find((g, i) => !guidesTaken.has(i) && squash(g.name) === squash(stage.plugin)) || null;
      if (guide) guidesTaken.add(guides.indexOf(guide));
    }
    return { stage, slot: null, guide, logic };
  });
}

/** Remembers per name which enabled plug-in fits, until the library or the enabled set changes. */
export class Loadability {
  constructor() {
    this.key = null;
    this.fits = new Map();
  }

  /** The best enabled installed plug-in for a name, or null. */
  fitFor(name, library, isEnabled) {
    const key = library;
    if (this.key !== key || this.enabled !== isEnabled) {
      this.key = key;
      this.enabled = isEnabled;
      this.fits.clear();
    }
    if (!this.fits.has(name)) this.fits.set(name, bestFit(name, (library || []).filter((p) => isEnabled(p))));
    return this.fits.get(name);
  }

  /** Whether a stage can come to the rack: it is Logic's, or an enabled installed plug-in fits it. */
  canLoad(stage, library, isEnabled, isLogic = false) {
    return Boolean(isLogic || this.fitFor(stage.plugin, library, isEnabled));
  }

  /** Forgets what it remembered (the library or the enabled set changed in place). */
  forget() {
    this.key = null;
  }
}

// Effects that sound the same in either order against each other: linear,
// time-invariant ones (an EQ before or after a reverb). Levels, drive and
// modulation change with what feeds them.
const ORDER_FREE = new Set(["eq", "delay", "reverb"]);
const orderFree = (effect) => ORDER_FREE.has(String(effect ?? "").trim().toLowerCase());

/**
 * The order a chain needs the rack in. current: slot keys as they stand;
 * staged: the chain's slots [{key, effect}] in the chain's order. A slot goes
 * behind each slot of an earlier stage when their order changes the sound;
 * everything else keeps its place. Answers the keys in their new order, or
 * null when the rack already serves the chain.
 */
export function chainOrder(current, staged) {
  const rank = new Map((staged || []).map((s, i) => [s.key, { i, free: orderFree(s.effect) }]));
  const before = (a, b) => {
    const [x, y] = [rank.get(a), rank.get(b)];
    return Boolean(x && y && x.i < y.i && !(x.free && y.free));
  };
  const left = [...(current || [])];
  const out = [];
  while (left.length) {
    const next = left.findIndex((k) => !left.some((o) => o !== k && before(o, k)));
    out.push(...left.splice(next, 1));
  }
  return out.every((k, i) => k === current[i]) ? null : out;
}

/**
 * The rack's order from before a chain, after undo put back what the chain
 * removed (under new keys). before: [{key, name}] as the slots stood; slots:
 * as they stand now. Slots the old order does not know stay at the end.
 * Answers the keys in that order, or null when they already are.
 */
export function orderBefore(before, slots) {
  const keys = (slots || []).map((s) => s.key);
  const known = new Set((before || []).map((b) => b.key));
  // Undo puts removed slots back in their old order, so their new keys rise in it.
  const byKey = [...(slots || [])].sort((a, b) => a.key - b.key);
  const used = new Set();
  const out = [];
  for (const b of before || []) {
    const same = byKey.find((s) => s.key === b.key);
    const back = same || byKey.find((s) => !used.has(s.key) && !known.has(s.key) && s.name === b.name);
    if (!back || used.has(back.key)) continue;
    used.add(back.key);
    out.push(back.key);
  }
  for (const k of keys) if (!used.has(k)) out.push(k);
  return out.every((k, i) => k === keys[i]) ? null : out;
}

/** Rows in the order they are set: applyOrder (default 2), then applyTie (default 0), then the plan's order. */
export function carryOrder(rows) {
  return (rows || []).map((row, i) => ({ row, i }))
    .sort((a, b) => (a.row.applyOrder ?? 2) - (b.row.applyOrder ?? 2) || (a.row.applyTie ?? 0) - (b.row.applyTie ?? 0) || a.i - b.i)
    .map((x) => x.row);
}

/**
 * Carries out one row on a slot through `call` (an object whose members are the
 * rack's native functions, each answering a promise). Changes the row in place.
 */
export async function carryOut(call, key, row) {
  const action = row && row.action;
  if (!action) return row;
  const useFallback = async (note) => {
    await call.rackSetParam(key, row.paramIndex, row.fallback.normalised);
    row.result = row.fallback.result || "approximate";
    row.note = note;
  };
  if (action.op === "set") {
    await call.rackSetParam(key, row.paramIndex, action.normalised);
    return row;
  }
  // A refusal is an answer; a call that throws stops the application.
  const answer = action.op === "value"
    ? await call.rackSetParamByValue(key, row.paramIndex, action.number, action.unit || "")
    : await call.rackSetParamByText(key, row.paramIndex, action.text);
  if (answer && answer.ok) {
    const bare = action.op === "value" && !action.unit;
    if (answer.outside && (action.preferFallbackOutside || bare) && row.fallback) {
      await useFallback(row.fallback.note || "");
      return row;
    }
    row.applied = answer.text;
    if (answer.note) row.note = answer.note;
    row.result = answer.approx ? "approximate" : "set";
    return row;
  }
  const reason = (answer && answer.reason) || "The plugin could not find that value on the control";
  if (row.fallback) await useFallback(`${row.fallback.note || ""}. ${reason}`);
  else {
    row.result = "needs-enum";
    row.note = reason;
  }
  return row;
}

/** What a control shows after its stage was set, in the producer's words where taught. */
export function showsText(row, control, reading) {
  if (!Array.isArray(reading)) return "";
  const text = `${reading[1] ?? ""} ${(control && control.label) || ""}`.trim();
  const strings = control && Array.isArray(control.valueStrings) ? control.valueStrings : null;
  const raw = String(reading[1] ?? "").trim();
  if (strings && row.names && strings.includes(raw) && row.names[raw]) return `${row.names[raw]} (${raw})`;
  if (strings && strings.length === 2 && strings[0] === "0" && strings[1] === "1") return raw === "1" ? "On" : raw === "0" ? "Off" : text;
  return text;
}

export const RESULT_TEXTS = Object.freeze({
  set: "Set", approximate: "Approximate", "needs-enum": "Found, value not understood",
  unmatched: "No matching control", "not-a-control": "Readout only",
});

/** Counts of a report: landed, settable, approximate, skipped and Logic stages. */
export function reportCounts(report) {
  const counts = { landed: 0, settable: 0, approximate: 0, skipped: 0, logic: 0 };
  for (const stage of (report && report.stages) || []) {
    if (stage.logic) counts.logic++;
    else if (!stage.slot) counts.skipped++;
    for (const row of stage.rows || []) {
      if (row.result === "set" || row.result === "approximate") counts.landed++;
      if (row.result !== "not-a-control") counts.settable++;
      if (row.result === "approximate") counts.approximate++;
    }
  }
  return counts;
}

/** The report's summary line. */
export function summaryLine(report) {
  if (!report) return "";
  if (report.error) return `Stopped: ${report.error}`;
  if (report.running) return "Applying…";
  const c = reportCounts(report);
  if (!c.settable) return "Nothing to set.";
  return `${c.landed} of ${c.settable} controls set${c.approximate ? ` (${c.approximate} approximately)` : ""}.`;
}

/**
 * A slot's control names folded for a chain request: hidden copies dropped,
 * numbered runs as "first … last", units added; at most 160 entries.
 */
export function foldControlNames(params) {
  const named = (params || []).filter((p) => p && !p.isBypass).map((p) => ({ p, name: String(p.displayName || p.identifier || "").trim() }))
    .filter((x) => x.name);
  const lowerNames = new Set(named.map((x) => x.name.toLowerCase()));
  const copies = new Map();
  for (const { name } of named) {
    const m = /^(.*)_\d+$/.exec(name);
    if (m && lowerNames.has(m[1].toLowerCase())) copies.set(m[1].toLowerCase(), (copies.get(m[1].toLowerCase()) || 0) + 1);
  }
  const kept = named.filter(({ name }) => {
    const m = /^(.*)_\d+$/.exec(name);
    return !(m && (copies.get(m[1].toLowerCase()) || 0) >= 3);
  });
  const groups = new Map();
  for (const x of kept) {
    const generic = x.name.toLowerCase().replace(/[^a-z0-9]/g, "").replace(/\d/g, "");
    if (!groups.has(generic)) groups.set(generic, []);
    groups.get(generic).push(x);
  }
  const out = [];
  for (const members of groups.values()) {
    const first = members[0];
    const last = members[members.length - 1];
    let entry = members.length > 1 ? `${first.name} … ${last.name}` : first.name;
    const unit = first.p.unit || first.p.label;
    if (unit) entry += ` (${unit === "pct" ? "%" : unit})`;
    out.push(entry);
    if (out.length >= 160) break;
  }
  return out;
}

/** Whether a "rackChanged" event's guides must give way to the page's own write (3 s). */
export function keepOwnGuides(lastWriteMs, nowMs) {
  return lastWriteMs > 0 && nowMs - lastWriteMs < 3000;
}

/** The guides record parsed: notes, the slider entry and the guide entries. */
export function readGuides(text) {
  let list = [];
  try {
    const parsed = text ? JSON.parse(text) : [];
    if (Array.isArray(parsed)) list = parsed.filter((e) => e && typeof e === "object");
  } catch (_) {
    list = [];
  }
  return {
    notes: list.filter((e) => e.note === true),
    slider: list.find((e) => e.slider === true) || null,
    guides: list.filter((e) => e.note !== true && e.slider !== true),
  };
}

/** The guides text of notes, a slider position (none in the middle) and guide entries. */
export function writeGuides({ notes = [], slider = 0, guides = [] }) {
  const list = [...guides, ...notes];
  if (slider) list.push({ slider: true, s: slider });
  return list.length ? JSON.stringify(list) : "";
}

/** Each slot's note: by key and name, then (new keys after a reopened session) by name in order; each note once. */
export function notesBySlot(notes, slots) {
  const used = new Set();
  const found = new Map();
  for (const slot of slots || []) {
    const i = (notes || []).findIndex((n, j) => !used.has(j) && n.key === slot.key && n.name === slot.name);
    if (i >= 0) {
      used.add(i);
      found.set(slot.key, notes[i]);
    }
  }
  for (const slot of slots || []) {
    if (found.has(slot.key)) continue;
    const i = (notes || []).findIndex((n, j) => !used.has(j) && n.name === slot.name);
    if (i >= 0) {
      used.add(i);
      found.set(slot.key, notes[i]);
    }
  }
  return found;
}

/** hostDaw() from the host name of the initialisation data. */
export function dawName(hostName) {
  const name = String(hostName ?? "").trim();
  const lower = name.toLowerCase();
  if (!name || lower.includes("unknown")) return "Logic Pro";
  if (lower.includes("logic")) return "Logic Pro";
  if (lower.includes("garage")) return "GarageBand";
  return name;
}

/** The message of a failed "rack-plan" call for the producer. */
export function planErrorText(message) {
  const m = String(message ?? "");
  if (/not found|404/i.test(m) && !/chain/i.test(m)) return "The rack-plan server function is not deployed yet (see docs/server-changes.md)";
  return m;
}
