// Small pieces the website's panes share: an element builder, messages, dialogs
// and the drawing of a chain (the Studio's result and the library's detail).

export const $ = (id) => document.getElementById(id);

export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === null || value === undefined || value === false) continue;
    if (name === "class") node.className = value;
    else if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? "" : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

export function showError(node, message) {
  node.textContent = message || "";
  node.hidden = !message;
}

export function openDialog(dialog) {
  if (!dialog || dialog.open) return;
  if (typeof dialog.showModal === "function") dialog.showModal();
  else dialog.setAttribute("open", "");
}

export function closeDialog(dialog) {
  if (!dialog || !dialog.open) return;
  if (typeof dialog.close === "function") dialog.close();
  else dialog.removeAttribute("open");
}

export const SERVICE_DOWN = "Tarvel’s service is not answering right now. Check that it is running, then try again.";

/** A sentence for people: the library reports an unreachable service as "Failed to fetch". */
export function problemText(error, fallback) {
  if (!error) return fallback;
  const unreachable = error.name === "AuthRetryableFetchError" || error.status === 0
    || /failed to fetch|networkerror|load failed/i.test(String(error.message || error.details || ""));
  if (unreachable) return SERVICE_DOWN;
  return error.message || fallback;
}

export const EFFECT_NAMES = {
  gate: "Gate",
  eq: "EQ",
  "de-esser": "De-esser",
  compression: "Compressor",
  saturation: "Saturation",
  modulation: "Modulation",
  delay: "Delay",
  reverb: "Reverb",
  limiter: "Limiter",
};

export function settingText(setting) {
  if (setting.text !== undefined) return `${setting.control}: ${setting.text}`;
  // A ratio reads "4:1"; other unit-less values (an EQ band's Q) stand bare.
  const ratio = setting.unit === "ratio" && /ratio/i.test(setting.control);
  const unit = ratio ? ":1" : setting.unit && setting.unit !== "ratio" ? " " + setting.unit : "";
  return `${setting.control}: ${setting.value}${unit}`;
}

function stageItem(stage, index) {
  const settings = Array.isArray(stage.settings) ? stage.settings : [];
  const kind = EFFECT_NAMES[stage.effect] || stage.effect || "Effect";
  // "Compressor · Compressor" says nothing: the kind shows only when the name does not.
  const name = stage.plugin || "Plugin";
  const letters = (text) => text.toLowerCase().replace(/[^a-z]/g, "");
  const showKind = !letters(name).includes(letters(kind));
  return el("li", { class: "stage" },
    el("span", { class: "stage-step" }, String(stage.step ?? index + 1)),
    el("div", { class: "stage-body" },
      el("div", { class: "stage-title" },
        el("b", {}, name),
        stage.manufacturer ? el("span", { class: "muted" }, " · " + stage.manufacturer) : null,
        showKind ? el("span", { class: "badge" }, kind) : null,
        stage.from === "stock" ? el("span", { class: "badge dim", title: "None of your plugins does this; a stock plugin stands in" }, "stand-in") : null),
      stage.purpose ? el("p", {}, stage.purpose) : null,
      settings.length ? el("ul", { class: "settings" }, settings.map((s) => el("li", {}, settingText(s)))) : null));
}

const FILTER_NAMES = {
  source: { vocal: "Vocal", drums: "Drums", bass: "Bass", guitar: "Guitar", keys: "Keys", mix: "Full mix" },
  space: { dry: "Dry, no reverb", room: "A small room", big: "Big and wide" },
};

/** The Studio's filters a chain was built with, as one line, or null. */
function filtersText(filters) {
  if (!filters || typeof filters !== "object") return null;
  const parts = [];
  if (FILTER_NAMES.source[filters.source]) parts.push(FILTER_NAMES.source[filters.source]);
  if (FILTER_NAMES.space[filters.space]) parts.push(FILTER_NAMES.space[filters.space]);
  if (Array.isArray(filters.character)) parts.push(...filters.character.map((c) => String(c).charAt(0).toUpperCase() + String(c).slice(1)));
  return parts.length ? "Filters: " + parts.join(" · ") : null;
}

/** The chain as an article; `foot` is what goes under it (a link, buttons). */
export function chainArticle(row, foot = null) {
  const chain = row.chain || {};
  const stages = Array.isArray(chain.chain) ? chain.chain : [];
  const filters = filtersText(chain.filters);
  return el("article", { class: "chain", "data-chain-id": row.id || "" },
    el("header", {},
      el("h2", {}, row.title || chain.title || "Your chain"),
      el("p", { class: "muted" }, "You asked: “" + (row.question || "") + "”"),
      filters ? el("p", { class: "muted small chain-filters" }, filters) : null),
    chain.summary ? el("p", { class: "summary" }, chain.summary) : null,
    stages.length
      ? el("ol", { class: "stages" }, el("li", { class: "flow-end" }, "Input"), stages.map(stageItem), el("li", { class: "flow-end" }, "Output"))
      : el("p", { class: "muted" }, "This chain has no stages to show."),
    foot);
}

export function dateText(iso) {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return "";
  return date.toLocaleString(undefined, { day: "numeric", month: "short", year: "numeric", hour: "2-digit", minute: "2-digit" });
}
