// Time from "chain arrived" to "report shown" for a four-plug-in chain, split
// into loading, planning, setting and measuring, in Chromium against the real
// service. With a page host whose processor answers the rack's functions, the
// chain goes to real Debian plug-ins; otherwise to the stand-in rack (fixed,
// instant native answers, real control lists), which times the page and the
// service alone, and says so.
//   node bench/rack_apply.mjs            (TARVEL_BENCH_RUNS, default 5)
import path from "node:path";
import { createRequire } from "node:module";
import { PageHost, launchBrowser, repoRoot } from "../tests/web/support.mjs";
import { startSite } from "../tests/web/plugin-site.mjs";
import { startService } from "../tests/web/service.mjs";

const require = createRequire(import.meta.url);
const REAL = require("../service/test/fixtures/real-controls.json");
const runs = Number(process.env.TARVEL_BENCH_RUNS ?? 5);
const PASSWORD = "bench-password";
const FOUR = ["LSP Parametric Equalizer x16 Stereo", "LSP Compressor Stereo", "ZamTube", "LSP Limiter Stereo"];
const QUESTION = "Warm vocal, a bit of tube, with a limiter for streaming";
const PLACES = [
  ["LV2", "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo"], ["LV2", "http://lsp-plug.in/plugins/lv2/compressor_stereo"],
  ["VST3", "/usr/lib/vst3/ZamTube.vst3"], ["LV2", "http://lsp-plug.in/plugins/lv2/limiter_stereo"],
];

const service = await startService({ env: { TARVEL_DEMO_PASSWORD: PASSWORD }, stepMs: 0 });
const browser = await launchBrowser();
let host = null;
let site = null;
try {
  let page;
  let where;
  try {
    host = await PageHost.start();
    for (const [format, identifier] of PLACES) {
      host.send({ cmd: "addPlugin", format, identifier });
      const { added } = await host.next((m) => m.added !== undefined, 30000);
      if (!added) throw new Error(`the page host could not add ${identifier}`);
    }
    page = await browser.newPage({ viewport: { width: 980, height: 900 } });
    await page.addInitScript((serviceUrl) => { window.tarvelSite = { serviceUrl }; }, service.url);
    await page.goto(host.root);
    await page.waitForSelector("html[data-ready=plugin]");
    const state = await page.evaluate(() => import("./bridge.js").then((b) => Promise.race([b.nativeFunction("rackGetState")(), new Promise((r) => setTimeout(() => r(null), 3000))])));
    if (!state || !Array.isArray(state.slots)) throw new Error("this build's processor has no rack functions");
    where = "real plug-ins through the page host's processor";
  } catch (error) {
    console.log(`rack apply: ${error.message}; using the stand-in rack`);
    await page?.close();
    site = await startSite({ index: path.join(repoRoot, "web/index.html") });
    page = await browser.newPage({ viewport: { width: 980, height: 900 } });
    const library = FOUR.map((name, i) => {
      const p = REAL.find((x) => x.name === name);
      return { id: `bench:${i}`, name: p.name, manufacturer: p.manufacturer, format: p.format, category: p.category, params: p.params.map((c) => ({ ...c, default: c.default ?? c.value ?? 0 })) };
    });
    await page.addInitScript(({ serviceUrl, library }) => {
      window.tarvelSite = { serviceUrl };
      window.standInRack = { library, loadMs: 0 };
    }, { serviceUrl: service.url, library });
    await page.addInitScript({ path: path.join(repoRoot, "tests/web/fixtures/stand-in-rack.js") });
    await page.goto(site.url);
    await page.waitForSelector("html[data-ready=plugin]");
    where = "the stand-in rack (native answers instant), real control lists and the real service";
  }

  await page.click("#btnAccount");
  await page.fill("#signInEmail", "demo@tarvel.local");
  await page.fill("#signInPassword", PASSWORD);
  await page.click("#signInGo");
  await page.waitForSelector('html[data-signed-in="true"]', { timeout: 20000 });

  const phases = { loading: [], planning: [], setting: [], measuring: [], total: [] };
  for (let run = 0; run < runs; ++run) {
    const t = await page.evaluate(async (question) => {
      const rack = await import("./plugin/rack.js");
      // Every run starts from an empty rack, so the four plug-ins are loaded each time.
      for (const slot of rack.getRack().slots) await (await import("./bridge.js")).nativeFunction("rackRemove")(slot.key);
      const measured = new Promise((resolve) => window.addEventListener("tarvel:trimsmeasured", resolve, { once: true }));
      const applied = new Promise((resolve) => window.addEventListener("tarvel:chainapplied", (e) => resolve(e.detail), { once: true }));
      document.getElementById("studioAsk").value = question;
      document.getElementById("askGo").click();
      const report = await applied;
      await Promise.race([measured, new Promise((resolve) => setTimeout(resolve, 60000))]);
      const shown = document.querySelector(".rt-summary")?.textContent || "";
      return { ...rack.timings, shown, plugins: report.stages.map((s) => s.plugin + (s.slot ? "" : " (not loaded)")), error: report.error || "" };
    }, QUESTION);
    if (t.error) throw new Error(`the chain was not applied: ${t.error}`);
    // Timings of another chain (stand-ins for plug-ins the page did not know yet) would measure something else.
    if (t.plugins.join("|") !== FOUR.join("|")) throw new Error(`the chain was not the four plug-ins': ${t.plugins.join(", ")}`);
    phases.loading.push(t.loaded - t.started);
    phases.planning.push(t.planned - t.loaded);
    phases.setting.push(t.set - t.planned);
    // After the 1.5 s wait the page gives the producer before measuring.
    phases.measuring.push(t.measured - t.set - 1500);
    phases.total.push(t.set - t.started);
    if (run === 0) console.log(`rack apply: ${t.plugins.join(", ")}; report "${t.shown}"`);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`rack apply on ${where}, ${runs} runs, median ms:`);
  for (const [name, xs] of Object.entries(phases)) {
    console.log(`  ${name.padEnd(10)} ${median(xs).toFixed(0).padStart(7)}   (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`);
  }
  console.log("  (total: chain arrived to report shown, without the measuring that follows it)");
} finally {
  await browser.close();
  await host?.stop();
  await site?.close();
  await service.stop();
}
