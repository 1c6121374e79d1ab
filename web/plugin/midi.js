// The LOGIC PLUGS tab: a test area that only owners of the service see, and
// only while the site's settings switch it on. It holds the Logic-plugs tool
// and the control-surface panel (surface.js adds itself to the same box).
// Page thread.
import { h } from "./rack.js";
import { watchAccount, askOwnerAgain } from "./owner.js";
import { logicPlugsBox, refreshLogicPlugs } from "./logicplugs.js";

const tab = h("button", { class: "tab", role: "tab", type: "button", "data-pane": "paneMidi", hidden: true }, "LOGIC PLUGS");
const pane = h("section", { id: "paneMidi", class: "pane rt-rack rt-midi", "aria-label": "Logic plugs", hidden: true }, logicPlugsBox);

let settingOn = false;
let owner = false;

function update() {
  const shown = settingOn && owner;
  document.documentElement.classList.toggle("rt-logicplugs", shown);
  tab.hidden = !shown;
  pane.hidden = !shown;
  if (!shown && pane.classList.contains("active") && typeof window.showPane === "function") window.showPane("paneStudio");
  if (typeof window.navOverflow === "function") window.navOverflow();
}

/** The website's settings applier calls this with the site setting midiTab. */
window.applyMidiTab = (on) => {
  settingOn = on === true;
  update();
  if (settingOn) askOwnerAgain();
};

function place() {
  const navTabs = document.getElementById("navTabs");
  if (navTabs !== null) {
    // Before the overflow menu, so the strip's own layout keeps it last.
    const more = document.getElementById("navMore");
    if (more !== null && more.parentNode === navTabs) navTabs.insertBefore(tab, more);
    else navTabs.append(tab);
    const studio = navTabs.querySelector('[data-pane="paneStudio"]');
    if (studio !== null) studio.textContent = "TARVEL";
  }
  const pricing = document.getElementById("panePricing");
  if (pricing !== null && pricing.parentNode !== null) pricing.parentNode.insertBefore(pane, pricing);
  else document.body.append(pane);
}

function start() {
  place();
  // The tab may be added after the website wired its tabs.
  tab.addEventListener("click", () => {
    if (typeof window.showPane === "function") window.showPane("paneMidi");
  });
  let active = false;
  new MutationObserver(() => {
    const now = pane.classList.contains("active");
    if (now && !active) refreshLogicPlugs();
    active = now;
  }).observe(pane, { attributes: true, attributeFilter: ["class"] });
  // Settings the website applied before this module ran.
  if (window.tarvelSiteSettings) settingOn = window.tarvelSiteSettings.midiTab === true;
  watchAccount((account) => {
    owner = account.owner === true;
    update();
  });
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
