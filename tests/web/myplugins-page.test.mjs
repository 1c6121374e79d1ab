// My Plugins' rescan in Chromium on the website's real page with the stand-in
// rack (a real scan of this machine's LV2 and VST3 folders takes minutes): the
// message while the scan is asked for, then what it found, gone after 8 s.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { launchBrowser, repoRoot } from "./support.mjs";
import { startSite } from "./plugin-site.mjs";
import { startService } from "./service.mjs";

const ZAM = "Damien Zammit";
const LIBRARY = ["ZamComp", "ZamEQ2", "ZamTube", "ZamVerb", "ZamDelay"].map((name) => ({ id: `vst3:${name}`, name, manufacturer: ZAM, format: "VST3", category: "Fx", params: [] }));

let service;
let site;
let browser;

before(async () => {
  service = await startService({ stepMs: 0 });
  site = await startSite({ index: path.join(repoRoot, "web/index.html") });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
  await service?.stop();
});

test("rescan says it is looking, then what it found: nothing new, or how many new", { timeout: 60000 }, async () => {
  const context = await browser.newContext({ viewport: { width: 980, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.addInitScript(({ serviceUrl, library }) => {
    window.tarvelSite = { serviceUrl };
    window.standInRack = { library, delays: { rackScan: 600 } };
  }, { serviceUrl: service.url, library: LIBRARY });
  await page.addInitScript({ path: path.join(repoRoot, "tests/web/fixtures/stand-in-rack.js") });
  await page.goto(site.url);
  await page.waitForSelector("html[data-ready=plugin]");
  await page.click(".rt-myplugins-button");
  await page.waitForSelector(".rt-maker");

  const line = () => page.textContent(".rt-rescan");
  await page.click("text=Rescan for plugins");
  assert.equal(await line(), "Rescan for pluginsChecking for new plugins…");
  await page.waitForFunction(() => /✓/.test(document.querySelector(".rt-rescan").textContent));
  assert.equal(await line(), "Rescan for plugins✓ Up to date: no new plugins since the last check. 5 effects found.");

  // A plug-in installed since: the scan finds it.
  await page.evaluate(() => {
    const { library, rack } = window.standInRack;
    library.push({ id: "vst3:ZamGate", name: "ZamGate", manufacturer: "Damien Zammit", format: "VST3", category: "Fx", params: [] });
    rack.scanCount = library.length;
  });
  await page.click("text=Rescan for plugins");
  await page.waitForFunction(() => /Found/.test(document.querySelector(".rt-rescan").textContent));
  assert.equal(await line(), "Rescan for plugins✓ Found 1 new plugin. 6 effects in all.");
  assert.match(await page.textContent(".rt-mp-status"), /^6 of 6 supported plugins enabled\./, "ZamGate is supported, and starts enabled");
  await page.waitForFunction(() => document.querySelector(".rt-rescan").textContent === "Rescan for plugins", null, { timeout: 12000 });
  assert.deepEqual(problems, []);
  await context.close();
});
