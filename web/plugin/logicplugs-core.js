// What the Logic-plugs tool reckons with, apart from the page: how numbers
// show, how a typed value reads, and which settings a preset changes.

export const NAME_LIMIT = 60;
export const DEFAULT_NAME = "Tarvel test";
export const NOT_A_NUMBER = "One of the values is not a number.";
const CHANGE = 0.000001;

/** A number as the tool shows it: 3 decimals at most, -0 as 0, nothing for a non-finite value. */
export function shownNumber(value) {
  if (typeof value !== "number" || !Number.isFinite(value)) return "";
  const rounded = Math.round(value * 1000) / 1000;
  return rounded === 0 ? "0" : String(rounded);
}

/** A typed value as a number (a comma counts as a decimal point); NaN when it is not one. */
export function readValue(text) {
  const plain = String(text ?? "").trim().replace(",", ".").replace(/^\u2212/, "-");
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(plain)) return Number.NaN;
  return Number(plain);
}

/** Whether a value differs from the default by more than a millionth. */
export function isChanged(value, def) {
  if (!Number.isFinite(def)) return Number.isFinite(value);
  return Math.abs(value - def) > CHANGE;
}

/** "min to max" when the factory presets gave both, else "". */
export function rangeText(setting) {
  const { min, max } = setting;
  if (!Number.isFinite(min) || !Number.isFinite(max)) return "";
  return `${shownNumber(min)} to ${shownNumber(max)}`;
}

/**
 * A row's value: what the tool itself put in the field (the default, a factory
 * value) counts exactly as it was, not as its rounded text; anything typed is
 * read. row: { text, known: Map of shown text to value }.
 */
export function rowValue(row) {
  const text = String(row.text ?? "").trim();
  if (row.known && row.known.has(text)) return row.known.get(text);
  return readValue(text);
}

/** Whether a row's text is neither a number nor a text the tool put there. */
export function isBad(row) {
  const text = String(row.text ?? "").trim();
  return !(row.known && row.known.has(text)) && Number.isNaN(readValue(text));
}

/**
 * The pairs [n, value] of the settings whose value differs from the default,
 * in order; bad when any text is not a number. rows: [{ n, def, text, known }].
 */
export function changedPairs(rows) {
  if (rows.some(isBad)) return { bad: true, pairs: [] };
  const pairs = [];
  for (const row of rows) {
    const value = rowValue(row);
    if (isChanged(value, row.def)) pairs.push([row.n, value]);
  }
  return { bad: false, pairs };
}

/** The texts the tool puts into a row's field, with the values they stand for. */
export function knownValues(setting) {
  const known = new Map([[shownNumber(setting.def), setting.def]]);
  for (const seen of Array.isArray(setting.seen) ? setting.seen : []) {
    const text = shownNumber(seen.v);
    if (!known.has(text)) known.set(text, seen.v);
  }
  return known;
}

/** The preset's name: the field's text trimmed and cut to 60 characters, the default when empty. */
export function presetName(text) {
  const name = String(text ?? "").trim().slice(0, NAME_LIMIT).trim();
  return name === "" ? DEFAULT_NAME : name;
}

/** What the page says of a write's answer. */
export function writeAnswerText(answer) {
  if (!answer || answer.ok !== true) return "Not written. " + ((answer && answer.error) || "Tarvel did not answer.");
  const count = Array.isArray(answer.changed) ? answer.changed.length : 0;
  const what = count === 0 ? "nothing changed" : `${count} setting${count === 1 ? "" : "s"} changed`;
  return `Written, with ${what} from Logic's default: ${answer.path}`;
}

/** The plug-in to choose first: the remembered one, else Compressor, else the first listed. */
export function firstChoice(names, remembered) {
  if (names.includes(remembered)) return remembered;
  if (names.includes("Compressor")) return "Compressor";
  return names.length ? names[0] : "";
}
