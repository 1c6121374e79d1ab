// The plug-in window's page, opened in a real browser from a real processor's
// page server: native calls, events, evaluation, files, and every refusal.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import os from "node:os";
import net from "node:net";
import { PageHost, launchBrowser, callNative } from "./support.mjs";

let host;
let browser;

before(async () => {
  host = await PageHost.start();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

async function openPage() {
  const page = await browser.newPage();
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready]");
  return page;
}

/** A raw request, so the Host and Origin headers are ours to choose. */
function rawRequest(pathname, headers = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port: host.url.port, path: pathname, headers, setHost: false });
    request.on("response", (response) => {
      response.resume();
      resolve(response.statusCode);
    });
    request.on("upgrade", (response, socket) => {
      socket.destroy();
      resolve(response.statusCode);
    });
    request.on("error", reject);
    request.end();
  });
}

const ownHost = () => `127.0.0.1:${host.url.port}`;
const upgradeHeaders = (origin) => ({
  Host: ownHost(),
  Connection: "Upgrade",
  Upgrade: "websocket",
  "Sec-WebSocket-Version": "13",
  "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
  ...(origin ? { Origin: origin } : {}),
});

test("the window's own browser starts the page without a problem", async () => {
  // Runs first, while the window's WebKit page is the newest one, so evaluations land there.
  let ready = null;
  for (let i = 0; i < 100 && !ready; ++i) {
    ready = (await host.evaluate("document.documentElement.dataset.ready || null")).value;
    if (!ready) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(ready, "plugin");
  await new Promise((resolve) => setTimeout(resolve, 1000)); // the sign-in client's first storage reads
  const diagnostics = await host.evaluate(
    "(function () { window.__tarvelHookDiag('t'); return { log: window.__tarvelHookResults.t.log, " +
    "badge: document.querySelector('.rt-diag-badge') !== null }; })()");
  assert.deepEqual(diagnostics.value, { log: [], badge: false });
});

test("the window's own page connected and the page receives the host information", async () => {
  assert.equal(host.webkit, true, "the plug-in window's browser should have opened the page");
  const page = await openPage();
  assert.equal(await page.getAttribute("html", "data-ready"), "plugin");
  const info = await page.evaluate(() => window.__JUCE__.initialisationData.tarvel[0]);
  assert.deepEqual(Object.keys(info), ["isPlugin", "version", "host", "format"]);
  assert.equal(info.isPlugin, true);
  assert.equal(info.version, "3.0.80");
  await page.close();
});

test("native calls answer once each, in any order they complete", async () => {
  const page = await openPage();
  const { result: info } = await callNative(page, "getHostInfo");
  assert.equal(info.version, "3.0.80");

  assert.deepEqual(await callNative(page, "storageSet", ["tarvel.web-test", "kept"]), { result: true });
  assert.deepEqual(await callNative(page, "storageGet", ["tarvel.web-test"]), { result: "kept" });
  assert.deepEqual(await callNative(page, "storageRemove", ["tarvel.web-test"]), { result: true });
  assert.equal((await callNative(page, "storageGet", ["tarvel.web-test"])).result, null);

  // An address the page may not open still answers true; the real one goes to the browser.
  assert.deepEqual(await callNative(page, "openExternal", ["ftp://example.com/file"]), { result: true });
  assert.deepEqual(await callNative(page, "openExternal", ["  HTTPS://example.com/docs "]), { result: true });
  assert.deepEqual(await host.next((m) => m.opened !== undefined), { opened: "HTTPS://example.com/docs" });
  assert.equal(host.messages.filter((m) => m.opened !== undefined).length, 0);

  // Many calls at once: every one is answered, each with its own result.
  const sizes = await page.evaluate(() => new Promise((resolve) => {
    const backend = window.__JUCE__.backend;
    const answers = new Map();
    backend.addEventListener("__juce__complete", (event) => {
      // The page's own calls (the rack page reads the rack) complete here too.
      if (event.promiseId < 1000 || event.promiseId >= 1050) return;
      answers.set(event.promiseId, (answers.get(event.promiseId) ?? 0) + 1);
      if (answers.size === 50) setTimeout(() => resolve([...answers.values()]), 200);
    });
    for (let id = 1000; id < 1050; ++id)
      backend.emitEvent("__juce__invoke", { name: "windowSize", params: [], resultId: id });
  }));
  assert.deepEqual(sizes, new Array(50).fill(1));

  // A name nobody registered still settles the page's promise.
  assert.deepEqual(await callNative(page, "noSuchFunction"), { result: null });
  await page.close();
});

test("a rack change reaches the page as rackChanged with the rack's state", async () => {
  const page = await openPage();
  await page.evaluate(() => {
    window.rackEvents = [];
    window.__JUCE__.backend.addEventListener("rackChanged", (state) => window.rackEvents.push(state));
  });
  host.send({ cmd: "load", name: "Channel EQ" });
  await host.next((m) => m.loaded !== undefined);
  await page.waitForFunction(() => window.rackEvents.some((s) => JSON.stringify(s).includes("Channel EQ")), null, { timeout: 10000 });
  const state = await page.evaluate(() => window.rackEvents.at(-1));
  assert.equal(typeof state, "object");
  await page.close();
});

test("the processor's page evaluator returns values and errors", async () => {
  const page = await openPage();
  assert.deepEqual(await host.evaluate("1 + 2"), { ok: true, value: 3, error: "" });
  assert.deepEqual(await host.evaluate("({ a: [1, 'two'] })"), { ok: true, value: { a: [1, "two"] }, error: "" });
  const failed = await host.evaluate("throw new Error('boom')");
  assert.equal(failed.ok, false);
  assert.equal(failed.error, "boom");
  const missing = await host.evaluate("noSuchName.x");
  assert.equal(missing.ok, false);
  assert.match(missing.error, /noSuchName/);
  await page.close();
});

test("files are served from the zip with their MIME types, and routes get the page", async () => {
  const page = await openPage();
  const results = await page.evaluate(async () => {
    const out = {};
    for (const p of ["", "?x=1", "juce/check_native_interop.js?v=3", "juce/index.js", "chains/abc", "settings", "missing.js"]) {
      const response = await fetch(p, { cache: "no-store" });
      out[p] = [response.status, response.headers.get("content-type"), response.headers.get("referrer-policy")];
    }
    return out;
  });
  assert.deepEqual(results, {
    "": [200, "text/html", "no-referrer"],
    "?x=1": [200, "text/html", "no-referrer"],
    "juce/check_native_interop.js?v=3": [200, "text/javascript", "no-referrer"],
    "juce/index.js": [200, "text/javascript", "no-referrer"],
    "chains/abc": [200, "text/html", "no-referrer"],
    settings: [200, "text/html", "no-referrer"],
    "missing.js": [404, "text/plain; charset=utf-8", "no-referrer"],
  });
  await page.close();
});

test("nothing is served or opened without the window's secret", async () => {
  const secretPath = host.url.pathname;
  assert.equal(await rawRequest(secretPath, { Host: ownHost() }), 200);
  assert.equal(await rawRequest("/", { Host: ownHost() }), 404);
  assert.equal(await rawRequest("/index.html", { Host: ownHost() }), 404);
  assert.equal(await rawRequest("/0123456789abcdef/", { Host: ownHost() }), 404);
  assert.equal(await rawRequest(secretPath.slice(0, -2) + "/", { Host: ownHost() }), 404);
  assert.equal(await rawRequest("/deadbeef/__socket__", upgradeHeaders(host.url.origin)), 404);
  assert.equal(await rawRequest("/deadbeef/__init__", { Host: ownHost() }), 404);
  assert.equal(await rawRequest(secretPath + "__init__", { Host: ownHost() }), 200);
  assert.equal(await rawRequest(secretPath + "__socket__", upgradeHeaders(host.url.origin)), 101);
});

test("requests naming another Host are refused", async () => {
  const secretPath = host.url.pathname;
  for (const name of [`localhost:${host.url.port}`, `evil.example:${host.url.port}`, "127.0.0.1", `127.0.0.1:${Number(host.url.port) + 1}`])
    assert.equal(await rawRequest(secretPath, { Host: name }), 403, name);
  assert.equal(await rawRequest(secretPath, {}), 403);
});

test("sockets from another origin are refused, also from a real page", async () => {
  const socketPath = host.url.pathname + "__socket__";
  assert.equal(await rawRequest(socketPath, upgradeHeaders("http://evil.example")), 403);
  assert.equal(await rawRequest(socketPath, upgradeHeaders(`http://localhost:${host.url.port}`)), 403);
  assert.equal(await rawRequest(socketPath, upgradeHeaders(null)), 403);

  // A page of another site that somehow learnt the secret still cannot connect.
  const foreign = http.createServer((request, response) => {
    response.writeHead(200, { "content-type": "text/html" });
    response.end("<!doctype html><title>elsewhere</title>");
  });
  await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${foreign.address().port}/`);
  const outcome = await page.evaluate((address) => new Promise((resolve) => {
    const socket = new WebSocket(address);
    socket.onopen = () => resolve("open");
    socket.onerror = () => resolve("refused");
  }), `ws://${ownHost()}${socketPath}`);
  assert.equal(outcome, "refused");
  await page.close();
  foreign.close();
});

test("the server listens on loopback only", async () => {
  const addresses = Object.values(os.networkInterfaces()).flat()
    .filter((a) => a && !a.internal && a.family === "IPv4").map((a) => a.address);
  for (const address of addresses) {
    const reached = await new Promise((resolve) => {
      const socket = net.connect({ host: address, port: Number(host.url.port) });
      socket.on("connect", () => { socket.destroy(); resolve(true); });
      socket.on("error", () => resolve(false));
    });
    assert.equal(reached, false, address);
  }
});
