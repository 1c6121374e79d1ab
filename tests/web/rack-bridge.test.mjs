// The rack's functions from a real page: every one of them called through the
// real bridge of a real processor, with simulated units and real Debian
// plug-ins found by a scan the page starts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openHostedPage, callNative } from "./support.mjs";

let host;
let page;
let close;

before(async () => {
  ({ host, page, close } = await openHostedPage());
});

after(async () => {
  await close?.();
});

const call = async (name, params) => (await callNative(page, name, params)).result;
const state = () => call("rackGetState");
const slot = async (key) => (await state()).slots.find((s) => s.key === key);
const chain = async () => (await state()).slots.map((s) => s.name);

async function until(condition, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const ready = (key) => until(async () => (await slot(key))?.status === "ready", `slot ${key} ready`);

let plugins;
const idOf = (name, format) => plugins.find((p) => p.name === name && (!format || p.format === format)).id;

test("the list describes every effect the library knows, real plug-ins among them", async () => {
  host.send({ cmd: "addPlugin", format: "VST3", identifier: "/usr/lib/vst3/ZamEQ2.vst3" });
  assert.notEqual((await host.next((m) => m.added !== undefined)).added, "");
  plugins = await call("rackListPlugins");
  for (const p of plugins)
    assert.deepEqual(Object.keys(p), ["id", "name", "manufacturer", "format", "category", "version"]);
  assert.ok(plugins.some((p) => p.format === "VST3" && p.name === "ZamEQ2"), JSON.stringify(plugins.map((p) => p.name)));
  assert.ok(plugins.some((p) => p.format === "AudioUnit" && p.name === "Channel EQ"));
  assert.ok(!plugins.some((p) => p.name === "Tarvel" || p.name === "Piano"), "neither Tarvel nor instruments");
});

test("loading, moving, bypassing, trims, guides, undo and compare, with their argument defaults", async () => {
  assert.equal(await call("rackLoad", ["AudioUnit:Effects/aufx,nope,Smlb"]), 0, "an unknown id adds no slot");
  assert.equal(await call("rackLoad", []), 0);
  assert.deepEqual((await state()).slots, []);

  const eq = await call("rackLoad", [idOf("Channel EQ")]); // no index: appended
  const delay = await call("rackLoad", [idOf("Tape Delay"), null]); // void: appended
  const comp = await call("rackLoad", [idOf("Compressor"), "0"]); // text read as an integer: the front
  assert.deepEqual([eq, delay, comp], [1, 2, 3]);
  await Promise.all([ready(eq), ready(delay), ready(comp)]);
  assert.deepEqual(await chain(), ["Compressor", "Channel EQ", "Tape Delay"]);

  assert.equal(await call("rackMove", [delay]), true, "no index: to the front");
  assert.deepEqual(await chain(), ["Tape Delay", "Compressor", "Channel EQ"]);
  assert.equal(await call("rackMove", [delay, 9]), true);
  assert.deepEqual(await chain(), ["Compressor", "Channel EQ", "Tape Delay"]);

  assert.equal(await call("rackBypassAll", [true]), true);
  assert.equal((await state()).bypassedAll, true);
  assert.equal(await call("rackBypassAll", []), false, "no argument switches it off");
  assert.equal((await state()).bypassedAll, false);

  assert.equal(await call("rackBypass", [eq, true]), true);
  assert.equal((await slot(eq)).bypassed, true);
  assert.equal(await call("rackBypass", [eq]), true, "a missing flag is false");
  assert.equal((await slot(eq)).bypassed, false);

  assert.equal(await call("rackSend", [eq, true]), false, "sends are not offered");
  assert.equal(await call("rackSend", [eq, false]), true);
  assert.equal(await call("rackReturnLevel", [eq, 0.5]), true);
  assert.equal((await slot(eq)).returnLevel, 0.5);
  assert.equal(await call("rackTrim", [eq, "0.5"]), true);
  assert.equal((await slot(eq)).trim, 0.5);
  assert.equal(await call("rackTrim", [eq]), true, "a missing number is 0, held to the lowest trim");
  assert.ok(Math.abs((await slot(eq)).trim - 0.03) < 1e-6);

  assert.equal(await call("rackSetGuides", [42]), true);
  assert.equal((await state()).guides, "42");
  assert.equal(await call("rackSetGuides", []), true);
  assert.equal((await state()).guides, "");

  assert.equal(await call("rackSnapshot"), true);
  assert.equal((await state()).canUndo, true);
  assert.equal(await call("rackRemove", [comp]), true);
  assert.equal(await call("rackUndo"), true);
  await until(async () => (await state()).slots.every((s) => s.status === "ready"), "the undone slot back");
  assert.deepEqual(await chain(), ["Compressor", "Channel EQ", "Tape Delay"]);
  assert.equal(await call("rackUndo"), false, "one level only");

  const key = (await state()).slots[1].key;
  assert.equal(await call("rackCompareOpening", [key, true]), true);
  assert.equal((await slot(key)).onOpening, true);
  assert.equal(await call("rackCompareOpening", [key]), true, "a missing flag is off");
  assert.equal(await call("rackSnapshot", ["ignored"]), true);
});

test("controls: the list, values, and setting by position, text and value", async () => {
  const eq = (await state()).slots.find((s) => s.name === "Channel EQ").key;
  const params = await call("rackParams", [eq]);
  assert.equal(params.length, 6);
  assert.equal(params[4].displayName, "Output");

  assert.equal(await call("rackSetParam", [eq, "4", 100 / 112]), true, "index as text");
  const values = await call("rackParamValues", [eq, true]);
  assert.equal(values[4][1], "0.0 dB");
  assert.equal(await call("rackSetParam", [eq]), false, "no index: -1 names no control");

  const byText = await call("rackSetParamByText", ["1.2", "3", "Low Shelf"]); // key and index read from texts
  assert.equal(byText.ok, true, JSON.stringify(byText));
  assert.equal(byText.text, "Low Shelf");
  const byValue = await call("rackSetParamByValue", [eq, 4.9, "6", "db"]); // index truncated, number from text
  assert.equal(byValue.ok, true, JSON.stringify(byValue));
  assert.equal(byValue.text, "6.0 dB");
  assert.equal((await call("rackSetParamByValue", [eq])).ok, false);
});

test("offline work and editor windows from the page", async () => {
  const eq = (await state()).slots.find((s) => s.name === "Channel EQ").key;
  assert.equal(await call("rackBypass", [eq, false]), true);
  const measured = await call("rackMeasureTrim", [eq, [[4, 1]], []]);
  assert.equal(measured.ok, true, JSON.stringify(measured));
  assert.deepEqual(Object.keys(measured), ["ok", "mid", "dry", "half", "full"]);
  assert.ok(Math.abs(measured.mid.db - measured.dry.db - 6) < 0.1, JSON.stringify(measured));
  assert.ok(Math.abs(measured.half.db - measured.dry.db - 12) < 0.1);
  assert.deepEqual(Object.keys(await call("rackMeasureTrim", [eq])), ["ok", "mid", "dry"], "missing lists: no half, no full");

  const preset = await call("rackSlotPreset", [eq]);
  assert.equal(preset.ok, true);
  assert.equal(preset.name, "Channel EQ");
  assert.match(Buffer.from(preset.data, "base64").toString("latin1"), /<plist/);

  assert.equal(await call("rackOpenEditor", [eq]), true);
  assert.equal((await slot(eq)).editorOpen, true);
  assert.equal(await call("rackOpenEditor", [eq]), true, "the same window again");
});

test("a real VST3 plug-in loaded by id from the list is set and measured from the page", async () => {
  const key = await call("rackLoad", [idOf("ZamEQ2", "VST3")]);
  assert.ok(key > 0);
  await ready(key);
  const params = await call("rackParams", [key]);
  const gain = params.findIndex((p) => p.displayName === "Master Gain");
  assert.ok(gain >= 0, JSON.stringify(params.map((p) => p.displayName)));

  const before = await call("rackMeasureTrim", [key, [], []]);
  const set = await call("rackSetParamByValue", [key, gain, 6, "db"]);
  assert.equal(set.ok, true, JSON.stringify(set));
  const after = await call("rackMeasureTrim", [key, [], []]);
  assert.ok(Math.abs(after.mid.db - before.mid.db - 6) < 0.2, `${before.mid.db} -> ${after.mid.db}`);

  const preset = await call("rackSlotPreset", [key]);
  assert.deepEqual(preset, { ok: false, error: "ZamEQ2 is not an Audio Unit, so Logic cannot take its settings this way." });
  assert.equal(await call("rackRemove", [key]), true);
});

test("a key that names no slot gets each operation's own failure, whatever its form", async () => {
  const failed = { ok: false, error: "No such slot, or it is not running." };
  for (const key of [999, 0, -1, null, "nine", 2 ** 32 + 1, -(2 ** 40), 7.9e9])
  {
    const answers = {
      rackRemove: await call("rackRemove", [key]),
      rackMove: await call("rackMove", [key, 0]),
      rackBypass: await call("rackBypass", [key, true]),
      rackCompareOpening: await call("rackCompareOpening", [key, true]),
      rackSend: await call("rackSend", [key, false]),
      rackReturnLevel: await call("rackReturnLevel", [key, 1]),
      rackTrim: await call("rackTrim", [key, 0.5]),
      rackSlotPreset: await call("rackSlotPreset", [key]),
      rackMeasureTrim: await call("rackMeasureTrim", [key, [], []]),
      rackOpenEditor: await call("rackOpenEditor", [key]),
      rackParams: await call("rackParams", [key]),
      rackParamValues: await call("rackParamValues", [key, true]),
      rackSetParamByText: (await call("rackSetParamByText", [key, 0, "1"])).ok,
      rackSetParam: await call("rackSetParam", [key, 0, 0.5]),
      rackSetParamByValue: (await call("rackSetParamByValue", [key, 0, 1, "db"])).ok,
    };
    assert.deepEqual(answers, {
      rackRemove: false, rackMove: false, rackBypass: false, rackCompareOpening: false, rackSend: false,
      rackReturnLevel: false, rackTrim: false, rackSlotPreset: failed, rackMeasureTrim: failed,
      rackOpenEditor: false, rackParams: null, rackParamValues: null, rackSetParamByText: false,
      rackSetParam: false, rackSetParamByValue: false,
    }, JSON.stringify(key));
  }
  assert.equal((await state()).slots.length, 3, "nothing was removed");
});

test("a scan started from the page answers the scan state as it stands right after the start", async () => {
  const started = await call("rackScan");
  assert.deepEqual(Object.keys(started), ["scanning", "current", "progress", "count", "skipped"]);
  assert.equal(started.scanning, true);
});
