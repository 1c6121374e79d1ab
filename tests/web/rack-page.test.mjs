// The rack page in Chromium on the website's real page, against the real
// service, with a stand-in for the plug-in's rack functions: a chain is asked
// for, applied and undone; the rack's states are drawn at 980 and 1400 px and
// kept as screenshots (TARVEL_ARTEFACTS, else build/ci/artefacts).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, repoRoot } from "./support.mjs";
import { startSite } from "./plugin-site.mjs";
import { startService } from "./service.mjs";
import { LIBRARY } from "./fixtures/zam-library.mjs";

const DEMO_EMAIL = "demo@tarvel.local";
const DEMO_PASSWORD = "rack-page-password";
const shots = process.env.TARVEL_ARTEFACTS ?? path.join(repoRoot, "build/ci/artefacts");

let service;
let site;
let browser;

before(async () => {
  // The settings table shows to owners ("rackControls: owners"); the demo account is given the role here.
  service = await startService({ env: { TARVEL_DEMO_PASSWORD: DEMO_PASSWORD, TARVEL_SERVICE_OWNERS: DEMO_EMAIL }, stepMs: 10 });
  site = await startSite({ index: path.join(repoRoot, "web/index.html") });
  browser = await launchBrowser();
  fs.mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await site?.close();
  await service?.stop();
});

async function openRackPage(width = 980, height = 900, { library = LIBRARY, held = {} } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(error.message));
  await page.addInitScript(({ serviceUrl, library, held }) => {
    window.tarvelSite = { serviceUrl, siteSettings: { rackControls: "owners" } };
    window.standInRack = { library, held };
  }, { serviceUrl: service.url, library, held });
  await page.addInitScript({ path: path.join(repoRoot, "tests/web/fixtures/stand-in-rack.js") });
  await page.goto(site.url);
  await page.waitForSelector("html[data-ready=plugin]");
  await page.waitForSelector(".rt-rack-panel .rt-slots");
  return { context, page };
}

const native = (page, name, ...args) => page.evaluate(([n, a]) => import("./bridge.js").then((b) => b.nativeFunction(n)(...a)), [name, args]);
const slotNames = (page) => page.$$eval(".rt-slot .rt-slot-name", (names) => names.map((n) => n.textContent));
// What the warm vocal lands on the Zam plug-ins: all but the high-pass the EQ has no band for and
// the tube's missing Type and Mix; its drive is placed by range (the service's rules and the stand-in's controls fix it).
const COUNTS = { landed: 12, settable: 15, approximate: 1, skipped: 0, logic: 0 };
const shot = (page, name) => page.screenshot({ path: path.join(shots, `rack-${name}.png`), fullPage: true });

async function signIn(page) {
  await page.click("#btnAccount");
  await page.fill("#signInEmail", DEMO_EMAIL);
  await page.fill("#signInPassword", DEMO_PASSWORD);
  await page.click("#signInGo");
  await page.waitForSelector('html[data-signed-in="true"]', { timeout: 15000 });
}

test("a chain asked for in the Studio is loaded, planned, set and reported, and undo puts the rack back", async () => {
  const { context, page } = await openRackPage();
  await signIn(page);
  // On the rack before: the compressor the chain will use, switched off, and a delay it will not.
  await native(page, "rackLoad", "lv2:leftover");
  const comp = await native(page, "rackLoad", "vst3:zamcomp");
  await page.waitForFunction(() => document.querySelectorAll(".rt-slot.rt-ready").length === 2);
  await native(page, "rackBypass", comp, true);
  await page.waitForSelector(".rt-slot.rt-bypassed");
  // Controls are read once a slot is ready and go with the chain request, folded.
  await page.waitForFunction(() => window.standInRack.rack.calls.filter((x) => x[0] === "rackParams").length >= 2);

  const sent = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/functions/v1/build-chain")) sent.push(JSON.parse(request.postData()));
  });
  await page.fill("#studioAsk", "Warm vocal, even and controlled, a bit of tube");
  await page.click("#askGo");
  await page.waitForFunction(() => /controls set/.test(document.querySelector(".rt-summary")?.textContent || ""), null, { timeout: 30000 });

  const body = sent[0];
  assert.equal(body.source, "rack");
  assert.equal(body.stream, true);
  assert.equal(body.effort, "low");
  assert.equal(body.daw, "Ardour");
  assert.deepEqual(body.rack.plugins.map((p) => p.name).sort(), ["A Delay Left Over From Yesterday's Session With A Very Long Name Indeed", "ZamComp"]);
  assert.ok(body.rack.plugins.find((p) => p.name === "ZamComp").controls.includes("Threshold (db)"));
  assert.ok(body.installed.some((p) => p.name === "ZamEQ2"));

  // The plan came back: the delay is cleared, the compressor switched on, the equaliser loaded, all in the chain's order.
  const report = await page.evaluate(async () => {
    const rack = await import("./plugin/rack.js");
    const r = rack.lastReport();
    return { counts: rack.reportCounts(r), cleared: r.cleared, stages: r.stages.map((s) => ({ plugin: s.plugin, slot: Boolean(s.slot), rows: s.rows.map((x) => [x.control, x.matched, x.result, x.shows]) })) };
  });
  assert.deepEqual(report.cleared, ["A Delay Left Over From Yesterday's Session With A Very Long Name Indeed"]);
  assert.deepEqual(await slotNames(page), ["ZamEQ2", "ZamComp", "ZamTube"].filter((n) => report.stages.some((s) => s.plugin === n)));
  assert.equal(await page.$$eval(".rt-slot.rt-bypassed", (x) => x.length), 0, "the bypassed compressor was switched on");
  const compRows = Object.fromEntries(report.stages.find((s) => s.plugin === "ZamComp").rows.map(([control, matched, result, shows]) => [control, { matched, result, shows }]));
  assert.deepEqual(compRows.Threshold, { matched: "Threshold", result: "set", shows: "-18 dB" });
  assert.equal(compRows.Attack.result, "set");
  assert.equal(compRows.Attack.shows, "0.01 ms", "the stand-in shows seconds on a control labelled ms");
  // The counts are the rows' own, and this chain on these controls lands all but what the rack refused.
  const rows = report.stages.flatMap((s) => s.rows);
  assert.equal(report.counts.landed, rows.filter(([, , result]) => result === "set" || result === "approximate").length);
  assert.equal(report.counts.settable, rows.filter(([, , result]) => result !== "not-a-control").length);
  assert.deepEqual(report.counts, COUNTS, JSON.stringify(report));
  const summary = await page.textContent(".rt-summary");
  assert.equal(summary, `${report.counts.landed} of ${report.counts.settable} controls set${report.counts.approximate ? ` (${report.counts.approximate} approximately)` : ""}.`);
  assert.match(await page.textContent(".rt-apply"), /Cleared from the rack, not part of this chain: A Delay Left Over/);
  // The compressor stood first; the EQ that feeds it now stands before it, and the producer is told.
  assert.equal(await page.textContent(".rt-reordered"), "Put in the chain's order, which changes how they sound: ZamEQ2 → ZamComp → ZamTube. Undo this chain puts your order back.");

  // The settings table shows what each control now shows.
  await page.click(".rt-table-link");
  const cells = await page.$$eval(".rt-table tr", (rows) => rows.map((r) => [...r.children].map((td) => td.textContent)));
  assert.ok(cells.some((r) => r[0] === "Threshold" && r[3] === "-18 dB" && r[4] === "Set"), JSON.stringify(cells));
  // The intensity slider offers itself for the moved controls, and the trims are measured.
  await page.waitForSelector(".rt-intensity:not([hidden])");
  await page.waitForFunction(() => JSON.parse(window.standInRack.rack.guides || "[]").some((e) => e.note && Array.isArray(e.trim)), null, { timeout: 10000 });
  await shot(page, "applied-980");
  await page.setViewportSize({ width: 1400, height: 1100 });
  await shot(page, "applied-1400");

  // Undo returns the rack to the snapshot: the delay back, the equaliser gone, the compressor bypassed again.
  await page.click("text=Undo this chain");
  await page.waitForFunction(() => document.querySelectorAll(".rt-slot").length === 2 && document.querySelector(".rt-slot.rt-bypassed"));
  assert.deepEqual(await slotNames(page), ["A Delay Left Over From Yesterday's Session With A Very Long Name Indeed", "ZamComp"]);
  assert.deepEqual(page.problems, []);
  await context.close();
});

test("a chain asked for before the page has read the installed plug-ins waits for them; with none known the page says it names stand-ins", async () => {
  // The plug-in list does not come until the test lets it: the page's first read of it hangs.
  const { context, page } = await openRackPage(980, 900, { held: { rackListPlugins: true } });
  const sent = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/functions/v1/build-chain")) sent.push(JSON.parse(request.postData()));
  });
  await signIn(page);
  await page.waitForFunction(() => window.standInRack.rack.calls.some(([name]) => name === "rackListPlugins"));
  assert.equal(await page.evaluate(() => import("./plugin/rack.js").then((r) => r.getLibrary())), null);
  // Chains are built from the supported plug-ins once My Plugins has read which those are.
  await page.waitForFunction(() => import("./plugin/rack-state.js").then((s) => s.loadEnabled().then(() => !s.isOffered({ manufacturer: "Nobody", name: "Gone Verb" }))));
  await page.fill("#studioAsk", "Warm vocal, even and controlled, a bit of tube");
  await page.click("#askGo");
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(sent.length, 0, "nothing is asked while the list is being read");
  await page.evaluate(() => window.standInRack.release("rackListPlugins"));
  await page.waitForFunction(() => /controls set/.test(document.querySelector(".rt-summary")?.textContent || ""), null, { timeout: 30000 });
  assert.deepEqual(sent[0].installed.map((p) => p.name), ["ZamComp", "ZamEQ2", "ZamTube"], "the supported ones");
  assert.deepEqual(sent[0].disabled.map((p) => p.name), LIBRARY.slice(3).map((p) => p.name), "the catalogue does not support these");
  const plugins = await page.evaluate(() => import("./plugin/rack.js").then((r) => r.lastReport().stages.map((s) => s.plugin)));
  assert.deepEqual(plugins, ["ZamEQ2", "ZamComp", "ZamTube"], "the chain is built on the producer's plug-ins");
  assert.equal(await page.$(".rt-gap"), null);
  assert.deepEqual(page.problems, []);
  await context.close();

  // No plug-in known at all (never scanned): the chain names stand-ins, and the page says so.
  const none = await openRackPage(980, 900, { library: [] });
  await signIn(none.page);
  await none.page.fill("#studioAsk", "Warm vocal, even and controlled, a bit of tube");
  await none.page.click("#askGo");
  await none.page.waitForSelector(".rt-gap");
  assert.equal(await none.page.textContent(".rt-gap"), "Tarvel knows none of your plugins yet, so this chain names stand-ins. Scan for plugins, then ask again.");
  await none.page.waitForFunction(() => document.querySelector(".rt-summary") && !/Applying/.test(document.querySelector(".rt-summary").textContent));
  await shot(none.page, "stand-ins-980");
  assert.deepEqual(none.page.problems, []);
  await none.context.close();
});

async function askWarmVocal(page) {
  await page.fill("#studioAsk", "Warm vocal, even and controlled, a bit of tube");
  await page.click("#askGo");
  await page.waitForFunction(() => /controls set/.test(document.querySelector(".rt-summary")?.textContent || ""), null, { timeout: 30000 });
}

const standIn = (page) => page.evaluate(() => {
  const rack = window.standInRack.rack;
  return { guides: JSON.parse(rack.guides || "[]"), trims: Object.fromEntries(rack.slots.map((s) => [s.plugin.name, s.trim])), calls: rack.calls.map(([name]) => name) };
});
const measuring = (page) => page.waitForFunction(() => window.standInRack.rack.calls.some(([name]) => name === "rackMeasureTrim"), null, { timeout: 15000 });

test("a slider released while the trims are measured keeps its place, and the trims land under it", async () => {
  // The level measurement does not answer until the test lets it: the release comes in the middle of it.
  const { context, page } = await openRackPage(980, 900, { held: { rackMeasureTrim: true } });
  await signIn(page);
  await askWarmVocal(page);
  await measuring(page);
  const range = await page.waitForSelector(".rt-intensity:not([hidden]) .rt-intensity-range");
  const box = await range.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2, { steps: 8 });
  await page.mouse.up();
  const raw = Number(await range.inputValue());
  assert.ok(raw > 40, `the slider moved right: ${raw}`);
  const position = (raw - 4) / 96;
  await page.waitForFunction((s) => JSON.parse(window.standInRack.rack.guides).some((e) => e.slider && e.s === s), position);

  await page.evaluate(() => window.standInRack.release("rackMeasureTrim"));
  await page.waitForFunction(() => {
    const notes = JSON.parse(window.standInRack.rack.guides).filter((e) => e.note && e.moves.length);
    return notes.length && notes.every((n) => Array.isArray(n.trim));
  }, null, { timeout: 20000 });
  const after = await standIn(page);
  assert.deepEqual(after.guides.find((e) => e.slider), { slider: true, s: position }, "the released position was not written over");
  for (const note of after.guides.filter((e) => e.note && e.moves.length)) {
    assert.ok(note.trim[1] >= 1, `${note.name} is louder at Wild: ${note.trim}`);
    assert.ok(after.trims[note.name] < 1, `${note.name} is cut where the slider stands`);
  }
  // A redraw (the rack's next event) still shows the slider where it was let go.
  await new Promise((resolve) => setTimeout(resolve, 1200));
  await page.evaluate(() => import("./plugin/rack.js").then((r) => r.refreshRack()));
  assert.equal(Number(await range.inputValue()), raw);
  await shot(page, "slider-released-while-measuring-980");
  // Removed by hand, the moved plug-ins take the slider with them: their notes move nothing now.
  for (const name of ["ZamComp", "ZamTube"]) {
    await native(page, "rackRemove", await page.evaluate((n) => window.standInRack.rack.slots.find((s) => s.plugin.name === n).key, name));
  }
  await page.waitForFunction(() => document.querySelectorAll(".rt-slot").length === 1);
  assert.equal(await page.$eval(".rt-intensity", (el) => el.hidden), true);
  assert.deepEqual(page.problems, []);
  await context.close();
});

test("an undo while the trims are measured leaves no notes, no slider and the old order", async () => {
  const { context, page } = await openRackPage(980, 900, { held: { rackMeasureTrim: true } });
  await signIn(page);
  // The compressor stands before a delay the chain does not use; the chain wants an EQ before the compressor.
  await native(page, "rackLoad", "vst3:zamcomp");
  await native(page, "rackLoad", "lv2:leftover");
  await page.waitForFunction(() => document.querySelectorAll(".rt-slot.rt-ready").length === 2);
  await askWarmVocal(page);
  assert.deepEqual(await slotNames(page), ["ZamEQ2", "ZamComp", "ZamTube"]);
  await measuring(page);
  await page.click("text=Undo this chain");
  await page.waitForFunction(() => document.querySelectorAll(".rt-slot").length === 2);
  await page.evaluate(() => window.standInRack.release("rackMeasureTrim"));
  // The measurement's answer arrives after the undo and must change nothing.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const after = await standIn(page);
  assert.deepEqual(after.guides, []);
  assert.deepEqual(await slotNames(page), ["ZamComp", "A Delay Left Over From Yesterday's Session With A Very Long Name Indeed"]);
  assert.equal(await page.$eval(".rt-intensity", (el) => el.hidden), true, "no slider for a chain that was undone");
  assert.deepEqual(Object.values(after.trims), [1, 1]);
  await shot(page, "undo-while-measuring-980");
  assert.deepEqual(page.problems, []);
  await context.close();
});

test("the rack's states are drawn: empty, loading, missing, bypassed, busy, long names", async () => {
  for (const width of [980, 1400]) {
    const { context, page } = await openRackPage(width, 900);
    await page.waitForSelector(".rt-empty");
    // "Reading the rack…" until the page's first read of it.
    await page.waitForFunction(() => /Your chain will appear here/.test(document.querySelector(".rt-empty")?.textContent ?? ""), null, { timeout: 10000 });
    assert.equal(await page.textContent(".rt-scan button"), "Rescan");
    await shot(page, `empty-${width}`);

    await page.evaluate(() => { window.standInRack.delays.rackLoad = 0; });
    await native(page, "rackLoad", "lv2:leftover");
    await native(page, "rackLoad", "lv2:gone");
    await native(page, "rackLoad", "vst3:zamtube");
    await page.waitForSelector(".rt-slot.rt-missing");
    assert.match(await page.textContent(".rt-slot.rt-missing .rt-slot-sub"), /^Not available: the plugin is no longer installed$/);
    await page.waitForFunction(() => document.querySelectorAll(".rt-slot.rt-ready").length === 2);
    const tube = await page.$$eval(".rt-slot", (slots) => Number(slots.at(-1).dataset.key));
    await native(page, "rackBypass", tube, true);
    await page.waitForSelector(".rt-slot.rt-bypassed");
    // A long name is cut with an ellipsis and keeps the slot on one line.
    const cut = await page.$eval(".rt-slot .rt-slot-name", (el) => el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow === "ellipsis");
    assert.equal(cut, true);
    // Adding by hand: the search lists what matches.
    await page.click(".rt-add-button");
    await page.fill(".rt-search", "zam");
    assert.deepEqual(await page.$$eval(".rt-pick b", (b) => b.map((x) => x.textContent)), ["ZamComp", "ZamEQ2", "ZamTube"]);
    await page.fill(".rt-search", "nothing like it");
    assert.equal(await page.textContent(".rt-search-results"), "No plugin matches.");
    await shot(page, `states-${width}`);
    await page.click(".rt-add-button");

    // A slot that is still loading.
    await page.evaluate(() => { window.standInRack.loadMs = 60000; });
    await native(page, "rackLoad", "vst3:zameq2");
    await page.waitForSelector(".rt-slot.rt-loading");
    assert.equal(await page.textContent(".rt-slot.rt-loading .rt-slot-sub"), "Loading…");
    // Bypass-all flips at once.
    await page.click(".rt-power-all button");
    await page.waitForSelector(".rt-power-all button.off");
    assert.equal(await page.evaluate(() => window.standInRack.rack.bypassedAll), true);
    await shot(page, `loading-${width}`);
    assert.deepEqual(page.problems, []);
    await context.close();
  }
});

test("a rackChanged event within 3 s of the page's own guides write does not bring back older guides", async () => {
  const { context, page } = await openRackPage();
  const seen = await page.evaluate(async () => {
    const state = await import("./plugin/rack-state.js");
    await state.changeGuides((g) => { g.notes = [{ note: true, key: 1, name: "X" }]; });
    // The state from before the write, as a late event brings it.
    const old = { ...state.page.rack, guides: "" };
    const settle = () => new Promise((resolve) => setTimeout(resolve, 50));
    window.standInRack.fire("rackChanged", old);
    await settle();
    const within = state.page.rack.guides;
    state.page.guidesWrittenAt = Date.now() - 3100;
    window.standInRack.fire("rackChanged", old);
    await settle();
    return { within, later: state.page.rack.guides };
  });
  assert.match(seen.within, /"name":"X"/);
  assert.equal(seen.later, "");
  await context.close();
});
