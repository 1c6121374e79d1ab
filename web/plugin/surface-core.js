// What the control-surface panel reckons with, apart from the page: the
// button tables, the port lists, the display's cells, the status, the
// survey's lines and the log.

export const MODES = [["Track", 40], ["Send", 41], ["Pan", 42], ["Plug-in", 43], ["EQ", 44], ["Instrument", 45]];
export const NAVIGATION = [["◀ Bank", 46], ["Bank ▶", 47], ["◀ Channel", 48], ["Channel ▶", 49], ["Flip", 50], ["Global", 51], ["Name/Value", 52]];
export const CURSOR = [["▲", 96], ["▼", 97], ["◀", 98], ["▶", 99], ["Zoom", 100]];
export const STRIPS = 8;
export const TURNS = [-5, -1, 1, 5];
export const vpotPush = (strip) => 32 + strip;
export const selectNote = (strip) => 24 + strip;

export const HELPER_TO_LOGIC = "Tarvel Surface";
export const HELPER_FROM_LOGIC = "Tarvel Surface Feedback";
export const NOTE_PROBLEM = "A note is a whole number from 0 to 127.";

const ROW = 56;
const CELL = 7;

/** A MIDI device list without the helper's own ports and the surface's earlier names. */
export function otherPorts(devices) {
  return (Array.isArray(devices) ? devices : [])
    .filter((d) => d && typeof d.name === "string" && !/^Tarvel (Surface|MCU)/.test(d.name))
    .map((d) => ({ id: String(d.id ?? ""), name: d.name }));
}

/** The identifier to open for a chosen name: "" for the helper's own port or a name no longer listed. */
export function identifierOf(devices, name) {
  const found = name ? devices.find((d) => d.name === name) : undefined;
  return found ? found.id : "";
}

/** The stored choice { to, from }, each a port name or "" for the helper's own. */
export function readPortChoice(text) {
  try {
    const stored = JSON.parse(text || "{}");
    return {
      to: stored && typeof stored.to === "string" ? stored.to : "",
      from: stored && typeof stored.from === "string" ? stored.from : "",
    };
  } catch (_) {
    return { to: "", from: "" };
  }
}

/** The display's two rows as 8 cells of 7 characters each (rows padded or cut to 56). */
export function displayCells(lcd) {
  const rows = Array.isArray(lcd) ? lcd : [];
  return [0, 1].map((r) => {
    const row = String(rows[r] ?? "").padEnd(ROW, " ").slice(0, ROW);
    return Array.from({ length: STRIPS }, (_, k) => row.slice(CELL * k, CELL * k + CELL));
  });
}

/** Whether Logic is talking: online, or any text on the display. */
export function isTalking(state) {
  return Boolean(state && state.open && (state.online || (Array.isArray(state.lcd) && state.lcd.some((row) => String(row).trim() !== ""))));
}

// What the surface's state says in helperStatus when the helper answers without its MIDI ports.
export const HELPER_NO_PORTS = "helper running, no MIDI ports";

/**
 * The status as { kind: "off" | "waiting" | "talking", lines }: what the
 * surface is doing, its error, and what to do when the helper does not serve.
 */
export function statusOf(state, webAddress) {
  const lines = [];
  let kind = "off";
  if (!state || !state.open) {
    lines.push("Off. Choose the ports and switch the surface on.");
  } else if (isTalking(state)) {
    kind = "talking";
    lines.push(`On, and Logic is talking to it: Tarvel → Logic on ${state.toLogic}, Logic → Tarvel on ${state.fromLogic}.`);
  } else {
    kind = "waiting";
    lines.push(`On, waiting for Logic. In Logic's Control Surfaces setup, add a Mackie Control whose input is ${state.toLogic} and whose output is ${state.fromLogic}.`);
  }
  if (state && state.error) lines.push(state.error);
  if (state && state.open && state.helper === true && state.helperOk === false) {
    if (state.helperStatus === HELPER_NO_PORTS) {
      lines.push("Tarvel's surface helper is running, but its MIDI ports are gone, so Logic cannot reach it. It makes them again once the computer's MIDI is back; IAC Driver buses can be picked above instead.");
    } else {
      lines.push(`Tarvel's surface helper is not answering. Installing Tarvel again from ${webAddress} adds the helper; IAC Driver buses can be picked above instead.`);
    }
  }
  return { kind, lines };
}

/** A note typed into the note field: 0–127, or null. */
export function readNote(text) {
  const plain = String(text ?? "").trim();
  if (!/^\d{1,3}$/.test(plain)) return null;
  const note = Number(plain);
  return note <= 127 ? note : null;
}

/** The survey's request, as the setter reads it. */
export const surveyRequest = (ranges) => JSON.stringify({ survey: true, ranges: Boolean(ranges) });

/** One result as the survey shows it: plug-in and control, then what was read, the note or the result. */
export function resultLine(record) {
  const r = record || {};
  const what = r.control ? `${r.plugin} / ${r.control}` : String(r.plugin ?? "");
  const outcome = r.result === "surveyed" ? `${r.shows} read` : (r.note || r.result);
  return `${what}: ${outcome}`;
}

/** Whether a finished survey read anything (then its file is worth naming). */
export const surveyRead = (results) => Array.isArray(results) && results.some((r) => r && r.result === "surveyed");

/** The log as the panel shows it: every line, or only the setter's "#" lines. */
export function logText(lines, onlySteps) {
  const all = Array.isArray(lines) ? lines.map(String) : [];
  return (onlySteps ? all.filter((line) => line.startsWith("#")) : all).join("\n");
}
