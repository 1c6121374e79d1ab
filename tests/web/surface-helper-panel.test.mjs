// The LOGIC PLUGS tab's surface panel on the helper's own ports: the real
// Tarvel Surface helper on a dummy JACK server of this test's own, the
// simulated Logic's surface side as a JACK client beside it, and the real
// processor's page in Chromium. The helper killed while the panel is on shows
// as not answering; Logic going quiet mid-survey ends the survey with a plain
// line, and nothing is written for what was not read.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { PageHost, launchBrowser } from "./support.mjs";
import { startService, setSiteSettings } from "./service.mjs";
import { seedData, OWNER_EMAIL } from "./chain-seed.mjs";
import { openPluginPage, signInOwner, openLogicPlugsTab, waitForLogicDisplay, turnFromPanel } from "./plugin-page.mjs";
import { freeUdpPort, roadEnv, serverName, startJack, startHelper } from "./jack.mjs";

const PASSWORD = "surface-helper-password";

let service;
let jack;
let helper;
let env;
let host;
let browser;
let page;

before(async () => {
  const seeded = await seedData({ password: PASSWORD, chains: [] });
  service = await startService({ seed: seeded.data, env: { TARVEL_SERVICE_OWNERS: OWNER_EMAIL } });
  await setSiteSettings(service.url, OWNER_EMAIL, PASSWORD, { midiTab: true });
  env = roadEnv(serverName("tarvel-panel"), await freeUdpPort());
  jack = await startJack("tarvel-panel", env);
  helper = await startHelper(env);
  host = await PageHost.start({ env });
  host.send({ cmd: "logicJack", track: "Audio 1", slots: ["Tarvel", "Channel EQ", "Compressor"], pageLabelMs: 200 });
  assert.equal((await host.next((m) => m.logicJack !== undefined)).logicJack, true);
  browser = await launchBrowser();
  ({ page } = await openPluginPage(browser, host, service.url));
  await signInOwner(page, PASSWORD);
  await openLogicPlugsTab(page);
});

after(async () => {
  await browser?.close();
  if (host) {
    host.send({ cmd: "logicJackStop" });
    await host.stop();
  }
  await helper?.stop();
  await jack?.stop();
  await service?.stop();
});

const logicState = async () => {
  host.send({ cmd: "logicJackState" });
  return (await host.next((m) => m.logicJackState !== undefined)).logicJackState;
};

test("on the helper's own ports the panel shows Logic's display and works its plug-ins", async () => {
  await page.waitForSelector('.rt-sf-port[data-port="to"] option', { state: "attached" });
  assert.equal(await page.inputValue('.rt-sf-port[data-port="to"]'), "");
  await page.click(".rt-sf-switch");
  await page.waitForSelector('.rt-sf-status[data-kind="talking"]', { timeout: 15000 });
  const status = await page.textContent(".rt-sf-status");
  assert.match(status, /Tarvel → Logic on Tarvel Surface, Logic → Tarvel on Tarvel Surface Feedback\./);
  assert.ok(!status.includes("helper"), status);

  // The cells follow what Logic draws.
  const showsLogic = () => waitForLogicDisplay(page, async () => (await logicState()).rows);
  await page.click('.rt-sf-button[data-note="43"]');
  await page.waitForFunction(() => document.querySelector('.rt-lcd-row[data-row="0"] .rt-lcd-cell').textContent.startsWith("Ins1Pl"));
  await page.waitForSelector('.rt-sf-button[data-note="43"].rt-lit');
  await showsLogic();
  await page.click('.rt-sf-button[data-note="33"]');
  await page.waitForFunction(() => document.querySelector('.rt-lcd-row[data-row="0"] .rt-lcd-cell').textContent.trim() === "LowCuFr");
  await showsLogic();

  const { was, now } = await turnFromPanel(page, 3, 5, async () => (await logicState()).slots[1].settings["Low Shelf Gain"].value);
  assert.ok(now > was, `Low Shelf Gain went from ${was} to ${now}`);
  await showsLogic();
  assert.deepEqual(page.problems, []);
});

test("Logic going quiet mid-survey ends it with a plain line and keeps only what was read", async () => {
  const file = path.join(host.home, "Desktop", "Tarvel-Logic-Survey.json");
  fs.rmSync(file, { force: true });
  await page.uncheck(".rt-sf-ranges");
  await page.click(".rt-sf-survey");
  await page.waitForFunction(() => document.querySelector(".rt-sf-step").textContent.startsWith("Now: ChanEQ"), null, { timeout: 30000 });
  host.send({ cmd: "logicJackFaults", frozen: true });
  await host.next((m) => m.logicJackFaults !== undefined);
  await page.waitForFunction(() => document.querySelector(".rt-sf-survey").textContent !== "Stop", null, { timeout: 120000 });
  const lines = await page.$$eval(".rt-sf-results li", (els) => els.map((e) => `${e.dataset.result}|${e.textContent}`));
  console.log(`# Logic quiet mid-survey: ${lines.join(" / ")}`);
  assert.ok(lines.length > 0 && lines.some((l) => l.startsWith("failed|")), lines.join("\n"));
  const read = lines.filter((l) => l.startsWith("surveyed|")).map((l) => l.split("|")[1].split(":")[0]);
  if (read.length === 0) {
    assert.equal(fs.existsSync(file), false, "nothing read, nothing written");
    assert.equal(await page.textContent(".rt-sf-file"), "");
  } else {
    assert.deepEqual(Object.keys(JSON.parse(fs.readFileSync(file, "utf8")).plugins), read);
  }
  host.send({ cmd: "logicJackFaults", frozen: false });
  await host.next((m) => m.logicJackFaults !== undefined);
  assert.deepEqual(page.problems, []);
});

test("the helper killed while the panel is on shows as not answering, and nothing else breaks", async () => {
  await helper.kill();
  await page.waitForFunction(() => document.querySelector(".rt-sf-status").textContent.includes("helper is not answering"),
    null, { timeout: 20000 });
  assert.match(await page.textContent(".rt-sf-status"), /IAC Driver buses can be picked above instead\./);
  // Pressing sends into nothing, and says nothing wrong.
  await page.click('.rt-sf-button[data-note="40"]');
  await page.click(".rt-sf-switch");
  await page.waitForSelector('.rt-sf-status[data-kind="off"]');
  assert.deepEqual(page.problems, []);
});
