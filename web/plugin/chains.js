// The account's saved chains inside the plug-in: read from the service's
// "analyses" table, titled and dated, fitted to the rack, listed in the
// all-chains panel (searched on the page and, for older ones, on the server),
// shown as a drawing, and applied to the rack. Page thread.
import { tarvelNative } from "../bridge.js";
import {
  h, subscribe, getRack, getLibrary, assignStages, canLoad, applyChain, useChain, hasPickedChain, isApplying,
  lastReport, reportCounts, bestFit,
} from "./rack.js";
import { autoLoadChains } from "./rack-state.js";
import { chainGraphic, isSend } from "./graphic.js";

export { isSend };

const COLUMNS = "id,created_at,question,title,chain";
const PAGE = 200;
const SEARCH_DELAY_MS = 350;
const inPlugin = tarvelNative.isPlugin;

const log = (kind, message) => {
  if (typeof window.tarvelLog === "function") window.tarvelLog(kind, message);
};
const describe = (error) => (error && error.message) || String(error);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---------------------------------------------------------------- words and dates

const trimmed = (x) => (typeof x === "string" ? x.trim() : "");

/** A chain row's title: its own, its chain's, its question, or "Untitled chain". */
export function titleOf(row) {
  return trimmed(row && row.title) || trimmed(row && row.chain && row.chain.title) || trimmed(row && row.question) || "Untitled chain";
}

/** The first sentence of the summary (else of the question), at most 110 characters. */
export function subtitleOf(row) {
  const source = trimmed(row && row.chain && row.chain.summary) || trimmed(row && row.question);
  const end = /[.!?](?=\s|$)/.exec(source);
  const sentence = end ? source.slice(0, end.index + 1) : source;
  if (sentence.length <= 110) return sentence;
  const cut = sentence.slice(0, 107);
  const boundary = cut.search(/\s\S*$/);
  return `${(boundary > 0 ? cut.slice(0, boundary) : cut).trimEnd()}…`;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const dateOf = (value) => (value instanceof Date ? value : new Date(value));

/** Day and month ("4 Mar"), with the year when it is not this one. */
export function shortDate(value) {
  const date = dateOf(value);
  if (Number.isNaN(date.getTime())) return "";
  const year = date.getFullYear() === new Date().getFullYear() ? "" : ` ${date.getFullYear()}`;
  return `${date.getDate()} ${MONTHS[date.getMonth()]}${year}`;
}

/** HH:MM. */
export function shortTime(value) {
  const date = dateOf(value);
  if (Number.isNaN(date.getTime())) return "";
  return `${String(date.getHours()).padStart(2, "0")}:${String(date.getMinutes()).padStart(2, "0")}`;
}

const stagesOf = (row) => (row && row.chain && Array.isArray(row.chain.chain) ? row.chain.chain : []);

/** How a chain fits the rack: its stages, those in the rack, those missing, and those that can be loaded. */
export function fitOf(row) {
  const assigned = assignStages(row.chain, getRack().slots || []);
  const missing = assigned.filter((a) => !a.slot);
  return {
    assigned, total: assigned.length, inRack: assigned.length - missing.length,
    missing: missing.length, loadable: missing.filter((a) => a.logic || canLoad(a.stage)).length,
  };
}

// ---------------------------------------------------------------- state

const state = {
  rows: [], // the newest rows, newest first
  older: [], // older pages asked for with "more"
  found: [], // rows the server search found
  loaded: false,
  loading: null,
  error: "",
  signedOut: false,
  user: undefined,
  results: new Map(), // row id -> { running, error, counts, done }
  selected: null,
  details: new Set(),
  open: false,
  query: "",
  day: "",
  sort: "recent",
  more: { loading: false, done: false },
  search: { seq: 0, timer: 0, terms: null, running: false },
};
const listeners = new Set();

function changed() {
  for (const fn of [...listeners]) {
    try {
      fn();
    } catch (error) {
      log("error", `chains view failed: ${describe(error)}`);
    }
  }
  drawPanel();
}

/** fn runs whenever the rows, the results or the panel change; returns the function that ends it. */
export function onChains(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

const isChainRow = (row) => row && typeof row.id === "string" && Array.isArray(stagesOf(row));
const usable = (rows) => (Array.isArray(rows) ? rows.filter((r) => r && r.chain && Array.isArray(r.chain.chain)) : []);

export const chainRows = () => state.rows;
export const chainsLoaded = () => state.loaded;
export const resultFor = (id) => state.results.get(id) || null;
export const allChainsOpen = () => state.open;

function client() {
  return window.tarvelSupabase || null;
}

async function sessionUser() {
  const c = client();
  if (!c) return null;
  const { data } = await c.auth.getSession();
  return data && data.session ? data.session.user : null;
}

async function readRows() {
  const c = client();
  if (!c) {
    // The website makes its client as it starts; the first read waits for it.
    await new Promise((resolve) => window.addEventListener("tarvel:supabase", resolve, { once: true }));
  }
  const user = await sessionUser();
  if (!user) {
    state.signedOut = true;
    state.rows = [];
    state.error = "";
    return;
  }
  state.signedOut = false;
  state.user = user.id;
  const { data, error } = await client().from("analyses").select(COLUMNS).not("chain", "is", null)
    .order("created_at", { ascending: false }).limit(PAGE);
  if (error) throw new Error(error.message || "the service did not answer");
  state.rows = usable(data);
  state.error = "";
  if (!state.loaded && state.rows.length && !hasPickedChain()) useChain(state.rows[0]);
  state.loaded = true;
}

/** Reads the account's chains; a read already running is shared. */
export function ensureLoaded({ again = false } = {}) {
  if (state.loading) return state.loading;
  if (state.loaded && !again) return Promise.resolve();
  state.loading = readRows().catch((error) => {
    state.error = `Could not load your chains: ${describe(error)}`;
    log("chains", `could not load chains: ${describe(error)}`);
  }).finally(() => {
    state.loading = null;
    changed();
  });
  changed();
  return state.loading;
}

function forgetAccount() {
  state.rows = [];
  state.older = [];
  state.found = [];
  state.results.clear();
  state.details.clear();
  state.selected = null;
  state.loaded = false;
  state.more = { loading: false, done: false };
}

function followAccount() {
  const watch = () => client().auth.onAuthStateChange((_, session) => {
    const id = session && session.user ? session.user.id : null;
    if (state.user === undefined) {
      state.user = id;
      return;
    }
    if (id === state.user) return;
    state.user = id;
    forgetAccount();
    // Signed out, the read finds no session and says so.
    ensureLoaded({ again: true });
  });
  if (client()) watch();
  else window.addEventListener("tarvel:supabase", watch, { once: true });
}

// ---------------------------------------------------------------- applying

/** Applies a row to the rack, loading what it is missing when any of that can be loaded. */
export function applyRow(row) {
  return applyWith(row, fitOf(row).loadable > 0);
}

/** Applies a row to the rack, loading every plug-in of it that is missing. */
export function applyRowFull(row) {
  return applyWith(row, true);
}

async function applyWith(row, withMissing) {
  if (!row || isApplying()) return undefined;
  select(row);
  state.results.set(row.id, { running: true, error: "", counts: null, done: false });
  changed();
  const report = await applyChain(row, withMissing);
  if (!report) state.results.delete(row.id);
  else keepReport(report);
  changed();
  return report;
}

function keepReport(report) {
  if (!report || !report.rowId) return;
  state.results.set(report.rowId, report.error
    ? { running: false, error: report.error, counts: null, done: false }
    : { running: false, error: "", counts: reportCounts(report), done: true });
}

function select(row) {
  state.selected = row.id;
  useChain(row);
}

// ---------------------------------------------------------------- after a chain is built

async function afterBuilt() {
  const before = state.rows.length ? state.rows[0].created_at : "";
  const busy = document.getElementById("chainBusy");
  for (let i = 0; i < 50 && busy && !busy.hidden; i++) await sleep(100);
  await sleep(300);
  state.query = "";
  state.sort = "recent";
  state.found = [];
  searchInput.value = "";
  sortInput.value = "recent";
  let newest = null;
  for (let i = 0; i < 12; i++) {
    await ensureLoaded({ again: true });
    newest = state.rows[0] || null;
    if (newest && newest.created_at !== before) break;
    newest = null;
    await sleep(1500);
  }
  if (!newest) return;
  state.selected = newest.id;
  state.details.add(newest.id);
  changed();
  // The rack applies a chain the moment it arrives; that is this chain's application.
  const applied = isApplying() || (lastReport() && lastReport().rowId === newest.id) || state.results.has(newest.id);
  if (!applied && autoLoadChains() && inPlugin) applyRowFull(newest);
}

// ---------------------------------------------------------------- what the panel shows

const fitCache = { library: null, texts: new Map() };

// The installed makers and names that best fit a chain's stages, found once per chain.
function installedText(row) {
  const library = getLibrary();
  if (!library) return "";
  if (fitCache.library !== library) {
    fitCache.library = library;
    fitCache.texts.clear();
  }
  if (!fitCache.texts.has(row.id)) {
    fitCache.texts.set(row.id, stagesOf(row).map((s) => bestFit(s.plugin, library)).filter(Boolean)
      .map((p) => `${p.manufacturer || ""} ${p.name || ""}`).join(" "));
  }
  return fitCache.texts.get(row.id);
}

function haystack(row) {
  return [titleOf(row), row.question, row.chain && row.chain.summary, installedText(row),
    ...stagesOf(row).flatMap((s) => [s.plugin, s.purpose, s.effect])].filter(Boolean).join(" ").toLowerCase();
}

/** Local midnight after the chosen day, or null. */
function dayEnd() {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(state.day);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + 1) : null;
}

function shownRows() {
  const seen = new Set();
  const all = [];
  for (const row of [...state.rows, ...state.older, ...state.found]) {
    if (!isChainRow(row) || seen.has(row.id)) continue;
    seen.add(row.id);
    all.push(row);
  }
  const end = dayEnd();
  const words = state.query.toLowerCase().split(/\s+/).filter(Boolean);
  const shown = all.filter((row) => (!end || new Date(row.created_at) < end) && (!words.length || words.every((w) => haystack(row).includes(w))));
  const time = (row) => new Date(row.created_at).getTime() || 0;
  if (state.sort === "oldest") shown.sort((a, b) => time(a) - time(b));
  else if (state.sort === "name") shown.sort((a, b) => titleOf(a).localeCompare(titleOf(b)));
  else if (state.sort === "ready") {
    const ready = (row) => {
      const fit = fitOf(row);
      return fit.total ? fit.inRack / fit.total : 0;
    };
    shown.sort((a, b) => ready(b) - ready(a) || time(b) - time(a));
  } else shown.sort((a, b) => time(b) - time(a));
  return shown;
}

// ---------------------------------------------------------------- server search and more

// The first word of the search without the characters a filter gives meaning to.
const cleanWord = (text) => String(text || "").trim().split(/\s+/)[0].replace(/[(),*%_\\"]/g, "");
const CHANNELS = /\s*\((?:m|s|m->s)\)\s*$/i;

/** The search terms: the word, and the names of installed plug-ins whose maker it names. */
function searchTerms(query) {
  const word = cleanWord(query);
  if (word.length < 2) return null;
  const lower = word.toLowerCase();
  const names = [];
  for (const p of getLibrary() || []) {
    if (names.length >= 30) break;
    if (!String(p.manufacturer || "").toLowerCase().includes(lower)) continue;
    const name = String(p.name || "").replace(CHANNELS, "").replace(/[(),*%_\\"]/g, "").trim();
    if (name.length >= 3 && !names.includes(name) && name.toLowerCase() !== lower) names.push(name);
  }
  return [word, ...names];
}

function serverQuery(terms, before) {
  let query = client().from("analyses").select(COLUMNS).not("chain", "is", null);
  if (terms) query = query.or(terms.flatMap((t) => [`question.ilike.*${t}*`, `chain->>title.ilike.*${t}*`, `chain->>chain.ilike.*${t}*`]).join(","));
  if (before) query = query.lt("created_at", before.toISOString());
  return query.order("created_at", { ascending: false }).limit(PAGE);
}

const knownIds = () => new Set([...state.rows, ...state.older, ...state.found].map((r) => r.id));

function scheduleSearch() {
  clearTimeout(state.search.timer);
  const seq = ++state.search.seq;
  state.found = [];
  state.more = { loading: false, done: false };
  state.search.terms = searchTerms(state.query);
  if (!state.search.terms || !client()) {
    state.search.running = false;
    return;
  }
  state.search.running = true;
  state.search.timer = setTimeout(async () => {
    let rows = [];
    try {
      const { data, error } = await serverQuery(state.search.terms, dayEnd());
      if (error) throw new Error(error.message);
      rows = usable(data);
    } catch (error) {
      log("chains", `search failed: ${describe(error)}`);
    }
    // A newer search made this answer void.
    if (seq !== state.search.seq) return;
    state.search.running = false;
    const known = knownIds();
    state.found = rows.filter((r) => !known.has(r.id));
    if (rows.length < PAGE) state.more.done = true;
    changed();
  }, SEARCH_DELAY_MS);
}

async function showMore() {
  if (state.more.loading || state.more.done || !client()) return;
  const shown = shownRows();
  const times = shown.map((r) => new Date(r.created_at).getTime()).filter((t) => !Number.isNaN(t));
  const before = times.length ? new Date(Math.min(...times)) : dayEnd() || new Date();
  const seq = state.search.seq;
  state.more.loading = true;
  changed();
  let rows = [];
  try {
    const { data, error } = await serverQuery(state.query ? state.search.terms : null, before);
    if (error) throw new Error(error.message);
    rows = usable(data);
  } catch (error) {
    log("chains", `could not load more chains: ${describe(error)}`);
  }
  if (seq !== state.search.seq) return;
  const known = knownIds();
  const fresh = rows.filter((r) => !known.has(r.id));
  if (state.query) state.found.push(...fresh);
  else state.older.push(...fresh);
  state.more = { loading: false, done: rows.length < PAGE };
  changed();
}

// ---------------------------------------------------------------- the all-chains panel

export const chainsPanel = h("section", { class: "rt-chains-panel", "aria-label": "All your chains", hidden: true });
const headingBox = h("h2", { class: "rt-chains-heading" }, "All your chains");
const countBox = h("p", { class: "rt-chains-count", "aria-live": "polite" });
const searchInput = h("input", { type: "search", class: "rt-chains-search", placeholder: "Search your chains…", "aria-label": "Search your chains" });
const dayInput = h("input", { type: "date", class: "rt-chains-day", title: "Show chains from this day back", "aria-label": "Show chains from this day back" });
const sortInput = h("select", { class: "rt-chains-sort", "aria-label": "Order" },
  h("option", { value: "recent" }, "Most recent"), h("option", { value: "oldest" }, "Oldest first"),
  h("option", { value: "name" }, "Name"), h("option", { value: "ready" }, "Ready for the rack"));
const listBox = h("ol", { class: "rt-chains-list" });
const moreButton = h("button", { type: "button", class: "btn ghost small rt-chains-more", onclick: () => showMore() });
chainsPanel.append(
  h("div", { class: "rt-chains-top" }, headingBox,
    h("button", { type: "button", class: "btn ghost small", onclick: () => closeAllChains() }, "Hide")),
  h("div", { class: "rt-chains-tools" }, searchInput, dayInput, sortInput),
  countBox, listBox, moreButton);

searchInput.addEventListener("input", () => {
  state.query = searchInput.value;
  scheduleSearch();
  changed();
});
dayInput.addEventListener("change", () => {
  state.day = dayInput.value;
  state.older = [];
  if (state.query) scheduleSearch();
  state.more = { loading: false, done: false };
  changed();
});
sortInput.addEventListener("change", () => {
  state.sort = sortInput.value;
  changed();
});

/** Opens or closes the panel in place. */
export function openAllChains() {
  state.open = true;
  ensureLoaded();
  changed();
}

export function closeAllChains() {
  state.open = false;
  changed();
}

/** Opens the panel at one chain, its details open. */
export function openInMyChains(id) {
  state.open = true;
  state.selected = id;
  state.details.add(id);
  ensureLoaded().then(() => {
    changed();
    const card = listBox.querySelector(`[data-chain-id="${CSS.escape(id)}"]`);
    if (card) card.scrollIntoView({ block: "nearest" });
  });
  changed();
}

function applyButton(row, fit) {
  const result = resultFor(row.id);
  const applying = isApplying();
  const nothing = fit.inRack === 0 && fit.loadable === 0;
  let title = "Set the rack's plugins from this chain";
  if (!inPlugin) title = "Apply works inside the Tarvel plugin";
  else if (nothing) title = "None of this chain's plugins are in the rack";
  else if (fit.loadable > 0) title = "Load this chain's plugins into the rack and set them";
  const label = result && result.running ? "Applying…" : result && result.done ? "Applied" : "Apply →";
  return h("button", {
    type: "button", class: "btn primary small rt-apply-chain", title, disabled: !inPlugin || applying || nothing,
    onclick: (event) => {
      event.stopPropagation();
      applyRow(row);
    },
  }, label);
}

function stageBadge(a) {
  if (a.logic) return h("span", { class: "rt-badge-text rt-in-logic" }, "Set in Logic");
  return a.slot ? h("span", { class: "rt-badge-text rt-in-rack" }, "In rack") : h("span", { class: "rt-badge-text" }, "Not in rack");
}

function signalPath(row, fit) {
  return h("ol", { class: "rt-signal" },
    h("li", { class: "rt-signal-end" }, "Input"),
    fit.assigned.map((a) => h("li", { class: "rt-signal-stage" },
      h("span", { class: "rt-signal-step" }, String(a.stage.step ?? "•")),
      h("span", { class: "rt-signal-body" }, h("b", {}, a.stage.plugin || "Plugin"), a.stage.purpose ? h("span", { class: "rt-muted" }, a.stage.purpose) : null),
      stageBadge(a))),
    h("li", { class: "rt-signal-end" }, "Output"));
}

function chainCard(row) {
  const fit = fitOf(row);
  const open = state.details.has(row.id);
  const result = resultFor(row.id);
  const question = trimmed(row.question) || subtitleOf(row);
  return h("li", {
    class: `rt-chain-card${state.selected === row.id ? " rt-selected" : ""}`, "data-chain-id": row.id,
    onclick: () => {
      select(row);
      changed();
    },
  },
  h("div", { class: "rt-chain-card-head" },
    h("b", { class: "rt-chain-title", title: titleOf(row) }, titleOf(row)),
    h("span", { class: "rt-chain-when" }, `${shortDate(row.created_at)} · ${shortTime(row.created_at)}`)),
  question ? h("p", { class: "rt-chain-question", title: question }, question) : null,
  h("div", { class: "rt-chain-actions" },
    h("button", {
      type: "button", class: "rt-link", "aria-expanded": String(open),
      onclick: (event) => {
        event.stopPropagation();
        if (open) state.details.delete(row.id);
        else state.details.add(row.id);
        changed();
      },
    }, open ? "Hide details" : "Details", h("span", { class: `rt-chevron${open ? " rt-up" : ""}`, "aria-hidden": "true" }, "⌄")),
    h("button", { type: "button", class: "rt-link", onclick: (event) => { event.stopPropagation(); openChainView(row); } }, "Chain view"),
    h("span", { class: "rt-fit", title: `${fit.inRack} of ${fit.total} plugins in the rack` }, `${fit.inRack}/${fit.total} in rack`),
    applyButton(row, fit)),
  result && result.error ? h("p", { class: "err rt-chain-error" }, `Stopped: ${result.error}`) : null,
  open ? h("div", { class: "rt-chain-details" },
    row.chain.summary ? h("p", {}, row.chain.summary) : null,
    h("h4", {}, "Signal path"), signalPath(row, fit)) : null);
}

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

function headingText(count) {
  const day = dayEnd() ? ` on or before ${shortDate(new Date(dayEnd().getTime() - 1))}` : "";
  if (state.query.trim()) return `${plural(count, "chain", "chains")} found${day}`;
  if (day) return `Chains${day}`;
  return state.sort === "recent" ? "Recent chains" : "Your chains";
}

let panelSignature = "";

function drawPanel() {
  chainsPanel.hidden = !state.open;
  if (!state.open) return;
  const shown = state.loaded ? shownRows() : [];
  const applying = isApplying();
  const signature = JSON.stringify([state.loaded, Boolean(state.loading), state.error, state.signedOut, state.query, state.day, state.sort,
    shown.map((r) => r.id), state.selected, [...state.details], [...state.results.entries()], state.more, state.search.running, applying,
    (getRack().slots || []).map((s) => `${s.key}:${s.status}`), (getLibrary() || []).length]);
  if (signature === panelSignature) return;
  panelSignature = signature;
  countBox.textContent = state.loaded ? headingText(shown.length) : "";
  const searching = Boolean(state.query.trim());
  moreButton.hidden = !state.loaded || state.signedOut || (!searching && !state.rows.length);
  moreButton.disabled = state.more.loading || state.more.done;
  moreButton.textContent = state.more.loading ? "Loading…"
    : state.more.done ? (searching ? "No more results" : "That's every chain")
      : (searching ? "Show more results" : "Show older chains");
  let items;
  if (state.error) items = [h("li", { class: "err" }, state.error)];
  else if (!state.loaded) items = [h("li", { class: "rt-muted rt-chains-note" }, client() ? "Loading your chains…" : "Starting…")];
  else if (state.signedOut) items = [h("li", { class: "rt-muted rt-chains-note" }, "Sign in to see your chains.")];
  else if (!state.rows.length && !state.older.length && !state.found.length && !searching) {
    items = [h("li", { class: "rt-chains-note" }, h("b", {}, "No chains yet."),
      h("span", { class: "rt-muted" }, "Describe the sound you want above. The chain TARVEL builds is kept here, ready to apply again."))];
  } else if (!shown.length) {
    items = [h("li", { class: "rt-muted rt-chains-note" }, searching ? `No chain matches “${state.query.trim()}”.` : "No chain was made on or before that day.")];
  } else items = shown.map(chainCard);
  listBox.replaceChildren(...items);
}

// ---------------------------------------------------------------- the chain view

function openChainView(row) {
  const fit = fitOf(row);
  const dialog = h("dialog", { class: "modal rt-chain-view", "aria-label": "Chain view" });
  const close = () => {
    if (dialog.open) dialog.close();
  };
  dialog.addEventListener("close", () => dialog.remove());
  // A click on the backdrop lands on the dialog itself.
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) close();
  });
  const loadable = fit.loadable > 0;
  dialog.append(
    h("div", { class: "rt-view-head" },
      h("div", { class: "rt-view-titles" }, h("span", { class: "rt-eyebrow" }, "Chain view"), h("h3", { title: titleOf(row) }, titleOf(row))),
      h("button", { type: "button", class: "icon-btn", "aria-label": "Close", onclick: close }, "✕")),
    chainGraphic(row.chain, () => {
      close();
      state.open = true;
      state.selected = row.id;
      state.details.add(row.id);
      changed();
    }),
    h("div", { class: "rt-view-foot" },
      h("span", { class: "rt-muted" }, `${fit.inRack} of ${fit.total} plugins in rack`),
      h("button", {
        type: "button", class: "btn primary small", disabled: !inPlugin || isApplying() || (fit.inRack === 0 && !loadable),
        onclick: () => {
          close();
          applyRow(row);
        },
      }, loadable ? "Load into Rack and apply →" : "Apply →")));
  document.body.append(dialog);
  dialog.showModal();
}

// ---------------------------------------------------------------- the top bar's count

const effectsCount = h("span", { class: "rt-effects-count", hidden: true });

function drawEffectsCount() {
  const library = getLibrary() || [];
  effectsCount.hidden = !inPlugin || !library.length;
  effectsCount.textContent = `${library.length} effects detected`;
  if (!effectsCount.isConnected) {
    const theme = document.getElementById("btnTheme");
    if (theme && theme.parentNode) theme.parentNode.insertBefore(effectsCount, theme);
  }
}

// ---------------------------------------------------------------- start

function start() {
  followAccount();
  window.addEventListener("tarvel:chainbuilt", () => { afterBuilt().catch((error) => log("chains", describe(error))); });
  // The rack applies a chain as it arrives; its report is this list's result too.
  window.addEventListener("tarvel:chainapplied", (event) => {
    keepReport(event.detail);
    changed();
  });
  subscribe(() => {
    drawEffectsCount();
    drawPanel();
  }, "chains");
}

start();
