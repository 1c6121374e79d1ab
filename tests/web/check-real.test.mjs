// The plug-in check on the real processor, through the page's real bridge:
// Debian's LV2 and VST3 plug-ins and the simulated units, every control put
// back (read back and compared), also when stopped half way or when the
// plug-in leaves; then the loop the check exists for, in the browser: a
// switch named, a control calibrated, and a saved chain that asks for both
// landing on the controls. Screenshots go to TARVEL_ARTEFACTS.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { PageHost, launchBrowser, repoRoot } from "./support.mjs";
import { openPluginPage, signInOwner } from "./plugin-page.mjs";
import { startService } from "./service.mjs";
import { seedData, stage } from "./chain-seed.mjs";

const PASSWORD = "check-real-password";
const shots = process.env.TARVEL_ARTEFACTS ?? path.join(repoRoot, "build/ci/artefacts");
// What Filter Bank's own window shows for its Decay at a position.
const decaySeconds = (x) => 0.1 + 19.9 * x * x;

const REAL = [
  ["LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo"],
  ["LV2", "http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo"],
  ["LV2", "http://gareus.org/oss/lv2/fil4#stereo"],
  ["LV2", "http://gareus.org/oss/lv2/darc#stereo"],
  ["LV2", "urn:zamaudio:ZamComp"],
  ["VST3", "/usr/lib/vst3/ZamComp.vst3"],
  ["VST3", "/usr/lib/vst3/ZamDelay.vst3"],
  ["VST3", "/usr/lib/vst3/ZamTube.vst3"],
];
const SIMULATED = ["Filter Bank", "Compressor", "Channel EQ", "Tube Drive"];

let service;
let host;
let browser;
let chainRow;
const ids = new Map(); // identifier -> library id

before(async () => {
  const seeded = await seedData({ password: PASSWORD, chains: [
    { title: "Filter bank by name and value", question: "Band pass and a long decay", minutesAgo: 1, stages: [
      stage(1, "Filter Bank", "filter", "A band and a tail.", { settings: [{ control: "Filter 3 Shape", text: "Band pass" }, { control: "Decay", value: 2.5, unit: "s" }] }),
    ] },
  ] });
  chainRow = seeded.analyses[0];
  service = await startService({ seed: seeded.data, stepMs: 0 });
  host = await PageHost.start();
  browser = await launchBrowser();
  for (const [format, identifier] of REAL) {
    host.send({ cmd: "addPlugin", format, identifier });
    const { added } = await host.next((m) => m.added !== undefined, 30000);
    assert.notEqual(added, "", identifier);
    ids.set(identifier, added);
  }
  fs.mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await service?.stop();
});

const openPage = (width = 980) => openPluginPage(browser, host, service.url, { width, height: 1000 });
const signIn = (page) => signInOwner(page, PASSWORD);

async function waitReady(call, key) {
  for (let i = 0; i < 200; i++) {
    const slot = (await call("rackGetState")).slots.find((s) => s.key === key);
    if (slot && slot.status === "ready") return slot;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`slot ${key} did not get ready`);
}

async function loadSimulated(name) {
  host.send({ cmd: "load", name });
  return (await host.next((m) => m.loaded !== undefined, 20000)).loaded;
}

async function clearRack(call) {
  for (const slot of (await call("rackGetState")).slots) await call("rackRemove", [slot.key]);
}

/** Runs the check in the page on a slot; answers its verdicts, jobs and the controls not put back. */
function checkInPage(page, key, stopAfter = null) {
  return page.evaluate(async ([slotKey, stopAt]) => {
    const core = await import("./plugin/check-core.js");
    const { call } = await import("./plugin/rack-state.js");
    const controls = ((await call.rackParams(slotKey)) || []).filter((p) => !p.isBypass);
    const before = (await call.rackParamValues(slotKey)).map((v) => v[0]);
    let made = 0;
    let rows;
    let error = "";
    const started = performance.now();
    try {
      rows = await core.checkPlugin(call, slotKey, controls, () => false, () => null, (done) => { made = done; }, () => stopAt !== null && made >= stopAt);
    } catch (e) {
      rows = e.rows || [];
      error = e.message;
    }
    const ms = performance.now() - started;
    const after = (await call.rackParamValues(slotKey)) || [];
    const moved = controls.filter((c) => !after[c.index] || Math.abs(after[c.index][0] - before[c.index]) > 1e-6)
      .map((c) => `${c.displayName}: ${before[c.index]} -> ${after[c.index] && after[c.index][0]}`);
    const jobs = core.jobsOf(rows);
    return {
      controls: controls.length, made: rows.length, counts: core.countsOf(rows), error, ms, moved,
      naming: jobs.filter((j) => j.verdict === "name").map((j) => `${j.row.name}${j.covers > 1 ? ` (+${j.covers - 1})` : ""}`),
      calibrating: jobs.filter((j) => j.verdict === "eye").map((j) => `${j.row.name}${j.covers > 1 ? ` (+${j.covers - 1})` : ""}`),
      sample: rows.filter((r) => r.verdict !== "ok").slice(0, 3).map((r) => `${r.name}: ${r.note}`),
    };
  }, [key, stopAfter]);
}

test("the check on real LV2 and VST3 plug-ins and the simulated units puts every control back, also stopped half way", { timeout: 600000 }, async () => {
  const { context, page, call } = await openPage();
  const table = [];
  const plugins = [...REAL.map(([format, identifier]) => ({ format, identifier })), ...SIMULATED.map((name) => ({ format: "AudioUnit (simulated)", name }))];
  for (const plugin of plugins) {
    await clearRack(call);
    const key = plugin.name ? await loadSimulated(plugin.name) : await call("rackLoad", [ids.get(plugin.identifier)]);
    const slot = await waitReady(call, key);
    const whole = await checkInPage(page, key);
    assert.equal(whole.error, "", `${slot.name}: ${whole.error}`);
    assert.equal(whole.made, whole.controls, `${slot.name}: a row per control`);
    assert.deepEqual(whole.moved, [], `${slot.name}: every control is back where it was`);
    const half = await checkInPage(page, key, Math.floor(whole.controls / 2));
    assert.equal(half.made, Math.floor(whole.controls / 2), `${slot.name}: stopped half way`);
    assert.deepEqual(half.moved, [], `${slot.name}: stopped half way, every control is back`);
    table.push({ plugin: slot.name, format: plugin.format, ...whole });
  }
  console.log("\n| plug-in | format | controls | Lands | Approximate | Needs naming | Needs calibrating | Does not move | jobs: to name | jobs: to calibrate | check ms |");
  console.log("|---|---|---|---|---|---|---|---|---|---|---|");
  for (const r of table) {
    console.log(`| ${r.plugin} | ${r.format} | ${r.controls} | ${r.counts.ok} | ${r.counts.warn} | ${r.counts.name} | ${r.counts.eye} | ${r.counts.dead} | ${r.naming.length} | ${r.calibrating.length} | ${Math.round(r.ms)} |`);
  }
  for (const r of table) console.log(`${r.plugin}: to name ${JSON.stringify(r.naming)}; to calibrate ${JSON.stringify(r.calibrating.slice(0, 6))}; e.g. ${JSON.stringify(r.sample)}`);

  const bank = table.find((r) => r.plugin === "Filter Bank");
  assert.deepEqual(bank.naming, ["Filter 1 Shape (+3)"], "Filter 1–4 Shape are one job");
  assert.deepEqual(bank.counts, { ok: 6, warn: 0, name: 4, eye: 2, dead: 1 });
  const lspReverb = table.find((r) => r.plugin === "LSP Impulse Reverb Stereo");
  assert.ok(lspReverb.naming.length >= 1, "a real plug-in with switches reported as bare numbers needs naming");
  assert.deepEqual(page.problems, []);
  await context.close();
});

/** The control list of the slot holding a plug-in, opened. */
async function openControls(page, name) {
  const slot = page.locator(".rt-slot", { has: page.locator(".rt-slot-name", { hasText: name }) });
  await slot.locator("button.rt-mark", { hasText: /^Controls$/ }).click();
  await slot.locator(".rt-check").waitFor();
  return slot;
}

const valueOf = async (call, key, index) => (await call("rackParamValues", [key, false]))[index][0];
const indexOf = async (call, key, name) => (await call("rackParams", [key])).find((p) => p.displayName === name).index;
async function shoot(page, name) {
  // From the top, so the top bar, which stays in view, is drawn where it belongs.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(shots, `${name}-${page.viewportSize().width}.png`), fullPage: true });
}

test("a switch named and a control calibrated in the browser; a saved chain asking for both lands on the controls", { timeout: 300000 }, async () => {
  const { context, page, call } = await openPage();
  await clearRack(call);
  await signIn(page);
  const key = await loadSimulated("Filter Bank");
  await waitReady(call, key);
  const shape1 = await indexOf(call, key, "Filter 1 Shape");
  const shape3 = await indexOf(call, key, "Filter 3 Shape");
  const decay = await indexOf(call, key, "Decay");
  const slot = await openControls(page, "Filter Bank");

  // The check: Filter 1–4 Shape one job, the decay to calibrate.
  await slot.locator("text=Check every control").click();
  await slot.locator(".rt-check-head b", { hasText: /^Checked \d+ controls$/ }).waitFor({ timeout: 60000 });
  assert.equal(await slot.locator(".rt-check-counts").textContent(), "6 land exactly · 1 switch to name · 2 controls to calibrate · 1 do not move");
  assert.match(await slot.locator(".rt-check-advice").textContent(), /^That is 3 jobs, not 6 - a plugin publishes the same switch once per band/);
  const jobRow = slot.locator(".rt-ck-row", { hasText: "Filter 1 Shape" });
  assert.match(await jobRow.textContent(), /Filter 1 Shape \+ 3 like it\s*3 positions\s*Needs naming\s*Reported as bare numbers, 0 to 2\./);
  assert.match(await slot.locator(".rt-ck-row", { hasText: "Meter" }).textContent(), /shows words\s*Needs calibrating\s*Shows “n\/a”, which is not a number the host can read/);
  await slot.locator("button", { hasText: /^Show every control \(13\)$/ }).click();
  await shoot(page, "check-verdicts");
  await slot.locator("text=Show one line per job").click();

  // Naming: empty and repeated names are refused on the page; the names are saved.
  const before = await valueOf(call, key, shape1);
  await jobRow.locator("text=Name the positions").click();
  const editor = slot.locator(".rt-naming");
  await editor.waitFor();
  await editor.locator("button:text-is(\"Try\") >> nth=2").click();
  await page.waitForTimeout(200);
  assert.equal(await valueOf(call, key, shape1), 1, "Try moves the switch so its window shows the position");
  const fields = editor.locator(".rt-name-field");
  await fields.nth(0).fill("Low pass");
  await fields.nth(2).fill("High pass");
  await editor.locator("text=Save names").click();
  assert.equal(await editor.locator(".err").textContent(), "Every position needs a name: position 2 has none.");
  await fields.nth(1).fill(" low PASS ");
  await editor.locator("text=Save names").click();
  assert.equal(await editor.locator(".err").textContent(), "Two positions cannot share a name: “low PASS” is given twice.");
  await fields.nth(1).fill("Band pass");
  await shoot(page, "check-naming");
  await editor.locator("text=Save names").click();
  await editor.waitFor({ state: "detached" });
  assert.equal(await valueOf(call, key, shape1), before, "the switch is back where it was");
  assert.match(await jobRow.textContent(), /Lands\s*Reported as bare numbers, but named: Low pass, Band pass, High pass/);
  const kept = await page.evaluate(async () => (await import("./plugin/rack.js")).rackPlan({ action: "mapinfo", plugin: { name: "Filter Bank", manufacturer: "Simulab" } }));
  assert.deepEqual(kept.names.map((n) => [n.param, n.count, n.points]), [["Filter 1 Shape", 3, ["Low pass", "Band pass", "High pass"]]]);

  // Calibrating the decay by reading what the plug-in's window shows at each position.
  await slot.locator("text=Calibrate a control…").click();
  await slot.locator(".rt-calib-control").selectOption({ label: "Decay" });
  await slot.locator(".rt-calib-unit").selectOption("s");
  await shoot(page, "check-calibration-pick");
  const remembered = await valueOf(call, key, decay);
  await slot.locator(".rt-calib >> text=Start").click();
  for (let reading = 0; reading < 6; reading++) {
    await slot.locator(".rt-calib h4", { hasText: `reading ${reading + 1} of 6` }).waitFor();
    const x = await valueOf(call, key, decay);
    assert.ok(Math.abs(x - reading * 0.2) < 1e-6, `moved to ${reading * 20}%`);
    if (reading === 2) {
      // Nothing readable: a warning, and the reading stays.
      await slot.locator(".rt-calib-field").fill("about half");
      await slot.locator(".rt-calib >> text=Next").click();
      assert.equal(await slot.locator(".rt-calib .err").textContent(), "Type the number the plugin's window shows, or skip this one.");
      await shoot(page, "check-calibration-read");
    }
    await slot.locator(".rt-calib-field").fill(decaySeconds(x).toFixed(2).replace(".", reading === 3 ? "," : "."));
    await slot.locator(`.rt-calib >> text=${reading === 5 ? "Finish" : "Next"}`).click();
  }
  await slot.locator(".rt-calib p", { hasText: "Saved." }).waitFor();
  assert.equal(await slot.locator(".rt-calib p").textContent(), "Saved. Every TARVEL user gets this calibration.");
  assert.equal(await valueOf(call, key, decay), remembered, "the decay is back where it was");
  await shoot(page, "check-calibration-saved");
  await slot.locator(".rt-calib >> text=Done").click();
  assert.match(await slot.locator(".rt-ck-row", { hasText: "Decay" }).first().textContent(), /Lands\s*Reports 0 to 1, and has been calibrated, so values land exactly/);
  assert.equal(await slot.locator('.rt-ctl[data-index] .rt-ctl-name', { hasText: "Decay" }).textContent(), "Decay ◆");

  // The saved chain asks for "Band pass" on Filter 3 Shape and 2.5 s of decay.
  const report = await page.evaluate(async (id) => {
    const rack = await import("./plugin/rack.js");
    const { data } = await window.tarvelSupabase.from("analyses").select("id,created_at,question,title,chain").eq("id", id);
    const r = await rack.applyChain(data[0], false);
    return { error: r.error || "", rows: r.stages[0].rows.map((x) => ({ control: x.control, result: x.result, op: x.action && x.action.op, shows: x.shows })) };
  }, chainRow.id);
  assert.equal(report.error, "");
  assert.deepEqual(report.rows.map((r) => [r.control, r.result, r.op]), [["Filter 3 Shape", "set", "text"], ["Decay", "set", "set"]]);
  assert.equal(report.rows[0].shows, "Band pass (1)");
  // Measured on the controls themselves.
  assert.equal(await valueOf(call, key, shape3), 0.5, "position 1 of 0–2");
  const seconds = decaySeconds(await valueOf(call, key, decay));
  console.log(`calibrated decay: asked 2.5 s, the window would show ${seconds.toFixed(3)} s (${(Math.abs(seconds - 2.5) / 19.9 * 100).toFixed(3)}% of the span)`);
  assert.ok(Math.abs(seconds - 2.5) / 19.9 <= 0.01, `${seconds} s`);
  assert.deepEqual(page.problems, []);
  await context.close();
});

test("bad input ends in a sentence and changes nothing: the service down, readings that do not rise, a plug-in that leaves", { timeout: 300000 }, async () => {
  const { context, page, call } = await openPage();
  await clearRack(call);
  await signIn(page);
  const key = await loadSimulated("Filter Bank");
  await waitReady(call, key);
  const slot = await openControls(page, "Filter Bank");
  const values = async () => (await call("rackParamValues", [key, false])).map((v) => v[0]);
  const untouched = await values();

  // The service down while a naming is saved.
  await slot.locator("text=Check every control").click();
  await slot.locator(".rt-check-head b", { hasText: /^Checked/ }).waitFor({ timeout: 60000 });
  await slot.locator("button", { hasText: /^Show every control/ }).click();
  const shape2 = slot.locator(".rt-ck-row", { hasText: "Filter 2 Shape" });
  await shape2.locator("text=Change these names").click();
  const editor = slot.locator(".rt-naming");
  await editor.locator("button:text-is(\"Try\") >> nth=2").click();
  await editor.locator(".rt-name-field >> nth=0").fill("Tight");
  const toService = (url) => url.pathname.endsWith("/functions/v1/rack-plan");
  await page.route(toService, (route) => route.abort("connectionrefused"));
  await editor.locator("text=Save names").click();
  await editor.locator(".err").waitFor();
  assert.equal(await editor.locator(".err").textContent(), "Could not save the names: Tarvel’s service is not answering right now. Check that it is running, then try again.");
  assert.deepEqual(await values(), untouched, "the switch Try moved is back");
  await page.unroute(toService);
  await editor.locator("text=Cancel").click();
  const names = await page.evaluate(async () => (await import("./plugin/rack.js")).rackPlan({ action: "mapinfo", plugin: { name: "Filter Bank", manufacturer: "Simulab" } }));
  assert.deepEqual(names.names.map((n) => n.points), [["Low pass", "Band pass", "High pass"]], "what was saved before stands");

  // Readings that do not keep rising or falling are not kept.
  await slot.locator("text=Calibrate a control…").click();
  await slot.locator(".rt-calib-control").selectOption({ label: "Filter 4 Cutoff" });
  await slot.locator(".rt-calib >> text=Start").click();
  for (const [i, reading] of ["10", "20", "15", "30", "40", "50"].entries()) {
    await slot.locator(".rt-calib-field").fill(reading);
    await slot.locator(`.rt-calib >> text=${i === 5 ? "Finish" : "Next"}`).click();
  }
  await slot.locator(".rt-calib p.err").waitFor();
  assert.equal(await slot.locator(".rt-calib p.err").textContent(),
    "Could not save: The readings do not keep rising or falling: 20 at 20% of the travel, then 15 at 40%. Tarvel cannot tell those positions apart by their value. Read them again from the plugin's window.");
  await shoot(page, "check-calibration-refused");
  await slot.locator(".rt-calib >> text=Done").click();
  assert.deepEqual(await values(), untouched, "nothing the producer set has moved");
  const curves = await page.evaluate(async () => (await import("./plugin/rack.js")).rackPlan({ action: "mapinfo", plugin: { name: "Filter Bank", manufacturer: "Simulab" } }));
  assert.deepEqual(curves.curves.map((c) => c.param), ["Decay"], "no calibration of Filter 4 Cutoff was kept");

  // A plug-in that leaves during its check.
  const big = await call("rackLoad", [ids.get("http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo")]);
  await waitReady(call, big);
  const leaving = await openControls(page, "LSP Impulse Reverb Stereo");
  await leaving.locator("text=Check every control").click();
  // Taken out as soon as its check starts: on an idle machine the whole check
  // of this plug-in can end within a few hundred milliseconds.
  await page.waitForFunction(() => window.tarvelCheckRunning === true, null, { polling: 5 });
  await call("rackRemove", [big]);
  await page.waitForSelector(".rt-check-notice:not([hidden])", { timeout: 30000 });
  assert.equal(await page.textContent(".rt-check-notice"), "The check of LSP Impulse Reverb Stereo stopped: the plugin left the rack. Nothing else was changed.✕");
  assert.equal(await page.evaluate(() => window.tarvelCheckRunning), false);
  assert.deepEqual(await values(), untouched, "the other plug-in is as it was");
  await shoot(page, "check-plugin-left");
  // Told to the producer, not counted as something that went wrong.
  const problems = await page.evaluate(() => {
    window.__tarvelHookDiag("d");
    return window.__tarvelHookResults.d.log.filter((line) => !/^\S+ {2}(note|slow|froze): /.test(line) && !/ {2}slow redraw/.test(line));
  });
  assert.deepEqual(problems, []);
  assert.equal(await page.isVisible(".rt-diag-badge"), false);
  assert.deepEqual(page.problems, []);
  await context.close();
});

test("the verdict table: 999 ms for 1.00 s lands, Filter 1–4 Shape is one job, the counts and the search", { timeout: 120000 }, async () => {
  for (const width of [980, 1400]) await verdictTable(width);
});

async function verdictTable(width) {
  const { context, page } = await openPage(width);
  const table = await page.evaluate(async () => {
    const core = await import("./plugin/check-core.js");
    const { renderCheck } = await import("./plugin/check.js");
    // A plug-in as it answers: a time shown in ms below a second and in s above, which lands on 999 ms when asked for 1.00 s.
    const specs = [
      { displayName: "Time", unit: "s", texts: ["300 ms", "1.00 s"], lands: "999 ms" },
      { displayName: "Late", unit: "s", texts: ["300 ms", "1.00 s"], lands: "1.30 s" },
      ...[1, 2, 3, 4].map((n) => ({ displayName: `Filter ${n} Shape`, valueStrings: ["0", "1", "2"] })),
      { displayName: "Drive", unit: "", texts: ["0.30", "0.70"] },
      { displayName: "Link", unit: "", texts: ["On", "On"] },
    ];
    const controls = specs.map((s, index) => ({ index, identifier: `c${index}`, displayName: s.displayName, label: "", unit: s.unit || "", valueStrings: s.valueStrings, value: 0.5 }));
    const values = controls.map(() => 0.5);
    const call = {
      rackSetParam: async (key, i, v) => { values[i] = v; return true; },
      rackParamValues: async () => values.map((v, i) => [v, specs[i].texts ? specs[i].texts[v < 0.5 ? 0 : 1] : "0"]),
      rackSetParamByText: async () => ({ ok: false }),
      rackSetParamByValue: async (key, i) => ({ ok: true, normalised: 0.7, text: specs[i].lands }),
    };
    const rows = await core.checkPlugin(call, 1, controls, () => false, () => null);
    const list = { controls, map: { curves: [], names: [], aliases: [{ control: "time", param: "Time" }] }, check: { running: false, finished: true, done: rows.length, total: rows.length, rows, stop: false, only: true, error: "", filter: "", focus: null } };
    const box = document.createElement("div");
    box.className = "rt-tools rt-verdict-table";
    document.querySelector(".rt-rack").prepend(box);
    const draw = () => box.replaceChildren(renderCheck(1, list, () => false, () => null, draw));
    draw();
    const read = () => [...box.querySelectorAll(".rt-ck-row")].map((r) => r.textContent);
    const jobsOnly = read();
    box.querySelector(".rt-check-head button").click();
    // Every row in one picture.
    box.querySelector(".rt-ck-list").style.maxHeight = "none";
    window.verdictBox = box;
    return { counts: box.querySelector(".rt-check-counts").textContent, advice: box.querySelector(".rt-check-advice").textContent, jobsOnly, every: read() };
  });
  await page.locator(".rt-verdict-table").screenshot({ path: path.join(shots, `check-every-verdict-${width}.png`) });
  const searched = await page.evaluate(() => {
    const box = window.verdictBox;
    const read = () => [...box.querySelectorAll(".rt-ck-row")].map((r) => r.textContent);
    const find = box.querySelector(".rt-ck-find");
    find.value = "filter 3";
    find.dispatchEvent(new Event("input"));
    const found = read();
    find.value = "nothing";
    find.dispatchEvent(new Event("input"));
    const none = box.querySelector(".rt-ck-list").textContent;
    return { found, none };
  });
  assert.equal(table.counts, "1 land exactly · 1 approximate · 1 switch to name · 1 control to calibrate · 1 do not move");
  assert.equal(table.advice, "That is 2 jobs, not 5 - a plugin publishes the same switch once per band, filter or step. Do each one on the control named here and every copy of it follows.");
  assert.deepEqual(table.jobsOnly, [
    "Filter 1 Shape + 3 like it3 positionsNeeds namingReported as bare numbers, 0 to 2. Name them once on this control and every chain can ask for them by name.Name the positions",
    "Drivereports 0 to 1Needs calibratingReports 0 to 1 and keeps its real values in the plugin's own window. Calibrate it once and every control like it follows.Calibrate this control",
    "Lateshows sApproximateAsked for 1 s and landed on 1.30 s - 43% of the span out",
    "Linkdoes not moveDoes not moveShows “On” at both 30% and 70% of its travel. Either it is fixed, it only moves outside that range, or what it does depends on another control.",
  ]);
  assert.equal(table.every.find((r) => r.startsWith("Time")), "Time ●shows sLandsAsked for 1 s, landed on 999 ms", "999 ms for 1.00 s is a 0.1% miss, and chains name Time");
  assert.equal(table.every.length, 8);
  assert.deepEqual(searched.found.map((r) => r.slice(0, 14)), ["Filter 3 Shape"]);
  assert.equal(searched.none, "No control here is called “nothing”.");
  await context.close();
}

test("the check's views at 1400 px: every control, the naming editor and the calibration tool", { timeout: 180000 }, async () => {
  const { context, page, call } = await openPage(1400);
  await clearRack(call);
  await signIn(page);
  const key = await loadSimulated("Filter Bank");
  await waitReady(call, key);
  const untouched = (await call("rackParamValues", [key, false])).map((v) => v[0]);
  const slot = await openControls(page, "Filter Bank");
  await slot.locator("text=Check every control").click();
  await slot.locator(".rt-check-head b", { hasText: /^Checked/ }).waitFor({ timeout: 60000 });
  await slot.locator("button", { hasText: /^Show every control/ }).click();
  await shoot(page, "check-verdicts");
  await slot.locator(".rt-ck-row", { hasText: "Filter 2 Shape" }).locator("button.rt-ck-act").click();
  await slot.locator(".rt-naming").waitFor();
  await shoot(page, "check-naming");
  await slot.locator(".rt-naming >> text=Cancel").click();
  await slot.locator("text=Calibrate a control…").click();
  await slot.locator(".rt-calib-control").selectOption({ label: "Decay" });
  await shoot(page, "check-calibration-pick");
  await slot.locator(".rt-calib >> text=Start").click();
  await slot.locator(".rt-calib-field").waitFor();
  await shoot(page, "check-calibration-read");
  await slot.locator(".rt-calib >> text=Cancel").click();
  assert.deepEqual((await call("rackParamValues", [key, false])).map((v) => v[0]), untouched, "looking changes nothing");
  assert.deepEqual(page.problems, []);
  await context.close();
});

