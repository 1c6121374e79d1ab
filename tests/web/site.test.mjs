// The website as a newcomer meets it, served by the real stand-in service and
// opened in Chromium: an account made, signed out and in, chains built, kept,
// opened and deleted, a forgotten password reset through the logged link, a
// plain sentence when the service is down, and no pane wider than the window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openWebsite, websiteUnderTest } from "./service.mjs";

const PANES = ["paneHome", "paneStudio", "paneLibrary", "panePlugins", "panePricing", "paneAccount"];
const EMAIL = "newcomer@tarvel.local";

const site = websiteUnderTest();

const openSite = (width = 980, fragment = "#home", init = null) => openWebsite(site.browser, site.service.url, fragment, { width, init });

const visibleText = (page, selector) => page.locator(selector).filter({ visible: true }).first().textContent({ timeout: 5000 });

async function accountForm(page, mode) {
  await page.evaluate(() => window.showPane("paneAccount"));
  const form = page.locator("#accountSignIn");
  if ((await form.getAttribute("data-mode")) !== mode) await form.locator(`[data-to-mode=${mode}]`).click();
  return form;
}

async function submit(form, email, password) {
  await form.locator("input[name=email]").fill(email);
  if (password !== null) await form.locator("input[name=password]").fill(password);
  await form.locator("button[type=submit]").click();
}

test("a newcomer makes an account, signs out of this device and back in", async () => {
  const { context, page, problems } = await openSite();
  assert.equal(await page.evaluate(() => window.tarvelSupabase), undefined, "the website does not use the plug-in's client");

  let form = await accountForm(page, "signup");
  assert.equal((await form.locator("[data-title]").textContent()).trim(), "Create an account");
  const refused = [
    [EMAIL, "123", "Choose a password of at least 6 characters."],
    ["someone@nowhere", "long-enough", "That does not look like an e-mail address."],
    ["demo@tarvel.local", "long-enough", "An account with that e-mail already exists. Sign in, or reset its password."],
  ];
  for (const [email, password, sentence] of refused) {
    await submit(form, email, password);
    await page.waitForFunction((s) => document.querySelector("#accountSignIn [data-sign-in-error]").textContent === s, sentence, { timeout: 5000 });
  }
  await submit(form, EMAIL, "newcomer-password");
  await page.waitForSelector('html[data-signed-in="true"]');

  // One card: the account, not the sign-in form again.
  const cards = await page.locator("#paneAccount .account-card").filter({ visible: true }).count();
  assert.equal(cards, 1);
  assert.equal(await page.textContent("#accountEmail"), EMAIL);
  assert.ok((await page.textContent("#accountSince")).length > 4);

  await page.click("#paneAccount [data-action=sign-out]");
  await page.waitForSelector('html[data-signed-in="false"]');
  form = await accountForm(page, "signin");
  await submit(form, EMAIL, "not-the-password");
  await page.waitForFunction(() => document.querySelector("#accountSignIn [data-sign-in-error]").textContent
    === "That e-mail and password do not match an account.", null, { timeout: 5000 });
  await submit(form, EMAIL, "newcomer-password");
  await page.waitForSelector('html[data-signed-in="true"]');
  assert.deepEqual(problems, []);
  await context.close();
});

test("chains are built, listed, opened and deleted in the library", async () => {
  const { context, page, problems } = await openSite(980, "#account");
  await submit(await accountForm(page, "signin"), EMAIL, "newcomer-password");
  await page.waitForSelector('html[data-signed-in="true"]');

  const questions = ["Punchy drums with a short room", "Warm vocal with a bit of air"];
  for (const question of questions) {
    await page.evaluate(() => window.showPane("paneStudio"));
    await page.fill("#studioAsk", question);
    await page.click("#askGo");
    await page.waitForFunction((q) => document.querySelector("#playResult .chain")?.textContent.includes(q), question, { timeout: 15000 });
  }
  const newest = await page.getAttribute("#playResult .chain", "data-chain-id");

  // "Saved to your chains" leads to the library, with that chain open.
  await page.click("#playResult .saved-link");
  await page.waitForFunction((id) => document.querySelector("#libraryDetail .chain")?.dataset.chainId === id, newest, { timeout: 5000 });
  assert.equal(await page.evaluate(() => location.hash), "#library");
  const listed = await page.$$eval("#libraryList .library-item", (items) => items.map((i) => ({
    id: i.dataset.chainId,
    question: i.querySelector(".library-question").textContent,
    stages: i.querySelector(".library-stages").textContent,
    date: i.querySelector(".library-date").textContent,
    selected: i.classList.contains("selected"),
  })));
  assert.deepEqual(listed.map((r) => r.question), questions.map((q) => `“${q}”`).reverse());
  assert.equal(listed[0].id, newest);
  assert.ok(listed[0].selected);
  for (const row of listed) {
    assert.match(row.stages, / → /);
    assert.ok(row.date.length > 4);
  }

  // Opening the older one shows its stages; deleting takes a second click.
  await page.click(`#libraryList [data-chain-id="${listed[1].id}"]`);
  await page.waitForFunction((id) => document.querySelector("#libraryDetail .chain")?.dataset.chainId === id, listed[1].id);
  assert.ok(await page.locator("#libraryDetail .stage").count() >= 2);
  await page.click("#libraryDetail [data-action=delete-chain]");
  assert.equal(await page.locator("#libraryList .library-item").count(), 2, "one click does not delete");
  await page.click("#libraryDetail [data-action=delete-chain]");
  await page.waitForFunction(() => document.querySelectorAll("#libraryList .library-item").length === 1);
  assert.equal(await page.textContent("#libraryStatus"), "1 chain.");

  // Gone from the service too, and the search finds what is left.
  await page.reload();
  await page.waitForSelector('html[data-signed-in="true"]');
  await page.evaluate(() => window.showPane("paneLibrary"));
  await page.waitForFunction(() => document.getElementById("libraryStatus").textContent === "1 chain.");
  await page.fill("#librarySearch", "drums");
  await page.waitForFunction(() => document.getElementById("libraryStatus").textContent === "No chain matches.");
  await page.fill("#librarySearch", "AIR");
  await page.waitForFunction(() => document.getElementById("libraryStatus").textContent === "1 chain matches.");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a forgotten password is reset through the link the service logs", async () => {
  const { context, page, problems } = await openSite(980, "#account");
  const form = await accountForm(page, "reset");
  assert.equal(await form.locator("[data-password-field]").isVisible(), false);
  const logged = site.service.log().length;
  await submit(form, EMAIL, null);
  const note = await visibleText(page, "#accountSignIn [data-sign-in-note]");
  assert.match(note, /reset link is on its way/);
  assert.match(note, /console/);
  let link = null;
  for (let i = 0; i < 50 && !link; ++i) {
    link = /password reset link for newcomer@tarvel\.local .*: (http:\S+)/.exec(site.service.log().slice(logged))?.[1];
    if (!link) await page.waitForTimeout(100);
  }
  assert.ok(link, "the link is in the service's log");

  await page.goto(link);
  await page.waitForSelector('html[data-signed-in="true"]');
  await page.waitForSelector("#accountRecovery:not([hidden])");
  assert.equal(await page.evaluate(() => document.querySelector(".pane.active").id), "paneAccount");
  await page.fill("#passwordForm input[name=password]", "a-new-password");
  await page.click("#passwordForm button[type=submit]");
  assert.match(await visibleText(page, "#passwordForm [data-password-note]"), /password is changed/);

  await page.click("#paneAccount [data-action=sign-out]");
  await page.waitForSelector('html[data-signed-in="false"]');
  await submit(await accountForm(page, "signin"), EMAIL, "a-new-password");
  await page.waitForSelector('html[data-signed-in="true"]');
  assert.deepEqual(problems, []);
  await context.close();
});

test("with the service down, sign-in says so in a sentence", async () => {
  const { context, page } = await openSite(980, "#account", "window.tarvelSite = { serviceUrl: 'http://127.0.0.1:9' };");
  await submit(await accountForm(page, "signin"), EMAIL, "newcomer-password");
  const text = await visibleText(page, "#accountSignIn [data-sign-in-error]");
  assert.doesNotMatch(text, /fetch/i);
  assert.match(text, /service is not answering/);
  await context.close();
});

for (const width of [980, 1400]) {
  test(`no pane is wider than a ${width} px window`, async () => {
    const { context, page } = await openSite(width, "#account");
    await submit(await accountForm(page, "signin"), EMAIL, "a-new-password");
    await page.waitForSelector('html[data-signed-in="true"]');
    await page.evaluate(() => window.showPane("paneStudio"));
    await page.fill("#studioAsk", "Bright acoustic guitar with a long plate reverb and slapback delay");
    await page.click("#askCharacter label:last-child");
    await page.click("#askGo");
    await page.waitForSelector("#playResult .chain", { timeout: 15000 });
    const wide = [];
    for (const pane of PANES) {
      await page.evaluate((id) => window.showPane(id), pane);
      if (pane === "paneLibrary") await page.waitForSelector("#libraryList .library-item");
      if (pane === "panePlugins") await page.waitForSelector("#pluginsList .plugin-card");
      const [scroll, inner] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
      if (scroll > inner) wide.push(`${pane}: ${scroll} px`);
    }
    assert.deepEqual(wide, []);
    await context.close();
  });
}

test("the host information is taken as the object itself or as a one-element list", async () => {
  for (const given of [{ isPlugin: true, version: "9.8.7" }, [{ isPlugin: true, version: "9.8.7" }]]) {
    const { context, page } = await openSite(980, "#studio",
      `window.__JUCE__ = { initialisationData: { tarvel: ${JSON.stringify(given)} } };`);
    await page.waitForSelector("html[data-ready=plugin]");
    assert.equal(await page.textContent("#footStatus"), "Plugin 9.8.7");
    await context.close();
  }
});
