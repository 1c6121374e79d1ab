// The LOGIC PLUGS tab in Chromium on the real processor's page, against the
// real service (an owner named in its environment, an ordinary account beside
// it) and the simulated Logic: the tab shown and hidden without a reload, the
// preset writer read back from the file it wrote, and the control-surface
// panel working the simulated Logic's surface side (display, lights, buttons,
// V-Pots, survey, log). Screenshots at 980 px go to TARVEL_ARTEFACTS.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { PageHost, launchBrowser, repoRoot } from "./support.mjs";
import { startService, setSiteSettings, signUp } from "./service.mjs";
import { seedData, OWNER_EMAIL } from "./chain-seed.mjs";
import {
  openPluginPage, signInOwner, openLogicPlugsTab, signOut, logicPlugsTabShown, panelCells, waitForLogicDisplay, turnFromPanel,
} from "./plugin-page.mjs";
import { freeUdpPort } from "./jack.mjs";

const PASSWORD = "logic-plugs-password";
const ORDINARY = { email: "someone@tarvel.local", password: "someone-password" };
const shots = process.env.TARVEL_ARTEFACTS ?? path.join(repoRoot, "build/ci/artefacts");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let service;
let host;
let browser;
let opened;
let page;

before(async () => {
  const seeded = await seedData({ password: PASSWORD, chains: [] });
  service = await startService({ seed: seeded.data, env: { TARVEL_SERVICE_OWNERS: OWNER_EMAIL } });
  await signUp(service.url, ORDINARY.email, ORDINARY.password);
  // No helper listens on this port: the helper's own ports find nobody answering.
  host = await PageHost.start({ env: { TARVEL_SURFACE_PORT: String(await freeUdpPort()) } });
  host.send({ cmd: "logic", track: "Audio 1", slots: ["Tarvel", "Channel EQ", "Compressor"], scale: 0.05 });
  await host.next((m) => m.logic !== undefined);
  host.send({ cmd: "logicSurface", pageLabelMs: 200 });
  await host.next((m) => m.logicSurface !== undefined);
  browser = await launchBrowser();
  opened = await openPluginPage(browser, host, service.url);
  page = opened.page;
  fs.mkdirSync(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await service?.stop();
});

async function shoot(name) {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(shots, `logic-plugs-${name}-980.png`), fullPage: true });
}

/** Waits for the page's "whoami" for the account now signed in, while fn signs it in. */
async function whoamiDuring(fn) {
  const answered = page.waitForResponse((r) => r.url().includes("/functions/v1/rack-plan")
    && (r.request().postData() ?? "").includes("whoami"), { timeout: 20000 });
  await fn();
  return (await answered).json();
}

const surfaceState = async () => {
  host.send({ cmd: "logicSurfaceState" });
  return (await host.next((m) => m.logicSurfaceState !== undefined)).logicSurfaceState;
};
const cellsTrimmed = async (row) => (await panelCells(page, row)).map((c) => c.trim());

test("the tab shows to an owner once the site switches it on, without a reload, and leaves with the owner", async () => {
  assert.equal((await whoamiDuring(() => signInOwner(page, PASSWORD))).owner, true);
  await page.evaluate(() => { window.notReloaded = true; });
  assert.equal(await logicPlugsTabShown(page), false, "setting off: no tab");
  assert.equal(await page.locator("#paneMidi").count(), 1);

  assert.equal((await setSiteSettings(service.url, OWNER_EMAIL, PASSWORD, { midiTab: true })).midiTab, true);
  // The producer comes back to the window.
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await openLogicPlugsTab(page);
  assert.equal(await page.evaluate(() => window.notReloaded), true);
  assert.equal((await page.textContent('#navTabs [data-pane="paneStudio"]')).trim(), "TARVEL");
  assert.equal(await page.locator("#paneMidi").isVisible(), true);

  await signOut(page);
  await page.waitForSelector("#paneMidi", { state: "hidden" });
  assert.equal(await page.locator("#paneStudio.active").count(), 1, "back on the main window");
  assert.equal(await logicPlugsTabShown(page), false);

  // An ordinary account never sees it, setting on or not.
  assert.equal((await whoamiDuring(() => signInOwner(page, ORDINARY.password, ORDINARY.email))).owner, false);
  assert.equal(await logicPlugsTabShown(page), false);
  await signOut(page);

  // The owner again: the check is asked again for the new user.
  assert.equal((await whoamiDuring(() => signInOwner(page, PASSWORD))).owner, true);
  await openLogicPlugsTab(page);
  assert.deepEqual(page.problems, []);
});

test("Logic plugs: factory values fill a field, a non-number stops the write, and a preset is written and read back", async () => {
  await openLogicPlugsTab(page);
  await page.waitForSelector(".rt-lp-table tbody tr");
  await page.selectOption(".rt-lp-plugin", "Channel EQ");
  await page.waitForFunction(() => document.querySelectorAll(".rt-lp-table tbody tr").length === 16);
  assert.equal(await page.evaluate(() => localStorage.getItem("tarvel_logicplugs")), "Channel EQ");
  await shoot("tool");

  const row = (n) => page.locator(`.rt-lp-table tr[data-n="${n}"]`);
  // A factory value's button fills its field and marks the row changed.
  const factory = row(1).locator(".rt-lp-factory").first();
  const label = await factory.textContent();
  await factory.click();
  const filled = await row(1).locator(".rt-lp-value").inputValue();
  assert.ok(label.startsWith(`${filled} (`), `${label} put ${filled}`);
  assert.equal(await row(1).getAttribute("class"), "rt-changed");

  const folder = path.join(host.home, "Music/Audio Music Apps/Plug-In Settings/Channel EQ/Tarvel");
  const before = fs.existsSync(folder) ? fs.readdirSync(folder) : [];
  await row(4).locator(".rt-lp-value").fill("x");
  assert.equal(await row(4).locator(".rt-lp-value").getAttribute("aria-invalid"), "true");
  await page.fill(".rt-lp-name", "Never written");
  await page.click(".rt-lp-write");
  assert.equal(await page.textContent(".rt-lp-answer"), "One of the values is not a number.");
  assert.deepEqual(fs.existsSync(folder) ? fs.readdirSync(folder) : [], before, "nothing written");

  // A comma counts as a decimal point; a 200-character name is cut to 60.
  await row(4).locator(".rt-lp-value").fill("2,5");
  await page.fill(".rt-lp-name", "N".repeat(200));
  assert.equal((await page.inputValue(".rt-lp-name")).length, 60);
  await page.click(".rt-lp-write");
  await page.waitForSelector('.rt-lp-answer[data-kind="written"]');
  const answer = await page.textContent(".rt-lp-answer");
  const file = path.join(folder, `${"N".repeat(60)}.pst`);
  assert.equal(answer, `Written, with 2 settings changed from Logic's default: ${file}`);
  // Read as Logic reads it: low byte first when the file is marked so, else high byte first.
  const bytes = fs.readFileSync(file);
  const low = bytes.toString("latin1", 12, 20) === "GAMETSPP";
  const word = (at) => (low ? bytes.readInt32LE(at) : bytes.readInt32BE(at));
  const float = (n) => (low ? bytes.readFloatLE(28 + 4 * n) : bytes.readFloatBE(28 + 4 * n));
  assert.equal(word(20), 1092, "Channel EQ's code");
  assert.equal(float(4), 2.5);
  assert.equal(Math.round(float(1) * 1000) / 1000, Number(filled));

  // Back to Logic's defaults: nothing changed, and a write says so.
  await page.click(".rt-lp-reset");
  assert.equal(await page.locator(".rt-lp-table tr.rt-changed, .rt-lp-table tr.rt-bad").count(), 0);
  await page.fill(".rt-lp-name", "");
  await page.click(".rt-lp-write");
  await page.waitForSelector('.rt-lp-answer[data-kind="written"]');
  assert.equal(await page.textContent(".rt-lp-answer"),
    `Written, with nothing changed from Logic's default: ${path.join(folder, "Tarvel test.pst")}`);
  assert.deepEqual(page.problems, []);
});

test("the surface panel: a saved port that is gone opens the helper's own, which shows it is not answering", async () => {
  await page.evaluate(() => localStorage.setItem("tarvel_mcu_ports", JSON.stringify({ to: "Gone Bus", from: "Gone Bus Back" })));
  await page.reload();
  await page.waitForSelector("html[data-ready=plugin]");
  await openLogicPlugsTab(page);
  await page.waitForSelector('.rt-sf-port[data-port="to"] option[value="Logic Mackie In"]', { state: "attached" });
  assert.equal(await page.inputValue('.rt-sf-port[data-port="to"]'), "");
  assert.equal(await page.inputValue('.rt-sf-port[data-port="from"]'), "");
  assert.equal(await page.getAttribute(".rt-sf-status", "data-kind"), "off");
  await shoot("surface-off");
  assert.equal(await page.isDisabled('.rt-sf-button[data-note="43"]'), true, "nothing sent while off");

  await page.click(".rt-sf-switch");
  await page.waitForSelector('.rt-sf-status[data-kind="waiting"]');
  await page.waitForFunction(() => document.querySelector(".rt-sf-status").textContent.includes("not answering"));
  const status = await page.textContent(".rt-sf-status");
  assert.match(status, /On, waiting for Logic\. .*input is Tarvel Surface and whose output is Tarvel Surface Feedback/);
  assert.match(status, new RegExp(`Installing Tarvel again from ${service.url}/ adds the helper; IAC Driver buses can be picked above instead\\.`));
  await shoot("surface-waiting");
  await page.click(".rt-sf-switch");
  await page.waitForSelector('.rt-sf-status[data-kind="off"]');
  assert.deepEqual(page.problems, []);
});

test("the surface panel works the simulated Logic: display, lights, V-Pots, note field and log filter", async () => {
  await page.selectOption('.rt-sf-port[data-port="to"]', "Logic Mackie In");
  await page.selectOption('.rt-sf-port[data-port="from"]', "Logic Mackie Out");
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("tarvel_mcu_ports"))),
    { to: "Logic Mackie In", from: "Logic Mackie Out" });
  await page.click(".rt-sf-switch");
  await page.waitForSelector('.rt-sf-status[data-kind="talking"]', { timeout: 10000 });
  assert.match(await page.textContent(".rt-sf-status"), /Tarvel → Logic on Logic Mackie In, Logic → Tarvel on Logic Mackie Out\./);

  // The cells show what Logic draws, a poll or two later.
  const showsLogic = () => waitForLogicDisplay(page, async () => (await surfaceState()).rows);
  await showsLogic();

  // Plug-in mode: the slot list, its light lit; a V-Pot push opens Channel EQ and its names show.
  await page.click('.rt-sf-button[data-note="43"]');
  await page.waitForFunction(() => document.querySelector('.rt-lcd-row[data-row="0"] .rt-lcd-cell').textContent.startsWith("Ins1Pl"));
  await page.waitForSelector('.rt-sf-button[data-note="43"].rt-lit');
  assert.equal(await page.locator('.rt-sf-button[data-note="40"].rt-lit').count(), 0, "Track is dark in Plug-in mode");
  assert.deepEqual((await cellsTrimmed(1)).slice(0, 3), ["Tarvel", "ChanEQ", "Compres"]);
  await page.click('.rt-sf-button[data-note="33"]');
  await page.waitForFunction(() => document.querySelector('.rt-lcd-row[data-row="0"] .rt-lcd-cell').textContent.trim() === "LowCuFr");
  await showsLogic();

  // A V-Pot turn moves the simulated plug-in's value, and the display follows.
  const { was, now } = await turnFromPanel(page, 3, 5, async () => (await surfaceState()).slots[1].settings["Low Shelf Gain"].value);
  assert.ok(now > was, `Low Shelf Gain went from ${was} to ${now}`);
  await showsLogic();
  await shoot("surface-talking");

  // The note field takes 0-127 only, and sends nothing else.
  const sentLines = async () => (await page.inputValue(".rt-sf-log")).split("\n").filter((l) => l.startsWith(">")).length;
  const sentBefore = await sentLines();
  for (const typed of ["300", "x"]) {
    await page.fill(".rt-sf-note", typed);
    await page.click(".rt-sf-note-press");
    assert.equal(await page.textContent(".rt-sf-problem"), "A note is a whole number from 0 to 127.");
  }
  await sleep(600);
  assert.equal(await sentLines(), sentBefore, "nothing sent for a bad note");
  await page.fill(".rt-sf-note", "40");
  await page.click(".rt-sf-note-press");
  assert.equal(await page.textContent(".rt-sf-problem"), "");
  await page.waitForFunction(() => document.querySelector('.rt-lcd-row[data-row="0"] .rt-lcd-cell').textContent.trim() === "Audio 1");

  const all = (await page.inputValue(".rt-sf-log")).split("\n");
  assert.ok(all.some((l) => l.startsWith("> ")) && all.some((l) => l.startsWith("< ")), all.slice(-5).join("\n"));
  assert.deepEqual(page.problems, []);
});

test("a survey from the panel: progress, result lines and the file it names; Stop keeps what was read", async () => {
  const file = path.join(host.home, "Desktop", "Tarvel-Logic-Survey.json");
  fs.rmSync(file, { force: true });
  await page.uncheck(".rt-sf-ranges");
  await page.click(".rt-sf-survey");
  await page.waitForFunction(() => document.querySelector(".rt-sf-survey").textContent === "Stop");
  await page.waitForFunction(() => document.querySelector(".rt-sf-step").textContent.startsWith("Now: "));
  await shoot("survey-running");
  await page.waitForFunction(() => document.querySelector(".rt-sf-survey").textContent !== "Stop", null, { timeout: 120000 });
  const lines = await page.$$eval(".rt-sf-results li", (els) => els.map((e) => e.textContent));
  assert.equal(lines.length, 2, lines.join("\n"));
  assert.ok(lines.every((l) => / settings read$/.test(l)), lines.join("\n"));
  assert.equal(await page.textContent(".rt-sf-file"), `Kept in ${file}`);
  await shoot("survey-finished");

  // The log: every line, or only the survey's "#" steps.
  await page.check(".rt-sf-only-steps");
  const steps = (await page.inputValue(".rt-sf-log")).split("\n").filter(Boolean);
  assert.ok(steps.length > 0 && steps.every((l) => l.startsWith("#")), steps.join("\n"));
  assert.ok(steps.some((l) => l.startsWith("# ChanEQ: surveyed")), steps.join("\n"));
  await page.uncheck(".rt-sf-only-steps");
  assert.ok((await page.inputValue(".rt-sf-log")).split("\n").some((l) => l.startsWith("> ")));

  const survey = JSON.parse(fs.readFileSync(file, "utf8"));
  const logic = await surfaceState();
  assert.deepEqual(Object.keys(survey.plugins).sort(), ["ChanEQ", "Compres"]);
  for (const [short, slot] of [["ChanEQ", 1], ["Compres", 2]]) {
    const member = survey.plugins[short];
    assert.equal(member.slot, slot + 1);
    assert.equal(lines[slot - 1], `${short}: ${member.settings.length} settings read`);
    // Each setting read holds what the simulated plug-in shows for it.
    // (The display's cells hold 7 characters, so Logic shortens a longer value its own way.)
    const shows = Object.values(logic.slots[slot].settings).map((s) => s.shown);
    assert.equal(member.settings.length, shows.length, `${short}: ${member.settings.map((m) => m.name)}`);
    const fits = (value) => shows.includes(value) || shows.some((shown) => shown.length > 7 && shown[0] === value[0]);
    for (const setting of member.settings) assert.ok(fits(setting.value), `${short} ${setting.name}: ${setting.value} not in ${shows}`);
  }

  // Again, with ranges, stopped once the first plug-in is read: what was read is kept.
  fs.rmSync(file, { force: true });
  await page.check(".rt-sf-ranges");
  await page.click(".rt-sf-survey");
  await page.waitForFunction(() => [...document.querySelectorAll(".rt-sf-results li")].some((li) => li.dataset.result === "surveyed"),
    null, { timeout: 120000 });
  await page.click(".rt-sf-survey");
  await page.waitForFunction(() => document.querySelector(".rt-sf-survey").textContent !== "Stop", null, { timeout: 30000 });
  const kept = JSON.parse(fs.readFileSync(file, "utf8"));
  assert.deepEqual(Object.keys(kept.plugins), ["ChanEQ"]);
  assert.equal(kept.plugins.ChanEQ.ranges, true);
  assert.match(await page.textContent(".rt-sf-results"), /ChanEQ: \d+ settings read/);
  assert.equal(await page.textContent(".rt-sf-file"), `Kept in ${file}`);

  await page.click(".rt-sf-switch");
  await page.waitForSelector('.rt-sf-status[data-kind="off"]');
  assert.equal(await page.isDisabled(".rt-sf-survey"), true, "no survey while off");
  assert.deepEqual(page.problems, []);
});
