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
