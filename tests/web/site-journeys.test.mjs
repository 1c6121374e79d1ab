// The website's paths without dead ends, in Chromium against the real service:
// a long library listed whole and opened at its bottom, Pricing leading to a
// real sign-up that shows the plan and keeps its monthly limit, a request it
// cannot read, a request made before signing in that goes ahead after, a paste
// over the limit, and a reload while the service is down.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startService, openWebsite, websiteUnderTest } from "./service.mjs";

const DEMO = { email: "demo@tarvel.local", password: "tarvel-demo" };
const ANON_KEY = "tarvel-local-anon-key";
const FREE_LIMIT = 15;

// The demo account builds a library of 210 chains, past any free month: it runs the service here.
const site = websiteUnderTest({ env: { TARVEL_SERVICE_OWNERS: DEMO.email } });

async function api(url, path, { token, body, method = "POST" } = {}) {
  const response = await fetch(url + path, {
    method,
    headers: { apikey: ANON_KEY, Authorization: `Bearer ${token || ANON_KEY}`, "Content-Type": "application/json", Prefer: "count=exact" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, headers: response.headers, json: await response.json().catch(() => null) };
}

async function tokenFor(url, { email, password }) {
  const { json } = await api(url, "/auth/v1/token?grant_type=password", { body: { email, password } });
  return json.access_token;
}

async function savedChains(url, token) {
  const { headers } = await api(url, "/rest/v1/analyses?select=id&limit=1", { token, method: "GET" });
  return Number(headers.get("content-range").split("/")[1]);
}

const openSite = (fragment, { url = site.service.url, ...options } = {}) => openWebsite(site.browser, url, fragment, options);

async function signIn(page, { email, password }, form = "#accountSignIn") {
  await page.fill(`${form} input[name=email]`, email);
  await page.fill(`${form} input[name=password]`, password);
  await page.click(`${form} button[type=submit]`);
  await page.waitForSelector('html[data-signed-in="true"]');
}

const text = (page, selector) => page.textContent(selector).then((t) => t.trim());

test("a library of 210 chains lists all of them with the right count, and the last one opened comes into view", async () => {
  const token = await tokenFor(site.service.url, DEMO);
  const before = await savedChains(site.service.url, token);
  for (let i = 0; i < 210 - before; i++) {
    const { status } = await api(site.service.url, "/functions/v1/build-chain", { token, body: { question: `Punchy drums take ${i + 1}` } });
    assert.equal(status, 200);
  }
  const { context, page, problems } = await openSite("#account");
  await signIn(page, DEMO);
  await page.evaluate(() => window.showPane("paneLibrary"));
  await page.waitForFunction(() => document.querySelectorAll("#libraryList .library-item").length === 200);
  assert.equal(await text(page, "#libraryStatus"), "210 chains; the newest 200 are listed.");
  assert.equal(await text(page, "#libraryMore"), "Show older chains (10 more)");

  await page.click("#libraryMore");
  await page.waitForFunction(() => document.querySelectorAll("#libraryList .library-item").length === 210);
  assert.equal(await text(page, "#libraryStatus"), "210 chains.");
  assert.equal(await page.isVisible("#libraryMore"), false, "no more to show");
  const ids = await page.$$eval("#libraryList .library-item", (items) => items.map((i) => i.dataset.chainId));
  assert.equal(new Set(ids).size, 210, "each chain once");
  assert.equal(await page.$eval("#libraryList li:last-child .library-question", (q) => q.textContent), "“Punchy drums take 1”", "the oldest is there");

  // The last chain, opened at the bottom of the list, shows where the producer looks.
  const last = page.locator("#libraryList li:last-child .library-item");
  await last.scrollIntoViewIfNeeded();
  await last.click();
  await page.waitForFunction((id) => document.querySelector("#libraryDetail .chain")?.dataset.chainId === id, ids.at(-1));
  const [box, height, scrolled] = await page.evaluate(() => {
    const r = document.querySelector("#libraryDetail .chain h2").getBoundingClientRect();
    return [{ top: r.top, bottom: r.bottom }, window.innerHeight, window.scrollY];
  });
  assert.ok(scrolled > 2000, `the list was scrolled (${scrolled} px)`);
  assert.ok(box.top >= 60 && box.bottom <= height, `the opened chain's title is in the view: ${JSON.stringify(box)} of ${height}`);
  assert.deepEqual(problems, []);
  await context.close();
});

test("Pricing leads to a real sign-up that shows the plan, and the month's limit is kept", async () => {
  const { context, page, problems } = await openSite("#pricing");
  assert.match(await text(page, "#pricingStatus"), /Every account starts on Starter/);
  assert.deepEqual(await page.$$eval("[data-plan-action]", (b) => b.map((x) => x.textContent)), ["Create an account", "Create an account", "Create an account"]);

  await page.click('[data-plan-action="starter"]');
  await page.waitForFunction(() => document.querySelector(".pane.active")?.id === "paneAccount" && document.getElementById("accountSignIn").dataset.mode === "signup");
  assert.equal(await text(page, "#accountSignIn [data-title]"), "Create an account");
  const account = { email: "pricing@tarvel.local", password: "pricing-password" };
  await signIn(page, account);
  await page.waitForFunction(() => /^Starter/.test(document.getElementById("accountPlan").textContent));
  assert.equal(await text(page, "#accountPlan"), `Starter, ${FREE_LIMIT} chains a month, free`);
  assert.match(await text(page, "#accountUsage"), new RegExp(`^0 of ${FREE_LIMIT} chains built in \\w+; ${FREE_LIMIT} left, and it starts again on 1 \\w+\\.$`));

  await page.evaluate(() => window.showPane("panePricing"));
  assert.match(await text(page, "#pricingStatus"), /^You are on Starter: 0 of 15 chains built/);
  assert.equal(await page.getAttribute('[data-plan="starter"]', "class"), "plan current");
  assert.deepEqual(await page.$$eval("[data-plan-action]", (b) => b.map((x) => x.textContent)), ["Your plan", "Not on sale yet", "Not on sale yet"]);

  // The month's chains used up elsewhere; the Studio then says so and nothing is saved.
  const token = await tokenFor(site.service.url, account);
  for (let i = 0; i < FREE_LIMIT; i++) assert.equal((await api(site.service.url, "/functions/v1/build-chain", { token, body: { question: `warm vocal ${i}` } })).status, 200);
  await page.evaluate(() => window.showPane("paneStudio"));
  await page.fill("#studioAsk", "Bright acoustic guitar with a plate");
  await page.click("#askGo");
  await page.waitForSelector("#askErr:not([hidden])");
  assert.match(await text(page, "#askErr"), new RegExp(`You have built all ${FREE_LIMIT} chains your Starter plan gives this month, so this one was not built`));
  assert.equal(await page.$("#playResult .chain"), null);
  assert.equal(await savedChains(site.service.url, token), FREE_LIMIT);
  await page.evaluate(() => window.showPane("paneAccount"));
  await page.waitForFunction((n) => document.getElementById("accountUsage").textContent.startsWith(`${n} of ${n}`), FREE_LIMIT);
  assert.match(await text(page, "#accountUsage"), /none left until 1 \w+\./);
  assert.deepEqual(problems, []);
  await context.close();
});

test("a request made before signing in goes ahead after; one it cannot read says so; a long paste says it was cut", async () => {
  const { context, page, problems } = await openSite("#studio");
  await page.fill("#studioAsk", "Warm vocal with a big hall reverb");
  await page.selectOption("#askSpace", "dry");
  await page.click("#askGo");
  await page.waitForFunction(() => document.getElementById("signInDialog").open);
  assert.equal(await text(page, "#askErr"), "Sign in to build a chain.");
  assert.match(await text(page, "#signInWhy"), /your request goes ahead/);
  await signIn(page, DEMO, "#signInForm");
  // No second click: the chain arrives.
  await page.waitForSelector("#playResult .chain", { timeout: 15000 });
  assert.equal(await text(page, "#playResult .chain header .muted"), "You asked: “Warm vocal with a big hall reverb”");
  assert.equal(await text(page, "#playResult .chain-filters"), "Filters: Dry, no reverb");
  const shown = await page.$$eval("#playResult .stage .badge:not(.dim)", (b) => b.map((x) => x.textContent));
  assert.ok(!shown.includes("Reverb") && !shown.includes("Delay"), shown.join());
  assert.match(await text(page, "#playResult .summary"), /Space is set to Dry/);

  const token = await tokenFor(site.service.url, DEMO);
  const saved = await savedChains(site.service.url, token);
  await page.fill("#studioAsk", "asdkjh qwe zzz");
  await page.click("#askGo");
  await page.waitForSelector("#playResult .not-understood");
  assert.equal(await text(page, "#askErr"), "Nothing was built: Tarvel could not read that request.");
  assert.match(await text(page, "#playResult .not-understood"), /Tarvel builds a chain from what you say about the source/);
  const examples = await page.$$eval("#playResult .example", (b) => b.map((x) => x.textContent));
  assert.equal(examples.length, 3);
  assert.equal(await savedChains(site.service.url, token), saved, "nothing saved");
  await page.click("#playResult .example >> nth=1");
  assert.equal(await page.inputValue("#studioAsk"), examples[1]);

  await page.fill("#studioAsk", "warm vocal ".repeat(500).slice(0, 5000));
  assert.equal((await page.inputValue("#studioAsk")).length, 2000);
  assert.equal(await text(page, "#askCountHint"), "Cut to the first 2,000 of 5,000 characters: Tarvel reads at most 2,000.");
  assert.deepEqual(problems, []);
  await context.close();
});

test("with the service down, the site says so: its own page on a reload, and a plain message when the first call fails", async () => {
  const own = await startService({ stepMs: 0 });
  const { context, page } = await openSite("#pricing", { url: own.url });
  await page.waitForSelector('html[data-offline="kept"]', { timeout: 20000 });
  assert.equal(await page.isVisible("#serviceDown"), false);
  await own.stop();
  await page.reload();
  await page.waitForSelector('html[data-ready][data-service="down"]', { timeout: 15000 });
  assert.equal(await page.isVisible("#serviceDown"), true);
  assert.match(await text(page, "#serviceDown"), /Tarvel’s service is not answering/);
  assert.equal(await page.evaluate(() => document.querySelector(".pane.active").id), "panePricing", "the site's own page, where it was");
  await context.close();

  const elsewhere = await openSite("#home", { init: "window.tarvelSite = { serviceUrl: 'http://127.0.0.1:9' };" });
  await elsewhere.page.waitForSelector('html[data-service="down"]');
  assert.equal(await elsewhere.page.isVisible("#serviceDown"), true);
  await elsewhere.context.close();
});
