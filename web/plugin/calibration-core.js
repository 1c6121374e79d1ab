// A calibration: what a control that reports only 0 to 1 really means, read
// by a person off the plug-in's own window at a few positions. The page checks
// the readings before it sends them; the service's planner turns a value a
// chain asks for back into a position. Imports nothing, so both load it.

/** Where the calibration tool moves the control, in order. */
export const CALIBRATION_POSITIONS = Object.freeze([0, 0.2, 0.4, 0.6, 0.8, 1]);

/** The units a reading may be in: [value, label]. */
export const CALIBRATION_UNITS = Object.freeze([
  ["s", "seconds (s)"], ["ms", "milliseconds (ms)"], ["Hz", "hertz (Hz)"], ["kHz", "kilohertz (kHz)"],
  ["dB", "decibels (dB)"], ["%", "percent (%)"], ["", "a plain number"],
]);

const BASE = Object.freeze({ s: ["s", 1], ms: ["s", 0.001], hz: ["hz", 1], khz: ["hz", 1000], db: ["db", 1], "%": ["pct", 1], pct: ["pct", 1] });

/** A unit of the tool (or of a chain) as the rack's base unit and the factor into it; "" for a plain number. */
export function baseOfUnit(unit) {
  const found = BASE[String(unit ?? "").trim().toLowerCase()];
  return found ? { unit: found[0], factor: found[1] } : { unit: "", factor: 1 };
}

const isNumber = (x) => typeof x === "number" && Number.isFinite(x);
const say = (n) => String(Number(n.toPrecision(6)));

/** What is wrong with readings [[position, value]] as a calibration, in a sentence; "" when nothing is. */
export function readingsProblem(points) {
  const list = Array.isArray(points) ? points : [];
  if (list.length < 2) {
    return `Tarvel needs readings at two positions at least to calibrate a control, and has ${list.length === 1 ? "one" : "none"}. Read the plugin's window again and skip fewer.`;
  }
  for (const p of list) {
    if (!Array.isArray(p) || p.length !== 2 || !isNumber(p[0]) || !isNumber(p[1]) || p[0] < 0 || p[0] > 1) {
      return "Each reading must be a position from 0 to 1 and the number the plugin showed there.";
    }
  }
  for (let i = 1; i < list.length; i++) {
    if (list[i][0] <= list[i - 1][0]) return "The readings must go from the start of the control's travel to its end, each position once.";
  }
  const rising = list[1][1] > list[0][1];
  for (let i = 1; i < list.length; i++) {
    const [[p0, v0], [p1, v1]] = [list[i - 1], list[i]];
    if (v1 === v0 || (v1 > v0) !== rising) {
      return `The readings do not keep rising or falling: ${say(v0)} at ${Math.round(p0 * 100)}% of the travel, then ${say(v1)} at ${Math.round(p1 * 100)}%. `
        + "Tarvel cannot tell those positions apart by their value. Read them again from the plugin's window.";
    }
  }
  return "";
}

// How far values lie from a straight line of the position, as the share of
// their spread a line leaves unexplained (so scales can be compared).
function bend(positions, values) {
  const n = positions.length;
  const mx = positions.reduce((a, b) => a + b, 0) / n;
  const my = values.reduce((a, b) => a + b, 0) / n;
  let sxy = 0;
  let sxx = 0;
  let syy = 0;
  for (let i = 0; i < n; i++) {
    sxy += (positions[i] - mx) * (values[i] - my);
    sxx += (positions[i] - mx) ** 2;
    syy += (values[i] - my) ** 2;
  }
  return syy && sxx ? 1 - (sxy * sxy) / (sxx * syy) : 0;
}

// Slopes of a monotone cubic through the points (Fritsch and Butland), so the
// curve never overshoots between readings.
function slopes(xs, ys) {
  const n = xs.length;
  const h = [];
  const delta = [];
  for (let i = 0; i < n - 1; i++) {
    h.push(xs[i + 1] - xs[i]);
    delta.push((ys[i + 1] - ys[i]) / h[i]);
  }
  const d = new Array(n).fill(0);
  // Ends from three points where there are three, kept to the data's direction.
  const end = (h0, h1, d0, d1) => {
    const slope = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (Math.sign(slope) !== Math.sign(d0)) return 0;
    if (Math.sign(d0) !== Math.sign(d1) && Math.abs(slope) > 3 * Math.abs(d0)) return 3 * d0;
    return slope;
  };
  d[0] = n > 2 ? end(h[0], h[1], delta[0], delta[1]) : delta[0];
  d[n - 1] = n > 2 ? end(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]) : delta[n - 2];
  for (let i = 1; i < n - 1; i++) {
    if (delta[i - 1] * delta[i] <= 0) continue;
    const w1 = 2 * h[i] + h[i - 1];
    const w2 = h[i] + 2 * h[i - 1];
    d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
  }
  return d;
}

/**
 * The position (0 to 1) at which a calibrated control shows a value (in the
 * readings' own unit), and whether the value lay beyond the readings (then
 * the nearest end). The readings are followed as a smooth curve of the
 * position, on a logarithmic scale when that fits them better (frequencies
 * and times usually), and the curve is searched for the value. Answers null
 * for readings that are no calibration.
 */
export function positionOf(points, value) {
  if (readingsProblem(points) || !isNumber(value)) return null;
  const values = points.map((p) => p[1]);
  const positions = points.map((p) => p[0]);
  const low = Math.min(...values);
  const high = Math.max(...values);
  const rising = values[values.length - 1] > values[0];
  if (value <= low || value >= high) {
    const atStart = (value <= low) === rising;
    return { position: atStart ? positions[0] : positions[positions.length - 1], outside: value < low || value > high };
  }
  const logFits = low > 0 && high / low >= 10 && points.length > 2
    && bend(positions, values.map(Math.log)) < bend(positions, values);
  const scale = logFits ? Math.log : (x) => x;
  const ys = values.map(scale);
  const d = slopes(positions, ys);
  const at = (p) => {
    let i = 0;
    while (i < positions.length - 2 && p > positions[i + 1]) i++;
    const h = positions[i + 1] - positions[i];
    const t = (p - positions[i]) / h;
    return (2 * t ** 3 - 3 * t ** 2 + 1) * ys[i] + (t ** 3 - 2 * t ** 2 + t) * h * d[i]
      + (-2 * t ** 3 + 3 * t ** 2) * ys[i + 1] + (t ** 3 - t ** 2) * h * d[i + 1];
  };
  // The curve keeps to the readings' direction, so halving finds the one position.
  const target = scale(value);
  let [from, to] = [positions[0], positions[positions.length - 1]];
  for (let step = 0; step < 60; step++) {
    const middle = (from + to) / 2;
    if ((at(middle) < target) === rising) from = middle;
    else to = middle;
  }
  return { position: Math.min(1, Math.max(0, (from + to) / 2)), outside: false };
}
