// The plug-in's main screen: the website's Studio pane rearranged with the
// question on the left, the chain being built and then the rack on the right,
// and the recent chains below. The website's own elements are moved, not
// copied, so its handlers keep working. Page thread.
import { tarvelNative } from "../bridge.js";
import {
  h, subscribe, getRack, refreshRack, rackPane, rackPowerBox, rackScanBox, isApplying, isStreaming, pluginVersion,
  rackChainNames, rackChainIds,
} from "./rack.js";
import {
  chainsPanel, onChains, chainRows, chainsLoaded, ensureLoaded, applyRowFull, titleOf, subtitleOf, fitOf, shortDate, shortTime,
  resultFor, allChainsOpen, openAllChains, closeAllChains,
} from "./chains.js";
import { glyph, kindOf, stageBox, SVGNS } from "./graphic.js";

const inPlugin = tarvelNative.isPlugin;
const PLACEHOLDER = "e.g. Warm, washy indie-rock guitar with dreamy reverb and gentle modulation.";
const RECENT = 4;

// ---------------------------------------------------------------- the waveform

/** A card's picture: 44 bars drawn from the chain's id, the same for the same id. */
export function waveform(id) {
  let x = 0;
  const text = String(id ?? "");
  for (let i = 0; i < text.length; i++) x = (Math.imul(x, 31) + text.charCodeAt(i)) >>> 0;
  const random = () => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return x / 2 ** 32;
  };
  const svg = document.createElementNS(SVGNS, "svg");
  svg.setAttribute("viewBox", "0 0 176 40");
  svg.setAttribute("preserveAspectRatio", "none");
  svg.setAttribute("class", "rt-wave");
  svg.setAttribute("aria-hidden", "true");
  const peak = 0.3 + 0.4 * random();
  for (let i = 0; i < 44; i++) {
    const envelope = Math.exp(-(((i / 44 - peak) * 3.2) ** 2));
    const height = Math.max(2, (0.15 + 0.85 * envelope) * (0.35 + 0.65 * random()) * 36);
    const bar = document.createElementNS(SVGNS, "rect");
    bar.setAttribute("x", String(4 * i + 1));
    bar.setAttribute("y", String(20 - height / 2));
    bar.setAttribute("width", "1.6");
    bar.setAttribute("height", String(height));
    svg.append(bar);
  }
  return svg;
}

// ---------------------------------------------------------------- the layout

const captionBox = h("span", { class: "rt-preview-caption" }, "Audio processing chain");
const buildView = h("div", { class: "rt-build", hidden: true, "aria-live": "polite" });
const preview = h("aside", { class: "rt-preview rt-rack-panel", "aria-label": "Your chain" },
  h("div", { class: "rt-preview-head" }, rackPowerBox, captionBox),
  buildView, rackPane);
const recentList = h("div", { class: "rt-recent-cards" });
const showAllLink = h("button", { type: "button", class: "rt-link rt-show-all", onclick: () => (allChainsOpen() ? closeAllChains() : openAllChains()) });
const recentBox = h("section", { class: "rt-recent", "aria-label": "Recent chains" },
  h("div", { class: "rt-recent-head" }, h("h2", {}, "Recent chains"), showAllLink), recentList);
const detailsHost = h("div", { class: "rt-details-host" });
const versionLine = h("p", { class: "rt-version" });

function arrange() {
  const pane = document.getElementById("paneStudio");
  const ask = document.getElementById("studioAsk");
  const go = document.getElementById("askGo");
  if (!pane || !ask || !go) return false;

  ask.placeholder = PLACEHOLDER;
  ask.addEventListener("focus", () => { ask.placeholder = ""; });
  ask.addEventListener("blur", () => { if (!ask.value) ask.placeholder = PLACEHOLDER; });
  for (const node of [...go.childNodes]) if (node.nodeType === Node.TEXT_NODE) node.remove();
  go.prepend(document.createTextNode(" Generate chain "));

  const left = h("div", { class: "rt-studio-left" },
    h("h2", { class: "rt-ask-heading" }, h("label", { for: "studioAsk" }, "Tell us the sound you want.")));
  for (const id of ["studioAsk", "askCountHint"]) left.append(document.getElementById(id));
  const grid = pane.querySelector(".play-grid");
  if (grid) left.append(grid);
  left.append(go);
  for (const id of ["askErr", "playResult"]) {
    const element = document.getElementById(id);
    if (element) left.append(element);
  }
  const old = pane.querySelector(".studio");
  if (old) old.classList.add("rt-site-studio");
  pane.prepend(h("div", { class: "rt-studio" },
    h("div", { class: "rt-studio-top" }, h("div", { class: "rt-ask-box" }, left), preview),
    recentBox, detailsHost, chainsPanel, versionLine));

  // The scan box sits in the top bar, before My Plugins (placed after this).
  const theme = document.getElementById("btnTheme");
  const before = document.querySelector(".rt-myplugins-button") || document.querySelector(".rt-zoom") || theme;
  if (before && before.parentNode) before.parentNode.insertBefore(rackScanBox, before);
  rackScanBox.classList.add("rt-top-scan");

  let active = pane.classList.contains("active");
  new MutationObserver(() => {
    const now = pane.classList.contains("active");
    if (now && !active) becameActive();
    active = now;
  }).observe(pane, { attributes: true, attributeFilter: ["class"] });
  if (active) becameActive();
  return true;
}

function becameActive() {
  ensureLoaded();
  refreshRack();
  redraw();
}

// ---------------------------------------------------------------- the chain being built

let building = null; // { title, stages, boxes, done, timer, seen }

function startBuilding() {
  stopGrowing();
  building = { title: "", stages: [], boxes: 1, done: false, timer: 0, seen: new Set() };
  building.timer = setInterval(() => {
    if (!building || building.done) return;
    if (building.boxes < 5) building.boxes++;
    redraw();
  }, 10000);
}

function stopGrowing() {
  if (building) clearInterval(building.timer);
}

function dropBuilding() {
  stopGrowing();
  building = null;
  redraw();
}

window.addEventListener("tarvel:chainprogress", (event) => {
  const detail = event.detail || {};
  if (detail.phase === "start") startBuilding();
  else if (detail.phase === "progress" && building) {
    building.title = typeof detail.title === "string" ? detail.title : building.title;
    building.stages = Array.isArray(detail.stages) ? detail.stages : building.stages;
  } else if (detail.phase === "end" && building) {
    stopGrowing();
    if (!detail.ok) {
      dropBuilding();
      return;
    }
    building.done = true;
    const record = building;
    setTimeout(() => { if (building === record) dropBuilding(); }, 25000);
  }
  redraw();
});

// The build view stays until the new chain is in the list and on its way into the rack.
window.addEventListener("tarvel:chainbuilt", () => {
  const before = chainRows().length ? chainRows()[0].id : null;
  const record = building;
  let checks = 0;
  const timer = setInterval(() => {
    checks++;
    const rowChanged = chainRows().length > 0 && chainRows()[0].id !== before;
    const rackTook = isApplying() || (getRack().slots || []).length > 0;
    if ((rowChanged && (rackTook || checks >= 12)) || checks >= 80) {
      clearInterval(timer);
      if (building === record) dropBuilding();
    }
  }, 250);
});

const settingsCount = (stage) => {
  const n = Array.isArray(stage.settings) ? stage.settings.length : Number(stage.settings) || 0;
  return n ? ` · ${n} setting${n === 1 ? "" : "s"}` : "";
};

function drawBuild() {
  const streaming = isStreaming();
  const show = Boolean(building) && !streaming;
  buildView.hidden = !building;
  rackPane.hidden = show;
  if (!building) return;
  const b = building;
  const first = !b.title && !b.stages.length ? "Reading your request…" : b.stages.length ? "Choosing the next plugin…" : "Choosing the first plugin…";
  const waiting = (text) => h("li", { class: "rt-build-box rt-build-waiting" },
    h("span", { class: "rt-badge rt-skeleton" }, h("span", { class: "spinner", "aria-hidden": "true" })),
    h("span", { class: "rt-node-text" }, h("b", {}, text), h("span", { class: "rt-node-kind" }, "TARVEL is building your chain")));
  const items = [];
  if (streaming) {
    items.push(waiting(b.title || b.stages.length ? "Choosing the first plugin…" : "Reading your request…"));
  } else {
    items.push(h("li", { class: "rt-graph-end" }, "Input"));
    for (const [i, stage] of b.stages.entries()) {
      const key = `${i}:${stage.plugin}`;
      const fresh = !b.seen.has(key);
      b.seen.add(key);
      items.push(h("li", { class: `rt-build-box${fresh ? " rt-new" : ""}` }, stageBox(stage, settingsCount(stage))));
    }
    if (b.done) items.push(h("li", { class: "rt-graph-end" }, "Output"));
    else {
      const left = Math.max(1, b.boxes - b.stages.length);
      items.push(waiting(first));
      for (let i = 1; i < left; i++) items.push(h("li", { class: "rt-build-box rt-skeleton-box", "aria-hidden": "true" }, h("span", { class: "rt-badge rt-skeleton" }), h("span", { class: "rt-skeleton-line" })));
    }
  }
  buildView.replaceChildren(
    h("h3", { class: "rt-build-title", title: b.title || "" }, b.title || "Building your chain…"),
    h("ol", { class: "rt-graph rt-build-list" }, items));
}

function drawCaption() {
  const name = building && building.title ? building.title : rackChainNames()[0] || "";
  captionBox.textContent = name || "Audio processing chain";
  captionBox.title = name;
  captionBox.classList.toggle("rt-named", Boolean(name));
}

// ---------------------------------------------------------------- recent chains

let openDetails = null; // the row id whose details show
let recentSignature = "";

function whenText(iso) {
  const date = new Date(iso);
  const day = new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
  const today = new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate()).getTime();
  const label = day === today ? "Today" : day === today - 86400000 ? "Yesterday" : shortDate(date);
  return `${label} ${shortTime(date)}`;
}

/** The card of the chain on the rack: by the notes' row ids, else by their chain titles. */
function litId(rows) {
  const ids = rackChainIds();
  if (ids.length) return (rows.find((r) => ids.includes(r.id)) || {}).id || null;
  const names = rackChainNames();
  return (rows.find((r) => names.includes(titleOf(r))) || {}).id || null;
}

function recentCard(row, lit) {
  const fit = fitOf(row);
  const result = resultFor(row.id);
  const running = Boolean(result && result.running);
  const none = fit.inRack === 0 && fit.loadable === 0;
  const title = titleOf(row);
  return h("article", { class: `rt-recent-card${lit ? " rt-lit" : ""}`, "data-chain-id": row.id },
    h("div", { class: "rt-recent-titles" },
      h("b", { class: "rt-recent-title", title }, title),
      h("span", { class: "rt-recent-when" }, whenText(row.created_at))),
    h("p", { class: "rt-recent-sub", title: subtitleOf(row) }, subtitleOf(row)),
    waveform(row.id),
    h("div", { class: "rt-recent-actions" },
      h("button", {
        type: "button", class: "btn primary small", disabled: isApplying() || none,
        title: none ? "None of this chain's plugins are on this Mac" : "Load this chain's plugins and set them",
        onclick: () => applyRowFull(row),
      }, running ? "Applying…" : "Apply"),
      h("button", {
        type: "button", class: "rt-link", "aria-expanded": String(openDetails === row.id),
        onclick: () => {
          openDetails = openDetails === row.id ? null : row.id;
          redraw();
        },
      }, "Details"),
      result && result.done && result.counts ? h("span", { class: "rt-recent-done" }, `${result.counts.landed}/${result.counts.settable} set`) : null),
    result && result.error ? h("p", { class: "err rt-recent-error" }, `Stopped: ${result.error}`) : null);
}

function detailsPanel(row) {
  const stages = Array.isArray(row.chain.chain) ? row.chain.chain.slice(0, 12) : [];
  return h("section", { class: "rt-details", "aria-label": "Chain details" },
    h("div", { class: "rt-details-head" },
      h("div", {}, h("h3", { title: titleOf(row) }, titleOf(row)), h("span", { class: "rt-muted" }, whenText(row.created_at))),
      h("button", { type: "button", class: "icon-btn", "aria-label": "Close", onclick: () => { openDetails = null; redraw(); } }, "✕")),
    row.question ? h("p", { class: "rt-asked" }, h("b", {}, "You asked "), `“${row.question}”`) : null,
    row.chain.summary ? h("p", { class: "rt-summary-text" }, row.chain.summary) : null,
    stages.length
      ? h("ol", { class: "rt-details-stages" }, stages.map((s) => h("li", {},
        h("span", { class: "rt-badge" }, glyph(s.effect)),
        h("div", {}, h("b", {}, s.plugin || "Plugin"), h("span", { class: "rt-muted" }, ` · ${kindOf(s)}`),
          h("p", {}, s.purpose || s.why || "No note was written for this stage.")))))
      : h("p", { class: "rt-muted" }, "This chain has no stages to show."));
}

function drawRecent() {
  showAllLink.replaceChildren(allChainsOpen() ? "Hide all " : "Show all ", h("span", { "aria-hidden": "true" }, allChainsOpen() ? "↑" : "→"));
  recentBox.hidden = !inPlugin || !chainsLoaded();
  const rows = chainsLoaded() ? chainRows().slice(0, RECENT) : [];
  const lit = litId(rows);
  const applying = isApplying();
  const signature = JSON.stringify([rows.map((r) => [r.id, titleOf(r), resultFor(r.id)]), lit, applying, openDetails,
    rows.map((r) => { const f = fitOf(r); return [f.inRack, f.loadable]; })]);
  if (signature !== recentSignature) {
    recentSignature = signature;
    recentList.replaceChildren(...(rows.length ? rows.map((r) => recentCard(r, r.id === lit)) : [h("p", { class: "rt-muted rt-recent-empty" }, "Your chains will appear here.")]));
    const row = chainRows().find((r) => r.id === openDetails);
    detailsHost.replaceChildren(...(row ? [detailsPanel(row)] : []));
  }
}

function drawVersion() {
  const version = pluginVersion();
  versionLine.textContent = version ? `Tarvel v${version}` : "Tarvel";
}

function redraw() {
  drawBuild();
  drawCaption();
  drawRecent();
  drawVersion();
}

if (arrange()) {
  document.documentElement.classList.add("rt-studio-layout");
  subscribe(redraw, "studio");
  onChains(redraw);
  redraw();
}
