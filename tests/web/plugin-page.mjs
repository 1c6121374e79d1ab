// The plug-in window's page in Chromium against a page host and a service, as
// the tests that drive the plug-in's main screen open it, and its sign-in.
import { callNative } from "./support.mjs";
import { OWNER_EMAIL } from "./chain-seed.mjs";

/** A fresh context with the host's page, told where the service is: { context, page, call }. page.problems holds page errors. */
export async function openPluginPage(browser, host, serviceUrl, { width = 980, height = 900 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(error.message));
  await page.addInitScript((url) => { window.tarvelSite = { serviceUrl: url }; }, serviceUrl);
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready=plugin]");
  return { context, page, call: async (name, params = []) => (await callNative(page, name, params)).result };
}

/** Signs the seeded owner (or another account) in, unless the plug-in's secure store already has a session. */
export async function signInOwner(page, password, email = OWNER_EMAIL) {
  await page.waitForSelector("html[data-signed-in]");
  if ((await page.getAttribute("html", "data-signed-in")) === "true") return;
  await page.click("#btnAccount");
  await page.fill("#signInEmail", email);
  await page.fill("#signInPassword", password);
  await page.click("#signInGo");
  await page.waitForSelector('html[data-signed-in="true"]', { timeout: 20000 });
}

/** Opens the LOGIC PLUGS tab, once the owner's check and the site setting have shown it. */
export async function openLogicPlugsTab(page) {
  await page.waitForSelector('#navTabs [data-pane="paneMidi"]:not([hidden])', { state: "attached", timeout: 20000 });
  // A narrow window keeps it in the strip's "More" menu.
  if (await page.locator('#navTabs [data-pane="paneMidi"].tab-overflow').count()) {
    await page.click("#navMoreButton");
    await page.click('#navMoreMenu .tab-more-item:text-is("LOGIC PLUGS")');
  } else {
    await page.click('#navTabs [data-pane="paneMidi"]');
  }
  await page.waitForSelector("#paneMidi.active");
}

/** Whether the LOGIC PLUGS tab is offered, in the strip or in its "More" menu. */
export const logicPlugsTabShown = (page) => page.evaluate(() => !document.querySelector('#navTabs [data-pane="paneMidi"]').hidden
  && document.documentElement.classList.contains("rt-logicplugs"));

/** Signs out on this device, as the producer does from the account button. */
export async function signOut(page) {
  await page.click("#btnAccount");
  await page.click("#signOutGo");
  await page.waitForSelector('html[data-signed-in="false"]', { timeout: 20000 });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The surface panel's display cells of row 0 or 1, as shown. */
export const panelCells = (page, row) => page.$$eval(`.rt-lcd-row[data-row="${row}"] .rt-lcd-cell`, (els) => els.map((e) => e.textContent));

/** Waits until the panel's cells show the two rows Logic draws (rowsOf() reads them); those rows. */
export async function waitForLogicDisplay(page, rowsOf) {
  const fit = (row) => row.padEnd(56).slice(0, 56);
  let rows = [];
  for (let i = 0; i < 50; ++i) {
    rows = await rowsOf();
    if (rows[0].trim() !== "" && (await panelCells(page, 0)).join("") === fit(rows[0])
      && (await panelCells(page, 1)).join("") === fit(rows[1])) return rows;
    await sleep(100);
  }
  throw new Error(`the cells never showed Logic's display ${JSON.stringify(rows)}: ${JSON.stringify(await panelCells(page, 0))}`);
}

/** Turns a V-Pot from the panel and waits (3 s at most) for valueOf() to move: { was, now }. */
export async function turnFromPanel(page, strip, ticks, valueOf) {
  const was = await valueOf();
  await page.click(`.rt-sf-turn[data-strip="${strip}"][data-ticks="${ticks}"]`);
  let now = was;
  for (let i = 0; i < 30 && now === was; ++i) {
    await sleep(100);
    now = await valueOf();
  }
  return { was, now };
}
