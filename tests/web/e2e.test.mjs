// End to end: the plug-in window's page (served by a real processor) against
// the real stand-in service. Sign in with the demo account, ask the Studio for
// a sound, and get a saved chain back with its progress streamed first.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, launchBrowser, callNative } from "./support.mjs";
import { startService } from "./service.mjs";

const DEMO_EMAIL = "demo@tarvel.local";
const DEMO_PASSWORD = "e2e-demo-password";
// The client library names its session key after the service's host.
const SESSION_KEY = "sb-127-auth-token";

let host;
let browser;
let service;

before(async () => {
  service = await startService({ env: { TARVEL_DEMO_PASSWORD: DEMO_PASSWORD } });
  host = await PageHost.start();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await service?.stop();
});

/** The window's page in Chromium, pointed at the test's service, recording the chain events. */
async function openPluginPage() {
  const page = await browser.newPage({ viewport: { width: 980, height: 760 } });
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.addInitScript((serviceUrl) => {
    window.tarvelSite = { serviceUrl };
    window.chainEvents = [];
    for (const type of ["tarvel:chainprogress", "tarvel:chainbuilt"]) {
      window.addEventListener(type, (event) => window.chainEvents.push({
        type,
        detail: event.detail,
        busyShown: !document.getElementById("chainBusy").hidden,
      }));
    }
  }, service.url);
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready]");
  return { page, problems };
}

/** Starts signed out: no session left in the secure store by an earlier test. */
async function clearSession() {
  const page = await browser.newPage();
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready]");
  await callNative(page, "storageRemove", [SESSION_KEY]);
  await page.close();
}

async function signIn(page, email, password) {
  await page.click("#btnAccount");
  await page.fill("#signInEmail", email);
  await page.fill("#signInPassword", password);
  await page.click("#signInGo");
}

test("inside the plug-in: the demo account signs in, the Studio builds a chain and it is saved", async () => {
  await clearSession();
  const { page, problems } = await openPluginPage();
  assert.equal(await page.getAttribute("html", "data-ready"), "plugin");
  assert.equal(await page.evaluate(() => location.hash), "#studio");
  assert.equal(await page.evaluate(() => document.querySelector(".pane.active")?.id), "paneStudio");

  await signIn(page, DEMO_EMAIL, DEMO_PASSWORD);
  await page.waitForSelector('html[data-signed-in="true"]', { timeout: 15000 });
  assert.equal((await page.textContent("#btnAccount")).trim(), DEMO_EMAIL);

  // The session went to the secure store through the bridge, not to the web view's storage.
  const stored = (await callNative(page, "storageGet", [SESSION_KEY])).result;
  assert.equal(typeof stored, "string");
  assert.equal(JSON.parse(stored).user.email, DEMO_EMAIL);
  assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("sb-"))), []);

  const question = "Warm vocal with a short plate reverb";
  await page.fill("#studioAsk", question);
  await page.selectOption("#askSource", "vocal");
  await page.click("#askGo");
  await page.waitForSelector("#playResult .chain", { timeout: 30000 });

  const events = await page.evaluate(() => window.chainEvents);
  const phases = events.filter((e) => e.type === "tarvel:chainprogress").map((e) => e.detail.phase);
  assert.equal(phases[0], "start");
  assert.ok(phases.filter((p) => p === "progress").length >= 2, phases.join());
  assert.equal(phases.at(-1), "end");
  assert.equal(events.at(-2).detail.ok, true);
  assert.ok(events.filter((e) => e.type === "tarvel:chainprogress").every((e) => e.busyShown), "the build view shows while progress arrives");
  const growing = events.filter((e) => e.detail.phase === "progress").map((e) => e.detail.stages.length);
  assert.deepEqual(growing, [...growing].sort((a, b) => a - b), "stages only grow");

  // The answer came last, once, with the saved row.
  const built = events.filter((e) => e.type === "tarvel:chainbuilt");
  assert.equal(built.length, 1);
  assert.equal(events.at(-1).type, "tarvel:chainbuilt");
  const row = built[0].detail;
  assert.match(row.id, /^[0-9a-f-]{36}$/);
  // The Source filter travels beside the question, never inside it.
  assert.equal(row.question, question);
  assert.deepEqual(row.chain.filters, { source: "vocal" });
  assert.ok(row.chain.chain.length >= 2);
  assert.ok(row.chain.chain.some((stage) => stage.effect === "reverb"));

  // What the producer sees: the chain's title and every stage's plug-in, the build view gone.
  const shown = await page.evaluate(() => ({
    id: document.querySelector("#playResult .chain").dataset.chainId,
    title: document.querySelector("#playResult .chain h2").textContent,
    plugins: [...document.querySelectorAll("#playResult .stage-title b")].map((b) => b.textContent),
    busy: document.getElementById("chainBusy").hidden,
    error: document.getElementById("askErr").hidden,
  }));
  assert.equal(shown.id, row.id);
  assert.equal(shown.title, row.title);
  assert.deepEqual(shown.plugins, row.chain.chain.map((stage) => stage.plugin));
  assert.equal(shown.busy, true);
  assert.equal(shown.error, true);

  // The chain is in the account's library, read back through the page's own client.
  const saved = await page.evaluate(async (id) => {
    const { data, error } = await window.tarvelSupabase.from("analyses").select("id,question").eq("id", id);
    return error ? error.message : data;
  }, row.id);
  assert.deepEqual(saved, [{ id: row.id, question: row.question }]);

  // A new page load finds the sign-in in the secure store.
  await page.reload();
  await page.waitForSelector('html[data-signed-in="true"]', { timeout: 15000 });
  assert.deepEqual(problems, []);

  // Signing out removes it there too.
  await page.click("#btnAccount");
  await page.click("#signOutGo");
  await page.waitForSelector('html[data-signed-in="false"]');
  assert.equal((await callNative(page, "storageGet", [SESSION_KEY])).result, null);
  await page.close();
});

/** The element's text once the page has put it there (handlers may answer a moment later). */
async function expectText(page, selector, text) {
  await page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text], { timeout: 5000 })
    .catch(() => {});
  assert.equal(await page.textContent(selector), text);
}

test("the Studio says what is wrong: a wrong password, no sign-in, too short a question", async () => {
  await clearSession();
  const { page } = await openPluginPage();
  await page.waitForSelector('html[data-signed-in="false"]');

  await page.fill("#studioAsk", "hi");
  await page.click("#askGo");
  await expectText(page, "#askErr", "Describe the sound in a few words first.");

  await page.fill("#studioAsk", "Punchy drums with a big room");
  await page.click("#askGo");
  await expectText(page, "#askErr", "Sign in to build a chain.");
  await page.waitForFunction(() => document.getElementById("signInDialog").open, null, { timeout: 5000 }).catch(() => {});
  assert.equal(await page.evaluate(() => document.getElementById("signInDialog").open), true);

  await page.fill("#signInEmail", DEMO_EMAIL);
  await page.fill("#signInPassword", "not-the-password");
  await page.click("#signInGo");
  await page.waitForSelector("#signInDialog [data-sign-in-error]:not([hidden])");
  await expectText(page, "#signInDialog [data-sign-in-error]", "That e-mail and password do not match an account.");
  assert.equal(await page.getAttribute("html", "data-signed-in"), "false");
  assert.deepEqual(await page.evaluate(() => window.chainEvents), []);
  await page.close();
});
