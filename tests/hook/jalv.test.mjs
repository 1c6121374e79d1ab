// The built LV2 Tarvel inside jalv, a third-party host, on a dummy JACK server,
// driven through its test hook from this process and from tools/hook: real
// Debian plug-ins loaded by name, read, set, trimmed, removed and brought back,
// each answer checked against the rack's own state; LV2 units and latency with
// LV2_PATH naming only Tarvel's bundle, as hosts narrow it; and jalv quitting
// while a client waits.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { HookConnection } from "../../tools/hook-client.mjs";
import { artefacts, realPlugins, rememberPlugins, runHookTool, scratchHome, sleep, startJack, stopChild, waitForHook } from "./support.mjs";

const uri = "https://plugins.tarvel.invalid/tarvel";
const peakLimiter = "http://gareus.org/oss/lv2/dpl#stereo";
const gate = "http://lsp-plug.in/plugins/lv2/gate_stereo";
let scratch;
let jack;
let jalv;
let hook;
let plugins;

before(async () => {
  scratch = scratchHome();
  plugins = rememberPlugins(scratch, [...realPlugins, peakLimiter, gate]);
  jack = await startJack();
  fs.mkdirSync(path.join(scratch.home, ".lv2"));
  fs.symlinkSync(path.join(artefacts, "LV2/Tarvel.lv2"), path.join(scratch.home, ".lv2/Tarvel.lv2"));
  // Only Tarvel's own bundle, as hosts narrow LV2_PATH to what they were asked to run;
  // the rack's plug-ins still come from the system's folders.
  const env = { ...scratch.env, ...jack.env, HOME: scratch.home, LV2_PATH: `${scratch.home}/.lv2` };
  // jalv's console host runs while its input stays open.
  jalv = spawn("jalv", ["-n", "tarvel-hook", uri], { env, stdio: ["pipe", "ignore", "pipe"] });
  jalv.stderr.on("data", () => {});
  hook = await waitForHook(scratch.folder, jalv.pid);
});

after(async () => {
  if (jalv) await stopChild(jalv);
  if (jack) await stopChild(jack.jackd);
  scratch?.remove();
});

/** Polls the state until the slot has answered. */
async function untilAnswered(client, key) {
  for (let i = 0; i < 200; ++i) {
    const slot = (await client.call("state")).slots.find((s) => s.key === key);
    if (slot && slot.status !== "loading") return slot;
    await sleep(100);
  }
  throw new Error(`slot ${key} never finished loading`);
}

test("the hook's file is private and names jalv's process", () => {
  const mode = fs.statSync(hook.file).mode & 0o777;
  assert.equal(mode, 0o600);
  assert.equal(hook.pid, jalv.pid);
  assert.match(hook.token, /^[0-9a-f]{64}$/);
});

test("real plug-ins are loaded by name, read, set, trimmed and removed", async () => {
  let client = await HookConnection.open({ folder: scratch.folder, pid: jalv.pid });
  // The hook serves one connection at a time: ours steps aside while tools/hook talks.
  const tool = async (args) => {
    client.close();
    const result = await runHookTool(scratch, args);
    client = await HookConnection.open({ folder: scratch.folder, pid: jalv.pid });
    return result;
  };
  try {
    assert.deepEqual((await client.call("state")).slots, []);

    // tools/hook in a process of its own, as a person would type it.
    const loaded = await tool(["load", "ZamComp"]);
    assert.equal(loaded.code, 0, loaded.err);
    assert.equal(loaded.reply.ok, true);
    const comp = loaded.reply.key;
    const compSlot = await untilAnswered(client, comp);
    assert.equal(compSlot.status, "ready");
    assert.equal(compSlot.name, "ZamComp");

    // The LV2 equaliser by its name and maker, in any case.
    const eqInfo = plugins.find((p) => p.format === "LV2" && /fil4|eq/i.test(p.name));
    const eqLoaded = await client.call("load", { name: eqInfo.name.toUpperCase(), manufacturer: ` ${eqInfo.maker} ` });
    assert.equal(eqLoaded.ok, true, JSON.stringify(eqLoaded));
    const eq = eqLoaded.key;
    assert.equal((await untilAnswered(client, eq)).status, "ready");
    assert.deepEqual((await client.call("state")).slots.map((s) => s.key), [comp, eq]);

    const missing = await client.call("load", { name: "No Such Plugin" });
    assert.deepEqual(missing, { ok: false, error: "no installed effect called No Such Plugin" });

    // Controls: ZamComp's threshold by value in dB through tools/hook, read back in "values".
    const params = await client.call("params", { key: comp });
    assert.ok(Array.isArray(params) && params.length > 3);
    const threshold = params.findIndex((p) => /thresh/i.test(p.displayName));
    assert.ok(threshold >= 0, JSON.stringify(params.map((p) => p.displayName)));
    const set = await tool(["setbyvalue", String(comp), String(threshold), "-20", "db"]);
    assert.equal(set.code, 0, set.out + set.err);
    assert.equal(set.reply.ok, true);
    // The rack's reading: the same position, and a display of -20 (its label aside).
    const values = await client.call("values", { key: comp });
    assert.ok(Math.abs(values[threshold][0] - set.reply.normalised) < 1e-6, JSON.stringify([values[threshold], set.reply]));
    assert.equal(parseFloat(values[threshold][1]), -20);
    assert.match(set.reply.text, /^-20(\.0*)? ?dB$/);

    // By text on the equaliser's first continuous control that takes it.
    const eqParams = await client.call("params", { key: eq });
    const gain = eqParams.findIndex((p) => /gain/i.test(p.displayName) && !p.steps);
    assert.ok(gain >= 0, JSON.stringify(eqParams.map((p) => p.displayName)));
    const byText = await client.call("setbytext", { key: eq, index: gain, text: "3" });
    assert.equal(byText.ok, true, JSON.stringify(byText));
    // The answer's text is the display with the control's declared unit after it.
    const showsWithUnit = async (text) => {
      const shown = (await client.call("values", { key: eq }))[gain][1];
      assert.ok(text === shown || text.startsWith(shown + " "), JSON.stringify([shown, text]));
    };
    await showsWithUnit(byText.text);

    const plain = await client.call("set", { key: eq, index: gain, value: 0.25 });
    assert.equal(plain.ok, true);
    await showsWithUnit(plain.text);
    assert.deepEqual(await client.call("set", { key: eq, index: 100000, value: 0.5 }), { ok: false, error: "no such control" });

    // Offline copies: a probe of the compressor and of the chain, a trim measured
    // with the threshold down; the live compressor keeps its setting.
    const probe = await client.call("probe", { key: comp, seconds: 1, signal: "bursts" });
    assert.equal(probe.ok, true, JSON.stringify(probe).slice(0, 300));
    assert.deepEqual(probe.plugins, ["ZamComp"]);
    assert.equal(probe.signal, "bursts");
    assert.equal(probe.notFinite, false);
    assert.ok(probe.wetLevel.length > 0 && probe.wet.length === probe.wetLevel.length);
    const chain = await client.call("probe", { seconds: 0.5 });
    assert.deepEqual(chain.plugins, ["ZamComp", eqInfo.name]);
    const measured = await client.call("measuretrim", { key: comp, half: [[threshold, 0.5]], full: [[threshold, 0]] });
    assert.equal(measured.ok, true, JSON.stringify(measured));
    for (const run of ["mid", "dry", "half", "full"]) assert.equal(typeof measured[run].db, "number", run);
    assert.ok(Math.abs((await client.call("values", { key: comp }))[threshold][0] - set.reply.normalised) < 1e-6);
    assert.deepEqual(await client.call("measuretrim", { key: 999 }), { ok: false, error: "No such slot, or it is not running." });

    // A trim shows in the state.
    assert.deepEqual(await client.call("trim", { key: comp, gain: 0.5 }), { ok: true });
    const trimmed = (await client.call("state")).slots.find((s) => s.key === comp);
    assert.ok(Math.abs(trimmed.trim - 0.5) < 1e-6, JSON.stringify(trimmed));

    // Undo goes back to a snapshot the page takes before its changes; with no
    // page here none was taken, so there is nothing to undo and nothing changes.
    assert.deepEqual(await client.call("remove", { key: comp }), { ok: true });
    assert.deepEqual((await client.call("state")).slots.map((s) => s.key), [eq]);
    assert.deepEqual(await client.call("undo"), { ok: false });
    const after = await client.call("state");
    assert.deepEqual(after.slots.map((s) => s.key), [eq]);
    assert.equal(after.canUndo, false);

    // Logic is not on this machine: the preset writer says so and writes nothing.
    const preset = await client.call("logicpreset", { plugin: "Channel EQ", name: "From jalv", values: [[0, 1]] });
    assert.deepEqual(preset, { ok: false, error: "Logic has no plugin called Channel EQ on this Mac." });
    assert.equal(fs.existsSync(path.join(scratch.home, "Music")), false);

    // jalv shows no Tarvel window, so there is no page to ask.
    assert.deepEqual(await client.call("diag"),
      { ok: false, error: "Tarvel's window is not open, so there is no page to ask" });
  } finally {
    client.close();
  }
});

test("LV2 plug-ins keep their declared units and report their latency with LV2_PATH narrowed", async () => {
  const client = await HookConnection.open({ folder: scratch.folder, pid: jalv.pid });
  try {
    const before = (await client.call("state")).slots.map((s) => s.key);
    const loadNamed = async (pattern) => {
      const info = plugins.find((p) => p.format === "LV2" && pattern.test(p.name));
      assert.ok(info, JSON.stringify(plugins));
      const loaded = await client.call("load", { name: info.name, manufacturer: info.maker });
      assert.equal(loaded.ok, true, JSON.stringify(loaded));
      assert.equal((await untilAnswered(client, loaded.key)).status, "ready");
      return loaded.key;
    };
    const indexNamed = (params, name) => {
      const i = params.findIndex((p) => p.displayName === name);
      assert.ok(i >= 0, JSON.stringify(params.map((p) => p.displayName)));
      return i;
    };

    // Units from each plug-in's own bundle: x42's EQ gain in dB, LSP's gate attack in ms.
    const eqs = (await client.call("state")).slots.filter((s) => /fil4|eq/i.test(s.name));
    assert.equal(eqs.length, 1, JSON.stringify(before));
    const eq = eqs[0].key;
    const eqParams = await client.call("params", { key: eq });
    const gain = indexNamed(eqParams, "Gain");
    assert.equal(eqParams[gain].unit, "db");
    const setGain = await client.call("setbyvalue", { key: eq, index: gain, number: 3, unit: "db" });
    assert.equal(setGain.ok, true, JSON.stringify(setGain));
    assert.equal(setGain.note, "", "no unit had to be assumed");
    assert.equal(parseFloat((await client.call("values", { key: eq }))[gain][1]), 3);

    const gateKey = await loadNamed(/gate/i);
    const gateParams = await client.call("params", { key: gateKey });
    const attack = indexNamed(gateParams, "Attack");
    assert.equal(gateParams[attack].unit, "s");
    const setAttack = await client.call("setbyvalue", { key: gateKey, index: attack, number: 0.05, unit: "s" });
    assert.equal(setAttack.ok, true, JSON.stringify(setAttack));
    assert.equal(setAttack.note, "", JSON.stringify(setAttack));
    assert.ok(Math.abs(parseFloat((await client.call("values", { key: gateKey }))[attack][1]) - 50) < 0.5,
      "0.05 s is 50 ms on a control that shows ms");

    // The peak limiter's copy reports its latency once it has played, as the live one does,
    // and its output is analysed in step with its input: below the threshold it passes it unchanged.
    const limiter = await loadNamed(/peak limiter/i);
    const probe = await client.call("probe", { key: limiter, seconds: 2, signal: "steady" });
    assert.equal(probe.ok, true, JSON.stringify(probe).slice(0, 300));
    // The live one has played in jalv all along; its latency shows once a block has passed through it.
    let live;
    for (let i = 0; i < 50 && !(live?.latency > 0); ++i) {
      live = (await client.call("state")).slots.find((s) => s.key === limiter);
      if (!(live.latency > 0)) await sleep(100);
    }
    console.log(`the peak limiter: latency ${probe.latency} in the probe, ${live.latency} live`);
    assert.ok(probe.latency > 0);
    assert.equal(probe.latency, live.latency);
    assert.equal(probe.wetLevel.length, probe.dryLevel.length);
    const worst = Math.max(...probe.wetLevel.map((wet, i) => Math.abs(wet - probe.dryLevel[i])));
    console.log(`the peak limiter: wet and dry levels differ by at most ${worst.toFixed(4)} dB a frame`);
    assert.ok(worst < 0.01, `wet and dry out of step: ${worst} dB`);

    for (const key of [gateKey, limiter]) assert.deepEqual(await client.call("remove", { key }), { ok: true });
    assert.deepEqual((await client.call("state")).slots.map((s) => s.key), before);
  } finally {
    client.close();
  }
});

test("jalv quitting while clients wait closes their connections, and the file goes", async () => {
  // One client waits for a long probe of the rack; the next waits in the queue for its reply.
  const probing = await HookConnection.open({ folder: scratch.folder, pid: jalv.pid });
  assert.equal((await probing.call("state")).slots.length, 1);
  const probeReply = probing.call("probe", { seconds: 20 }, 60000).then((reply) => ({ reply }), (error) => ({ error: error.message }));
  const queued = await HookConnection.open({ folder: scratch.folder, pid: jalv.pid });
  const queuedReply = queued.call("state").then((reply) => ({ reply }), (error) => ({ error: error.message }));
  await sleep(700);

  jalv.stdin.end();
  const exit = await stopChild(jalv, "SIGTERM", 20000);
  jalv = undefined;
  assert.equal(exit.signal, null, "jalv ended by itself, not by a signal it could not handle");
  assert.equal(exit.code, 0);
  const probed = await probeReply;
  console.log(probed.error ? `the waiting probe: ${probed.error}` : "the waiting probe finished before jalv unloaded Tarvel");
  // The probe may finish before jalv's instance goes; otherwise the connection just ends.
  assert.ok(probed.error === "Tarvel closed the connection without a reply" || probed.reply?.ok === true, JSON.stringify(probed).slice(0, 200));
  assert.deepEqual(await queuedReply, { error: "Tarvel closed the connection without a reply" });
  assert.equal(fs.existsSync(hook.file), false);
  probing.close();
  queued.close();
});
