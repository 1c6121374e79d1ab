// The built Standalone under a virtual display, driven through its test hook
// from this process: a real plug-in loaded and set, and the questions to the
// window's real page ("diag" and "windowsize"). Runs under xvfb-run.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HookConnection } from "../../tools/hook-client.mjs";
import { artefacts, buildDir, rememberPlugins, runHookTool, scratchHome, sleep, stopChild, waitForHook } from "./support.mjs";

let scratch;
let app;
let client;

before(async () => {
  scratch = scratchHome();
  rememberPlugins(scratch, ["/usr/lib/vst3/ZamComp.vst3"]);
  app = spawn(path.join(artefacts, "Standalone/Tarvel"), [], {
    env: { ...scratch.env, WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
    stdio: "ignore",
    detached: true, // its own group, so its browser helper goes with it
  });
  const hook = await waitForHook(scratch.folder, app.pid);
  assert.equal(fs.statSync(hook.file).mode & 0o777, 0o600);
  client = await HookConnection.open({ folder: scratch.folder, pid: app.pid });
});

after(async () => {
  client?.close();
  if (app) {
    try {
      process.kill(-app.pid, "SIGTERM");
    } catch {}
    await stopChild(app, "SIGTERM", 5000);
    try {
      process.kill(-app.pid, "SIGKILL");
    } catch {}
  }
  scratch?.remove();
});

/** Asks until the window's page has started and answers. */
async function askPage(cmd, args, tries = 100) {
  let reply;
  for (let i = 0; i < tries; ++i) {
    reply = await client.call(cmd, args);
    if (reply.ok !== false || !/not open|did not answer|not ready|The page is not open/.test(reply.error)) return reply;
    await sleep(300);
  }
  return reply;
}

test("the window's page answers its diagnostics", async () => {
  const diag = await askPage("diag");
  assert.equal(diag.ok, true, JSON.stringify(diag));
  assert.equal(typeof diag.now, "string");
  assert.ok(Array.isArray(diag.log));
  assert.equal(diag.visibility, "visible");
});

test("the window is resized through its page and reports its sizes", async () => {
  const before = await askPage("windowsize");
  assert.equal(before.ok, true, JSON.stringify(before));
  assert.equal(before.asked, undefined);
  const { width, height } = before.after;
  const wanted = [width - 100, height - 60];
  const resized = await client.call("windowsize", { size: wanted });
  assert.equal(resized.ok, true, JSON.stringify(resized));
  assert.deepEqual(resized.asked, wanted);
  assert.deepEqual(resized.before, { width, height });
  assert.deepEqual(resized.after, { width: wanted[0], height: wanted[1] });
  // The page inside follows the window.
  assert.equal(resized.page[0], wanted[0]);
});

test("a real plug-in loads by name through tools/hook and is set by value", async () => {
  // The hook serves one connection at a time: ours steps aside while tools/hook talks.
  client.close();
  const loaded = await runHookTool(scratch, ["--pid", String(app.pid), "load", "zamcomp"]);
  client = await HookConnection.open({ folder: scratch.folder, pid: app.pid });
  assert.equal(loaded.code, 0, loaded.err);
  const key = loaded.reply.key;
  let slot;
  for (let i = 0; i < 100; ++i) {
    slot = (await client.call("state")).slots.find((s) => s.key === key);
    if (slot?.status !== "loading") break;
    await sleep(100);
  }
  assert.equal(slot.status, "ready");
  const params = await client.call("params", { key });
  const threshold = params.findIndex((p) => /thresh/i.test(p.displayName));
  client.close();
  const set = await runHookTool(scratch, ["setbyvalue", String(key), String(threshold), "-20", "db"]);
  client = await HookConnection.open({ folder: scratch.folder, pid: app.pid });
  assert.equal(set.reply.ok, true, set.out);
  const values = await client.call("values", { key });
  assert.ok(Math.abs(values[threshold][0] - set.reply.normalised) < 1e-6, JSON.stringify([values[threshold], set.reply]));
  assert.equal(parseFloat(values[threshold][1]), -20);

  // Its own editor window, found on the X display by the number the hook gives.
  const opened = await client.call("open", { key });
  assert.equal(opened.ok, true, JSON.stringify(opened));
  assert.ok(opened.window > 0 && opened.w > 0 && opened.h > 0, JSON.stringify(opened));
  let info = "";
  for (let i = 0; i < 20 && !/Map State: IsViewable/.test(info); ++i) {
    await sleep(100);
    info = spawnSync("xwininfo", ["-id", String(opened.window)], { encoding: "utf8" }).stdout ?? "";
  }
  assert.match(info, /Map State: IsViewable/);
  assert.equal(Number(/Width: (\d+)/.exec(info)[1]), opened.w);
  assert.equal(Number(/Height: (\d+)/.exec(info)[1]), opened.h);
  const shot = path.join(buildDir, "tests", "hook-standalone.png"); // for a look
  await sleep(1000);
  spawnSync("import", ["-window", "root", shot]);
  assert.deepEqual(await client.call("window", { key }), opened);
  assert.deepEqual(await client.call("close", { key }), { ok: true });
  assert.deepEqual(await client.call("window", { key }), { ok: false, error: "no window open for this slot" });
});
