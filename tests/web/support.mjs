// Shared by the browser tests: a running page host and a headless Chromium.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.TARVEL_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

/** The page host program: a real processor with its window open. */
export class PageHost {
  /** env: variables added to this process's for the host (a JACK server, a helper's port). */
  static async start({ env = {} } = {}) {
    const program = process.env.TARVEL_PAGE_HOST ?? path.join(repoRoot, "build/ci/tests/page_host");
    const host = new PageHost(spawn(program, [], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, ...env } }));
    const ready = await host.next((m) => m.root !== undefined, 40000);
    host.root = ready.root;
    host.webkit = ready.webkit;
    host.home = ready.home;
    host.url = new URL(host.root);
    return host;
  }

  constructor(child) {
    this.child = child;
    this.messages = [];
    this.waiters = [];
    createInterface({ input: child.stdout }).on("line", (line) => {
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        return;
      }
      this.messages.push(message);
      for (const waiter of [...this.waiters]) waiter();
    });
  }

  /** The first message (not yet taken) that matches, waiting for it. */
  next(matches, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const index = this.messages.findIndex(matches);
        if (index < 0) return false;
        const [message] = this.messages.splice(index, 1);
        this.waiters = this.waiters.filter((w) => w !== check);
        clearTimeout(timer);
        resolve(message);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error("page host did not answer in time"));
      }, timeoutMs);
      if (!check()) this.waiters.push(check);
    });
  }

  send(command) {
    this.child.stdin.write(JSON.stringify(command) + "\n");
  }

  async evaluate(script) {
    this.send({ cmd: "eval", script });
    return (await this.next((m) => m.eval !== undefined)).eval;
  }

  async stop() {
    this.send({ cmd: "quit" });
    await new Promise((resolve) => {
      const timer = setTimeout(() => { this.child.kill("SIGKILL"); resolve(); }, 5000);
      this.child.on("exit", () => { clearTimeout(timer); resolve(); });
    });
    // A failed assertion in the plug-in fails the tests that drove it.
    const assertions = this.messages.filter((m) => m.assertion !== undefined).map((m) => m.assertion);
    if (assertions.length > 0) throw new Error(`the page host hit assertions: ${assertions.join("; ")}`);
  }
}

/** Calls a native function from inside a page, as the page's bridge does. */
export function callNative(page, name, params = []) {
  return page.evaluate(([name, params]) => new Promise((resolve) => {
    const backend = window.__JUCE__.backend;
    const resultId = Math.floor(Math.random() * 1e9);
    const token = backend.addEventListener("__juce__complete", (event) => {
      if (event.promiseId !== resultId) return;
      backend.removeEventListener(token);
      resolve({ result: event.result });
    });
    backend.emitEvent("__juce__invoke", { name, params, resultId });
  }), [name, params]);
}

/** A page host with its page open in Chromium and started; prepare(host) runs
    before the browser opens the page. close() ends both. */
export async function openHostedPage(prepare = async () => {}) {
  const host = await PageHost.start();
  await prepare(host);
  const browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready]");
  const close = async () => {
    await browser.close();
    await host.stop();
  };
  return { host, browser, page, close };
}
