// The test hook's questions to a real page opened in Chromium (the newest page
// of the window, so the one asked): what a page without a hook, a hook that
// throws, one that never answers, and the arguments a hook is given do; with
// the window closed there is no page. (The Standalone's own window is asked in
// tests/hook/standalone.test.mjs.)
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";
import { HookConnection } from "../../tools/hook-client.mjs";
import { PageHost, launchBrowser } from "./support.mjs";

let host;
let browser;
let client;
let page;

before(async () => {
  process.env.TARVEL_PAGE_HOST_HOOK = "1";
  host = await PageHost.start();
  browser = await launchBrowser();
  client = await HookConnection.open({ folder: path.join(host.home, "Library", "Tarvel", "testhook"), pid: host.child.pid });
});

after(async () => {
  client?.close();
  await browser?.close();
  await host?.stop();
});

test("hooks of a page opened in Chromium: missing, throwing, silent, and given arguments", async () => {
  page = await browser.newPage();
  await page.goto(host.root);
  await page.waitForSelector("html[data-ready]");

  const diag = await client.call("diag");
  assert.equal(diag.ok, true, JSON.stringify(diag));
  assert.equal(diag.visibility, "visible");

  await page.evaluate(() => { delete window.__tarvelHookDiag; });
  assert.deepEqual(await client.call("diag"), { ok: false, error: "this Tarvel page is too old for __tarvelHookDiag" });

  await page.evaluate(() => { window.__tarvelHookChains = () => { throw new Error("the chains broke"); }; });
  const thrown = await client.call("chains");
  assert.equal(thrown.ok, false);
  assert.match(thrown.error, /the chains broke/);

  // A hook gets its id and the request's arguments as JSON, and its answer goes back unchanged.
  await page.evaluate(() => {
    const answer = (id, value) => {
      window.__tarvelHookResults = window.__tarvelHookResults || {};
      setTimeout(() => { window.__tarvelHookResults[id] = value; }, 250);
      return true;
    };
    window.__tarvelHookRackPlan = (id, body) => answer(id, { ok: true, id, body });
    window.__tarvelHookApply = (id, chain) => answer(id, { ok: true, chain });
    window.__tarvelHookGenerate = (id, args) => answer(id, { ok: true, args, text: "ünïcode \" \n line" });
    window.__tarvelHookWindowSize = () => true; // never answers
  });
  const body = { action: "mapinfo", plugins: ["ZamComp", { nested: [1, 2.5, null] }] };
  const planned = await client.call("rackplan", { body });
  assert.deepEqual(planned.body, body);
  assert.match(planned.id, /^\d+$/);
  assert.deepEqual(await client.call("apply", { id: "chain-7" }), { ok: true, chain: "chain-7" });
  assert.deepEqual(await client.call("generate", { args: { prompt: "warm", n: 3 } }),
    { ok: true, args: { prompt: "warm", n: 3 }, text: "ünïcode \" \n line" });
  // Answers are taken out of the page once read.
  assert.deepEqual(await page.evaluate(() => Object.keys(window.__tarvelHookResults)), []);

  const silent = await client.call("windowsize", { size: [900, 700] });
  assert.deepEqual(silent, { ok: false, error: "the page did not answer within 10 seconds" });
});

test("with the window closed there is no page to ask", async () => {
  host.send({ cmd: "closeWindow" });
  await host.next((m) => m.closed !== undefined);
  for (const cmd of ["diag", "session"]) {
    assert.deepEqual(await client.call(cmd),
      { ok: false, error: "Tarvel's window is not open, so there is no page to ask" }, cmd);
  }
  // The rack still answers.
  assert.ok(Array.isArray((await client.call("state")).slots));
});
