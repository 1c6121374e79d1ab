// The plug-in's page scripts in an ordinary browser, on a small stand-in for
// the website's page: what works without the plug-in, zoom, diagnostics,
// fills, the blue theme, the shim, settings and the switched-off list.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser } from "./support.mjs";
import { startSite } from "./plugin-site.mjs";

let site;
let browser;

before(async () => {
  site = await startSite();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

/** A fresh context (own storage) with the site loaded and its modules run. */
async function openSite({ width = 980, height = 700, init, url = site.url } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error.message));
  if (init) await page.addInitScript(init);
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector(".rt-grip") && document.getElementById("rt-blue-sheet"));
  return { context, page };
}

test("head block, ordinary-browser bridge: local storage, links in a new context, no native functions", async () => {
  const { context, page } = await openSite({ init: () => localStorage.setItem("tarvel.plugin.zoom", "1.5") });
  assert.equal(new URL(page.url()).hash, "#studio");
  assert.match(await page.getAttribute("html", "class"), /\brt-plugin\b/);
  assert.equal(await page.evaluate(() => localStorage.getItem("tarvel_flow")), "down");
  assert.equal(await page.evaluate(() => localStorage.getItem("tarvel.plugin.zoom")), null);

  const outcome = await page.evaluate(async () => {
    const { tarvelNative, nativeFunction, onNativeEvent } = await import("./bridge.js");
    const stored = await tarvelNative.storage.setItem("tarvel.test", "kept");
    const out = {
      isPlugin: tarvelNative.isPlugin,
      same: window.tarvelNative === tarvelNative,
      stored,
      local: localStorage.getItem("tarvel.test"),
      read: await tarvelNative.storage.getItem("tarvel.test"),
      hostInfo: await tarvelNative.hostInfo(),
      event: onNativeEvent("rackChanged", () => {}),
    };
    await tarvelNative.storage.removeItem("tarvel.test");
    out.removed = localStorage.getItem("tarvel.test");
    try {
      await nativeFunction("windowSize")(800, 600);
      out.native = "resolved";
    } catch (error) {
      out.native = error.message;
    }
    return out;
  });
  assert.deepEqual(outcome, {
    isPlugin: false, same: true, stored: true, local: "kept", read: "kept",
    hostInfo: { isPlugin: false }, event: null, removed: null, native: "Only inside the plugin",
  });

  const [opened] = await Promise.all([
    context.waitForEvent("page"),
    page.evaluate(() => window.tarvelNative.openExternal(location.origin + "/fixtures/site.css")),
  ]);
  await opened.waitForLoadState();
  assert.match(opened.url(), /\/fixtures\/site\.css$/);
  // "noopener": the new context cannot reach back.
  assert.equal(await opened.evaluate(() => window.opener), null);

  // A stored flow direction is the website's and stays.
  await page.evaluate(() => localStorage.setItem("tarvel_flow", "right"));
  await page.reload();
  assert.equal(await page.evaluate(() => localStorage.getItem("tarvel_flow")), "right");
  assert.deepEqual(page.errors, []);
  await context.close();
});

test("the page zooms to the window's width, between 0.45 and 2.2, only the width counting", async () => {
  const cases = [[490, 400, 0.5], [3000, 700, 2.2], [300, 700, 0.45], [980, 2000, 1], [1234, 300, 1.259]];
  for (const [width, height, zoom] of cases) {
    const { context, page } = await openSite({ width, height });
    assert.deepEqual(await page.evaluate(() => [window.tarvelZoom.get(), document.body.style.zoom, window.tarvelZoom.auto]),
      [zoom, String(zoom), true], `${width} × ${height}`);
    await context.close();
  }

  // Resizing re-applies it.
  const { context, page } = await openSite({ width: 980 });
  await page.setViewportSize({ width: 1960, height: 700 });
  await page.waitForFunction(() => window.tarvelZoom.get() === 2);
  assert.equal(await page.evaluate(() => document.body.style.zoom), "2");
  await context.close();
});

test("small fonts are raised to 12 px keeping their priority, and width media rules follow the zoom", async () => {
  const { context, page } = await openSite({ width: 490 });
  const rules = () => page.evaluate(() => {
    const sheet = [...document.styleSheets].find((s) => s.href && s.href.endsWith("site.css"));
    const out = {};
    for (const rule of sheet.cssRules) {
      if (rule.selectorText === ".tiny" || rule.selectorText === ".small" || rule.selectorText === ".big")
        out[rule.selectorText] = [rule.style.fontSize, rule.style.getPropertyPriority("font-size")];
      if (rule.media) out[rule.cssRules[0].selectorText] = rule.media.mediaText;
    }
    out.narrowShown = getComputedStyle(document.querySelector(".narrow-only")).display;
    return out;
  });
  assert.deepEqual(await rules(), {
    ".tiny": ["12px", "important"],
    ".small": ["12px", ""],
    ".big": ["14px", ""],
    // 700 px at zoom 0.5: the page, laid out 980 wide, is not narrow.
    ".narrow-only": "(max-width: 350px)",
    ".between": "(min-width: 250px) and (max-width: 600.25px)",
    narrowShown: "none",
  });

  // Rescaled from the text as written, not from the last rescaling.
  await page.setViewportSize({ width: 1960, height: 700 });
  await page.waitForFunction(() => window.tarvelZoom.get() === 2);
  const wide = await rules();
  assert.equal(wide[".narrow-only"], "(max-width: 1400px)");
  assert.equal(wide[".between"], "(min-width: 1000px) and (max-width: 2401px)");
  await context.close();
});

test("diagnostics: 200 lines kept, problems light the badge, quiet kinds do not, the panel shows it all", async () => {
  const { page } = await openSite();
  const quiet = await page.evaluate(() => {
    window.tarvelLog("note", "a note");
    window.tarvelLog("slow", "getHostInfo() took 0.8 s");
    window.tarvelLog("froze", "the page did not respond for 1.4 s");
    window.tarvelLog("render", "slow redraw of the rack");
    return document.querySelector(".rt-diag-badge");
  });
  assert.equal(quiet, null);

  const kept = await page.evaluate(() => {
    for (let i = 1; i <= 196; ++i) window.tarvelLog("test", "line " + i);
    window.__tarvelHookDiag("a");
    const before = window.__tarvelHookResults.a.log;
    window.tarvelLog("test", "line 197");
    window.__tarvelHookDiag("b");
    return { before: before.length, after: window.__tarvelHookResults.b.log, ok: window.__tarvelHookResults.b.ok };
  });
  assert.equal(kept.before, 40);
  assert.equal(kept.ok, true);
  assert.match(kept.after.at(-1), /^\d\d:\d\d:\d\d {2}test: line 197$/);

  const badge = page.locator(".rt-diag-badge");
  assert.equal(await badge.getAttribute("title"), "Something went wrong. Click for details.");
  assert.equal(await badge.evaluate((b) => b.parentNode === document.documentElement), true);

  await page.keyboard.press("Control+Shift+D");
  const text = await page.locator(".rt-diag-panel textarea").inputValue();
  const lines = text.split("\n");
  assert.deepEqual(lines.slice(0, 5), ["TARVEL plugin diagnostics", await page.evaluate(() => navigator.userAgent),
    page.url(), "Filled in for this web view: nothing", ""]);
  // 201 lines were logged: the first ("a note") is gone, the second is now first.
  assert.equal(lines.length - 5, 200);
  assert.match(lines[5], /  slow: getHostInfo\(\) took 0\.8 s$/);
  assert.match(lines.at(-1), /  test: line 197$/);
  assert.equal(await page.locator(".rt-diag-panel h2").textContent(), "Diagnostics");
  await page.keyboard.press("Meta+Shift+d");
  assert.equal(await page.locator(".rt-diag-panel").count(), 0);
  await page.context().close();
});

test("diagnostics record failed loads, script errors, rejections and console errors on their own", async () => {
  const { page } = await openSite();
  await page.evaluate(() => new Promise((resolve) => {
    const missing = document.createElement("img");
    missing.src = "Media/missing.png";
    const ignored = document.createElement("img");
    ignored.src = "Media/fx-web/missing.png";
    document.body.append(missing, ignored);
    const inline = document.createElement("script");
    inline.type = "module";
    inline.textContent = 'import "./no-such-module.js";';
    document.body.append(inline);
    const thrower = document.createElement("script");
    thrower.src = "fixtures/throws.js";
    document.body.append(thrower);
    Promise.reject(new Error("nobody caught this"));
    console.error("console said", { code: 7 });
    setTimeout(resolve, 500);
  }));
  const log = await page.evaluate(() => {
    window.__tarvelHookDiag("x");
    return window.__tarvelHookResults.x.log.map((line) => line.slice(10));
  });
  const origin = new URL(site.url).origin;
  assert.ok(log.includes(`failed to load: ${origin}/Media/missing.png`), log.join("\n"));
  assert.ok(!log.some((line) => line.includes("fx-web")), log.join("\n"));
  assert.ok(log.includes("failed to load: an import of an inline <script type=module>"), log.join("\n"));
  assert.ok(log.includes("error: Uncaught Error: boom  (throws.js:3)"), log.join("\n"));
  assert.ok(log.includes("unhandled: nobody caught this"), log.join("\n"));
  assert.ok(log.includes('console: console said {"code":7}'), log.join("\n"));
  assert.equal(await page.locator(".rt-diag-badge").count(), 1);
  await page.context().close();
});

test("compat fills replaceChildren and dialogs only where the web view lacks them", async () => {
  const whole = await openSite();
  assert.deepEqual(await whole.page.evaluate(() => window.tarvelCompat), []);
  assert.doesNotMatch(await whole.page.getAttribute("html", "class"), /rt-no-dialog/);
  await whole.context.close();

  const { page } = await openSite({
    init: () => {
      delete Element.prototype.replaceChildren;
      delete Document.prototype.replaceChildren;
      delete DocumentFragment.prototype.replaceChildren;
      delete window.HTMLDialogElement;
    },
  });
  assert.deepEqual(await page.evaluate(() => window.tarvelCompat), ["replaceChildren", "dialog"]);
  assert.match(await page.getAttribute("html", "class"), /\brt-no-dialog\b/);

  const replaced = await page.evaluate(() => {
    const box = document.createElement("div");
    box.innerHTML = "<b>old</b><i>older</i>";
    const fresh = document.createElement("span");
    box.replaceChildren(fresh, "text");
    const fragment = document.createDocumentFragment();
    fragment.append(document.createElement("p"));
    fragment.replaceChildren();
    return [box.innerHTML, fragment.childNodes.length];
  });
  assert.deepEqual(replaced, ["<span></span>text", 0]);

  await page.evaluate(() => {
    const dialog = document.createElement("dialog");
    dialog.id = "d";
    dialog.innerHTML = '<form method="dialog"><button value="yes" id="yes">Yes</button></form>';
    document.body.append(dialog);
    window.events = [];
    dialog.addEventListener("close", () => window.events.push("close " + dialog.returnValue));
    dialog.addEventListener("cancel", () => window.events.push("cancel"));
  });
  const state = () => page.evaluate(() => {
    const d = document.getElementById("d");
    return { open: d.open, modal: d.classList.contains("rt-dialog-modal"),
      backdrop: d.previousElementSibling?.className === "rt-dialog-backdrop", events: window.events.slice() };
  });

  await page.evaluate(() => document.getElementById("d").showModal());
  assert.deepEqual(await state(), { open: true, modal: true, backdrop: true, events: [] });
  await page.click("#yes");
  assert.deepEqual(await state(), { open: false, modal: false, backdrop: false, events: ["close yes"] });
  assert.equal(new URL(page.url()).pathname, "/", "the dialog form did not navigate");

  // Escape cancels the topmost modal unless the cancel is refused.
  await page.evaluate(() => {
    document.getElementById("d").showModal();
    document.getElementById("d").addEventListener("cancel", (e) => e.preventDefault(), { once: true });
  });
  assert.equal(await page.evaluate(() => document.getElementById("d").returnValue), "");
  await page.keyboard.press("Escape");
  assert.deepEqual(await state(), { open: true, modal: true, backdrop: true, events: ["close yes", "cancel"] });
  await page.keyboard.press("Escape");
  assert.deepEqual(await state(), { open: false, modal: false, backdrop: false, events: ["close yes", "cancel", "cancel", "close "] });

  await page.evaluate(() => {
    const d = document.getElementById("d");
    d.show();
    d.close("done");
  });
  assert.equal(await page.evaluate(() => document.getElementById("d").returnValue), "done");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

/** Hue, saturation and lightness of a computed rgb()/rgba() colour. */
function hsl(text) {
  const [r, g, b] = text.match(/[\d.]+/g).slice(0, 3).map((n) => Number(n) / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return { h: 0, s: 0, l };
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return { h: h * 60, s, l };
}

test("the theme button turns the page's oranges blue, and only the oranges", async () => {
  const { context, page } = await openSite();
  assert.equal(await page.getAttribute("html", "data-theme"), "dark");
  assert.ok((await page.evaluate(() => window.siteCalls)).includes("applyTheme false"));
  const button = page.locator("#btnTheme");
  assert.deepEqual([await button.getAttribute("aria-pressed"), await button.getAttribute("aria-label"), await button.getAttribute("title")],
    ["false", "Switch to the blue theme", "Switch to the blue theme"]);

  const colours = () => page.evaluate(() => {
    const probe = (cls) => {
      const el = document.createElement("span");
      el.className = cls;
      document.body.append(el);
      const style = getComputedStyle(el);
      const out = { color: style.color, border: style.borderTopColor, background: style.backgroundColor };
      el.remove();
      return out;
    };
    return { accent: probe("accent"), dim: probe("dim"), red: probe("redish"), grey: probe("greyish"),
      tab: getComputedStyle(document.querySelector(".tab.active")).color,
      variable: getComputedStyle(document.documentElement).getPropertyValue("--accent").trim() };
  });
  const orange = await colours();
  await button.click();
  assert.equal(await page.evaluate(() => window.tarvelPalette.get()), "blue");
  assert.deepEqual(await page.evaluate(() => window.siteCalls.filter((c) => c === "site theme click")), [],
    "the website's own handler never sees the click");
  assert.match(await page.getAttribute("html", "class"), /\brt-blue\b/);
  assert.equal(await page.evaluate(() => localStorage.getItem("tarvel.plugin.palette")), "blue");
  assert.deepEqual([await button.getAttribute("aria-pressed"), await button.getAttribute("aria-label")],
    ["true", "Switch to the orange theme"]);

  const blue = await colours();
  for (const [name, before, after] of [["accent text", orange.accent.color, blue.accent.color],
    ["accent border", orange.accent.border, blue.accent.border], ["rgba", orange.dim.background, blue.dim.background],
    ["important rule", orange.tab, blue.tab]]) {
    const was = hsl(before);
    const now = hsl(after);
    assert.ok(Math.abs(now.h - 211) < 1.5, `${name}: ${after}`);
    assert.ok(Math.abs(now.l - was.l * 0.74) < 0.01, `${name}: lightness ${now.l} from ${was.l}`);
    assert.ok(Math.abs(now.s - Math.min(1, was.s * 1.05)) < 0.03, `${name}: saturation ${now.s} from ${was.s}`);
  }
  assert.match(blue.dim.background, /^rgba\(.*, 0\.4\)$/, "alpha kept");
  // Not oranges: a red at hue 7.5°, a grey-brown of low saturation, a blue.
  assert.equal(blue.red.color, orange.red.color);
  assert.equal(blue.grey.color, orange.grey.color);
  assert.equal(blue.accent.background, orange.accent.background);
  assert.equal(hsl(await page.evaluate(() => {
    const el = document.createElement("i");
    el.style.color = "var(--accent)";
    document.body.append(el);
    return getComputedStyle(el).color;
  })).h.toFixed(0), "211");

  const sheet = await page.evaluate(() => document.getElementById("rt-blue-sheet").textContent);
  assert.ok(sheet.includes(":root:where(.rt-blue) {"), sheet);
  assert.ok(sheet.includes(":where(html.rt-blue) .tab.active {"), sheet);
  assert.ok(sheet.includes('html:not([data-theme="light"]):where(.rt-blue) .dim {'), sheet);
  assert.ok(!sheet.includes('[data-theme="light"] .accent'), "light-theme selectors are dropped");
  assert.ok(sheet.includes("!important"), sheet);
  assert.equal(await page.evaluate(() => document.querySelectorAll("#rt-blue-sheet").length), 1);

  await page.reload();
  await page.waitForFunction(() => document.getElementById("rt-blue-sheet"));
  assert.match(await page.getAttribute("html", "class"), /\brt-blue\b/);
  await page.evaluate(() => window.tarvelPalette.set("anything"));
  assert.deepEqual([await page.evaluate(() => window.tarvelPalette.get()), await page.getAttribute("html", "class")],
    ["orange", "rt-plugin"]);
  await context.close();
});

test("unless told otherwise, the website's pages open on the service's own site, never on a placeholder address", async () => {
  for (const [init, origin] of [[null, "http://127.0.0.1:47870"], ["window.tarvelSite = { serviceUrl: 'http://127.0.0.1:9/' };", "http://127.0.0.1:9"]]) {
    const { context, page } = await openSite({ init });
    // Whatever may listen there is not part of this test.
    await context.route(origin + "/**", (route) => route.fulfill({ contentType: "text/html", body: "<title>site</title>" }));
    const [opened] = await Promise.all([context.waitForEvent("page"), page.click('#navTabs [data-pane="paneAccount"]')]);
    await opened.waitForLoadState();
    assert.equal(opened.url(), origin + "/#account");
    await context.close();
  }
});

test("the shim keeps the website's own pages in the browser and draws the mark", async () => {
  const { context, page } = await openSite({ init: `window.tarvelSite = { webAddress: location.origin + "/fixtures/", paymentDomain: "pay.example" };` });
  const mark = await page.evaluate(() => {
    const svg = document.querySelector(".brand .mark svg.rt-mark");
    return { children: document.querySelector(".brand .mark").childNodes.length, viewBox: svg.getAttribute("viewBox"),
      bars: [...svg.querySelectorAll("rect")].map((r) => ["x", "width", "height", "rx", "opacity"].map((a) => r.getAttribute(a))) };
  });
  assert.deepEqual(mark, { children: 1, viewBox: "0 0 14 24", bars: [["0", "5", "24", "1", null], ["9", "5", "24", "1", "0.55"]] });

  for (const [tab, fragment] of [["panePricing", "pricing"], ["paneAccount", "account"], ["panePlugins", "plugins"]]) {
    const [opened] = await Promise.all([context.waitForEvent("page"), page.click(`#navTabs [data-pane="${tab}"]`)]);
    assert.equal(opened.url(), new URL(site.url).origin + "/fixtures/#" + fragment);
    await opened.close();
    await page.waitForFunction(() => document.getElementById("paneStudio").classList.contains("active"));
  }

  // The landing page never shows: it sends the page to the Studio route.
  await page.evaluate(() => { location.hash = "#elsewhere"; window.showPane("paneHome"); });
  await page.waitForFunction(() => location.hash === "#studio");

  // Back from checkout (pricing was opened above), the page reloads once it has focus.
  await page.evaluate(() => { window.stayed = true; });
  await Promise.all([page.waitForEvent("load"), page.evaluate(() => window.dispatchEvent(new Event("focus")))]);
  assert.equal(await page.evaluate(() => window.stayed), undefined);

  // A refused link to the payment provider marks the page away too; other links do not.
  await page.waitForFunction(() => document.querySelector(".rt-grip"));
  await page.evaluate(() => {
    window.stayed = true;
    window.dispatchEvent(new CustomEvent("tarvel:external", { detail: "https://example.com/pay.example" }));
    window.dispatchEvent(new Event("focus"));
  });
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.stayed), true);
  await Promise.all([page.waitForEvent("load"), page.evaluate(() => {
    window.dispatchEvent(new CustomEvent("tarvel:external", { detail: "https://eu.checkout.pay.example/session/1" }));
    window.dispatchEvent(new Event("focus"));
  })]);
  assert.equal(await page.evaluate(() => window.stayed), undefined);
  await context.close();
});

test("settings: a SETTINGS tab and section, hidden outside strip mode, with the effort and the switches", async () => {
  const { context, page } = await openSite();
  const layout = await page.evaluate(() => ({
    tabs: [...document.querySelectorAll("#navTabs .tab")].map((t) => t.textContent),
    hidden: [document.querySelector('[data-pane="paneSettings"]').hidden, document.getElementById("paneSettings").hidden],
    next: document.getElementById("paneSettings").nextElementSibling.id,
    tabClass: document.documentElement.classList.contains("rt-settingstab"),
    heading: document.querySelector("#paneSettings h2").textContent,
    options: [...document.querySelectorAll("#paneSettings input[type=checkbox]")].map((i) => [i.dataset.option, i.checked, i.disabled]),
    navOverflow: window.siteCalls.includes("navOverflow"),
  }));
  assert.deepEqual(layout, {
    tabs: ["Home", "TARVEL", "Plugins", "Pricing", "Account", "LOGIC PLUGS", "SETTINGS"],
    hidden: [true, true],
    next: "panePricing",
    tabClass: false,
    heading: "Settings",
    options: [["asBuilt", true, false], ["stream", false, false], ["levelMatch", true, false], ["details", false, false], ["windows", true, false]],
    navOverflow: true,
  });

  const effort = () => page.evaluate(() => ({
    pressed: [...document.querySelectorAll(".rt-effort")].filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.textContent),
    text: document.querySelector(".rt-settings-effort .rt-settings-desc").textContent,
    stored: localStorage.getItem("tarvel.effort"),
  }));
  assert.deepEqual(await effort(), { pressed: ["Low"], text: "Quickest, and the usual choice. The AI thinks least before writing.", stored: null });
  await page.evaluate(() => document.querySelector('[data-effort="high"]').click());
  assert.deepEqual(await effort(), { pressed: ["High"],
    text: "Most considered, and slowest. Uses more of the AI, so a chain may cost a little more.", stored: "high" });
  await page.evaluate(() => document.querySelector('[data-option="stream"]').click());
  assert.equal(await page.evaluate(() => localStorage.getItem("tarvel.stream")), "1");

  // Stored choices come back; an unknown effort shows as low.
  await page.evaluate(() => localStorage.setItem("tarvel.asbuilt", "0"));
  await page.reload();
  await page.waitForFunction(() => document.querySelector(".rt-effort"));
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("#paneSettings input")].map((i) => i.checked)),
    [false, true, true, false, true]);
  assert.deepEqual((await effort()).pressed, ["High"]);
  await page.evaluate(() => localStorage.setItem("tarvel.effort", "extreme"));
  await page.reload();
  await page.waitForFunction(() => document.querySelector(".rt-effort"));
  assert.deepEqual((await effort()).pressed, ["Low"]);
  await context.close();
});

test("plug-in keys, Logic's menu groups and the switched-off list in an ordinary browser", async () => {
  const { context, page } = await openSite({ init: () => localStorage.setItem("tarvel.disabledPlugins", "{not json") });
  const result = await page.evaluate(async () => {
    const e = await import("./plugin/enabled.js");
    const keys = [
      e.pluginKey({ manufacturer: "FabFilter-Like Audio GmbH", name: "Pro-Q 3 (Mono) v2.1" }),
      e.pluginKey({ manufacturer: "ACME", name: "Tape  Echo 2000" }),
      e.pluginKey({ manufacturer: "Ünïcode Co.", name: "Ωmega-7" }),
      e.pluginKey({ name: "NoMaker" }),
    ];
    const menus = ["channel eq", "ChannelEQ", "  CHANNEL   EQ ", "Channel-EQ", "chromaverb", "DeEsser 2", "deesser", "Gain", "Fuzz Wah", "Not A Logic Plugin", ""]
      .map((n) => [n, e.logicMenuOf(n)]);
    const comp = { manufacturer: "Acme", name: "Comp 1" };
    const eq = { manufacturer: "Acme", name: "EQ 2" };
    const told = [];
    e.onEnabledChange(() => told.push([e.isEnabled(comp), e.isEnabled(eq)]));
    const start = [e.isEnabled(comp), e.isEnabled(eq)];
    e.setEnabled([comp, eq], false);
    e.setEnabled([eq], true);
    const stored = localStorage.getItem("tarvel.disabledPlugins");
    e.setOfferedFilter((p) => p.name !== "EQ 2");
    const offered = [e.isOffered(comp), e.isOffered(eq), e.isOffered({ manufacturer: "x", name: "y" })];
    e.setOfferedFilter("not a function");
    const cleared = e.isOffered(eq);
    const logic = e.LOGIC_PLUGINS;
    return { keys, menus, start, told, stored, offered, cleared, autoLoad: e.autoLoadChains(), maker: e.LOGIC_MAKER,
      count: logic.length, first: logic[0], groups: [...new Set(logic.map((p) => p.category))] };
  });
  assert.deepEqual(result.keys, ["fabfilterlikeaudiogmbh|proq3monov21", "acme|tapeecho2000", "ncodeco|mega7", "|nomaker"]);
  assert.deepEqual(result.menus, [["channel eq", "EQ"], ["ChannelEQ", "EQ"], ["  CHANNEL   EQ ", "EQ"], ["Channel-EQ", "EQ"],
    ["chromaverb", "Reverb"], ["DeEsser 2", "Dynamics"], ["deesser", ""], ["Gain", "Utility"], ["Fuzz Wah", "Filter"],
    ["Not A Logic Plugin", ""], ["", ""]]);
  assert.deepEqual(result.start, [true, true], "invalid JSON counts as nothing switched off");
  assert.deepEqual(result.told, [[false, false], [false, true]]);
  assert.equal(result.stored, '["acme|comp1"]');
  assert.deepEqual(result.offered, [false, false, true]);
  assert.equal(result.cleared, true);
  assert.equal(result.autoLoad, true);
  assert.equal(result.maker, "Logic Pro");
  assert.equal(result.count, 60);
  assert.deepEqual(result.first, { id: "logic:Amp Designer", name: "Amp Designer", manufacturer: "Logic Pro", category: "Amps and Pedals", builtin: true });
  assert.deepEqual(result.groups, ["Amps and Pedals", "Delay", "Distortion", "Dynamics", "EQ", "Filter", "Imaging", "Multi Effects",
    "Modulation", "Pitch", "Reverb", "Specialized", "Utility"]);
  await context.close();
});

test("h builds elements as the page modules expect", async () => {
  const { context, page } = await openSite();
  const built = await page.evaluate(async () => {
    const { h } = await import("./plugin/rack.js");
    let clicks = 0;
    const el = h("div", { class: "box", id: "b", hidden: false, title: null, "data-x": undefined, open: true, "aria-level": 2, onclick: () => ++clicks },
      "a", null, ["b", [h("i", null, "c"), false, undefined]], 0);
    el.click();
    return { html: el.outerHTML, clicks };
  });
  assert.deepEqual(built, { html: '<div class="box" id="b" open="" aria-level="2">ab<i>c</i>0</div>', clicks: 1 });
  await context.close();
});
