// The plug-in's page scripts inside a real processor's window page: the
// bridge's calls reach the real native functions and the real secure store.
// The page served is the plug-in's own index.html; the scripts under test are
// loaded into it from the same zip once the bridge has connected.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { PageHost, launchBrowser, callNative } from "./support.mjs";
import { clientBundle } from "./plugin-site.mjs";

const require = createRequire(import.meta.url);
const { startService } = require("../../service/test/helpers.js");
const { DEFAULTS } = require("../../service/lib/settings.js");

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

async function openPage({ width = 1000, height = 700 } = {}) {
  const page = await browser.newPage({ viewport: { width, height } });
  await page.route("**/plugin/vendor/supabase.js", async (route) =>
    route.fulfill({ status: 200, contentType: "text/javascript", body: await clientBundle() }));
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready=plugin]");
  await page.addScriptTag({ url: "plugin/diagnostics.js" });
  return page;
}

/** Holds back each named native call for the given milliseconds before it goes to the plug-in. */
function delayCalls(page) {
  return page.evaluate(() => {
    const backend = window.__JUCE__.backend;
    const emit = backend.emitEvent.bind(backend);
    window.callDelays = {};
    backend.emitEvent = (name, payload) => {
      const delay = name === "__juce__invoke" ? window.callDelays[payload.name] ?? 0 : 0;
      if (delay > 0) setTimeout(() => emit(name, payload), delay);
      else emit(name, payload);
    };
  });
}

const logLines = (page) => page.evaluate(() => {
  window.__tarvelHookDiag("lines");
  return window.__tarvelHookResults.lines.log.map((line) => line.slice(10));
});

test("inside the plug-in the bridge stores in the secure store and calls native functions", async () => {
  const page = await openPage();
  const outcome = await page.evaluate(async () => {
    const { tarvelNative, nativeFunction } = await import("./bridge.js");
    return {
      isPlugin: tarvelNative.isPlugin,
      stored: await tarvelNative.storage.setItem("tarvel.web-plugin-test", "in the keychain"),
      read: await tarvelNative.storage.getItem("tarvel.web-plugin-test"),
      local: localStorage.getItem("tarvel.web-plugin-test"),
      info: await tarvelNative.hostInfo(),
      size: await nativeFunction("windowSize")(),
    };
  });
  assert.equal(outcome.isPlugin, true);
  assert.equal(outcome.stored, true);
  assert.equal(outcome.read, "in the keychain");
  assert.equal(outcome.local, null, "the web view's storage is not used");
  assert.equal(outcome.info.isPlugin, true);
  assert.deepEqual(Object.keys(outcome.size).sort(), ["height", "width"]);
  // The value is in the native store, not only in the page.
  assert.deepEqual(await callNative(page, "storageGet", ["tarvel.web-plugin-test"]), { result: "in the keychain" });
  assert.equal(await page.evaluate(() => window.tarvelNative.storage.removeItem("tarvel.web-plugin-test")), true);
  assert.deepEqual(await callNative(page, "storageGet", ["tarvel.web-plugin-test"]), { result: null });

  await page.evaluate(() => window.tarvelNative.openExternal("https://example.com/from-the-bridge"));
  assert.deepEqual(await host.next((m) => m.opened !== undefined), { opened: "https://example.com/from-the-bridge" });
  await page.close();
});

test("a native call over 700 ms is logged as slow, quietly; a shorter one is not", async () => {
  const page = await openPage();
  await delayCalls(page);
  await page.evaluate(async () => {
    const { tarvelNative, nativeFunction } = await import("./bridge.js");
    window.callDelays = { storageSet: 800, getHostInfo: 600, windowSize: 800 };
    await tarvelNative.storage.setItem("tarvel.k", "a value longer than thirty characters");
    await tarvelNative.hostInfo();
    await nativeFunction("windowSize")();
    window.callDelays = {};
    await tarvelNative.storage.removeItem("tarvel.k");
  });
  const slow = (await logLines(page)).filter((line) => line.startsWith("slow: "));
  assert.equal(slow.length, 2, slow.join("\n"));
  assert.match(slow[0], /^slow: storageSet\("tarvel\.k", …\) took 0\.[89] s$/);
  assert.match(slow[1], /^slow: windowSize\(\) took 0\.[89] s$/);
  assert.equal(await page.locator(".rt-diag-badge").count(), 0);
  await page.close();
});

test("the Keychain's switched-off list wins over invalid local JSON, and changes go to both", async () => {
  const key = "tarvel.disabledPlugins";
  const page = await openPage();
  assert.deepEqual(await callNative(page, "storageSet", [key, '["acme|comp1"]']), { result: true });
  await page.evaluate((key) => localStorage.setItem(key, "[oops"), key);
  const seen = await page.evaluate(async () => {
    const e = await import("./plugin/enabled.js");
    window.enabled = e;
    const comp = { manufacturer: "Acme", name: "Comp 1" };
    const atStart = e.isEnabled(comp);
    await new Promise((resolve) => e.onEnabledChange(resolve));
    return [atStart, e.isEnabled(comp)];
  });
  assert.deepEqual(seen, [true, false]);

  await page.evaluate(() => window.enabled.setEnabled([{ manufacturer: "Acme", name: "EQ-2" }], false));
  await page.waitForFunction(() => true);
  const stored = JSON.stringify(["acme|comp1", "acme|eq2"]);
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), key), stored);
  assert.deepEqual(await callNative(page, "storageGet", [key]), { result: stored });
  await callNative(page, "storageRemove", [key]);
  await page.close();
});

test("the backend client keeps its sign-in in the secure store and logs failed sign-ins", { timeout: 60000 }, async () => {
  const service = await startService();
  const page = await openPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  try {
    const outcome = await page.evaluate(async ([url, anonKey]) => {
      window.tarvelSite = { webAddress: "https://web.tarvel.invalid/" };
      // The website made the first client at start-up; later ones neither replace nor re-announce it.
      const existing = window.tarvelSupabase;
      let announced = 0;
      window.addEventListener("tarvel:supabase", () => ++announced);
      const { createClient } = await import("./plugin/supabase-plugin.js");
      const client = createClient(url, anonKey);
      const second = createClient(url, anonKey);
      window.testClient = client;
      const wrong = await client.auth.signInWithPassword({ email: "demo@tarvel.local", password: "not it" });
      const right = await client.auth.signInWithPassword({ email: "demo@tarvel.local", password: "tarvel-demo" });
      await client.auth.resetPasswordForEmail("demo@tarvel.local");
      return {
        first: existing !== undefined && window.tarvelSupabase === existing,
        replaced: window.tarvelSupabase === client || window.tarvelSupabase === second, announced,
        wrong: wrong.error ? wrong.error.message : null, signedIn: right.data.user?.email ?? null,
        storageKey: client.auth.storageKey,
        local: Object.keys(localStorage).filter((k) => k.startsWith("sb-")),
      };
    }, [service.url, DEFAULTS.anonKey]);
    assert.deepEqual({ ...outcome, wrong: typeof outcome.wrong }, {
      first: true, replaced: false, announced: 0, wrong: "string", signedIn: "demo@tarvel.local",
      storageKey: outcome.storageKey, local: [],
    });
    const saved = (await callNative(page, "storageGet", [outcome.storageKey])).result;
    assert.equal(typeof saved, "string");
    assert.equal(JSON.parse(saved).user.email, "demo@tarvel.local");

    const log = await logLines(page);
    assert.ok(log.includes("sign-in (signInWithPassword): " + outcome.wrong), log.join("\n"));
    const recover = requests.find((u) => u.includes("/auth/v1/recover"));
    assert.ok(recover, requests.join("\n"));
    assert.equal(new URL(recover).searchParams.get("redirect_to"), "https://web.tarvel.invalid/");

    // Signing out removes the session from the secure store.
    await page.evaluate(() => window.testClient.auth.signOut());
    assert.deepEqual(await callNative(page, "storageGet", [outcome.storageKey]), { result: null });
  } finally {
    await page.close();
    await service.stop();
  }
});

test("the grip asks for at most 2400 × 1600 and at least 580 × 400, one call at a time", { timeout: 60000 }, async () => {
  const page = await openPage({ width: 900, height: 600 });
  await page.evaluate(() => {
    const backend = window.__JUCE__.backend;
    const emit = backend.emitEvent.bind(backend);
    const open = new Set();
    window.sizes = { asked: [], inFlight: 0, most: 0 };
    backend.emitEvent = (name, payload) => {
      if (name === "__juce__invoke" && payload.name === "windowSize" && payload.params.length === 2) {
        open.add(payload.resultId);
        window.sizes.asked.push(payload.params);
        window.sizes.most = Math.max(window.sizes.most, ++window.sizes.inFlight);
      }
      emit(name, payload);
    };
    backend.addEventListener("__juce__complete", (event) => {
      if (open.delete(event.promiseId)) --window.sizes.inFlight;
    });
  });
  await page.addStyleTag({ url: "plugin/plugin.css" });
  await page.evaluate(() => import("./plugin/sizer.js"));
  const grip = page.locator(".rt-grip");
  assert.equal(await grip.getAttribute("title"), "Drag to resize the window");
  const box = await grip.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;

  const drag = async (dx, dy) => {
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let step = 1; step <= 60; ++step) await page.mouse.move(x + (dx * step) / 60, y + (dy * step) / 60);
    await page.mouse.up();
    await page.waitForFunction(() => window.sizes.inFlight === 0);
    await page.waitForTimeout(300);
    await page.waitForFunction(() => window.sizes.inFlight === 0);
  };

  await drag(4000, 3000);
  let sizes = await page.evaluate(() => window.sizes);
  assert.equal(sizes.most, 1, "never two calls in flight");
  assert.ok(sizes.asked.length > 1, "the drag asked as it went");
  assert.ok(sizes.asked.length < 60, "waiting sizes were replaced, not queued");
  assert.deepEqual(sizes.asked.at(-1), [2400, 1600]);
  assert.deepEqual(await callNative(page, "windowSize"), { result: { width: 2400, height: 1600 } });

  await drag(-4000, -3000);
  sizes = await page.evaluate(() => window.sizes);
  assert.equal(sizes.most, 1);
  assert.deepEqual(sizes.asked.at(-1), [580, 400]);

  // The test hook's entry resizes through the same function and reports both sizes.
  assert.equal(await page.evaluate(() => window.__tarvelHookWindowSize("w", [1000, 700])), true);
  await page.waitForFunction(() => window.__tarvelHookResults?.w, null, { timeout: 10000 });
  const hook = await page.evaluate(() => window.__tarvelHookResults.w);
  assert.equal(hook.ok, true);
  assert.deepEqual(hook.asked, [1000, 700]);
  assert.deepEqual(hook.before, { width: 580, height: 400 });
  assert.deepEqual(hook.after, { width: 1000, height: 700 });
  assert.ok(hook.ms >= 1500);
  await page.close();
});
