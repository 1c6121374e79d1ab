// Native call round trips over the page bridge, timed inside a real browser
// page served by a real processor (the test build's page host).
import { PageHost, launchBrowser } from "../tests/web/support.mjs";

const calls = Number(process.env.TARVEL_BENCH_CALLS ?? 1000);
const host = await PageHost.start();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready]");
  const times = await page.evaluate(async (calls) => {
    const backend = window.__JUCE__.backend;
    const pending = new Map();
    backend.addEventListener("__juce__complete", (e) => pending.get(e.promiseId)?.());
    const call = (id) => new Promise((resolve) => {
      pending.set(id, resolve);
      backend.emitEvent("__juce__invoke", { name: "getHostInfo", params: [], resultId: id });
    });
    for (let i = 0; i < 50; ++i) await call(-1 - i); // warm up
    const out = [];
    for (let i = 0; i < calls; ++i) {
      const start = performance.now();
      await call(i);
      out.push(performance.now() - start);
    }
    return out;
  }, calls);
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(times.length * q))];
  console.log(`page bridge: ${calls} sequential getHostInfo calls from Chromium`);
  console.log(`  round trip median ${at(0.5).toFixed(3)} ms, p99 ${at(0.99).toFixed(3)} ms, max ${times.at(-1).toFixed(3)} ms (goal: median <= 1 ms, p99 <= 5 ms)`);
} finally {
  await browser.close();
  await host.stop();
}
