// The intensity slider's rules, without the page: which controls a chain set
// move towards Subtle or Wild and how far, and the level trims that take back
// what a wilder setting adds. Importable from Node.

const METER = /\bleds?\b|[ _]led\b|meter|\bvu\b|vu$|graph|marker|display|\bclip\b|dummy|\blight\b|popup|\bskin\b/;
const STEPPED = /_-?\d+(\.\d+)?[a-z]*$/i;
const WORKINGS = /^(xlfo|eg|ef|xy controller|midi source|slot)\s*\d/;
const TUNING = /\bindex\b|\bfine\b|^harmony\b/;
const SWITCH_POSITION = /(colou?r|character)\s*\d+\s*$/;
const NOT_AN_AMOUNT = /freq|cutoff|\bhz\b|tempo|bpm|\brate\b|sync|attack|release|hold|\btime\b|delay|\bpan\b|pitch|tune|semi|cent|\bnote\b|\bkey\b|output|\bout\b|make-?up|trim|volume|master|level|bypass|power|mode|type|style|shape|slope|order|phase|polarity|look-?ahead|knee|\bq\b|bandwidth|solo|mute|listen|link|oversampl|quality|input|\bin\b|ceiling|speed|\bstep\b/;
const MORE_IS_MORE = /drive|satur|distort|dirt|grit|heat|warmth|crunch|crush|punish|fuzz|amount|intensity|strength|resonan|\breso\b|emphasis|width|spread|ratio|compress|squash|smash|sustain|sensitiv|presence|\bair\b|excit|harmonic|colou?r|character|shimmer|flutter|\bwow\b|chorus|modulation|\bmod\b/;

const lowered = (name) => String(name ?? "").toLowerCase().replace(/_/g, " ");
const isMeter = (n) => METER.test(n);

/** The way a control named `name` moves towards Wild: 1, -1, "away", or null. */
export function intensityRule(name) {
  const n = lowered(name);
  if (!n.trim()) return null;
  if (isMeter(n)) return null;
  if (STEPPED.test(String(name))) return null;
  if (WORKINGS.test(n) || TUNING.test(n)) return null;
  if (SWITCH_POSITION.test(n)) return null;
  if (/dry\W*wet|wet\W*dry/.test(n)) return 1;
  if (/\bdry\b/.test(n)) return -1;
  if (/\bwet\b|\bmix\b|blend/.test(n)) return 1;
  if (/thresh/.test(n)) return -1;
  if (/feedback|regen|decay|rt ?60|reverb ?time|\bsize\b|depth|peak ?reduc/.test(n)) return 1;
  if (NOT_AN_AMOUNT.test(n)) return null;
  if (MORE_IS_MORE.test(n)) return 1;
  if (/\btone\b|\bbass\b|treble/.test(n)) return "away";
  return null;
}

/** The rule for `name` knowing the plug-in's other control names: adds "in" and the only dial. */
export function intensityPick(name, allNames) {
  const own = intensityRule(name);
  if (own !== null) return own;
  const n = lowered(name);
  if (!n.trim() || isMeter(n) || STEPPED.test(String(name))) return null;
  const names = (allNames || []).map((x) => String(x ?? ""));
  const others = names.filter((x) => lowered(x) !== n);
  if (/input|\brec(ord)? level\b/.test(n) && !/link|freq|filter|\bhz\b|:/.test(n)) {
    const ruled = others.some((x) => intensityRule(x) !== null && !/\bmix\b|\bwet\b|blend/.test(lowered(x)));
    const hasOutput = names.some((x) => /output|\bout\b|make-?up|repro/.test(lowered(x)));
    if (!ruled && hasOutput) return "in";
  }
  const dials = names.filter((x) => {
    const l = lowered(x);
    return l.trim() && !isMeter(l) && !/output|\bout\b|trim|make-?up|\bgain\b|level|bypass|power|\bmix\b/.test(l);
  });
  if (dials.length === 1 && lowered(dials[0]) === n && !/freq|\bhz\b|pitch|tune|time|delay/.test(n)) return 1;
  return null;
}

const REPAIR = /\bde-?(noise|hum|click|clip|crackle|plosive|reverb|bleed)\b|breath control|dialogue isolate|music rebalance/i;
const GENTLE = /resonan|\breso\b|feedback|regen|emphasis/i;
const clamp01 = (x) => Math.min(1, Math.max(0, x));

/**
 * The moves of one slot. rows: the chain's rows for the slot (with paramIndex
 * and control); before: the control records as read before the rows were set;
 * now: [value, text] per control after. Answers [{i, p, dir, mid, less, more}].
 */
export function slotMoves(pluginName, effect, rows, before, now) {
  if (REPAIR.test(String(pluginName ?? ""))) return [];
  if (/^eq$|equal/i.test(String(effect ?? "").trim())) return [];
  const controls = new Map((before || []).map((c) => [c.index, c]));
  const plainNames = (before || []).filter((c) => !c.valueStrings).map((c) => c.displayName || "");
  const moves = [];
  const seen = new Set();
  for (const row of rows || []) {
    const i = row.paramIndex;
    if (i === null || i === undefined || seen.has(i)) continue;
    seen.add(i);
    const control = controls.get(i);
    const value = now && Array.isArray(now[i]) ? now[i][0] : undefined;
    if (!control || typeof value !== "number" || !Number.isFinite(value)) continue;
    if (control.valueStrings) continue;
    if (control.discrete && control.steps >= 1 && control.steps <= 12) continue;
    const name = control.displayName || row.control;
    let dir = intensityPick(name, plainNames);
    if (dir === null) dir = intensityRule(row.control);
    if (dir === null) continue;
    const mid = value;
    const neutral = typeof control.default === "number" ? control.default : typeof control.value === "number" ? control.value : null;
    const gentle = dir === 1 && GENTLE.test(name);
    let less;
    let more;
    if (dir === "in") [less, more] = [mid * 0.8, mid + (1 - mid) * 0.35];
    else if (gentle) [less, more] = [mid * 0.5, mid + (1 - mid) * 0.35];
    else if (dir === 1) [less, more] = [mid * 0.5, mid + (1 - mid) * 0.8];
    else if (dir === -1) [less, more] = [mid + (1 - mid) * 0.35, mid * 0.45];
    else {
      if (neutral === null) continue;
      const dev = mid - neutral;
      if (Math.abs(dev) < 0.01 || neutral < 0.3 || neutral > 0.7) continue;
      less = neutral + dev * 0.4;
      more = clamp01(neutral + dev * 2.6);
    }
    if (Math.abs(less - mid) <= 0.004 && Math.abs(more - mid) <= 0.004) continue;
    moves.push({ i, p: name, dir, mid, less, more });
  }
  return moves;
}

/** Where a move puts its control at slider position `at` (-1 … 1). */
export function moveValue(move, at) {
  const v = at < 0 ? move.mid + (move.less - move.mid) * -at : move.mid + (move.more - move.mid) * at;
  return clamp01(v);
}

/** The slot's trim gain at position `at` for a trim pair [half, full] in dB. */
export function trimGain(pair, at) {
  if (!Array.isArray(pair) || at <= 0) return 1;
  const [h, f] = pair.map(Number);
  const db = at <= 0.5 ? (h * at) / 0.5 : h + ((f - h) * (at - 0.5)) / 0.5;
  return Math.pow(10, -Math.max(0, db) / 20);
}

/** dB to take off, from a measurement at the middle and one moved ({db, peak}). */
export function trimFor(mid, x) {
  if (!mid || !x || ![mid.db, mid.peak, x.db, x.peak].every(Number.isFinite)) return 0;
  let db = Math.max(0, x.db - mid.db);
  const roof = Math.max(1, mid.peak);
  const peak = x.peak * Math.pow(10, -db / 20);
  if (peak > roof) db += 20 * Math.log10(peak / roof);
  if (db < 1) return 0;
  return Math.min(30, Math.round(db * 10) / 10);
}

/** Slider position from the range's raw value (-100 … 100); within 4 of the middle is the middle. */
export function sliderPosition(raw) {
  const r = Number(raw) || 0;
  if (Math.abs(r) <= 4) return 0;
  return (Math.sign(r) * (Math.abs(r) - 4)) / 96;
}

/** The raw range value that shows a saved position. */
export function sliderRaw(s) {
  if (!s) return 0;
  return Math.sign(s) * Math.round(4 + Math.abs(s) * 96);
}

/** The halfway and Wild settings of a slot's moves, as [index, value] lists. */
export function measurePoints(moves) {
  return {
    half: moves.map((m) => [m.i, clamp01(m.mid + (m.more - m.mid) * 0.5)]),
    full: moves.map((m) => [m.i, clamp01(m.more)]),
  };
}

/** Moves re-centred on controls the producer turned since (|now − mid| ≥ 0.002); null when none did. */
export function recentre(moves, now) {
  let changed = false;
  const out = moves.map((m) => {
    const v = now && Array.isArray(now[m.i]) ? now[m.i][0] : undefined;
    if (typeof v !== "number" || Math.abs(v - m.mid) < 0.002) return m;
    changed = true;
    const shift = v - m.mid;
    return { ...m, mid: v, less: clamp01(m.less + shift), more: clamp01(m.more + shift) };
  });
  return changed ? out : null;
}
