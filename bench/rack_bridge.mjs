// "rackGetState" over the page bridge with eight slots in the rack, timed
// inside a real browser page served by a real processor (the test build's page host).
import { PageHost, launchBrowser } from "../tests/web/support.mjs";

const calls = Number(process.env.TARVEL_BENCH_CALLS ?? 1000);
const units = ["Channel EQ", "Compressor", "Tape Delay", "Big Room Verb", "Lookahead Limiter", "Tube Drive",
  "Pitch Shifter", "Warmth"];
const host = await PageHost.start();
const browser = await launchBrowser();
try {
  for (const name of units) {
    host.send({ cmd: "load", name });
    await host.next((m) => m.loaded !== undefined);
  }
  const page = await browser.newPage();
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready]");
  const { times, bytes, ready } = await page.evaluate(async (calls) => {
    const backend = window.__JUCE__.backend;
    const pending = new Map();
    backend.addEventListener("__juce__complete", (e) => pending.get(e.promiseId)?.(e.result));
    const call = (id) => new Promise((resolve) => {
      pending.set(id, resolve);
      backend.emitEvent("__juce__invoke", { name: "rackGetState", params: [], resultId: id });
    });
    let state;
    for (let i = 0; i < 100; ++i) { // warm up, and the slots have loaded
      state = await call(-1 - i);
      if (state.slots.every((s) => s.status === "ready") && i >= 50) break;
      await new Promise((r) => setTimeout(r, 20));
    }
    const out = [];
    for (let i = 0; i < calls; ++i) {
      const start = performance.now();
      await call(i);
      out.push(performance.now() - start);
    }
    return { times: out, bytes: JSON.stringify(state).length, ready: state.slots.filter((s) => s.status === "ready").length };
  }, calls);
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(times.length * q))];
  console.log(`rackGetState: ${calls} sequential calls from Chromium, ${ready} ready slots, ${bytes} bytes of state`);
  console.log(`  round trip median ${at(0.5).toFixed(3)} ms, p99 ${at(0.99).toFixed(3)} ms, max ${times.at(-1).toFixed(3)} ms`);
} finally {
  await browser.close();
  await host.stop();
}
