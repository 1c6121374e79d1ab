// The real stand-in service for the browser tests: a child process on a free
// port with a database of its own, its log kept for the tests to read.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { before, after } from "node:test";
import { repoRoot, launchBrowser } from "./support.mjs";

// seed: data in the service's older one-file format, carried in on its first start.
export async function startService({ env = {}, stepMs = 60, seed = null } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarvel-web-service-"));
  if (seed) {
    fs.mkdirSync(path.join(dir, "data"), { mode: 0o700 });
    fs.writeFileSync(path.join(dir, "data", "service.json"), JSON.stringify(seed));
  }
  const child = spawn(process.execPath, [path.join(repoRoot, "service/server.js"), "--port", "0",
    "--data", path.join(dir, "data", "service.db"), "--step-ms", String(stepMs)], {
    env: { PATH: process.env.PATH, HOME: dir, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (d) => { log += d; });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    // A service that never says it listens is ended, so it cannot keep the test run alive.
    const timer = setTimeout(() => { child.kill("SIGKILL"); reject(new Error("service did not start: " + log)); }, 60000);
    child.stdout.on("data", (d) => {
      out += d;
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+)$/m.exec(out);
      if (match) { clearTimeout(timer); resolve(match[1]); }
    });
    child.once("exit", (code) => { clearTimeout(timer); reject(new Error(`service exited with ${code}: ${log}`)); });
  });
  return {
    url,
    log: () => log,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The website the service serves, opened in a fresh browser context: { context, page, problems (page errors) }. */
export async function openWebsite(browser, url, fragment = "#home", { width = 980, init = null } = {}) {
  const context = await browser.newContext({ viewport: { width, height: 800 } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  if (init) await page.addInitScript(init);
  await page.goto(url + "/" + fragment);
  await page.waitForSelector("html[data-ready]");
  return { context, page, problems };
}

/** A service (given `env`) and a browser for one test file, started before its tests and stopped after: { service, browser }. */
export function websiteUnderTest({ env = {} } = {}) {
  const site = { service: null, browser: null };
  before(async () => {
    site.service = await startService({ env, stepMs: 0 });
    site.browser = await launchBrowser();
  });
  after(async () => {
    await site.browser?.close();
    await site.service?.stop();
  });
  return site;
}
