// End to end on the real processor's page with real Debian plug-ins: sign in,
// ask the Studio, the chain arrives, its plug-ins load, the plan comes back,
// settings are set by value and by text, the report counts them, the slider's
// top is measured against the middle, and undo returns the rack to before.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, launchBrowser, callNative } from "./support.mjs";
import { startService } from "./service.mjs";
import { trimFor } from "../../web/plugin/intensity.js";

const PASSWORD = "rack-real-password";
let host;
let browser;
let service;

before(async () => {
  service = await startService({ env: { TARVEL_DEMO_PASSWORD: PASSWORD }, stepMs: 0 });
  host = await PageHost.start();
  browser = await launchBrowser();
  for (const [format, identifier] of [
    ["LV2", "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo"],
    ["LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo"],
    ["VST3", "/usr/lib/vst3/ZamTube.vst3"],
  ]) {
    host.send({ cmd: "addPlugin", format, identifier });
    assert.notEqual((await host.next((m) => m.added !== undefined, 30000)).added, "");
  }
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await service?.stop();
});

test("a warm vocal asked for in the Studio lands on LSP and Zam plug-ins, is measured, and is undone", { timeout: 240000 }, async () => {
  const page = await browser.newPage({ viewport: { width: 980, height: 900 } });
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.addInitScript((serviceUrl) => { window.tarvelSite = { serviceUrl }; }, service.url);
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready=plugin]");
  const call = async (name, params = []) => (await callNative(page, name, params)).result;
  const before = (await call("rackGetState")).slots.map((s) => s.key);

  await page.click("#btnAccount");
  await page.fill("#signInEmail", "demo@tarvel.local");
  await page.fill("#signInPassword", PASSWORD);
  await page.click("#signInGo");
  await page.waitForSelector('html[data-signed-in="true"]', { timeout: 20000 });

  // Failed measurements are logged; they leave [0, 0], which must not pass for a measurement.
  await page.evaluate(() => {
    const log = window.tarvelLog;
    window.trimFailures = [];
    window.tarvelLog = (kind, message) => {
      if (kind === "trim") window.trimFailures.push(message);
      log(kind, message);
    };
  });
  await page.fill("#studioAsk", "Warm vocal with a bit of tube");
  await page.click("#askGo");
  await page.waitForFunction(() => /controls set/.test(document.querySelector(".rt-summary")?.textContent || ""), null, { timeout: 120000 });
  const report = await page.evaluate(async () => {
    const rack = await import("./plugin/rack.js");
    const r = rack.lastReport();
    return {
      counts: rack.reportCounts(r), error: r.error || "",
      stages: r.stages.map((s) => ({ plugin: s.plugin, slot: s.slot && s.slot.key, rows: s.rows.map((x) => ({ control: x.control, matched: x.matched, op: x.action && x.action.op, result: x.result, shows: x.shows || "", note: x.note || "" })) })),
    };
  });
  assert.equal(report.error, "");
  const byPlugin = Object.fromEntries(report.stages.map((s) => [s.plugin, s]));
  assert.deepEqual(Object.keys(byPlugin).sort(), ["LSP Compressor Stereo", "LSP Parametric Equalizer x16 Stereo", "ZamTube"]);
  assert.ok(report.stages.every((s) => s.slot > 0), "every stage was loaded into a slot");
  const rows = (plugin) => Object.fromEntries(byPlugin[plugin].rows.map((r) => [r.control, r]));
  const eq = rows("LSP Parametric Equalizer x16 Stereo");
  // By text: the band's shape; by value: its frequency. What the plug-in now shows is in the report.
  assert.deepEqual([eq["High Pass shape"].op, eq["High Pass shape"].result, eq["High Pass shape"].shows], ["text", "set", "Hi-pass"]);
  assert.deepEqual([eq["High Pass Frequency"].op, eq["High Pass Frequency"].result], ["value", "set"]);
  assert.ok(Math.abs(Number.parseFloat(eq["High Pass Frequency"].shows) - 90) < 1, eq["High Pass Frequency"].shows);
  const comp = rows("LSP Compressor Stereo");
  assert.ok(Math.abs(Number.parseFloat(comp.Attack.shows) - 10) < 0.5, comp.Attack.shows);
  // The counts are the rows' own.
  const all = report.stages.flatMap((s) => s.rows);
  assert.equal(report.counts.landed, all.filter((r) => r.result === "set" || r.result === "approximate").length);
  assert.equal(report.counts.settable, all.filter((r) => r.result !== "not-a-control").length);
  assert.equal(await page.textContent(".rt-summary"), `${report.counts.landed} of ${report.counts.settable} controls set${report.counts.approximate ? ` (${report.counts.approximate} approximately)` : ""}.`);

  // The slider's top: each moved slot measured offline, at the middle and at Wild with its trim.
  const measured = () => page.evaluate(() => import("./plugin/rack-state.js").then((s) => {
    const moved = s.guides().notes.filter((n) => n.moves && n.moves.length);
    return moved.length > 0 && moved.every((n) => Array.isArray(n.trim));
  }));
  for (let i = 0; i < 120 && !(await measured()); i++) await new Promise((resolve) => setTimeout(resolve, 500));
  assert.ok(await measured(), "the moved slots' trims were measured");
  assert.deepEqual(await page.evaluate(() => window.trimFailures), [], "every measurement succeeded");
  const levels = await page.evaluate(async () => {
    const { nativeFunction } = await import("./bridge.js");
    const state = await import("./plugin/rack-state.js");
    const apply = await import("./plugin/rack-apply.js");
    const measure = async (key) => {
      const answer = await nativeFunction("rackMeasureTrim")(key, [], []);
      if (!answer.ok) throw new Error(answer.error);
      return answer.mid;
    };
    const notes = state.guides().notes.filter((n) => n.moves && n.moves.length);
    const middle = {};
    for (const n of notes) middle[n.key] = await measure(n.key);
    await apply.setIntensity(1);
    const out = [];
    const slots = (await nativeFunction("rackGetState")()).slots;
    for (const n of notes) {
      const trim = slots.find((s) => s.key === n.key).trim;
      out.push({ name: n.name, middle: middle[n.key], wild: await measure(n.key), trimDb: 20 * Math.log10(trim), pair: n.trim });
    }
    await apply.setIntensity(0);
    return out;
  });
  assert.ok(levels.length > 0, "some slot has moves");
  for (const l of levels) {
    const heard = l.wild.db + l.trimDb - l.middle.db;
    // The cut the rule asks for from these two levels: only a cut, of what Wild adds from 1 dB on,
    // and more where Wild's peak would pass the middle's.
    const rule = trimFor(l.middle, l.wild);
    console.log(`intensity: ${l.name}: middle ${l.middle.db.toFixed(2)} dB, Wild ${l.wild.db.toFixed(2)} dB, trim ${l.trimDb.toFixed(2)} dB (pair ${JSON.stringify(l.pair)}, rule ${rule}): ${heard >= 0 ? "+" : ""}${heard.toFixed(2)} dB`);
    assert.ok(heard <= 1, `${l.name} is ${heard.toFixed(2)} dB louder at Wild than in the middle`);
    assert.ok(Math.abs(-l.trimDb - rule) <= 0.5, `${l.name} is cut ${(-l.trimDb).toFixed(2)} dB at Wild where the rule asks ${rule} dB`);
  }

  // Undo: the rack as it was before the chain.
  await page.click("text=Undo this chain");
  await page.waitForFunction((keys) => import("./plugin/rack.js").then((r) => JSON.stringify(r.getRack().slots.map((s) => s.key)) === JSON.stringify(keys)), before, { timeout: 20000 });
  assert.deepEqual((await call("rackGetState")).slots.map((s) => s.key), before);
  assert.deepEqual(problems, []);
  await page.close();
});
