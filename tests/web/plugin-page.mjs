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

/** Signs the seeded owner in, unless the plug-in's secure store already has the session. */
export async function signInOwner(page, password) {
  await page.waitForSelector("html[data-signed-in]");
  if ((await page.getAttribute("html", "data-signed-in")) === "true") return;
  await page.click("#btnAccount");
  await page.fill("#signInEmail", OWNER_EMAIL);
  await page.fill("#signInPassword", password);
  await page.click("#signInGo");
  await page.waitForSelector('html[data-signed-in="true"]', { timeout: 20000 });
}
