// What the producer sees of the rack: the scan line, the bypass-all box, the
// chain of slots with their marks and controls, adding by hand, the apply
// panel with its settings table, and the intensity slider. Page thread.
import { call, page, h, log, describe, draw, guides, inPlugin, refreshRack, isOffered, loadEnabled } from "./rack-state.js";
import { RESULT_TEXTS, reportCounts, summaryLine, notesBySlot } from "./rack-core.js";
import { sliderPosition, sliderRaw } from "./intensity.js";
import { EFFECT_NAMES } from "../site/ui.js";
import {
  applyChain, canLoad, stagesOnRack, undoChain, teachAlias, forgetAlias, teachNames, forgetNames, spot,
  slider, setIntensity, saveSlider, leaveMiddle,
} from "./rack-apply.js";
import { controlTools, refreshMap, calibratedIn } from "./check.js";

const isStripMode = () => false;

// ---------------------------------------------------------------- boxes the studio places

export const rackScanBox = h("div", { class: "rt-scan", "aria-live": "polite" });
export const rackPowerBox = h("div", { class: "rt-power-all" });
export const rackPane = h("div", { class: "rt-rack", "aria-label": "Rack" });
const slotsBox = h("ol", { class: "rt-slots" });
const applyBox = h("div", { class: "rt-apply" });
const intensityBox = h("div", { class: "rt-intensity" });
rackPane.append(slotsBox, intensityBox, applyBox);

// ---------------------------------------------------------------- scan line and bypass-all

function drawScan() {
  if (!inPlugin) {
    rackScanBox.replaceChildren(h("p", { class: "rt-muted" }, "The rack works inside the Tarvel plugin, not in a browser."));
    return;
  }
  const scan = page.rack.scan || {};
  if (scan.scanning) {
    const percent = Math.round((Number(scan.progress) || 0) * 100);
    rackScanBox.replaceChildren(h("span", { class: "rt-scanning" }, h("span", { class: "spinner", "aria-hidden": "true" }), `Scanning… ${percent}%`));
    return;
  }
  const count = Number(scan.count) || 0;
  const latency = Number(page.rack.latency) || 0;
  const title = `${count} plugin${count === 1 ? "" : "s"} known${latency ? ` · latency ${latency} samples` : ""}`;
  rackScanBox.replaceChildren(h("button", {
    class: "btn small ghost", type: "button", title,
    onclick: async () => {
      try {
        await call.rackScan();
      } catch (error) {
        log("scan", describe(error));
      }
      refreshRack();
    },
  }, count ? "Rescan" : "Scan for plugins"));
}

function drawPowerAll() {
  const show = inPlugin && (page.rack.slots || []).length > 0 && !isStripMode();
  rackPowerBox.hidden = !show;
  if (!show) {
    rackPane.classList.remove("rt-all-off");
    return;
  }
  const off = Boolean(page.rack.bypassedAll);
  rackPane.classList.toggle("rt-all-off", off);
  rackPowerBox.replaceChildren(h("button", {
    class: `rt-toggle${off ? " off" : ""}`, type: "button", "aria-pressed": String(!off),
    title: off ? "The whole rack is bypassed" : "Bypass the whole rack",
    onclick: async () => {
      page.rack = { ...page.rack, bypassedAll: !off };
      draw();
      try {
        await call.rackBypassAll(!off);
      } catch (error) {
        log("bypass", describe(error));
        refreshRack();
      }
    },
  }, h("span", { class: "rt-dot", "aria-hidden": "true" }), off ? "Rack bypassed" : "Rack on"));
}

// ---------------------------------------------------------------- slots

const comparedOff = new Set();
const details = new Set(); // slot keys with their details shown

function secondLine(slot, note) {
  if (slot.status === "loading") return "Loading…";
  if (slot.status === "missing") return `Not available: ${slot.error || "the plugin is not installed"}`;
  if (note && note.effect) return EFFECT_NAMES[note.effect] || note.effect;
  return slot.manufacturer || "";
}

function powerButton(slot) {
  return h("button", {
    class: `rt-power${slot.bypassed ? " off" : ""}`, type: "button", "aria-pressed": String(!slot.bypassed),
    "aria-label": slot.bypassed ? `Switch ${slot.name} on` : `Bypass ${slot.name}`, title: slot.bypassed ? "Bypassed: switch on" : "Bypass",
    disabled: slot.status !== "ready" || page.busy,
    onclick: async (event) => {
      event.stopPropagation();
      try {
        await call.rackBypass(slot.key, !slot.bypassed);
      } catch (error) {
        log("bypass", describe(error));
        refreshRack();
      }
    },
  }, h("span", { class: "rt-dot", "aria-hidden": "true" }));
}

function mark(label, onclick, extra = {}) {
  return h("button", { class: "rt-mark", type: "button", onclick, ...extra }, label);
}

function slotBox(slot, note, count) {
  const open = page.open.has(slot.key);
  const box = h("li", {
    class: `rt-slot rt-${slot.status}${slot.bypassed ? " rt-bypassed" : ""}${page.busy ? " rt-busy" : ""}`, "data-key": slot.key,
  });
  const head = h("div", { class: "rt-slot-head" },
    powerButton(slot),
    h("div", { class: "rt-slot-names" },
      h("b", { class: "rt-slot-name", title: `${slot.name}${slot.manufacturer ? ` · ${slot.manufacturer}` : ""}` }, slot.name),
      h("span", { class: "rt-slot-sub", title: secondLine(slot, note) }, secondLine(slot, note))),
    h("div", { class: "rt-marks" },
      slot.status === "ready" ? mark("Open", () => call.rackOpenEditor(slot.key).catch(() => refreshRack()), { title: "Open the plugin's window" }) : null,
      note ? mark("Details", () => { if (details.has(slot.key)) details.delete(slot.key); else details.add(slot.key); draw(); }, { "aria-expanded": String(details.has(slot.key)) }) : null,
      page.showControls && slot.status === "ready" ? mark(open ? "Hide controls" : "Controls", () => toggleControls(slot)) : null,
      mark("Remove", () => call.rackRemove(slot.key).catch(() => refreshRack()), { class: "rt-mark rt-remove", disabled: page.busy })));
  box.append(head);
  if (note && details.has(slot.key)) {
    box.append(h("div", { class: "rt-slot-details" },
      note.purpose ? h("p", {}, note.purpose) : null,
      note.chain ? h("p", { class: "rt-muted" }, `From the chain “${note.chain}”`) : null));
  }
  if (open) box.append(controlsBox(slot));
  if (count >= 2 && !page.busy) dragBy(head, box, slot);
  return box;
}

function dragBy(head, box, slot) {
  head.addEventListener("pointerdown", (down) => {
    if (down.button !== 0 || down.target.closest("button")) return;
    const startY = down.clientY;
    let dragging = false;
    const move = (event) => {
      if (!dragging && Math.abs(event.clientY - startY) < 5) return;
      dragging = true;
      box.classList.add("rt-dragging");
      box.style.transform = `translateY(${event.clientY - startY}px)`;
    };
    const up = async (event) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      box.classList.remove("rt-dragging");
      box.style.transform = "";
      if (!dragging) return;
      const others = [...slotsBox.querySelectorAll(".rt-slot")].filter((b) => b !== box);
      let index = others.findIndex((b) => {
        const r = b.getBoundingClientRect();
        return r.top + r.height / 2 > event.clientY;
      });
      if (index < 0) index = others.length;
      const own = (page.rack.slots || []).findIndex((s) => s.key === slot.key);
      if (index !== own) {
        try {
          await call.rackMove(slot.key, index);
        } catch (error) {
          log("move", describe(error));
          refreshRack();
        }
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  });
}

function addRow() {
  if (!inPlugin) return null;
  const row = h("li", { class: "rt-add" },
    h("button", { class: "rt-add-button", type: "button", "aria-expanded": String(page.searchOpen),
      onclick: () => {
        page.searchOpen = !page.searchOpen;
        draw();
        if (page.searchOpen) loadEnabled().then(draw);
      } }, h("span", { "aria-hidden": "true" }, "+"), " Add Plugin"));
  if (!page.searchOpen) return row;
  const input = h("input", { type: "search", class: "rt-search", placeholder: "Search your plugins", "aria-label": "Search your plugins", value: page.searchText });
  const results = h("ul", { class: "rt-search-results" });
  const fill = () => {
    const text = page.searchText.trim().toLowerCase();
    const library = page.library || [];
    if (!library.length) {
      results.replaceChildren(h("li", { class: "rt-muted" }, "Scan for plugins first."));
      return;
    }
    const found = library.filter((p) => isOffered(p) && `${p.manufacturer} ${p.name}`.toLowerCase().includes(text)).slice(0, 30);
    results.replaceChildren(...(found.length ? found.map((p) => h("li", {},
      h("button", { type: "button", class: "rt-pick", title: `${p.name} · ${p.manufacturer} · ${p.format}`,
        onclick: async () => {
          page.searchOpen = false;
          page.searchText = "";
          draw();
          try {
            await call.rackLoad(p.id);
          } catch (error) {
            log("load", describe(error));
          }
        } }, h("b", {}, p.name), h("span", { class: "rt-muted" }, ` ${p.manufacturer}`)))) : [h("li", { class: "rt-muted" }, "No plugin matches.")]));
  };
  input.addEventListener("input", () => {
    page.searchText = input.value;
    fill();
  });
  fill();
  row.append(h("div", { class: "rt-search-box" }, input, results));
  queueMicrotask(() => input.focus());
  return row;
}

function drawSlots() {
  const slots = page.rack.slots || [];
  // A slot found on its opening state (left so by an earlier window) is switched
  // back, once, when the page first sees it: the page offers no compare.
  for (const s of slots) {
    if (comparedOff.has(s.key)) continue;
    comparedOff.add(s.key);
    if (s.onOpening) call.rackCompareOpening(s.key, false).catch(() => {});
  }
  const g = guides();
  const notes = notesBySlot(g.notes, slots);
  const items = [h("li", { class: "rt-end" }, "Input")];
  if (!page.read) {
    items.push(h("li", { class: "rt-empty" }, h("span", { class: "rt-scanning" }, h("span", { class: "spinner", "aria-hidden": "true" }), "Reading the rack…")));
  } else if (!slots.length && !g.guides.length) {
    items.push(h("li", { class: "rt-empty" }, h("b", {}, "Your chain will appear here"), h("span", {}, "Describe the sound you want, then press Generate chain.")));
  }
  for (const s of slots) items.push(slotBox(s, notes.get(s.key), slots.length));
  items.push(addRow());
  items.push(h("li", { class: "rt-end" }, "Output"));
  // A list being typed into or dragged is not rebuilt under the producer's fingers.
  const typing = document.activeElement && slotsBox.contains(document.activeElement) && document.activeElement.matches("input[type=search], input.rt-filter, input.rt-position, input[type=range], select");
  if (typing) return;
  slotsBox.replaceChildren(...items.filter(Boolean));
  slotsBox.classList.toggle("rt-applying", page.busy);
}

// ---------------------------------------------------------------- a slot's controls

let lastScroll = 0;
window.addEventListener("scroll", () => { lastScroll = Date.now(); }, { passive: true, capture: true });

async function toggleControls(slot) {
  const open = page.open.get(slot.key);
  if (open) {
    clearInterval(open.timer);
    page.open.delete(slot.key);
    draw();
    return;
  }
  const entry = { controls: null, filter: "", timer: 0, reading: false, values: [], map: null, box: null };
  page.open.set(slot.key, entry);
  draw();
  try {
    entry.controls = ((await call.rackParams(slot.key)) || []).filter((p) => !p.isBypass);
  } catch (error) {
    entry.controls = [];
    entry.error = describe(error);
  }
  refreshMap(slot, entry, draw);
  entry.timer = setInterval(() => pollValues(slot.key, entry), 500);
  draw();
}

async function pollValues(key, entry) {
  const box = entry.box;
  if (!box || !box.isConnected || box.offsetParent === null || document.hidden || entry.reading) return;
  if (Date.now() - lastScroll < 700 || window.tarvelCheckRunning) return;
  entry.reading = true;
  try {
    entry.values = (await call.rackParamValues(key, true)) || [];
    updateShown(entry);
  } catch (error) {
    log("controls", describe(error));
  } finally {
    entry.reading = false;
  }
}

function updateShown(entry) {
  if (!entry.box) return;
  for (const row of entry.box.querySelectorAll("[data-index]")) {
    const i = Number(row.dataset.index);
    const v = entry.values[i];
    if (!v) continue;
    const range = row.querySelector("input[type=range]");
    if (range && document.activeElement !== range) range.value = String(v[0]);
    const text = row.querySelector(".rt-ctl-text");
    const control = entry.controls[entry.controls.findIndex((c) => c.index === i)];
    if (text) text.textContent = `${v[1]} ${control && control.label ? control.label : ""}`.trim();
    const position = row.querySelector(".rt-position");
    if (position && document.activeElement !== position && control && control.steps > 2) position.value = String(Math.round(v[0] * (control.steps - 1)));
  }
}

function controlsBox(slot) {
  const entry = page.open.get(slot.key);
  const box = h("div", { class: "rt-controls" });
  entry.box = box;
  if (!entry.controls) {
    box.append(h("p", { class: "rt-muted" }, "Reading the controls…"));
    return box;
  }
  if (entry.error) box.append(h("p", { class: "err" }, entry.error));
  if (!entry.controls.length) {
    box.append(h("p", { class: "rt-muted" }, "This plugin publishes no controls."));
    return box;
  }
  box.append(controlTools(slot, entry, draw));
  if (entry.controls.length > 12) {
    const filter = h("input", { type: "search", class: "rt-filter", placeholder: `Filter ${entry.controls.length} controls`, value: entry.filter, "aria-label": "Filter the controls" });
    filter.addEventListener("input", () => {
      entry.filter = filter.value;
      list.replaceChildren(...rows());
      updateShown(entry);
    });
    box.append(filter);
  }
  const list = h("ul", { class: "rt-ctl-list" });
  const rows = () => entry.controls
    .filter((c) => !entry.filter || String(c.displayName || c.identifier || "").toLowerCase().includes(entry.filter.toLowerCase()))
    .slice(0, 200).map((c) => controlRow(slot, entry, c));
  list.append(...rows());
  box.append(list);
  updateShown(entry);
  return box;
}

function controlRow(slot, entry, c) {
  const steps = c.discrete && c.steps > 1 ? c.steps : 0;
  const reading = entry.values[c.index];
  const value = reading ? reading[0] : c.value;
  const set = (v) => call.rackSetParam(slot.key, c.index, Math.min(1, Math.max(0, v))).catch((error) => log("controls", describe(error)));
  const range = h("input", { type: "range", min: 0, max: 1, step: steps ? 1 / (steps - 1) : 0.001, value, "aria-label": c.displayName || c.identifier });
  range.addEventListener("input", () => set(Number(range.value)));
  const row = h("li", { class: "rt-ctl", "data-index": c.index },
    h("span", { class: "rt-ctl-name", title: c.displayName || c.identifier }, c.displayName || c.identifier || `Control ${c.index + 1}`,
      calibratedIn(entry, c) ? h("span", { class: "rt-calibrated", title: "Calibrated" }, " ◆") : null),
    range,
    h("span", { class: "rt-ctl-text" }, `${reading ? reading[1] : c.text || ""} ${c.label || ""}`.trim()));
  if (steps > 2) {
    const position = h("input", { class: "rt-position", type: "text", inputmode: "numeric", value: String(Math.round(value * (steps - 1))), "aria-label": "Position" });
    const shown = () => Math.round(((entry.values[c.index] || [value])[0]) * (steps - 1));
    position.addEventListener("change", () => {
      const n = Number(position.value);
      if (position.value.trim() === "" || !Number.isFinite(n)) {
        position.value = String(shown());
        return;
      }
      set(Math.round(n) / (steps - 1));
    });
    const nudge = (by) => set((shown() + by) / (steps - 1));
    row.append(h("span", { class: "rt-stepper" },
      h("button", { type: "button", class: "rt-step", "aria-label": "Down one", onclick: () => nudge(-1) }, "−"), position,
      h("button", { type: "button", class: "rt-step", "aria-label": "Up one", onclick: () => nudge(1) }, "+")));
  }
  return row;
}

// ---------------------------------------------------------------- apply panel and settings table

let tableOpen = false;
let teachNote = "";

function teachingCell(stage, row) {
  if (!stage.slot || !page.showControls || page.busy) return row.matched || "—";
  const select = h("select", { class: "rt-alias", "aria-label": `Control for ${row.control}` },
    h("option", { value: "" }, row.matched ? row.matched : "Choose a control…"),
    row.how === "taught" ? h("option", { value: "forget" }, "Forget what I taught") : null,
    stage.params.filter((p) => p.index !== row.paramIndex).map((p) => h("option", { value: String(p.index) }, p.displayName || p.identifier)));
  select.addEventListener("change", async () => {
    const choice = select.value;
    if (!choice) return;
    teachNote = choice === "forget" ? await forgetAlias(stage, row) : await teachAlias(stage, row, stage.params.find((p) => p.index === Number(choice)));
    draw();
  });
  const cell = [select];
  if (row.how === "taught") cell.push(h("span", { class: "badge dim", title: "You taught this" }, "taught"));
  return cell;
}

function resultCell(stage, row) {
  const text = RESULT_TEXTS[row.result] || row.result || "";
  const cell = [h("span", { class: `rt-result rt-${row.result || "none"}`, title: row.note || "" }, text)];
  if (row.note) cell.push(h("span", { class: "rt-note" }, row.note));
  const control = stage.params.find((p) => p.index === row.paramIndex);
  if (stage.slot && control && page.showControls && !page.busy && (row.result === "needs-enum" || row.result === "approximate")) {
    cell.push(h("button", { type: "button", class: "rt-mark", onclick: async () => { teachNote = await spot(stage, row, control); draw(); } }, "Use where it is now"));
  }
  if (stage.slot && control && page.showControls && !page.busy && Array.isArray(control.valueStrings) && control.valueStrings.length <= 12) {
    cell.push(h("button", { type: "button", class: "rt-mark", onclick: () => nameEditor(stage, row, control) }, row.names ? "Rename positions" : "Name positions"));
  }
  return cell;
}

function nameEditor(stage, row, control) {
  const dialog = h("dialog", { class: "modal rt-names" });
  const inputs = control.valueStrings.map((s) => h("input", { type: "text", value: (row.names && row.names[s]) || "", placeholder: s, "data-shown": s, "aria-label": `Your name for ${s}` }));
  const close = () => { dialog.close(); dialog.remove(); };
  dialog.append(
    h("h3", {}, `Name the positions of ${control.displayName}`),
    h("div", { class: "rt-names-grid" }, control.valueStrings.map((s, i) => [h("span", {}, s), inputs[i]])),
    h("div", { class: "rt-names-actions" },
      row.names ? h("button", { type: "button", class: "btn small ghost", onclick: async () => { close(); teachNote = await forgetNames(stage, control); draw(); } }, "Forget these names") : null,
      h("button", { type: "button", class: "btn small ghost", onclick: close }, "Cancel"),
      h("button", { type: "button", class: "btn small primary", onclick: async () => {
        const names = Object.fromEntries(inputs.filter((i) => i.value.trim()).map((i) => [i.dataset.shown, i.value.trim()]));
        close();
        teachNote = await teachNames(stage, control, names);
        draw();
      } }, "Save")));
  document.body.append(dialog);
  dialog.showModal();
}

function stageTable(stage) {
  const heading = h("h4", {}, `${stage.step}. ${stage.plugin}`,
    stage.logic ? " · Logic's own plugin: set it in Logic (see the rack above)" : !stage.slot ? " · not in the rack, skipped" : null);
  if (!stage.rows.length) return [heading];
  return [heading, h("table", { class: "rt-table" },
    h("thead", {}, h("tr", {}, ["Control", "Wanted", "Plugin control", "Now shows", "Result"].map((t) => h("th", { scope: "col" }, t)))),
    h("tbody", {}, stage.rows.map((row) => h("tr", { class: `rt-row-${row.result || "none"}` },
      h("td", { title: row.control }, row.control),
      h("td", {}, row.wanted),
      h("td", {}, teachingCell(stage, row)),
      h("td", { class: "rt-shows", title: row.shows || "" }, row.shows || (row.applied || "—")),
      h("td", {}, resultCell(stage, row))))))];
}

function drawApply() {
  if (isStripMode()) {
    applyBox.replaceChildren();
    return;
  }
  const parts = [];
  if (page.libraryGap && inPlugin) parts.push(h("p", { class: "rt-gap", role: "status" }, page.libraryGap));
  const picked = page.picked;
  const chain = picked && picked.chain;
  if (chain && Array.isArray(chain.chain) && inPlugin) {
    const missing = stagesOnRack(chain).filter((a) => !a.slot && !a.logic).map((a) => a.stage);
    if (missing.length) {
      parts.push(h("p", { class: "rt-missing" }, "Not on the rack: ", missing.map((s) => s.plugin).join(", ")));
      const loadable = missing.filter((s) => canLoad(s));
      if (loadable.length && !page.busy) {
        parts.push(h("button", { class: "btn small primary", type: "button", onclick: () => applyChain(picked, true) },
          `Load the ${loadable.length} missing plugin${loadable.length > 1 ? "s" : ""} and apply`));
      }
    }
  }
  const report = page.report;
  if (report && report.error && !report.running) parts.push(h("p", { class: "err", role: "alert" }, `Not applied: ${report.error}`));
  if (report) {
    const counts = reportCounts(report);
    parts.push(h("div", { class: "rt-report-head" },
      h("p", { class: "rt-summary", "data-landed": counts.landed, "data-settable": counts.settable }, report.running ? h("span", { class: "spinner", "aria-hidden": "true" }) : null, summaryLine(report)),
      !report.running && page.rack.canUndo ? h("button", { class: "btn small ghost", type: "button", onclick: () => undoChain() }, "Undo this chain") : null));
    if (report.cleared && report.cleared.length) {
      parts.push(h("p", { class: "rt-muted" }, `Cleared from the rack, not part of this chain: ${report.cleared.join(", ")}. Undo this chain brings them back.`));
    }
    if (report.reordered && report.reordered.length) {
      parts.push(h("p", { class: "rt-muted rt-reordered" }, `Put in the chain's order, which changes how they sound: ${report.reordered.join(" → ")}. Undo this chain puts your order back.`));
    }
    if (page.showControls && report.stages.length) {
      parts.push(h("button", { class: "link rt-table-link", type: "button", onclick: () => { tableOpen = !tableOpen; draw(); } },
        tableOpen ? "Hide the settings table" : "Settings table"));
      if (teachNote) parts.push(h("p", { class: "rt-teach-note", role: "status" }, teachNote));
      if (tableOpen) parts.push(h("div", { class: "rt-tables" }, report.stages.map(stageTable)));
    }
  }
  applyBox.replaceChildren(...parts);
}

// ---------------------------------------------------------------- intensity slider

const range = h("input", { type: "range", min: -100, max: 100, step: 1, value: 0, class: "rt-intensity-range", "aria-label": "Intensity" });
range.addEventListener("pointerdown", () => {
  slider.held = true;
  leaveMiddle();
});
const release = () => {
  if (!slider.held) return;
  slider.held = false;
  slider.touched = Date.now();
  saveSlider(sliderPosition(range.value));
};
range.addEventListener("pointerup", release);
range.addEventListener("pointercancel", release);
range.addEventListener("change", () => {
  if (!slider.held) saveSlider(sliderPosition(range.value));
});
range.addEventListener("input", () => setIntensity(sliderPosition(range.value)));

function drawIntensity() {
  const g = guides();
  // Only the notes of slots still in the rack: a removed slot's moves move nothing.
  const notes = [...notesBySlot(g.notes, page.rack.slots || []).values()];
  const anyMoves = notes.some((n) => Array.isArray(n.moves) && n.moves.length) && !isStripMode();
  intensityBox.hidden = !anyMoves;
  if (!anyMoves) return;
  if (!intensityBox.firstChild) {
    intensityBox.append(h("div", { class: "rt-intensity-head" }, h("b", {}, "Intensity")),
      range, h("div", { class: "rt-intensity-ends" }, h("span", {}, "Subtle"), h("span", {}, "Wild")));
  }
  if (!slider.held && !slider.running && Date.now() - slider.movedAt > 1000) range.value = String(sliderRaw(g.slider ? g.slider.s : 0));
}

// ---------------------------------------------------------------- all of it

export function drawRack() {
  drawScan();
  drawPowerAll();
  drawSlots();
  drawIntensity();
  drawApply();
}
