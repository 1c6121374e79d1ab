// The SETTINGS tab: how chains are written and put on Logic's strip. It only
// shows in strip mode, where those choices mean something.
import { h, subscribe, isStripMode, stripOptions } from "./rack.js";

const efforts = [
  ["low", "Low", "Quickest, and the usual choice. The AI thinks least before writing."],
  ["medium", "Medium", "Slower, with more thought before writing - try it when a chain misses."],
  ["high", "High", "Most considered, and slowest. Uses more of the AI, so a chain may cost a little more."],
];

const switches = [
  ["asBuilt", "Place each plugin as the chain builds",
    "Each plugin goes on Logic’s strip as soon as the chain has set it, and the last chain comes off while the new one is still being written. Off: the whole chain goes on at the end."],
  ["stream", "Place plugins while the chain is written (trial)",
    "Each plugin goes into Logic’s strip as soon as the AI has written it, while it writes the next, instead of after the whole chain. If the finished chain is not what was placed, Tarvel puts the chain in again the usual way. Needs “Place each plugin as the chain builds”. Off: as before."],
  ["levelMatch", "Match the chain’s level",
    "Tarvel measures how much louder each plugin makes the sound and turns it back down, so switching the chain on and off compares the sound, not the volume."],
  ["details", "Show each plugin’s details",
    "Each plugin in the chain shows whether it is in the channel strip, the level taken off, and what it was set to. Off: one line per plugin - its name, maker and kind. A plugin that did not go in says why either way."],
  ["windows", "Open plugin windows",
    "Logic opens each plugin’s window as it goes on. Off: Tarvel closes them again."],
];

const tab = h("button", { class: "tab", type: "button", "data-pane": "paneSettings" }, "SETTINGS");
const effortRow = h("div", { class: "rt-settings-row rt-settings-effort" });
const switchRows = h("div", { class: "rt-settings-switches" });
const section = h("section", { id: "paneSettings", class: "pane rt-settings" },
  h("h2", null, "Settings"),
  h("p", { class: "rt-settings-intro" }, "How the AI writes a chain, and how Tarvel puts it into the channel strip."),
  effortRow,
  switchRows);

function drawEffort() {
  const chosen = efforts.find(([value]) => value === stripOptions.effort()) ?? efforts[0];
  effortRow.replaceChildren(
    h("div", { class: "rt-settings-title" }, "AI thinking effort"),
    h("div", { class: "rt-settings-choices", role: "group" },
      efforts.map(([value, label]) => h("button", {
        type: "button",
        class: "rt-effort" + (value === chosen[0] ? " active" : ""),
        "data-effort": value,
        "aria-pressed": value === chosen[0] ? "true" : "false",
        onclick: () => {
          stripOptions.setEffort(value);
          drawEffort();
        },
      }, label))),
    h("p", { class: "rt-settings-desc" }, chosen[2]));
}

function drawSwitches() {
  const now = stripOptions.get();
  const busy = stripOptions.busy();
  switchRows.replaceChildren(...switches.map(([name, title, description]) =>
    h("label", { class: "rt-settings-row rt-switch" },
      h("input", {
        type: "checkbox",
        "data-option": name,
        checked: Boolean(now[name]),
        disabled: busy,
        onchange: (event) => stripOptions.set(name, event.target.checked),
      }),
      h("span", { class: "rt-settings-title" }, title),
      h("p", { class: "rt-settings-desc" }, description))));
}

function update() {
  const shown = isStripMode();
  document.documentElement.classList.toggle("rt-settingstab", shown);
  tab.hidden = !shown;
  section.hidden = !shown;
  if (!shown && section.classList.contains("active") && typeof window.showPane === "function") window.showPane("paneStudio");
  if (shown) drawSwitches();
  if (typeof window.navOverflow === "function") window.navOverflow();
}

function start() {
  const navTabs = document.getElementById("navTabs");
  if (navTabs !== null) {
    navTabs.append(tab);
    const studio = navTabs.querySelector('[data-pane="paneStudio"]');
    if (studio !== null) studio.textContent = "TARVEL";
  }
  const pricing = document.getElementById("panePricing");
  if (pricing !== null && pricing.parentNode !== null) pricing.parentNode.insertBefore(section, pricing);
  else document.body.append(section);
  drawEffort();
  drawSwitches();
  update();
  subscribe(update, "settings");
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
