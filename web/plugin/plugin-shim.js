// Makes the website's page fit the plug-in window: no landing page, the
// website's own pages open in the user's browser, and a reload after checkout
// so a changed plan shows.
import { tarvelNative } from "../bridge.js";
import { siteSetting, webPage } from "./site.js";

const websitePanes = { panePricing: "pricing", paneAccount: "account", panePlugins: "plugins" };
let awayAtCheckout = false;

function showStudio() {
  const tab = document.querySelector('#navTabs [data-pane="paneStudio"]');
  if (tab) tab.click();
}

function paneBecameActive(pane) {
  if (pane.id === "paneHome") {
    location.hash = "#studio";
    return;
  }
  const fragment = websitePanes[pane.id];
  if (fragment === undefined) return;
  if (fragment === "pricing") awayAtCheckout = true;
  tarvelNative.openExternal(webPage(fragment)).catch(() => {});
  showStudio();
}

function watchPanes() {
  for (const id of ["paneHome", ...Object.keys(websitePanes)]) {
    const pane = document.getElementById(id);
    if (pane === null) continue;
    let active = pane.classList.contains("active");
    if (active) paneBecameActive(pane);
    new MutationObserver(() => {
      const now = pane.classList.contains("active");
      if (now && !active) paneBecameActive(pane);
      active = now;
    }).observe(pane, { attributes: true, attributeFilter: ["class"] });
  }
}

function isPaymentHost(host) {
  const domain = siteSetting("paymentDomain").toLowerCase();
  host = String(host || "").toLowerCase();
  return host === domain || host.endsWith("." + domain);
}

window.addEventListener("tarvel:external", (event) => {
  const detail = event.detail;
  const address = typeof detail === "string" ? detail : detail && (detail.url || detail.href);
  try {
    if (isPaymentHost(new URL(address).hostname)) awayAtCheckout = true;
  } catch (_) {
    // Not an address: not checkout either.
  }
});

function backFromCheckout() {
  if (!awayAtCheckout || document.visibilityState !== "visible" || !document.hasFocus()) return;
  awayAtCheckout = false;
  location.reload();
}
window.addEventListener("focus", backFromCheckout);
document.addEventListener("visibilitychange", backFromCheckout);

const svgNs = "http://www.w3.org/2000/svg";

function drawMark() {
  const svg = document.createElementNS(svgNs, "svg");
  svg.setAttribute("viewBox", "0 0 14 24");
  svg.setAttribute("class", "rt-mark");
  svg.setAttribute("aria-hidden", "true");
  for (const [x, opacity] of [[0, null], [9, "0.55"]]) {
    const bar = document.createElementNS(svgNs, "rect");
    bar.setAttribute("x", String(x));
    bar.setAttribute("y", "0");
    bar.setAttribute("width", "5");
    bar.setAttribute("height", "24");
    bar.setAttribute("rx", "1");
    bar.setAttribute("fill", "currentColor");
    if (opacity !== null) bar.setAttribute("opacity", opacity);
    svg.append(bar);
  }
  return svg;
}

function start() {
  for (const mark of document.querySelectorAll(".brand .mark")) mark.replaceChildren(drawMark());
  watchPanes();
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
